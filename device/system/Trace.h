// The device's record of everything a person or a test could observe, one event at a time,
// each stamped with the virtual time.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "device/system/VirtualTime.h"

namespace device {

using Fields = nlohmann::ordered_json;

struct TraceEvent {
    Nanoseconds time;
    std::string name;
    Fields fields;
};

class Trace {
  public:
    void record(std::string name, Fields fields = Fields::object());
    const std::vector<TraceEvent>& events() const { return events_; }
    std::vector<TraceEvent> named(std::string_view name, std::size_t from = 0) const;
    // Forgets the events so far, so that a driver running without end keeps the record bounded.
    void clear() { events_.clear(); }
    // Called with each event as it is recorded (the simulator prints the trace live).
    void setListener(std::function<void(const TraceEvent&)> listener);

  private:
    std::vector<TraceEvent> events_;
    std::function<void(const TraceEvent&)> listener_;
};

Trace& trace();

// "  1.350  app-quit  app=com.example.mail via=display-item"
std::string readableLine(const TraceEvent& event);
// {"t":1.35,"event":"app-quit","app":"com.example.mail","via":"display-item"}
std::string jsonLine(const TraceEvent& event);

}  // namespace device
