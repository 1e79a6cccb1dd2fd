// The built-in demo: a narrated scenario played on an iOS 8 device and then on an iOS 7 one,
// each in a process of its own, with pictures of the switcher before and after the kill.
#pragma once

#include <filesystem>
#include <string>

#include "tools/sim/Runner.h"

namespace sim {

// The demo's scenario for one iOS version; its pictures are named after `tag` ("ios8").
ScenarioText demoScenario(const std::string& ios, const std::string& tag);

// Plays both devices; answers 0 only when every expectation of both held.
int runDemo(const std::filesystem::path& out, device::Build build);

}  // namespace sim
