// The emulator is loaded only for the phone build: a device of the Linux build never maps the
// machine library nor Unicorn; a device of the phone build does, once its first Mach-O loads.
#include <fstream>
#include <sstream>

#include "tests/support/DeviceFixture.h"

namespace {
using testing_support::DeviceTest;

std::string processMappings() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

struct BuildCase {
    const char* name;
    device::Build build;
    bool mapsEmulator;
};

class MachineLoadingTest : public DeviceTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(MachineLoadingTest, TheEmulatorIsMappedForThePhoneBuildOnly) {
    profile.build = GetParam().build;
    bootSwitcher();
    ASSERT_EQ(events("library-loaded").size(), 1u);
    const std::string maps = processMappings();
    EXPECT_EQ(maps.find("libFerrowickMachine.so") != std::string::npos, GetParam().mapsEmulator);
    EXPECT_EQ(maps.find("libunicorn") != std::string::npos, GetParam().mapsEmulator);
}

INSTANTIATE_TEST_SUITE_P(Builds, MachineLoadingTest,
                         ::testing::Values(BuildCase{"Linux", device::Build::forLinux, false},
                                           BuildCase{"Phone", device::Build::forPhone, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
