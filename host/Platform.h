// The platform's C services that the deliverables call, declared under their platform names.
//
// Core Foundation objects are toll-free bridged with the Foundation classes: a CFStringRef is an
// NSString, a CFArrayRef an NSArray, a CFDictionaryRef an NSDictionary.
#pragma once

#include <stdint.h>

#include "host/Runtime.h"

// Marks a function that the library exports under its own name, with C linkage, for the
// platform to call by that name. The phone build hides every other symbol.
#define HOST_EXPORTED extern "C" __attribute__((visibility("default")))

extern "C" {

typedef const void* CFTypeRef;
typedef id CFStringRef;
typedef id CFArrayRef;
typedef id CFDictionaryRef;
typedef struct __CFNotificationCenter* CFNotificationCenterRef;
typedef unsigned char Boolean;
typedef long CFIndex;
typedef long dispatch_once_t;

typedef enum {
    CFNotificationSuspensionBehaviorDrop = 1,
    CFNotificationSuspensionBehaviorCoalesce = 2,
    CFNotificationSuspensionBehaviorHold = 3,
    CFNotificationSuspensionBehaviorDeliverImmediately = 4,
} CFNotificationSuspensionBehavior;

typedef void (*CFNotificationCallback)(CFNotificationCenterRef center, void* observer,
                                       CFStringRef name, const void* object,
                                       CFDictionaryRef userInfo);

// The running system's Core Foundation version: below 1140.1 on iOS 7, at or above on iOS 8.
extern double kCFCoreFoundationVersionNumber;

extern CFStringRef kCFPreferencesCurrentUser;
extern CFStringRef kCFPreferencesAnyHost;

CFArrayRef CFPreferencesCopyKeyList(CFStringRef applicationID, CFStringRef userName,
                                    CFStringRef hostName);
CFDictionaryRef CFPreferencesCopyMultiple(CFArrayRef keysToFetch, CFStringRef applicationID,
                                          CFStringRef userName, CFStringRef hostName);
void CFRelease(CFTypeRef object);

CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter(void);
void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callback, CFStringRef name,
                                     const void* object,
                                     CFNotificationSuspensionBehavior suspensionBehavior);
void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name,
                                          const void* object, CFDictionaryRef userInfo,
                                          Boolean deliverImmediately);
uint32_t notify_post(const char* name);

void dispatch_once_f(dispatch_once_t* predicate, void* context, void (*function)(void*));

// The substrate: makes `cls` answer `selector` with `replacement` and stores the displaced
// implementation in *previous.
void MSHookMessageEx(Class cls, SEL selector, IMP replacement, IMP* previous);

}  // extern "C"

namespace host {

// The Core Foundation version from which the system is the switcher generation (iOS 8, whose
// switcher controller is SBAppSwitcherController); below it runs the slider generation (iOS 7).
inline constexpr double kSwitcherGenerationVersion = 1140.1;

enum class Generation { switcher, slider };

inline bool isSwitcherGeneration(double version = kCFCoreFoundationVersionNumber) {
    return version >= kSwitcherGenerationVersion;
}

}  // namespace host
