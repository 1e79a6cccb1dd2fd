#include "tools/sim/BuildOption.h"

#include <map>
#include <string>

namespace sim {

void addBuildOption(CLI::App& command, device::Build& build) {
    const std::map<std::string, device::Build> names{{"linux", device::Build::forLinux},
                                                     {"phone", device::Build::forPhone}};
    command
        .add_option("--build", build,
                    "linux (default): the deliverables built for Linux; phone: the phone "
                    "build's arm64 files, installed from its .deb")
        ->transform(CLI::CheckedTransformer(names))
        ->type_name("BUILD");
}

}  // namespace sim
