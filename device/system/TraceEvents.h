// Every event of the trace and its fields, in one list: what docs/trace.md documents, what a test
// checks the recorded events against, and how the readable trace names numeric values.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace device {

struct TraceEventSpec {
    std::string_view name;
    std::vector<std::string_view> fields;  // always all of them, in this order; null for none
    std::string_view what;
};

// Every event the device records, then the two that only `ferrowick-sim run --json` adds.
std::span<const TraceEventSpec> traceEventSpecs();
const TraceEventSpec* findTraceEventSpec(std::string_view name);

// A field's value as the readable trace prints it: numbers that stand for names as the names
// (mask=flexible-left|flexible-top, state=off, orientation=landscape-left), a text that holds a
// space, a quote or nothing between quotes.
std::string readableFieldValue(std::string_view event, std::string_view field,
                               const nlohmann::ordered_json& value);

// "portrait", "upside-down", "landscape-right", "landscape-left" or "unknown".
std::string orientationName(long orientation);

// The list of the events in docs/trace.md, as Markdown.
std::string traceEventsMarkdown();

}  // namespace device
