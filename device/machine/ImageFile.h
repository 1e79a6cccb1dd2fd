// A library of the phone build read from the device root and judged by the loader's rules, as
// dyld reads and judges it before it maps anything.
#pragma once

#include <string_view>

#include "device/machine/LoaderRules.h"
#include "device/machine/MachOFile.h"

namespace device::machine {

struct CheckedImage {
    MachOFile file;
    PageVerdicts pages;
};

// The dyld of the device's firmware.
DyldRelease deviceDyld();

// Reads the file once (the bytes judged are the bytes mapped, whatever the root does later) and
// throws LoadRefused with dyld's reason when it is missing or breaks a rule.
CheckedImage readCheckedImage(std::string_view devicePath);

}  // namespace device::machine
