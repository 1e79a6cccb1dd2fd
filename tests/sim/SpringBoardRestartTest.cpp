// SpringBoard's restart as `run` plays it: the next SpringBoard starts in a fresh device process on
// the same root, with the clock and the trace going on, the applications installed kept and none
// running, every library loaded anew, and the scenario going on from the line after the restart.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "device/profile/Profile.h"
#include "tests/support/BuildUnderTest.h"
#include "tests/support/SimProcess.h"

namespace {
using testing_support::runSim;
using testing_support::SimResult;

// The JSON trace's events, in order.
std::vector<nlohmann::json> traceOf(const std::string& out) {
    std::vector<nlohmann::json> events;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '{') events.push_back(nlohmann::json::parse(line));
    }
    return events;
}

SimResult runScenario(const std::string& scenario) {
    std::vector<std::string> arguments = {"run", "--json", "--build",
                                          device::buildName(testing_support::buildUnderTest())};
    if (const std::optional<std::string> model = testing_support::modelUnderTest())
        arguments.insert(arguments.end(), {"--model", *model});
    arguments.push_back("-");
    return runSim(arguments, scenario);
}

TEST(SpringBoardRestartTest, ARespringStartsSpringBoardAgainAndTheScenarioGoesOn) {
    const SimResult run = runScenario(
        "device ios 8.4\napp install com.example.mail\napp launch com.example.mail\nwait 2\n"
        "respring\nexpect safe-mode off\nexpect running none\nexpect front none\n"
        "app launch com.example.mail\nexpect running com.example.mail\n");
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> names;
    const std::vector<nlohmann::json> trace = traceOf(run.out);
    const nlohmann::json* restarted = nullptr;
    for (const nlohmann::json& event : trace) {
        names.push_back(event["event"]);
        if (event["event"] == "springboard-restarted") restarted = &event;
    }
    ASSERT_NE(restarted, nullptr) << run.out;
    EXPECT_EQ((*restarted)["safe-mode"], false);
    EXPECT_EQ((*restarted)["reason"], "respring");
    EXPECT_EQ((*restarted)["t"], 2.0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "device-booted"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "library-loaded"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "switch-loaded"), 2);
    // The application installed before the restart is there again, and launches after it.
    EXPECT_EQ(names.back(), "front-app");
}

// An expectation after the restart is still held, and its failure is the run's.
TEST(SpringBoardRestartTest, AnExpectationAfterTheRestartFailsTheRun) {
    const SimResult run = runScenario("respring\nexpect safe-mode\n");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("stdin:2: expectation failed: expected safe mode, seen no safe mode"),
              std::string::npos)
        << run.err;
}

}  // namespace
