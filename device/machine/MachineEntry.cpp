// The machine library's one exported symbol, with C linkage so that the device finds it by name.
#include "device/machine/Machine.h"

extern "C" {
extern __attribute__((visibility("default")))
const device::machine::LoadImageEntry ferrowickLoadImage;
const device::machine::LoadImageEntry ferrowickLoadImage = &device::machine::loadImage;
}
