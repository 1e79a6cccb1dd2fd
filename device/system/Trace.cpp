#include "device/system/Trace.h"

#include <cstdio>

#include "device/system/RunLoop.h"
#include "device/system/TraceEvents.h"

namespace device {

void Trace::record(std::string name, Fields fields) {
    events_.push_back(TraceEvent{runLoop().now(), std::move(name), std::move(fields)});
    if (listener_) listener_(events_.back());
}

std::vector<TraceEvent> Trace::named(std::string_view name, std::size_t from) const {
    std::vector<TraceEvent> found;
    for (std::size_t i = from; i < events_.size(); ++i) {
        if (events_[i].name == name) found.push_back(events_[i]);
    }
    return found;
}

void Trace::setListener(std::function<void(const TraceEvent&)> listener) {
    listener_ = std::move(listener);
}

Trace& trace() {
    static Trace instance;
    return instance;
}

std::string readableLine(const TraceEvent& event) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%8s  ", secondsText(event.time, 3).c_str());
    std::string line = stamp + event.name;
    for (const auto& [key, value] : event.fields.items()) {
        line += "  " + key + "=" + readableFieldValue(event.name, key, value);
    }
    return line;
}

std::string jsonLine(const TraceEvent& event) {
    Fields line = Fields::object();
    line["event"] = event.name;
    for (const auto& [key, value] : event.fields.items()) line[key] = value;
    // A text from a file may hold bytes that are no UTF-8: they are shown as U+FFFD, and the
    // line stays one JSON object. "t" comes first, written as its exact decimal rather than
    // through a double.
    return "{\"t\":" + secondsText(event.time, 1) + "," +
           line.dump(-1, ' ', false, Fields::error_handler_t::replace).substr(1);
}

}  // namespace device
