#include "device/system/EmulatedCode.h"

namespace device {

namespace {
std::optional<EmulatedCode> registered;
}  // namespace

void registerEmulatedCode(const EmulatedCode& code) {
    registered = code;
}

const EmulatedCode* emulatedCode() {
    return registered ? &*registered : nullptr;
}

}  // namespace device
