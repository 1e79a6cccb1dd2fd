// Both builds, one trace: every example and every scenario of the phone build's own set runs on
// a device of the Linux build and on one of the phone build (the package installed, its code
// under the CPU), and the two traces are equal line for line, apart from the build that
// library-loaded names. The phone build runs on the default 64-bit model (its arm64 slice) and
// on two 32-bit models of the same screen, an armv7s one and an armv7 one (both take the armv7
// slice); the Linux run of each pair boots the same model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "tests/phone/Command.h"

namespace {
namespace fs = std::filesystem;
using phone_tests::CommandResult;

// A scenario file, and the model that both runs boot (empty: the default one).
struct Case {
    std::string file;
    std::string model;
};

std::vector<Case> scenariosOn(const std::string& model) {
    std::vector<Case> cases;
    for (const char* folder : {"examples", "tests/cpu/scenarios"}) {
        for (const fs::directory_entry& entry :
             fs::directory_iterator(fs::path(FERROWICK_SOURCE_DIR) / folder)) {
            if (entry.path().extension() == ".scn") cases.push_back({entry.path().string(), model});
        }
    }
    std::sort(cases.begin(), cases.end(),
              [](const Case& a, const Case& b) { return a.file < b.file; });
    return cases;
}

// The trace, as --json prints it (what the scenario says goes to standard error). The pictures that
// a scenario renders go to a folder of the test's own, the same for both runs.
CommandResult runOn(const std::string& build, const Case& scenario, const fs::path& out) {
    const std::string model = scenario.model.empty() ? "" : " --model " + scenario.model;
    return phone_tests::run(std::string(FERROWICK_SIM_PATH) + " run --json --out " + out.string() +
                            " --build " + build + model + " " + scenario.file + " 2>&1");
}

// The trace's events (its JSON lines; a sanitizer's summary of what it suppressed is no event),
// with the build's name taken out of library-loaded; how many lines named `build`.
std::vector<std::string> withoutBuildName(const std::string& output, const std::string& build,
                                          int& named) {
    const std::string field = ",\"build\":\"" + build + "\"";
    std::vector<std::string> lines;
    for (std::string line : phone_tests::lines(output)) {
        if (!line.starts_with("{")) continue;
        const std::size_t at = line.find(field);
        if (line.find("\"event\":\"library-loaded\"") != std::string::npos &&
            at != std::string::npos) {
            line.erase(at, field.size());
            ++named;
        }
        lines.push_back(line);
    }
    return lines;
}

class BothBuildsTraceTest : public ::testing::TestWithParam<Case> {};

TEST_P(BothBuildsTraceTest, TracesAreEqualApartFromTheBuildName) {
    const fs::path out =
        fs::temp_directory_path() / ("ferrowick-builds-" + std::to_string(getpid()));
    fs::create_directories(out);
    const CommandResult linux = runOn("linux", GetParam(), out);
    const CommandResult phone = runOn("phone", GetParam(), out);
    fs::remove_all(out);
    EXPECT_EQ(linux.status, 0) << linux.output;
    EXPECT_EQ(phone.status, linux.status) << phone.output;
    int linuxNamed = 0, phoneNamed = 0;
    const std::vector<std::string> expected = withoutBuildName(linux.output, "linux", linuxNamed);
    const std::vector<std::string> actual = withoutBuildName(phone.output, "phone", phoneNamed);
    EXPECT_GT(phoneNamed, 0) << "no library of the phone build was loaded";
    EXPECT_EQ(phoneNamed, linuxNamed);
    const std::size_t common = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i < common; ++i)
        ASSERT_EQ(actual[i], expected[i]) << "the traces part at line " << i + 1;
    EXPECT_EQ(actual.size(), expected.size());
}

std::string scenarioName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = fs::path(info.param.file).stem().string();
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BothBuildsTraceTest, ::testing::ValuesIn(scenariosOn("")),
                         scenarioName);
INSTANTIATE_TEST_SUITE_P(Armv7sScenarios, BothBuildsTraceTest,
                         ::testing::ValuesIn(scenariosOn("iphone5")), scenarioName);
INSTANTIATE_TEST_SUITE_P(Armv7Scenarios, BothBuildsTraceTest,
                         ::testing::ValuesIn(scenariosOn("ipodtouch5")), scenarioName);

}  // namespace
