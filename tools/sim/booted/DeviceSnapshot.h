// The booted device as its clients see it at one moment, as JSON: the screen's state, the
// applications with their keep entries, the buttons of the switcher, the settings keys with
// their values. Read on the main thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "device/system/VirtualTime.h"
#include "tools/sim/Scenario.h"

namespace sim {

nlohmann::ordered_json deviceSnapshot();

// The clock's time in seconds, as the trace's JSON gives it.
double secondsOf(device::Nanoseconds time);

// A scenario value as JSON: true, 12, 1.5, "text".
nlohmann::ordered_json jsonValue(const Value& value);

}  // namespace sim
