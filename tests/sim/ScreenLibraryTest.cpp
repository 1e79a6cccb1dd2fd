// The drawing library is loaded by the first picture only: a device that never draws does not
// load cairo, and one that draws loads it then. Seen from the dynamic loader's own report of the
// simulator's process (LD_DEBUG=libs).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "tools/sim/DeviceRoot.h"

namespace sim {
namespace {
namespace fs = std::filesystem;

class ScreenLibraryTest : public ::testing::Test {
  protected:
    // What the dynamic loader reports of the libraries that one `run` of the scenario loads.
    std::string loaderReport(const std::string& scenario) {
        const fs::path file = folder.path() / "t.scn";
        std::ofstream(file) << scenario;
        const std::string command = "LD_DEBUG=libs " + std::string(FERROWICK_SIM_PATH) + " run " +
                                    file.string() + " --out " + folder.path().string() +
                                    " 2>&1 >/dev/null";
        std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
        std::string report;
        std::array<char, 4096> buffer;
        while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr)
            report += buffer.data();
        return report;
    }
    // Whether the loader initialised a library of that name (its "calling init:" line).
    static bool loads(const std::string& report, const std::string& library) {
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("calling init: ") != std::string::npos &&
                line.find("/" + library) != std::string::npos)
                return true;
        }
        return false;
    }
    DeviceRoot folder{std::nullopt};
};

TEST_F(ScreenLibraryTest, OnlyADeviceThatDrawsLoadsTheDrawingLibraries) {
    const std::string booted = loaderReport("app launch com.example.mail\nswitcher show\n");
    ASSERT_TRUE(loads(booted, "libFerrowickDevice.so")) << "the report must name libraries";
    EXPECT_FALSE(loads(booted, "libcairo.so")) << booted;
    EXPECT_FALSE(loads(booted, "libFerrowickScreen.so"));

    const std::string drawn = loaderReport("switcher show\nrender s.png\n");
    EXPECT_TRUE(loads(drawn, "libFerrowickScreen.so")) << drawn;
    EXPECT_TRUE(loads(drawn, "libcairo.so"));
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "s.png"));
}

}  // namespace
}  // namespace sim
