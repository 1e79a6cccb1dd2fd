// What the trace keeps when it is bounded: positions that count every event, kept or not; the
// last events under a bound; only the events a filter takes, while the listener hears all.
#include <gtest/gtest.h>

#include "device/system/Trace.h"

namespace system_tests {
namespace {

std::vector<std::string> namesOf(const std::vector<device::TraceEvent>& events) {
    std::vector<std::string> names;
    for (const device::TraceEvent& event : events) names.push_back(event.name);
    return names;
}

TEST(TraceKeepingTest, ABoundKeepsAtLeastTheLastEventsAndPositionsStayRight) {
    device::Trace trace;
    trace.keepLast(8);
    for (int i = 0; i < 25; ++i) trace.record("e" + std::to_string(i));
    EXPECT_EQ(trace.recorded(), 25u);
    // Let go in batches of a quarter: between 8 and 9 kept, never fewer than 8.
    EXPECT_GE(trace.events().size(), 8u);
    EXPECT_LE(trace.events().size(), 9u);
    EXPECT_EQ(trace.events().back().name, "e24");
    EXPECT_EQ(namesOf(trace.since(22)), (std::vector<std::string>{"e22", "e23", "e24"}));
    // A position let go already reads from the oldest kept event.
    EXPECT_EQ(trace.since(0).size(), trace.events().size());
    EXPECT_EQ(trace.named("e20", 20).size(), 1u);
    EXPECT_TRUE(trace.named("e20", 21).empty());
    trace.clear();
    EXPECT_TRUE(trace.events().empty());
    EXPECT_EQ(trace.recorded(), 25u);
}

TEST(TraceKeepingTest, AFilterKeepsOnlyItsEventsAndTheListenerHearsAll) {
    device::Trace trace;
    std::vector<std::string> heard;
    trace.setListener([&](const device::TraceEvent& event) { heard.push_back(event.name); });
    trace.keepOnly([](const device::TraceEvent& event) { return event.name == "app-quit"; });
    for (const char* name : {"app-launched", "app-quit", "front-app", "app-quit", "app-home"})
        trace.record(name, {{"at", static_cast<int>(trace.recorded())}});
    EXPECT_EQ(heard.size(), 5u);
    EXPECT_EQ(namesOf(trace.events()), (std::vector<std::string>{"app-quit", "app-quit"}));
    // Positions count the events not kept as well.
    const std::vector<device::TraceEvent> later = trace.named("app-quit", 2);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].fields["at"], 3);
    trace.forgetBefore(3);
    EXPECT_EQ(trace.events().size(), 1u);
}

}  // namespace
}  // namespace system_tests
