// Long presses: the recogniser's state and its action at began and at ended.
#include "host/UIKitCalls.h"
#include "tests/uikit/UIKitFixture.h"

namespace uikit_test {
namespace {

using GestureRecognizerTest = UIKitTest;

// Records the state of the recogniser each time its action arrives.
std::vector<long>& statesSeen() {
    static std::vector<long> states;
    return states;
}
void recordState(id, SEL, id recognizer) {
    statesSeen().push_back(host::send<long>(recognizer, "state"_sel));
}

id longPressRecognizer(id target, SEL action) {
    id recognizer = host::send<id>(objc_getClass("UILongPressGestureRecognizer"), "alloc"_sel);
    return host::send<id>(recognizer, "initWithTarget:action:"_sel, target, action);
}

TEST_F(GestureRecognizerTest, ALongPressSendsBeganNowAndEndedAsTheNextEvent) {
    host::ClassBuilder("StateRecorder", "NSObject")
        .method("longPress:", host::imp(recordState), "v@:@")
        .finish();
    id target = newObject("StateRecorder");
    id container = newView(CGRect{});
    id recognizer = longPressRecognizer(target, "longPress:"_sel);
    EXPECT_EQ(host::send<long>(recognizer, "state"_sel), 0L);
    EXPECT_EQ(host::send<double>(recognizer, "minimumPressDuration"_sel), 0.5);

    event([&] {
        id pressed = button();
        host::send(pressed, "addGestureRecognizer:"_sel, recognizer);
        host::send(recognizer, "release"_sel);
        host::send(container, "addSubview:"_sel, pressed);
        EXPECT_EQ(host::send<id>(recognizer, "view"_sel), pressed);
        EXPECT_EQ(device::elementsOf(host::send<id>(pressed, "gestureRecognizers"_sel)),
                  std::vector<id>{recognizer});

        device::longPressButton(pressed);
        EXPECT_EQ(statesSeen(), std::vector<long>{1});
        // The press may take the button out of its view; the recogniser still ends.
        host::send(pressed, "removeFromSuperview"_sel);
    });
    EXPECT_EQ(statesSeen(), (std::vector<long>{1, 3}));
    EXPECT_EQ(device::liveObjectCount("UILongPressGestureRecognizer"), 0);
    EXPECT_EQ(device::runLoop().now(), 0);
    host::send(container, "release"_sel);
    host::send(target, "release"_sel);
}

TEST_F(GestureRecognizerTest, ATapDoesNotPressAndAPressDoesNotTap) {
    id target = newObject("RecordingTarget");
    event([&] {
        id pressed = button();
        host::send(pressed, "addTarget:action:forControlEvents:"_sel, target, "ping"_sel,
                   host::kUIControlEventTouchUpInside);
        id recognizer = longPressRecognizer(target, "pingFrom:"_sel);
        host::send(pressed, "addGestureRecognizer:"_sel, recognizer);
        host::send(recognizer, "release"_sel);

        device::longPressButton(pressed);
        ASSERT_EQ(received().size(), 1u);
        EXPECT_EQ(received()[0].selector, "pingFrom:");
        EXPECT_EQ(received()[0].argument, recognizer);

        received().clear();
        device::tapButton(pressed);
        ASSERT_EQ(received().size(), 1u);
        EXPECT_EQ(received()[0].selector, "ping");
    });
    ASSERT_EQ(received().size(), 2u);  // the press ended after the event
    EXPECT_EQ(received()[1].selector, "pingFrom:");
    host::send(target, "release"_sel);
}

}  // namespace
}  // namespace uikit_test
