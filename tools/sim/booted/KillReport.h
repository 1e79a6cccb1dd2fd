// After a kill pass: the applications it left running, each with the rule that spared it, for
// the page to show beside the trace. The system itself reports nothing; the report is read off
// what the device shows (its settings file, its media, the application last in front).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace device {
struct TraceEvent;
}

namespace sim {

class KillReport {
  public:
    // Before a step of the device (a request, a tick of the clock).
    void before();
    // After it: the report, when the step quit applications by a kill pass.
    std::optional<nlohmann::ordered_json> after();
    // Follows the front application as the current-application rule does.
    void observe(const device::TraceEvent& event);

  private:
    std::vector<std::string> runningBefore_;
    std::size_t traceBefore_ = 0;
    std::string current_;  // the application the currentApp rule spares; "" for none
};

}  // namespace sim
