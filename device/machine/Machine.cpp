// The machine's loader until it has a CPU: every library is read and judged by the loader's
// rules, and one that passes is refused for want of a CPU to run it.
#include "device/machine/Machine.h"

#include "device/machine/ImageFile.h"

namespace device::machine {

std::optional<std::string> loadImage(std::string_view devicePath) {
    try {
        readCheckedImage(devicePath);
    } catch (const LoadRefused& refused) {
        return refused.what();
    }
    return "no CPU";
}

}  // namespace device::machine
