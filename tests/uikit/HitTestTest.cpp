// Hit-testing: the deepest view under a point, frame edges, siblings on top of each other.
#include "device/uikit/HitTest.h"
#include "tests/uikit/UIKitFixture.h"

namespace uikit_test {
namespace {

using HitTestTest = UIKitTest;

// A screen-sized container at (0,20) holding a button at (291,537) 29x31 and, over the
// button's right half, a later sibling at (305,537) 20x20 holding a child of its own.
TEST_F(HitTestTest, FindsTheDeepestViewUnderThePoint) {
    event([] {
        id container = newView(CGRectMake(0, 20, 320, 568));
        id kill = newView(CGRectMake(291, 537, 29, 31));
        id over = newView(CGRectMake(305, 537, 20, 20));
        id inner = newView(CGRectMake(5, 5, 4, 4));
        host::send(container, "addSubview:"_sel, kill);
        host::send(container, "addSubview:"_sel, over);
        host::send(over, "addSubview:"_sel, inner);
        struct Case {
            CGPoint point;  // in the container's superview: 20 points above the container
            id expected;
            const char* what;
        };
        const Case cases[] = {
            {{291, 557}, kill, "the button's origin corner"},
            {{319.9, 587.9}, kill, "just inside the button's far corner"},
            {{320, 580}, nil, "the button's far edge is the screen's"},
            {{290.9, 560}, container, "just left of the button"},
            {{300, 556.9}, container, "just above the button"},
            {{300, 588}, nil, "below the container"},
            {{306, 560}, over, "the later sibling covers the button"},
            {{310, 562}, inner, "the sibling's own child"},
            {{308, 580}, kill, "below the sibling, the button again"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(device::hitTest(container, c.point), c.expected) << c.what;
        EXPECT_EQ(device::hitTest(nil, CGPoint{0, 0}), nil);
        for (id view : {container, kill, over, inner}) host::send(view, "release"_sel);
    });
}

}  // namespace
}  // namespace uikit_test
