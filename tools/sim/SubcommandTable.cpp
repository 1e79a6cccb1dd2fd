#include "tools/sim/SubcommandTable.h"

namespace sim {

Subcommands::Subcommands(CLI::App& app, const std::vector<SubcommandSpec>& table) {
    for (const SubcommandSpec& spec : table) {
        CLI::App* command = app.add_subcommand(spec.name, spec.help);
        std::function<int()> action = spec.declare(*command);
        const std::string codes = exitCodesLine(spec.exitCodes);
        command->footer(spec.footer.empty() ? codes : spec.footer + "\n" + codes);
        declared_.emplace_back(command, std::move(action));
    }
}

int Subcommands::run() const {
    for (const auto& [command, action] : declared_) {
        if (command->parsed()) return action();
    }
    return declared_.front().second();
}

}  // namespace sim
