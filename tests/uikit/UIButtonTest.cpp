// Buttons: their lifetime under autorelease, taps, their kind and the trace of their placing.
#include "host/UIKitCalls.h"
#include "tests/uikit/UIKitFixture.h"

namespace uikit_test {
namespace {

using ButtonTest = UIKitTest;

TEST_F(ButtonTest, AnUnplacedButtonGoesAwayWhenItsEventEndsAndAPlacedOneStays) {
    installArtwork();
    id container = newView(CGRectMake(0, 0, 320, 568));
    event([&] {
        id unplaced = button();
        host::send(unplaced, "setImage:forState:"_sel,
                   imageAt(std::string(kSpringBoardFolder) + "/Kill-Badge.png"),
                   host::kUIControlStateNormal);
        host::send(container, "addSubview:"_sel, button());
        EXPECT_EQ(device::liveObjectCount("UIButton"), 2);
    });
    EXPECT_EQ(device::liveObjectCount("UIButton"), 1);
    EXPECT_EQ(device::liveObjectCount("UIImage"), 0);  // the unplaced button let its image go
    EXPECT_EQ(device::buttonsIn(container).size(), 1u);

    event([&] {
        for (id view : subviewsOf(container)) host::send(view, "removeFromSuperview"_sel);
    });
    EXPECT_EQ(device::liveObjectCount("UIButton"), 0);
    host::send(container, "release"_sel);
}

TEST_F(ButtonTest, TapSendsTheTouchUpInsideActionsOnly) {
    id target = newObject("RecordingTarget");
    event([&] {
        id tapped = button();
        host::send(tapped, "addTarget:action:forControlEvents:"_sel, target, "ping"_sel,
                   host::kUIControlEventTouchUpInside);
        host::send(tapped, "addTarget:action:forControlEvents:"_sel, target, "pingFrom:"_sel,
                   host::kUIControlEventTouchUpInside | 1UL);
        host::send(tapped, "addTarget:action:forControlEvents:"_sel, target, "ping"_sel, 1UL);

        device::tapButton(tapped);

        ASSERT_EQ(received().size(), 2u);
        EXPECT_EQ(received()[0].selector, "ping");
        EXPECT_EQ(received()[1].selector, "pingFrom:");
        EXPECT_EQ(received()[1].argument, tapped);
    });
    EXPECT_EQ(host::send<unsigned long>(target, "retainCount"_sel),
              1UL);  // targets are not retained
    host::send(target, "release"_sel);
}

TEST_F(ButtonTest, KindComesFromTheNormalImageFileName) {
    const struct {
        const char* file;
        const char* kind;
    } cases[] = {
        {"Kill-Badge.png", "kill"},        {"Legacy-Kill-Badge.png", "kill"},
        {"Kill-Left.png", "big-left"},     {"Legacy-Kill-Left.png", "big-left"},
        {"Kill-Right.png", "big-right"},   {"Legacy-Kill-Right.png", "big-right"},
        {"Other-Kill-Badge.png", "other"}, {"Kill-Badge.png.bak", "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(kSpringBoardFolder) + "/" + c.file;
        writeDeviceFile(path, solidPng(2, 2, 1, 0, 0, 1));
        event([&] {
            id shown = button();
            host::send(shown, "setImage:forState:"_sel, imageAt(path), host::kUIControlStateNormal);
            EXPECT_EQ(device::buttonKind(shown), c.kind);
            EXPECT_EQ(device::describeButton(shown).image, path);
        });
    }
    event([] { EXPECT_EQ(device::buttonKind(button()), "other"); });
}

TEST_F(ButtonTest, PlacingAndRemovingAButtonIsTracedWithWhatItShowsAndCarries) {
    installArtwork();
    const std::string badge = std::string(kSpringBoardFolder) + "/Legacy-Kill-Badge.png";
    id container = newView(CGRectMake(0, 0, 320, 568));
    const std::size_t before = device::trace().events().size();
    event([&] {
        id kill = button();
        host::send(kill, "setImage:forState:"_sel, imageAt(badge), host::kUIControlStateNormal);
        host::send(kill, "setFrame:"_sel, CGRectMake(281, 517, 29, 31));
        host::send(kill, "setAutoresizingMask:"_sel, 9UL);
        id press = newObject("UILongPressGestureRecognizer");
        host::send(kill, "addGestureRecognizer:"_sel, press);
        host::send(press, "release"_sel);
        host::send(container, "addSubview:"_sel, kill);
        id plainView = newView(CGRect{});
        host::send(container, "addSubview:"_sel, plainView);  // no button: not traced
        host::send(plainView, "release"_sel);
        host::send(kill, "removeFromSuperview"_sel);
    });
    const std::vector<device::TraceEvent> added = device::trace().named("button-added", before);
    const std::vector<device::TraceEvent> removed = device::trace().named("button-removed", before);
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(removed.size(), 1u);
    const device::Fields expected = {{"kind", "kill"},
                                     {"frame", {281.0, 517.0, 29.0, 31.0}},
                                     {"mask", 9},
                                     {"image", badge},
                                     {"longPress", true}};
    EXPECT_EQ(added[0].fields, expected);
    EXPECT_EQ(removed[0].fields, expected);
    EXPECT_EQ(device::trace().events().size(), before + 2);
    host::send(container, "release"_sel);
}

TEST_F(ButtonTest, AButtonWithoutImageIsTracedWithNullImageAndNoLongPress) {
    id container = newView(CGRect{});
    const std::size_t before = device::trace().events().size();
    event([&] { host::send(container, "addSubview:"_sel, button()); });
    const std::vector<device::TraceEvent> added = device::trace().named("button-added", before);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].fields["kind"], "other");
    EXPECT_TRUE(added[0].fields["image"].is_null());
    EXPECT_EQ(added[0].fields["longPress"], false);
    host::send(container, "release"_sel);
}

}  // namespace
}  // namespace uikit_test
