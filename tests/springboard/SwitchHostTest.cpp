// The switch host: loading the bundles of /Library/Switches, skipping those that cannot load,
// and driving a switch only through the data-source methods it answers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "device/foundation/Foundation.h"
#include "device/switchhost/SwitchHost.h"
#include "host/ClassBuilder.h"
#include "tests/springboard/HostFixture.h"
#include "tools/artwork/Artwork.h"

namespace springboard_tests {
namespace {
namespace sh = device::switchhost;
using namespace host::literals;
using testing_support::Settings;

// The probe switch reports `probeState` and records what the host asks of it.
int probeState = 1;
std::vector<std::string> probeCalls;

int probeStateFor(id, SEL, id) {
    return probeState;
}
void probeApply(id, SEL, int state, id identifier) {
    probeCalls.push_back("apply " + std::to_string(state) + " " + device::textOf(identifier));
}
void probeAlternate(id, SEL, id identifier) {
    probeCalls.push_back("alternate " + device::textOf(identifier));
}

id probeOwnBundle(id, SEL, id) {
    return host::send<id>(objc_getClass("NSBundle"), "bundleWithPath:"_sel,
                          device::makeString("/Library/Switches/Named.bundle"));
}

void defineTestSwitchClasses() {
    host::ClassBuilder("ProbeSwitch", "NSObject")
        .method("stateForSwitchIdentifier:", host::imp(probeStateFor), "i@:@")
        .method("applyState:forSwitchIdentifier:", host::imp(probeApply), "v@:i@")
        .method("applyAlternateActionForSwitchIdentifier:", host::imp(probeAlternate), "v@:@")
        .finish();
    host::ClassBuilder("BareSwitch", "NSObject").finish();
    host::ClassBuilder("NamingSwitch", "NSObject")
        .method("bundleForSwitchIdentifier:", host::imp(probeOwnBundle), "@@:@")
        .finish();
}

// The device library, which this process has loaded already.
std::filesystem::path loadedLibrary() {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&device::boot), &info);
    return std::filesystem::canonical(info.dli_fname);
}

// A hard link is the same file, so opening it runs nothing anew; a copy where no link can be
// made is opened as a library of its own.
void placeLoadableLibrary(const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::create_hard_link(loadedLibrary(), target, error);
    if (error) std::filesystem::copy_file(loadedLibrary(), target);
}

class SwitchHostTest : public HostTest {
  protected:
    // The bundles' executable stands for the build's switch: the Linux build loads no other
    // shared object.
    void SetUp() override {
        HostTest::SetUp();
        profile.artifacts.switchExecutable = loadedLibrary();
    }

    // A bundle folder with an Info.plist of those entries (none written when empty) and, when
    // `executable` is named, that file as a loadable library.
    void writeBundle(const std::string& name, const Settings& info,
                     const std::string& executable = "") {
        const std::string folder = std::string(sh::kSwitchesFolder) + "/" + name;
        std::filesystem::create_directories(hostPath(folder));
        if (!info.empty()) {
            writeDeviceFile(folder + "/Info.plist",
                            testing_support::plistBytes(info, testing_support::FileForm::xml));
        }
        if (!executable.empty()) placeLoadableLibrary(hostPath(folder + "/" + executable));
    }

    static Settings info(const std::string& identifier, const std::string& className,
                         const std::string& executable) {
        return {{"CFBundleIdentifier", identifier},
                {"NSPrincipalClass", className},
                {"CFBundleExecutable", executable}};
    }

    std::vector<std::string> fieldOf(const std::string& event, const std::string& field) const {
        std::vector<std::string> values;
        for (const device::TraceEvent& found : events(event)) values.push_back(found.fields[field]);
        return values;
    }
};

TEST_F(SwitchHostTest, DrivesALoadedSwitchOnlyThroughTheMethodsItAnswers) {
    bootHost(Gen::switcher);
    writeBundle("Probe.bundle", info("test.probe", "ProbeSwitch", "Probe"), "Probe");
    writeBundle("Bare.bundle", info("test.bare", "BareSwitch", "Bare"), "Bare");
    defineTestSwitchClasses();
    sh::loadSwitchBundles();
    ASSERT_EQ(sh::loadedSwitches(), (std::vector<std::string>{"test.bare", "test.probe"}));

    EXPECT_EQ(sh::switchState("test.probe"), sh::SwitchState::on);
    sh::switchTap("test.probe");
    probeState = 0;
    EXPECT_EQ(sh::switchState("test.probe"), sh::SwitchState::off);
    sh::switchTap("test.probe");
    sh::switchHold("test.probe");
    sh::switchApply(5, "test.probe");
    EXPECT_EQ(probeCalls, (std::vector<std::string>{"apply 0 test.probe", "apply 1 test.probe",
                                                    "alternate test.probe", "apply 5 test.probe"}));
    EXPECT_EQ(fieldOf("switch-applied", "switch").size(), 3u);

    // No state method: indeterminate, so a tap has no opposite to apply; no alternate action.
    EXPECT_EQ(sh::switchState("test.bare"), sh::SwitchState::indeterminate);
    sh::switchTap("test.bare");
    sh::switchHold("test.bare");
    EXPECT_EQ(fieldOf("switch-unsupported", "action"), (std::vector<std::string>{"tap", "hold"}));
    EXPECT_THROW(sh::switchTap("test.none"), std::invalid_argument);
    EXPECT_EQ(probeCalls.size(), 4u);
}

// Title and glyph come from the switch's bundle. By default that is the bundle of the data
// source's class, and a class built at run time has none: the host finds SpringBoard's bundle,
// with SpringBoard's title and no glyph. A switch that names its own bundle gets that bundle's
// title and the glyph for the screen's scale, passing over a file that is no image.
TEST_F(SwitchHostTest, TitleAndGlyphComeFromTheBundleTheSwitchNamesElseSpringBoards) {
    bootHost(Gen::switcher);
    writeDeviceFile("/System/Library/CoreServices/SpringBoard.app/Info.plist",
                    testing_support::plistBytes({{"CFBundleDisplayName", "SpringBoard"}},
                                                testing_support::FileForm::xml));
    Settings probeInfo = info("test.default", "ProbeSwitch", "Probe");
    probeInfo.push_back({"CFBundleDisplayName", "Probe"});
    writeBundle("Default.bundle", probeInfo, "Probe");
    Settings namedInfo = info("test.named", "NamingSwitch", "Named");
    namedInfo.push_back({"CFBundleDisplayName", "Named"});
    writeBundle("Named.bundle", namedInfo, "Named");
    std::string error;
    ASSERT_TRUE(artwork::writeAll(root / "art", &error)) << error;
    for (const char* bundle : {"Default.bundle", "Named.bundle"}) {
        std::filesystem::copy_file(
            root / "art/Ferrowick.bundle/glyph.png",
            hostPath(std::string(sh::kSwitchesFolder) + "/" + bundle + "/glyph.png"));
    }
    writeDeviceFile("/Library/Switches/Named.bundle/glyph@2x.png", "no image at all");
    defineTestSwitchClasses();
    sh::loadSwitchBundles();

    std::map<std::string, std::pair<nlohmann::json, nlohmann::json>> shown;
    for (const device::TraceEvent& loaded : events("switch-loaded"))
        shown[loaded.fields["switch"]] = {loaded.fields["title"], loaded.fields["glyph"]};
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown["test.default"].first, "SpringBoard");
    EXPECT_TRUE(shown["test.default"].second.is_null());
    EXPECT_EQ(shown["test.named"].first, "Named");
    EXPECT_EQ(shown["test.named"].second, "/Library/Switches/Named.bundle/glyph.png");
}

TEST_F(SwitchHostTest, BundlesThatCannotLoadAreSkippedWithTheReasonAndSpringBoardRuns) {
    struct Broken {
        std::string bundle;
        Settings info;
        std::string executable;
        std::string reason;
    };
    const std::vector<Broken> broken = {
        {"NoInfo.bundle", {}, "NoInfo", "no readable Info.plist"},
        {"NoIdentifier.bundle",
         {{"NSPrincipalClass", "X"}, {"CFBundleExecutable", "X"}},
         "X",
         "Info.plist has no CFBundleIdentifier"},
        {"NoExecutable.bundle", info("test.a", "ProbeSwitch", "Gone"), "",
         "executable /Library/Switches/NoExecutable.bundle/Gone is missing"},
        {"Outside.bundle", info("test.b", "ProbeSwitch", "../NoClass.bundle/NoClass"), "",
         "CFBundleExecutable \"../NoClass.bundle/NoClass\" is not a file name inside the bundle"},
        {"NoClass.bundle", info("test.c", "NoSuchSwitchClass", "NoClass"), "NoClass",
         "principal class NoSuchSwitchClass not found"},
    };
    for (const Broken& bundle : broken) writeBundle(bundle.bundle, bundle.info, bundle.executable);
    bootHost(Gen::slider);

    std::map<std::string, std::string> reasons;
    for (const device::TraceEvent& skipped : events("switch-skipped"))
        reasons[skipped.fields["path"]] = skipped.fields["reason"];
    for (const Broken& bundle : broken) {
        EXPECT_EQ(reasons[std::string(sh::kSwitchesFolder) + "/" + bundle.bundle], bundle.reason)
            << bundle.bundle;
    }
    EXPECT_TRUE(sh::loadedSwitches().empty());
    EXPECT_THROW(sh::switchTap(), std::invalid_argument);
    EXPECT_FALSE(device::runLoop().stopped());
    device::springboard::launchApp(kMail);
    EXPECT_EQ(device::springboard::frontApp(), kMail);
}

}  // namespace
}  // namespace springboard_tests
