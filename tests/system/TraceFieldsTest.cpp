// An event's fields as the trace keeps them: each kind of value gives its JSON form when asked,
// a field set again keeps its place, and an absent field reads as null.
#include <gtest/gtest.h>

#include "device/system/Trace.h"

namespace system_tests {
namespace {
using device::Fields;
using device::FieldValue;
using Json = nlohmann::ordered_json;

TEST(TraceFieldsTest, EveryKindOfValueGivesItsJson) {
    const std::vector<std::string> schemes = {"maps", "http"};
    const char* noText = nullptr;
    const Fields fields = {
        {"null", nullptr},     {"noText", noText},  {"flag", true},   {"count", -3},
        {"index", 5ul},        {"x", 291.5},        {"text", "kill"}, {"name", std::string("Maps")},
        {"frame", {1.0, 2.5}}, {"schemes", schemes}};
    EXPECT_EQ(fields.json(), Json::parse(R"({"null": null, "noText": null, "flag": true,
        "count": -3, "index": 5, "x": 291.5, "text": "kill", "name": "Maps",
        "frame": [1.0, 2.5], "schemes": ["maps", "http"]})"));
    EXPECT_EQ(fields["index"], 5);
    EXPECT_TRUE(fields["absent"].is_null());
    EXPECT_FALSE(fields.contains("absent"));
    EXPECT_EQ(fields.value("text", "none"), "kill");
    EXPECT_EQ(fields.value("absent", "none"), "none");
}

TEST(TraceFieldsTest, ASetFieldKeepsItsPlaceAndANewOneComesLast) {
    Fields fields = {{"app", "com.example.mail"}, {"via", "index"}};
    fields.update({{"via", "display-item"}, {"deferred", true}});
    fields.set("app", FieldValue(nullptr));
    EXPECT_EQ(fields.json().dump(), R"({"app":null,"via":"display-item","deferred":true})");
    EXPECT_EQ(fields, (Fields{{"app", nullptr}, {"via", "display-item"}, {"deferred", true}}));
}

}  // namespace
}  // namespace system_tests
