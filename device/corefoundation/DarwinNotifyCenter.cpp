#include "device/corefoundation/DarwinNotifyCenter.h"

#include "device/foundation/Foundation.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"

namespace device {
namespace {

std::vector<DarwinObserver>& observers() {
    static std::vector<DarwinObserver> registered;
    return registered;
}

// The one centre object; its address is all that callers see of it.
struct __CFNotificationCenter* darwinCenter() {
    static char center;
    return reinterpret_cast<struct __CFNotificationCenter*>(&center);
}

void deliver(const std::string& name) {
    const std::vector<DarwinObserver> current = observers();
    for (const DarwinObserver& entry : current) {
        if (entry.name != name) continue;
        runLoop().post([entry] {
            entry.callback(darwinCenter(), const_cast<void*>(entry.observer),
                           makeString(entry.name), nullptr, nil);
        });
    }
}

}  // namespace

const std::vector<DarwinObserver>& darwinObservers() {
    return observers();
}

void postDarwinNotification(const std::string& name) {
    trace().record("notification", {{"name", name}});
    deliver(name);
}

}  // namespace device

extern "C" {

CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter(void) {
    return device::darwinCenter();
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef, const void* observer,
                                     CFNotificationCallback callback, CFStringRef name, const void*,
                                     CFNotificationSuspensionBehavior behavior) {
    if (callback == nullptr || name == nil) return;
    device::observers().push_back({device::textOf(name), callback, observer, behavior});
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef, CFStringRef name, const void*,
                                          CFDictionaryRef, Boolean) {
    if (name != nil) device::postDarwinNotification(device::textOf(name));
}

uint32_t notify_post(const char* name) {
    if (name == nullptr) return 1;
    device::postDarwinNotification(name);
    return 0;
}

}  // extern "C"
