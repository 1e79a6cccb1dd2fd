// Views: the subviews snapshot, moving and removing subviews, and what a view owns.
#include "tests/uikit/UIKitFixture.h"

namespace uikit_test {
namespace {

using ViewTest = UIKitTest;

TEST_F(ViewTest, SubviewsIsASnapshotThatLaterChangesDoNotTouch) {
    event([] {
        id parent = newView(CGRectMake(0, 0, 320, 568));
        id first = newView(CGRect{});
        id second = newView(CGRect{});
        host::send(parent, "addSubview:"_sel, first);
        host::send(parent, "addSubview:"_sel, second);
        id snapshot = host::send<id>(parent, "subviews"_sel);

        host::send(first, "removeFromSuperview"_sel);

        EXPECT_EQ(device::elementsOf(snapshot), (std::vector<id>{first, second}));
        EXPECT_EQ(subviewsOf(parent), std::vector<id>{second});
        EXPECT_EQ(host::send<id>(first, "superview"_sel), nil);
        EXPECT_EQ(host::send<id>(second, "superview"_sel), parent);
        for (id view : {parent, first, second}) host::send(view, "release"_sel);
    });
}

TEST_F(ViewTest, AddingAViewToAnotherParentTakesItFromTheOldOne) {
    id oldParent = newView(CGRect{});
    id newParent = newView(CGRect{});
    id child = newView(CGRect{});
    event([&] {
        host::send(oldParent, "addSubview:"_sel, child);
        host::send(newParent, "addSubview:"_sel, child);

        EXPECT_TRUE(subviewsOf(oldParent).empty());
        EXPECT_EQ(subviewsOf(newParent), std::vector<id>{child});
        EXPECT_EQ(host::send<id>(child, "superview"_sel), newParent);
    });
    EXPECT_EQ(host::send<unsigned long>(child, "retainCount"_sel),
              2UL);  // ours and the new parent's
    for (id view : {oldParent, newParent, child}) host::send(view, "release"_sel);
    EXPECT_EQ(device::liveObjectCount("UIView"), 0);
}

TEST_F(ViewTest, AParentOwnsItsSubviewsUntilRemovedOrDeallocated) {
    id parent = newView(CGRect{});
    id kept = newView(CGRect{});
    id removed = newView(CGRect{});
    host::send(parent, "addSubview:"_sel, kept);
    host::send(parent, "addSubview:"_sel, removed);
    host::send(kept, "release"_sel);
    host::send(removed, "release"_sel);
    EXPECT_EQ(device::liveObjectCount("UIView"), 3);

    host::send(removed, "removeFromSuperview"_sel);
    EXPECT_EQ(device::liveObjectCount("UIView"), 2);

    host::send(parent, "release"_sel);
    EXPECT_EQ(device::liveObjectCount("UIView"), 0);
}

TEST_F(ViewTest, FrameAndMaskAreKept) {
    id view = newObject("UIView");
    const CGRect zero = host::send<CGRect>(view, "frame"_sel);
    EXPECT_EQ(zero.size.width, 0.0);
    host::send(view, "setFrame:"_sel, CGRectMake(1.5, -2, 30, 40));
    host::send(view, "setAutoresizingMask:"_sel, 12UL);

    const CGRect frame = host::send<CGRect>(view, "frame"_sel);
    EXPECT_EQ(frame.origin.x, 1.5);
    EXPECT_EQ(frame.origin.y, -2.0);
    EXPECT_EQ(frame.size.width, 30.0);
    EXPECT_EQ(frame.size.height, 40.0);
    EXPECT_EQ(host::send<unsigned long>(view, "autoresizingMask"_sel), 12UL);
    host::send(view, "release"_sel);
}

}  // namespace
}  // namespace uikit_test
