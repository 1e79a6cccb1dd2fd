// Commands for the switch in Control Center.
#include <cstdint>
#include <limits>

#include "device/switchhost/SwitchHost.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/Session.h"

namespace sim {
namespace host = device::switchhost;

namespace {

CommandSpec switchUse(std::string name, std::string help, void (*use)()) {
    return CommandSpec{name, name, std::move(help), [use](Session&, const Arguments& arguments) {
                           arguments.requireCount(0, 0);
                           use();
                       }};
}

// The switch's state is a 32-bit signed number: 0 off, 1 on; other states reach the switch as
// given, so any that does not fit, and any negative one, is refused rather than cut.
void applyState(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    const long long state = arguments.integer(0);
    if (state < 0 || state > std::numeric_limits<std::int32_t>::max())
        arguments.fail("a switch state is a number from 0 to 2147483647");
    host::switchApply(static_cast<int>(state));
}

const char* stateName(host::SwitchState state) {
    switch (state) {
        case host::SwitchState::on:
            return "switch on";
        case host::SwitchState::off:
            return "switch off";
        case host::SwitchState::indeterminate:
            break;
    }
    return "switch indeterminate";
}

void expectState(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    host::SwitchState expected =
        arguments.choice(0, {"on", "off"}) == 0 ? host::SwitchState::on : host::SwitchState::off;
    host::SwitchState seen = host::switchState();
    if (seen != expected)
        throw ExpectationFailed(arguments.command(), stateName(expected), stateName(seen));
}

}  // namespace

std::vector<CommandSpec> switchCommands() {
    return {
        switchUse("switch tap", "taps the switch: applies the opposite of its state",
                  [] { host::switchTap(); }),
        switchUse("switch hold", "holds the switch: its alternate action (the settings shortcut)",
                  [] { host::switchHold(); }),
        switchUse("switch on", "asks the switch to go on", [] { host::switchApply(1); }),
        switchUse("switch off", "asks the switch to go off: the kill",
                  [] { host::switchApply(0); }),
        {"switch apply", "switch apply N",
         "applies state N as given (0 off, 1 on, others passed on)", applyState},
        {"expect switch", "expect switch on|off", "the state the switch reports", expectState},
    };
}

}  // namespace sim
