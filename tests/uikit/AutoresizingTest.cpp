// Autoresizing: a subview follows its superview's change of size by its mask, each bit alone
// and together, down the tree, and through the bounds of a view turned a quarter.
#include "device/uikit/Autoresizing.h"
#include "tests/uikit/UIKitFixture.h"

namespace uikit_test {
namespace {
using namespace device::uikit;

using AutoresizingTest = UIKitTest;

CGRect frameOf(id view) {
    return host::send<CGRect>(view, "frame"_sel);
}

void expectFrame(const CGRect& frame, CGRect expected, const std::string& what) {
    EXPECT_DOUBLE_EQ(frame.origin.x, expected.origin.x) << what;
    EXPECT_DOUBLE_EQ(frame.origin.y, expected.origin.y) << what;
    EXPECT_DOUBLE_EQ(frame.size.width, expected.size.width) << what;
    EXPECT_DOUBLE_EQ(frame.size.height, expected.size.height) << what;
}

// A 320 x 568 view turns to 568 x 320: 248 more across, 248 less down. Its subview at
// (20, 100), 200 x 300, has margins 20 and 100 across, 100 and 168 down.
TEST_F(AutoresizingTest, EachMaskBitTakesItsShareOfARotation) {
    struct Case {
        unsigned long mask;
        CGRect expected;
        const char* what;
    };
    const Case cases[] = {
        {0, CGRectMake(20, 100, 200, 300), "no bit: the view keeps its place"},
        {kFlexibleLeftMargin, CGRectMake(268, 100, 200, 300), "left margin"},
        {kFlexibleWidth, CGRectMake(20, 100, 448, 300), "width"},
        {kFlexibleRightMargin, CGRectMake(20, 100, 200, 300), "right margin"},
        {kFlexibleTopMargin, CGRectMake(20, -148, 200, 300), "top margin"},
        {kFlexibleHeight, CGRectMake(20, 100, 200, 52), "height"},
        {kFlexibleBottomMargin, CGRectMake(20, 100, 200, 300), "bottom margin"},
        {kFlexibleLeftMargin | kFlexibleRightMargin,
         CGRectMake(20 + 248.0 * 20 / 120, 100, 200, 300), "both margins, by their lengths"},
        {kFlexibleLeftMargin | kFlexibleWidth | kFlexibleRightMargin,
         CGRectMake(20 + 248.0 * 20 / 320, 100, 200 + 248.0 * 200 / 320, 300),
         "margins and width across"},
        {kFlexibleTopMargin | kFlexibleHeight | kFlexibleBottomMargin,
         CGRectMake(20, 100 - 248.0 * 100 / 568, 200, 300 - 248.0 * 300 / 568),
         "margins and height down"},
        {kFlexibleTopMargin | kFlexibleLeftMargin, CGRectMake(268, -148, 200, 300),
         "the kill button's bottom right corner (9)"},
        {kFlexibleTopMargin | kFlexibleRightMargin, CGRectMake(20, -148, 200, 300),
         "the kill button's bottom left corner (12)"},
    };
    event([&] {
        for (const Case& c : cases) {
            id parent = newView(CGRectMake(0, 0, 320, 568));
            id child = newView(CGRectMake(20, 100, 200, 300));
            host::send(child, "setAutoresizingMask:"_sel, c.mask);
            host::send(parent, "addSubview:"_sel, child);
            host::send(parent, "setFrame:"_sel, CGRectMake(0, 0, 568, 320));
            expectFrame(frameOf(child), c.expected, c.what);
            host::send(parent, "setFrame:"_sel, CGRectMake(0, 0, 320, 568));
            expectFrame(frameOf(child), CGRectMake(20, 100, 200, 300),
                        std::string(c.what) + ", turned back");
            for (id view : {parent, child}) host::send(view, "release"_sel);
        }
    });
}

// Flexible parts of no length share the change evenly; a moved frame of the same size moves
// no subview; a subview's own subviews follow its change of size.
TEST_F(AutoresizingTest, EvenSharesSameSizeMovesAndNestedViews) {
    expectFrame(
        autoresizedFrame(CGRectMake(0, 0, 320, 10), kFlexibleLeftMargin | kFlexibleRightMargin,
                         {320, 568}, {568, 320}),
        CGRectMake(124, 0, 320, 10), "margins of no length share evenly");
    event([] {
        id parent = newView(CGRectMake(0, 0, 320, 568));
        id child = newView(CGRectMake(0, 0, 320, 100));
        id grandchild = newView(CGRectMake(290, 10, 30, 30));
        host::send(child, "setAutoresizingMask:"_sel, kFlexibleWidth);
        host::send(grandchild, "setAutoresizingMask:"_sel, kFlexibleLeftMargin);
        host::send(parent, "addSubview:"_sel, child);
        host::send(child, "addSubview:"_sel, grandchild);
        host::send(parent, "setFrame:"_sel, CGRectMake(50, 50, 320, 568));
        expectFrame(frameOf(child), CGRectMake(0, 0, 320, 100), "a move resizes nothing");
        host::send(parent, "setFrame:"_sel, CGRectMake(0, 0, 568, 320));
        expectFrame(frameOf(child), CGRectMake(0, 0, 568, 100), "the child widens");
        expectFrame(frameOf(grandchild), CGRectMake(538, 10, 30, 30),
                    "its subview keeps its right margin");
        for (id view : {parent, child, grandchild}) host::send(view, "release"_sel);
    });
}

// Turned a quarter, a view keeps its frame where it stands and trades its bounds' sides; new
// bounds keep the frame's centre, and the subviews follow the bounds.
TEST_F(AutoresizingTest, TurnedViewResizesItsSubviewsByItsBounds) {
    event([] {
        id container = newView(CGRectMake(0, 0, 320, 568));
        id corner = newView(CGRectMake(291, 537, 29, 31));
        host::send(corner, "setAutoresizingMask:"_sel, kFlexibleLeftMargin | kFlexibleTopMargin);
        host::send(container, "addSubview:"_sel, corner);
        device::turnContent(container, true);
        expectFrame(host::send<CGRect>(container, "bounds"_sel), CGRectMake(0, 0, 320, 568),
                    "the turn keeps the bounds");
        expectFrame(frameOf(container), CGRectMake(-124, 124, 568, 320), "about the centre");
        expectFrame(frameOf(corner), CGRectMake(291, 537, 29, 31), "the turn moves no subview");
        host::send(container, "setBounds:"_sel, CGRectMake(0, 0, 568, 320));
        expectFrame(frameOf(container), CGRectMake(0, 0, 320, 568), "upright in its superview");
        expectFrame(frameOf(corner), CGRectMake(539, 289, 29, 31), "the corner kept");
        for (id view : {container, corner}) host::send(view, "release"_sel);
    });
}

}  // namespace
}  // namespace uikit_test
