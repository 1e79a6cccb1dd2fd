// The switch host: loads the switch bundles in /Library/Switches at SpringBoard's launch and
// drives each switch's data source as Control Center's panel does, one run-loop event per use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace device::switchhost {

inline constexpr std::string_view kSwitchesFolder = "/Library/Switches";

enum class SwitchState { off = 0, on = 1, indeterminate = -1 };

// Loads, in name order, every bundle of the switches folder that is not loaded yet. Each loaded
// switch is traced as `switch-loaded`, with the title and glyph that Control Center shows for it
// (SwitchAppearance.h), each bundle that cannot be loaded as `switch-skipped` with the reason;
// neither stops SpringBoard.
void loadSwitchBundles();

// The identifiers of the loaded switches, in load order.
std::vector<std::string> loadedSwitches();

// Each use below names a switch by identifier; the empty identifier names the first loaded
// switch. A name that no loaded switch has throws std::invalid_argument.

// The state the switch reports; indeterminate when its data source has no state method.
SwitchState switchState(const std::string& identifier = {});
// A tap: the data source's own action when it has one, else the opposite of its state.
void switchTap(const std::string& identifier = {});
// A hold: the alternate action, when the switch has one.
void switchHold(const std::string& identifier = {});
// Applies the state as given (0 off, 1 on; other values are passed on as they are).
void switchApply(int state, const std::string& identifier = {});

}  // namespace device::switchhost
