// Names the deliverable that made a call into the device, from the call's return address.
#pragma once

#include <string>

namespace device {

// "extension" for the extension library, "switch" for the switch bundle, "device" otherwise.
std::string callerName(const void* returnAddress);

}  // namespace device
