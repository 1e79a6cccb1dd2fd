// The trace as the simulator prints it: JSON lines with `t` and `event` and the named fields,
// or readable lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/BuildUnderTest.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Runner.h"

namespace sim {
namespace {

constexpr const char* kKill = R"(device ios 8.4
app launch com.example.mail
app launch com.example.maps
prefs set enable true
switcher show
tap kill
expect quit com.example.maps com.example.mail
)";

std::string traceOf(const std::string& text, bool json) {
    DeviceRoot root(std::nullopt);
    RunOptions options = testing_support::runOptionsUnderTest();
    options.json = json;
    std::ostringstream trace, report, errors;
    EXPECT_EQ(runScenario({"t.scn", text}, root, options, {trace, report, errors}), kAllHeld)
        << errors.str();
    return trace.str();
}

std::vector<nlohmann::json> jsonEvents(const std::string& lines, const std::string& name) {
    std::vector<nlohmann::json> found;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json event = nlohmann::json::parse(line);  // every line is one JSON object
        EXPECT_TRUE(event.contains("t") && event["t"].is_number()) << line;
        if (event.value("event", "") == name) found.push_back(event);
    }
    return found;
}

TEST(TraceOutputTest, JsonLinesCarryTheEventsAndTheirFields) {
    std::string lines = traceOf(kKill, true);
    auto booted = jsonEvents(lines, "device-booted");
    ASSERT_EQ(booted.size(), 1u);
    EXPECT_EQ(booted[0]["ios"], "8.4");
    EXPECT_EQ(booted[0]["generation"], "switcher");
    auto added = jsonEvents(lines, "button-added");
    ASSERT_EQ(added.size(), 1u) << lines;
    EXPECT_EQ(added[0]["kind"], "kill");
    EXPECT_EQ(added[0]["frame"], nlohmann::json::parse("[291, 537, 29, 31]"));
    EXPECT_EQ(added[0]["mask"], 9);
    EXPECT_EQ(added[0]["image"], "/System/Library/CoreServices/SpringBoard.app/Kill-Badge.png");
    EXPECT_EQ(added[0]["longPress"], false);
    auto quits = jsonEvents(lines, "app-quit");
    ASSERT_EQ(quits.size(), 2u);
    EXPECT_EQ(quits[0]["app"], "com.example.maps");
    EXPECT_EQ(quits[0]["via"], "display-item");
    EXPECT_EQ(jsonEvents(lines, "switcher-shown").size(), 1u);
}

TEST(TraceOutputTest, ReadableLinesNameTheEventAndItsFields) {
    std::string lines = traceOf(kKill, false);
    EXPECT_NE(lines.find("   0.000  device-booted  ios=8.4  generation=switcher\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("app-quit  app=com.example.mail  via=display-item"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("button-added  kind=kill  frame=[291.0,537.0,29.0,31.0]  "
                         "mask=flexible-left|flexible-top"),
              std::string::npos)
        << lines;
}

// Times print as the exact decimal the clock holds, whatever waits made them.
constexpr const char* kWaits = R"(wait 1.35
wait 0.3
notify com.example.ping
wait 0.000000001
notify com.example.pong
)";

TEST(TraceOutputTest, JsonTimesAreTheVirtualClockToTheNanosecond) {
    std::string lines = traceOf(kWaits, true);
    auto notifications = jsonEvents(lines, "notification");
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0]["name"], "com.example.ping");
    EXPECT_NE(lines.find("{\"t\":1.65,\"event\":\"notification\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("{\"t\":1.650000001,\"event\":\"notification\""), std::string::npos)
        << lines;
}

TEST(TraceOutputTest, ReadableTimesAreTheVirtualClockToTheNanosecond) {
    std::string lines = traceOf(kWaits, false);
    EXPECT_NE(lines.find("\n   1.650  notification  name=com.example.ping\n"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("\n1.650000001  notification  name=com.example.pong\n"), std::string::npos)
        << lines;
}

}  // namespace
}  // namespace sim
