#include "device/system/Trace.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "device/system/RunLoop.h"
#include "device/system/TraceEvents.h"

namespace device {

FieldValue::FieldValue(const char* text) {
    if (text == nullptr) return;
    kind_ = Kind::text;
    text_ = text;
}

FieldValue::FieldValue(const std::vector<std::string>& texts) : kind_(Kind::list) {
    list_.assign(texts.begin(), texts.end());
}

nlohmann::ordered_json FieldValue::json() const {
    switch (kind_) {
        case Kind::null:
            return nullptr;
        case Kind::boolean:
            return boolean_;
        case Kind::integer:
            return integer_;
        case Kind::unsignedInteger:
            return unsigned_;
        case Kind::real:
            return real_;
        case Kind::text:
            return text_;
        case Kind::list:
            break;
    }
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const FieldValue& item : list_) items.push_back(item.json());
    return items;
}

const Field* Fields::find(std::string_view name) const {
    for (const Field& field : fields_) {
        if (field.name.text() == name) return &field;
    }
    return nullptr;
}

nlohmann::ordered_json Fields::operator[](std::string_view name) const {
    const Field* field = find(name);
    return field ? field->value.json() : nullptr;
}

std::string Fields::value(std::string_view name, std::string fallback) const {
    const Field* field = find(name);
    return field ? field->value.json().get<std::string>() : fallback;
}

void Fields::set(FieldName name, FieldValue value) {
    for (Field& field : fields_) {
        if (field.name.text() == name.text()) {
            field.value = std::move(value);
            return;
        }
    }
    fields_.emplace_back(name, std::move(value));
}

void Fields::update(const Fields& other) {
    for (const Field& field : other.fields_) set(field.name, field.value);
}

nlohmann::ordered_json Fields::json() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const Field& field : fields_) object[std::string(field.name.text())] = field.value.json();
    return object;
}

std::ostream& operator<<(std::ostream& out, const Fields& fields) {
    return out << fields.json().dump();
}

void Trace::record(std::string name, Fields fields) {
    TraceEvent event{runLoop().now(), std::move(name), std::move(fields)};
    const std::size_t position = recorded_++;
    if (keep_ && !keep_(event)) {
        if (listener_) listener_(event);
        return;
    }
    events_.push_back(std::move(event));
    positions_.push_back(position);
    if (listener_) listener_(events_.back());
    if (keepLast_ > 0 && events_.size() >= keepLast_ + std::max<std::size_t>(keepLast_ / 4, 1))
        forgetBefore(positions_[events_.size() - keepLast_]);
}

std::size_t Trace::firstKeptAt(std::size_t from) const {
    return static_cast<std::size_t>(std::lower_bound(positions_.begin(), positions_.end(), from) -
                                    positions_.begin());
}

std::vector<TraceEvent> Trace::named(std::string_view name, std::size_t from) const {
    std::vector<TraceEvent> found;
    for (std::size_t i = firstKeptAt(from); i < events_.size(); ++i) {
        if (events_[i].name == name) found.push_back(events_[i]);
    }
    return found;
}

std::vector<TraceEvent> Trace::since(std::size_t from) const {
    return {events_.begin() + static_cast<std::ptrdiff_t>(firstKeptAt(from)), events_.end()};
}

void Trace::forgetBefore(std::size_t position) {
    const auto count = static_cast<std::ptrdiff_t>(firstKeptAt(position));
    events_.erase(events_.begin(), events_.begin() + count);
    positions_.erase(positions_.begin(), positions_.begin() + count);
}

void Trace::setListener(std::function<void(const TraceEvent&)> listener) {
    listener_ = std::move(listener);
}

Trace& trace() {
    static Trace instance;
    return instance;
}

std::string readableLine(Nanoseconds time, std::string_view name,
                         const nlohmann::ordered_json& fields) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%8s  ", secondsText(time, 3).c_str());
    std::string line = stamp + std::string(name);
    for (const auto& [key, value] : fields.items()) {
        line += "  " + key + "=" + readableFieldValue(name, key, value);
    }
    return line;
}

std::string readableLine(const TraceEvent& event) {
    return readableLine(event.time, event.name, event.fields.json());
}

std::string jsonLine(const TraceEvent& event) {
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["event"] = event.name;
    const nlohmann::ordered_json fields = event.fields.json();
    for (const auto& [key, value] : fields.items()) line[key] = value;
    // A text from a file may hold bytes that are no UTF-8: they are shown as U+FFFD, and the
    // line stays one JSON object. "t" comes first, written as its exact decimal rather than
    // through a double.
    return "{\"t\":" + secondsText(event.time, 1) + "," +
           line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).substr(1);
}

}  // namespace device
