// Alerts: shown, pressed and dismissed, held by the device while on screen.
#include "tests/uikit/UIKitFixture.h"

namespace uikit_test {
namespace {

using AlertViewTest = UIKitTest;

// The caller owns the returned alert and must release it, whether or not it is ever shown. Each
// argument may be nil, as the placeholder alert below has it.
id newAlert(id title, id message, id delegate, id cancel, id other) {
    id alert = host::send<id>(objc_getClass("UIAlertView"), "alloc"_sel);
    return host::send<id>(alert,
                          "initWithTitle:message:delegate:cancelButtonTitle:otherButtonTitles:"_sel,
                          title, message, delegate, cancel, other);
}

TEST_F(AlertViewTest, AShownAlertStaysOnScreenUntilItsButtonIsPressed) {
    id delegate = newObject("RecordingTarget");
    const std::size_t before = device::trace().events().size();
    event([&] {
        id alert = newAlert(device::makeString("Device locked!"),
                            device::makeString("Please unlock device."), delegate,
                            device::makeString("OK"), id{nil});
        host::send(alert, "show"_sel);
        // With the test's reference gone, the device's hold is what keeps the alert alive, hence
        // the live count of 1 after the event.
        host::send(alert, "release"_sel);
    });
    ASSERT_NE(device::visibleAlert(), nil);
    EXPECT_EQ(device::liveObjectCount("UIAlertView"), 1);
    const device::AlertContent content = device::alertContentOf(device::visibleAlert());
    EXPECT_EQ(content.title, "Device locked!");
    EXPECT_EQ(content.buttons, std::vector<std::string>{"OK"});

    // Kept only so that its address can be compared with the recorded argument. After the press
    // the alert no longer exists, so nothing may be sent to this pointer.
    id shown = device::visibleAlert();
    event([] { device::pressAlertButton(0); });

    EXPECT_EQ(device::visibleAlert(), nil);
    EXPECT_EQ(device::liveObjectCount("UIAlertView"), 0);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].selector, "alertView:clickedButtonAtIndex:");
    EXPECT_EQ(received()[0].argument, shown);
    EXPECT_EQ(received()[0].index, 0);

    const std::vector<device::TraceEvent>& events = device::trace().events();
    // The whole trace is counted, not just the alert entries, so showing and pressing must add
    // exactly these two records and nothing else.
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(events[before].name, "alert-shown");
    EXPECT_EQ(events[before].fields, (device::Fields{{"title", "Device locked!"},
                                                     {"message", "Please unlock device."},
                                                     {"buttons", {"OK"}}}));
    EXPECT_EQ(events[before + 1].name, "alert-dismissed");
    // The index is that of the pressed button, and shown tells that the alert was on screen when
    // it was dismissed; the next test gets false there.
    EXPECT_EQ(events[before + 1].fields,
              (device::Fields{{"index", 0}, {"animated", true}, {"shown", true}}));
    host::send(delegate, "release"_sel);
}

TEST_F(AlertViewTest, AnAlertNeverShownCanStillBeDismissed) {
    const std::size_t before = device::trace().events().size();
    id placeholder = newAlert(nil, nil, nil, nil, nil);
    host::send(placeholder, "dismissWithClickedButtonIndex:animated:"_sel, 0L, BOOL{YES});

    EXPECT_EQ(device::visibleAlert(), nil);
    const std::vector<device::TraceEvent> dismissed =
        device::trace().named("alert-dismissed", before);
    ASSERT_EQ(dismissed.size(), 1u);
    EXPECT_EQ(dismissed[0].fields,
              (device::Fields{{"index", 0}, {"animated", true}, {"shown", false}}));
    // The device takes its hold when an alert is shown, so a dismissal without showing has none to
    // give back. If it released one anyway, the alert would be gone before the test's own release
    // below.
    EXPECT_EQ(host::send<unsigned long>(placeholder, "retainCount"_sel), 1UL);
    host::send(placeholder, "release"_sel);
    EXPECT_EQ(device::liveObjectCount("UIAlertView"), 0);
}

TEST_F(AlertViewTest, TheLatestAlertIsOnTopAndPressingWithNoneShownDoesNothing) {
    const std::size_t before = device::trace().events().size();
    // With no alert on screen the press must return without a trace entry, so the event count
    // stays where it was.
    device::pressAlertButton(0);
    EXPECT_EQ(device::trace().events().size(), before);
    id first = nil, second = nil;
    event([&] {  // the titles are autoreleased into the event's pool
        // Both alerts come from alloc, so they outlive the pool that drains at the end of this
        // event.
        first = newAlert(device::makeString("First"), nil, nil, nil, nil);
        second = newAlert(device::makeString("Second"), nil, nil, device::makeString("Cancel"),
                          device::makeString("Go"));
    });
    host::send(first, "show"_sel);
    host::send(second, "show"_sel);
    EXPECT_EQ(device::visibleAlert(), second);
    EXPECT_EQ(device::alertContentOf(second).buttons, (std::vector<std::string>{"Cancel", "Go"}));
    // The second alert was made with a nil message, which is traced as null and not as an empty
    // text.
    EXPECT_TRUE(device::trace().named("alert-shown").back().fields["message"].is_null());

    // Shown alerts behave as a stack: taking away the top one makes the earlier one visible again.
    // Index 1 is the Go button.
    host::send(second, "dismissWithClickedButtonIndex:animated:"_sel, 1L, BOOL{NO});
    EXPECT_EQ(device::visibleAlert(), first);
    EXPECT_EQ(device::trace().named("alert-dismissed").back().fields["animated"], false);
    host::send(first, "dismissWithClickedButtonIndex:animated:"_sel, 0L, BOOL{YES});
    EXPECT_EQ(device::visibleAlert(), nil);
    // Both dismissals have ended the device's holds, so these releases drop the last references
    // and the count can reach 0.
    host::send(first, "release"_sel);
    host::send(second, "release"_sel);
    EXPECT_EQ(device::liveObjectCount("UIAlertView"), 0);
}

}  // namespace
}  // namespace uikit_test
