#include "tools/sim/BuildOption.h"

#include <string>

namespace sim {

void addBuildOption(CLI::App& command, device::Build& build) {
    command
        .add_option_function<std::string>(
            "--build", [&build](const std::string& name) { build = *device::buildNamed(name); },
            "linux (default): the deliverables built for Linux; phone: the phone build's arm64 "
            "files, installed from its .deb")
        ->check(CLI::IsMember({"linux", "phone"}))
        ->type_name("BUILD");
}

}  // namespace sim
