// The device's record of everything a person or a test could observe, one event at a time,
// each stamped with the virtual time.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "device/system/VirtualTime.h"

namespace device {

// One value of an event's field, kept as plain data: nothing, a truth value, a whole number, a
// real, a text or a list of values. Its JSON form is made only when it is asked for.
class FieldValue {
  public:
    FieldValue() = default;
    FieldValue(std::nullptr_t) {}
    FieldValue(bool value) : kind_(Kind::boolean), boolean_(value) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) FieldValue(T value) {
        if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::integer;
            integer_ = value;
        } else {
            kind_ = Kind::unsignedInteger;
            unsigned_ = value;
        }
    }
    FieldValue(double value) : kind_(Kind::real), real_(value) {}
    // A null pointer is no text: it gives the null value.
    FieldValue(const char* text);
    FieldValue(std::string text) : kind_(Kind::text), text_(std::move(text)) {}
    FieldValue(std::string_view text) : kind_(Kind::text), text_(text) {}
    FieldValue(std::initializer_list<FieldValue> items) : kind_(Kind::list), list_(items) {}
    FieldValue(const std::vector<std::string>& texts);

    nlohmann::ordered_json json() const;

  private:
    enum class Kind : unsigned char { null, boolean, integer, unsignedInteger, real, text, list };
    Kind kind_ = Kind::null;
    union {
        bool boolean_;
        long long integer_;
        unsigned long long unsigned_;
        double real_ = 0;
    };
    std::string text_;
    std::vector<FieldValue> list_;
};

// A field's name: always a string literal, so that it is kept as a pointer and never copied.
class FieldName {
  public:
    template <std::size_t N>
    constexpr FieldName(const char (&text)[N]) : text_(text, N - 1) {}
    constexpr std::string_view text() const { return text_; }

  private:
    std::string_view text_;
};

struct Field {
    Field(FieldName fieldName, FieldValue fieldValue)
        : name(fieldName), value(std::move(fieldValue)) {}
    FieldName name;
    FieldValue value;
};

// An event's fields, in the order given: {{"app", bundleId}, {"via", "index"}}.
class Fields {
  public:
    Fields() = default;
    Fields(std::initializer_list<Field> fields) : fields_(fields) {}

    // The field's value as JSON; null when the event has no such field.
    nlohmann::ordered_json operator[](std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // The text of a text field, or `fallback` when there is no such field.
    std::string value(std::string_view name, std::string fallback) const;
    // Sets a field, in place when it is there already, else at the end.
    void set(FieldName name, FieldValue value);
    void update(const Fields& other);
    // The fields as one JSON object, in their order.
    nlohmann::ordered_json json() const;

    friend bool operator==(const Fields& a, const Fields& b) { return a.json() == b.json(); }
    friend std::ostream& operator<<(std::ostream& out, const Fields& fields);

  private:
    const Field* find(std::string_view name) const;
    std::vector<Field> fields_;
};

struct TraceEvent {
    Nanoseconds time;
    std::string name;
    Fields fields;
};

// Positions in the trace count every event recorded since the start, kept or not, so that a
// reader's place stays right after older events are let go.
class Trace {
  public:
    void record(std::string name, Fields fields = {});
    // The kept events, oldest first (all of them unless a bound or a filter is set).
    const std::vector<TraceEvent>& events() const { return events_; }
    // The position the next event will take.
    std::size_t recorded() const { return recorded_; }
    // The kept events named so, recorded at position `from` or later.
    std::vector<TraceEvent> named(std::string_view name, std::size_t from = 0) const;
    // The kept events recorded at position `from` or later.
    std::vector<TraceEvent> since(std::size_t from) const;
    // Keeps at most the last `count` events (0: no bound); older ones are let go in batches of
    // a quarter of the bound, so that at least the last `count` are always kept.
    void keepLast(std::size_t count) { keepLast_ = count; }
    // Keeps only the events that `keep` accepts (none: every event); the listener still hears all.
    void keepOnly(std::function<bool(const TraceEvent&)> keep) { keep_ = std::move(keep); }
    // Lets go of the events recorded before position `position`.
    void forgetBefore(std::size_t position);
    // Forgets the events so far, so that a driver running without end keeps the record bounded.
    void clear() { forgetBefore(recorded_); }
    // The trace of a SpringBoard that starts again in a fresh process: positions go on from
    // `position`, which no event has taken yet here.
    void resumeAt(std::size_t position) { recorded_ = std::max(recorded_, position); }
    // Called with each event as it is recorded (the simulator prints the trace live).
    void setListener(std::function<void(const TraceEvent&)> listener);

  private:
    std::size_t firstKeptAt(std::size_t from) const;

    std::vector<TraceEvent> events_;
    std::vector<std::size_t> positions_;  // each kept event's position
    std::size_t recorded_ = 0;
    std::size_t keepLast_ = 0;
    std::function<bool(const TraceEvent&)> keep_;
    std::function<void(const TraceEvent&)> listener_;
};

Trace& trace();

// "  1.350  app-quit  app=com.example.mail via=display-item"
std::string readableLine(const TraceEvent& event);
// The same line from an event given as its time, name and fields in JSON (a client reading the
// JSON trace of a device in another process).
std::string readableLine(Nanoseconds time, std::string_view name,
                         const nlohmann::ordered_json& fields);
// {"t":1.35,"event":"app-quit","app":"com.example.mail","via":"display-item"}
std::string jsonLine(const TraceEvent& event);

}  // namespace device
