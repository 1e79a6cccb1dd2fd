// The command-line clients of a booted device: each sends its request to the device booted
// last (or to --device ADDRESS) and answers kAllHeld, kExpectationFailed for a failed
// expectation, kLineError for a line that cannot be run, kEnvironmentFault when the device failed
// or went away, kNoDevice when no device is booted there.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ClientTarget {
    std::optional<std::string> device;  // an address; else the device booted last
};

// Scenario lines, run one after the other on the device; "-" reads them from standard input.
int execLines(const ClientTarget& target, const std::string& lines);
int screenshot(const ClientTarget& target, const std::string& file);
// KEY absent: every entry of the settings file.
int defaultsRead(const ClientTarget& target, const std::optional<std::string>& key);
// TYPE is -bool, -int, -float or -string; without one the write is refused with the line to
// type. A key with a dot is a keep entry: -bool true keeps the application, false stops keeping it.
int defaultsWrite(const ClientTarget& target, const std::string& key,
                  const std::optional<std::string>& type, const std::string& value);
// Follows the trace until the device goes; only the named events when some are named.
int logStream(const ClientTarget& target, const std::vector<std::string>& events, bool json);
int shutdown(const ClientTarget& target);
int erase(const ClientTarget& target);
// Restarts SpringBoard and answers once the restarted one serves.
int respring(const ClientTarget& target);
// Installs the package file (a path of this machine) as dpkg does, then restarts SpringBoard;
// a device of the Linux build refuses, saying why.
int install(const ClientTarget& target, const std::string& package);

}  // namespace sim
