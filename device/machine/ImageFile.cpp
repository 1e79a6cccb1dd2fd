#include "device/machine/ImageFile.h"

#include "device/machine/LoaderRules.h"
#include "device/system/FileSystem.h"

namespace device::machine {

namespace {
// No library of the phone build comes near this; a larger file is not read.
constexpr std::size_t kMaxImageBytes = 64 << 20;
}  // namespace

MachOFile readCheckedImage(std::string_view devicePath) {
    const std::optional<std::string> bytes = fileSystem().peek(devicePath, kMaxImageBytes);
    if (!bytes) throw LoadRefused("image not found");
    MachOFile file =
        readMachO({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    checkLoaderRules(file, devicePath, platformLibraries());
    return file;
}

}  // namespace device::machine
