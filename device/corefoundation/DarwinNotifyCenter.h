// The Darwin notify centre: system-wide names without payload, delivered to observers on the
// main run loop after the event that posted them.
#pragma once

#include <string>
#include <vector>

#include "host/Platform.h"

namespace device {

struct DarwinObserver {
    std::string name;
    CFNotificationCallback callback;
    const void* observer;
    CFNotificationSuspensionBehavior behavior;
};

// Every observer registered so far, in order of registration.
const std::vector<DarwinObserver>& darwinObservers();
// Posts `name` as another process would: traced, then delivered on the run loop.
void postDarwinNotification(const std::string& name);

}  // namespace device
