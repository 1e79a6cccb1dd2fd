#include "tools/sim/ModelOption.h"

#include "device/profile/Models.h"
#include "tools/sim/CommandTable.h"

namespace sim {

void addModelOption(CLI::App& command, std::optional<std::string>& model) {
    command
        .add_option("--model", model,
                    "the device's model (default iphone5s; a scenario's own model word wins): " +
                        device::modelNames())
        ->check([](const std::string& name) {
            return device::findModel(name) ? std::string() : unknownModel(name);
        })
        ->type_name("NAME");
}

std::string unknownModel(const std::string& name) {
    const device::Model* closest = closestByEdits(
        device::models(), [](const device::Model& model) { return model.name; },
        [&](const device::Model& model) { return editDistance(name, model.name); });
    return "no model \"" + name + "\" (" +
           (closest ? "did you mean " + std::string(closest->name) + "? " : std::string()) +
           "known: " + device::modelNames() + ")";
}

}  // namespace sim
