#include "tools/sim/ExitCodes.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

const std::vector<ExitCodeSpec>& exitCodeTable() {
    static const std::vector<ExitCodeSpec> table{
        {kAllHeld, "0", "done"},
        {kExpectationFailed, "1", "an expectation failed"},
        {kLineError, "2", "a line or an argument that cannot be used"},
        {kEnvironmentFault, "3", "the machine failed the device"},
        {kNoDevice, "4", "no device is booted"},
        {kStoppedBySignal, "128 + N", "signal N stopped it"},
        {kOutputClosed, "141", "the output's reader has gone"},
    };
    return table;
}

const ExitCodeSpec& exitCodeSpec(ExitCode code) {
    const std::vector<ExitCodeSpec>& table = exitCodeTable();
    auto found = std::find_if(table.begin(), table.end(),
                              [code](const ExitCodeSpec& spec) { return spec.code == code; });
    if (found == table.end()) throw std::logic_error("no exit code " + std::to_string(code));
    return *found;
}

std::string exitCodesLine(const std::vector<ExitCodeUse>& uses) {
    std::string line = "Exit codes: ";
    for (std::size_t i = 0; i < uses.size(); ++i) {
        const ExitCodeSpec& spec = exitCodeSpec(uses[i].code);
        line += (i == 0 ? "" : ", ") + std::string(spec.shown) + " " +
                (uses[i].words != nullptr ? uses[i].words : spec.meaning);
    }
    return line + ".";
}

std::string exitCodesMarkdown() {
    std::string table = "| code | meaning |\n|---|---|\n";
    for (const ExitCodeSpec& spec : exitCodeTable())
        table += "| " + std::string(spec.shown) + " | " + spec.meaning + " |\n";
    return table;
}

}  // namespace sim
