// Control Center's use of a switch. The host speaks to a data source only through the methods
// it answers, asking first; for one that lacks a method it does what a switch host does: no
// state method leaves the state indeterminate, no action method makes a tap apply the opposite
// of the state, and an alternate action exists when the data source answers for one.
#include <stdexcept>

#include "device/foundation/Foundation.h"
#include "device/switchhost/LoadedSwitches.h"
#include "device/switchhost/SwitchHost.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "host/Message.h"

namespace device::switchhost {
using namespace host::literals;

namespace {

const LoadedSwitch& findSwitch(const std::string& identifier) {
    const std::vector<LoadedSwitch>& loaded = loadedSwitchList();
    if (loaded.empty()) throw std::invalid_argument("no switch is loaded");
    if (identifier.empty()) return loaded.front();
    for (const LoadedSwitch& entry : loaded) {
        if (entry.identifier == identifier) return entry;
    }
    throw std::invalid_argument("no switch \"" + identifier + "\" is loaded");
}

id identifierOf(const LoadedSwitch& entry) {
    return makeString(entry.identifier);
}

SwitchState reportedState(const LoadedSwitch& entry) {
    if (!host::responds(entry.dataSource, "stateForSwitchIdentifier:"_sel))
        return SwitchState::indeterminate;
    const int state =
        host::send<int>(entry.dataSource, "stateForSwitchIdentifier:"_sel, identifierOf(entry));
    if (state == 0) return SwitchState::off;
    return state == 1 ? SwitchState::on : SwitchState::indeterminate;
}

void unsupported(const LoadedSwitch& entry, const char* action, const char* reason) {
    trace().record("switch-unsupported",
                   {{"switch", entry.identifier}, {"action", action}, {"reason", reason}});
}

void applyState(const LoadedSwitch& entry, int state) {
    if (!host::responds(entry.dataSource, "applyState:forSwitchIdentifier:"_sel)) {
        unsupported(entry, "apply", "the data source cannot apply a state");
        return;
    }
    trace().record("switch-applied", {{"switch", entry.identifier}, {"state", state}});
    host::send(entry.dataSource, "applyState:forSwitchIdentifier:"_sel, state, identifierOf(entry));
}

void tap(const LoadedSwitch& entry) {
    if (host::responds(entry.dataSource, "applyActionForSwitchIdentifier:"_sel)) {
        trace().record("switch-action", {{"switch", entry.identifier}});
        host::send(entry.dataSource, "applyActionForSwitchIdentifier:"_sel, identifierOf(entry));
        return;
    }
    const SwitchState state = reportedState(entry);
    if (state == SwitchState::indeterminate) {
        unsupported(entry, "tap", "the state is indeterminate");
        return;
    }
    applyState(entry, state == SwitchState::on ? 0 : 1);
}

bool hasAlternateAction(const LoadedSwitch& entry) {
    if (host::responds(entry.dataSource, "hasAlternateActionForSwitchIdentifier:"_sel)) {
        return host::send<BOOL>(entry.dataSource, "hasAlternateActionForSwitchIdentifier:"_sel,
                                identifierOf(entry));
    }
    return host::responds(entry.dataSource, "applyAlternateActionForSwitchIdentifier:"_sel);
}

void hold(const LoadedSwitch& entry) {
    if (!hasAlternateAction(entry) ||
        !host::responds(entry.dataSource, "applyAlternateActionForSwitchIdentifier:"_sel)) {
        unsupported(entry, "hold", "the switch has no alternate action");
        return;
    }
    trace().record("switch-alternate", {{"switch", entry.identifier}});
    host::send(entry.dataSource, "applyAlternateActionForSwitchIdentifier:"_sel,
               identifierOf(entry));
}

}  // namespace

SwitchState switchState(const std::string& identifier) {
    const LoadedSwitch entry = findSwitch(identifier);
    SwitchState state = SwitchState::indeterminate;
    runLoop().deliver([&] { state = reportedState(entry); });
    return state;
}

void switchTap(const std::string& identifier) {
    const LoadedSwitch entry = findSwitch(identifier);
    runLoop().deliver([&] { tap(entry); });
}

void switchHold(const std::string& identifier) {
    const LoadedSwitch entry = findSwitch(identifier);
    runLoop().deliver([&] { hold(entry); });
}

void switchApply(int state, const std::string& identifier) {
    const LoadedSwitch entry = findSwitch(identifier);
    runLoop().deliver([&] { applyState(entry, state); });
}

}  // namespace device::switchhost
