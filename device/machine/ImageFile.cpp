#include "device/machine/ImageFile.h"

#include "device/profile/Profile.h"
#include "device/system/FileSystem.h"

namespace device::machine {

namespace {
// No library of the phone build comes near this; a larger file is not read.
constexpr std::size_t kMaxImageBytes = 64 << 20;
}  // namespace

DyldRelease deviceDyld() {
    return std::stoi(profile().ios) >= 8 ? DyldRelease::iOS8 : DyldRelease::iOS7;
}

CheckedImage readCheckedImage(std::string_view devicePath) {
    const std::optional<std::string> bytes = fileSystem().peek(devicePath, kMaxImageBytes);
    // No file is no image that dyld "did find": the refusal has no wrapper of its own.
    if (!bytes) throw LoadRefused("image not found", LoadRefused::Phase::linking);
    CheckedImage image;
    image.file = readMachO({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()},
                           {profile().cpu, deviceDyld(), devicePath});
    image.pages = checkLoaderRules(image.file, devicePath, platformLibraries(), deviceDyld());
    return image;
}

}  // namespace device::machine
