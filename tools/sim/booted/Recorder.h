// Record: what is done on the booted device, written as a scenario that `run` replays. It
// starts with lines that rebuild the device as it was when the recording began, then holds
// each line that changed the device, each followed by `expect` lines of what it did, and a
// `wait` for the time that passed while a delayed call was pending.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "device/system/VirtualTime.h"
#include "tools/sim/Scenario.h"

namespace sim {

class Recorder {
  public:
    bool recording() const { return recording_; }
    void start();
    // Before a line runs.
    void beforeLine();
    // After a line ran without error; lines that only look (show, help, expect) are left out.
    void afterLine(const Command& command);
    // Ends the recording; the scenario.
    std::string stop();

  private:
    struct Look {
        device::Nanoseconds time = 0;
        std::size_t traceSize = 0;
        std::size_t pendingTimers = 0;
        std::vector<std::string> running;
        std::optional<std::string> front;
        bool switcher = false;
        std::optional<std::string> alert;
    };
    static Look look();
    void writePreamble();
    // The expect lines of what changed since the last look, which then becomes this one.
    void writeExpectations();
    void write(const std::string& line);

    bool recording_ = false;
    std::string text_;
    Look mark_;
};

}  // namespace sim
