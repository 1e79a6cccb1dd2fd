// The few UIKit calls that both deliverables make in the same way.
#pragma once

#include "host/FoundationCalls.h"

namespace host {

// UIKit's values, as the platform defines them.
enum : long {
    kUIInterfaceOrientationUnknown = 0,
    kUIInterfaceOrientationPortrait = 1,
    kUIInterfaceOrientationPortraitUpsideDown = 2,
    kUIInterfaceOrientationLandscapeRight = 3,
    kUIInterfaceOrientationLandscapeLeft = 4,
};
inline constexpr long kUIButtonTypeCustom = 0;
inline constexpr unsigned long kUIControlStateNormal = 0;
inline constexpr unsigned long kUIControlEventTouchUpInside = 1UL << 6;

constexpr bool isLandscape(long orientation) {
    return orientation == kUIInterfaceOrientationLandscapeRight ||
           orientation == kUIInterfaceOrientationLandscapeLeft;
}

inline id sharedApplication() {
    return send<id>(lookUpClass("UIApplication"), "sharedApplication"_sel);
}

// A URL made from text, or nil when there is no text or it is no URL.
inline id urlFromText(id text) {
    return text == nil ? nil : send<id>(lookUpClass("NSURL"), "URLWithString:"_sel, text);
}

// An alert with every argument empty, never shown: it only travels as the argument of a delayed
// step, which dismisses it. Autoreleased; the pending delayed call holds it.
inline id placeholderAlert() {
    id alert = send<id>(lookUpClass("UIAlertView"), "alloc"_sel);
    alert =
        send<id>(alert, "initWithTitle:message:delegate:cancelButtonTitle:otherButtonTitles:"_sel,
                 id{nil}, id{nil}, id{nil}, id{nil}, id{nil});
    return send<id>(alert, "autorelease"_sel);
}

inline void dismissPlaceholder(id alert) {
    send(alert, "dismissWithClickedButtonIndex:animated:"_sel, long{0}, BOOL{YES});
}

inline void performAfterDelay(id target, SEL selector, id argument, double delay) {
    send(target, "performSelector:withObject:afterDelay:"_sel, selector, argument, delay);
}

}  // namespace host
