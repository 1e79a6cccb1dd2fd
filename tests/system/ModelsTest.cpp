// The era's models: each one's CPU, screen and scale, the iOS versions it ran (accepted on each
// of them, refused on every other, naming its range), the default model's profile, and the
// scale of a screen set apart from the model.
#include <gtest/gtest.h>

#include <stdexcept>

#include "device/profile/Models.h"

namespace system_tests {
namespace {
using device::CpuKind;

struct ModelCase {
    const char* name;
    CpuKind cpu;
    double width, height, scale;
    const char* firstIos;
    const char* lastIos;
};

const ModelCase kModels[] = {
    {"iphone4", CpuKind::armv7, 320, 480, 2, "7.0", "7.1"},
    {"iphone4s", CpuKind::armv7, 320, 480, 2, "7.0", "8.4"},
    {"iphone5", CpuKind::armv7s, 320, 568, 2, "7.0", "8.4"},
    {"iphone5c", CpuKind::armv7s, 320, 568, 2, "7.0", "8.4"},
    {"iphone5s", CpuKind::arm64, 320, 568, 2, "7.0", "8.4"},
    {"iphone6", CpuKind::arm64, 375, 667, 2, "8.0", "8.4"},
    {"iphone6plus", CpuKind::arm64, 414, 736, 3, "8.0", "8.4"},
    {"ipad2", CpuKind::armv7, 768, 1024, 1, "7.0", "8.4"},
    {"ipad3", CpuKind::armv7, 768, 1024, 2, "7.0", "8.4"},
    {"ipad4", CpuKind::armv7s, 768, 1024, 2, "7.0", "8.4"},
    {"ipadair", CpuKind::arm64, 768, 1024, 2, "7.0", "8.4"},
    {"ipadair2", CpuKind::arm64, 768, 1024, 2, "8.1", "8.4"},
    {"ipadmini", CpuKind::armv7, 768, 1024, 1, "7.0", "8.4"},
    {"ipadmini2", CpuKind::arm64, 768, 1024, 2, "7.0", "8.4"},
    {"ipadmini3", CpuKind::arm64, 768, 1024, 2, "8.1", "8.4"},
    {"ipodtouch5", CpuKind::armv7, 320, 568, 2, "7.0", "8.4"},
    {"ipodtouch6", CpuKind::arm64, 320, 568, 2, "8.4", "8.4"},
};

const char* const kReleases[] = {"7.0", "7.1", "8.0", "8.1", "8.2", "8.3", "8.4"};

// The refusal of the profile's model on its iOS version, or "" when it ran it.
std::string refusal(const device::Profile& profile) {
    try {
        device::requireModelRanIos(profile);
        return "";
    } catch (const std::invalid_argument& refused) {
        return refused.what();
    }
}

class ModelsTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelsTest, TheModelGivesItsCpuScreenAndScaleAndRunsOnlyTheReleasesItRan) {
    const ModelCase& c = GetParam();
    device::Profile profile;
    device::applyModel(profile, c.name);
    EXPECT_EQ(profile.model, c.name);
    EXPECT_EQ(profile.cpu, c.cpu);
    EXPECT_EQ(profile.screenWidth, c.width);
    EXPECT_EQ(profile.screenHeight, c.height);
    EXPECT_EQ(device::screenScale(profile), c.scale);
    bool within = false;
    for (const char* release : kReleases) {
        within = within || std::string(release) == c.firstIos;
        profile.ios = release;
        EXPECT_EQ(refusal(profile).empty(), within) << c.name << " on " << release;
        within = within && std::string(release) != c.lastIos;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelsTest, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelsRefusalTest, AReleaseTheModelNeverRanIsRefusedNamingItsRange) {
    const struct {
        const char* model;
        const char* ios;
        const char* refusal;
    } cases[] = {
        {"iphone4", "8.0", "the iPhone 4 ran iOS 7.0 to 7.1, not 8.0"},
        {"iphone6", "7.1", "the iPhone 6 ran iOS 8.0 to 8.4, not 7.1"},
        {"ipadair2", "8.0", "the iPad Air 2 ran iOS 8.1 to 8.4, not 8.0"},
        {"ipodtouch6", "8.3", "the iPod touch (6th generation) ran only iOS 8.4, not 8.3"},
        {"iphone4s", "9.0", "unknown iOS version \"9.0\" (known: 7.0, 7.1, 8.0 to 8.4)"},
    };
    for (const auto& c : cases) {
        device::Profile profile;
        device::applyModel(profile, c.model);
        profile.ios = c.ios;
        EXPECT_EQ(refusal(profile), c.refusal);
    }
}

TEST(ModelsRefusalTest, AnUnknownModelIsRefusedNamingTheKnownOnesAndLeavesTheProfile) {
    device::Profile profile;
    try {
        device::applyModel(profile, "iphone7");
        ADD_FAILURE() << "applied";
    } catch (const std::invalid_argument& unknown) {
        EXPECT_EQ(std::string(unknown.what()),
                  "no model \"iphone7\" (known: iphone4, iphone4s, iphone5, iphone5c, iphone5s, "
                  "iphone6, iphone6plus, ipad2, ipad3, ipad4, ipadair, ipadair2, ipadmini, "
                  "ipadmini2, ipadmini3, ipodtouch5, ipodtouch6)");
    }
    EXPECT_EQ(profile.model, "iphone5s");
    EXPECT_EQ(profile.cpu, CpuKind::arm64);
}

// A profile left as it is, as every scenario and test without a model boots, is the iPhone 5s's.
TEST(ModelsDefaultTest, TheDefaultProfileIsTheIphone5s) {
    const device::Profile untouched;
    device::Profile applied;
    device::applyModel(applied, "iphone5s");
    EXPECT_EQ(untouched.model, applied.model);
    EXPECT_EQ(untouched.cpu, applied.cpu);
    EXPECT_EQ(untouched.screenWidth, applied.screenWidth);
    EXPECT_EQ(untouched.screenHeight, applied.screenHeight);
}

// The model's own screen either way round keeps its scale; another screen is drawn as the
// phones draw it: 3x for 414 x 736, 2x for any other.
TEST(ModelsScaleTest, AScreenSetApartFromTheModelTakesThePhonesScaleForIt) {
    const struct {
        const char* model;
        double width, height, scale;
    } cases[] = {
        {"ipad2", 1024, 768, 1},      {"ipad2", 320, 568, 2},    {"ipad2", 414, 736, 3},
        {"iphone5", 414, 736, 3},     {"iphone5", 736, 414, 3},  {"iphone6plus", 375, 667, 2},
        {"iphone6plus", 736, 414, 3}, {"iphone5s", 414, 737, 2},
    };
    for (const auto& c : cases) {
        device::Profile profile;
        device::applyModel(profile, c.model);
        profile.screenWidth = c.width;
        profile.screenHeight = c.height;
        EXPECT_EQ(device::screenScale(profile), c.scale)
            << c.model << " " << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace system_tests
