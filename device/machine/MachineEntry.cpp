// The machine library's exported symbols, with C linkage so that the device finds them by name:
// each a pointer to its function.
#include "device/machine/Imports.h"
#include "device/machine/Machine.h"

#define MACHINE_ENTRY(Type, name, function)                        \
    extern __attribute__((visibility("default"))) const Type name; \
    const Type name = &function

extern "C" {
MACHINE_ENTRY(device::machine::LoadImageEntry, ferrowickLoadImage, device::machine::loadImage);
MACHINE_ENTRY(device::machine::CallerEntry, ferrowickEmulatedCaller,
              device::machine::emulatedCaller);
MACHINE_ENTRY(device::machine::StartCountingEntry, ferrowickStartCounting,
              device::machine::startCounting);
MACHINE_ENTRY(device::machine::StopCountingEntry, ferrowickStopCounting,
              device::machine::stopCounting);
MACHINE_ENTRY(device::machine::PlatformExportsEntry, ferrowickPlatformExports,
              device::machine::platformExports);
}
