// Start-up: the generation chosen, the rows installed with their type encodings, the observers,
// the loader's filter, and what the deliverables link against.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "device/corefoundation/DarwinNotifyCenter.h"
#include "device/runtime/RootObject.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/RunLoop.h"
#include "host/Message.h"
#include "tests/support/DeviceFixture.h"
#include "tools/sim/Artifacts.h"

namespace {
using namespace host::literals;
using testing_support::DeviceTest;

std::string encodingOf(const char* className, const char* selector) {
    Method method = class_getInstanceMethod(objc_getClass(className), sel_registerName(selector));
    return method ? method_getTypeEncoding(method) : "(none)";
}

// The encoding that the booted code registers: the armv7 slice's BOOL is a signed char and its
// CGFloat a float, where arm64's, like the Linux build's, are a bool and a double.
std::string ofSlice(const char* arm64, const char* armv7) {
    const device::Profile& booted = device::profile();
    const bool armv7Slice =
        booted.build == device::Build::forPhone && booted.cpu != device::CpuKind::arm64;
    return armv7Slice ? armv7 : arm64;
}

bool answers(const char* className, const char* selector) {
    return class_respondsToSelector(objc_getClass(className), sel_registerName(selector));
}

struct GenerationCase {
    double version;
    bool switcher;
};

class GenerationTest : public DeviceTest, public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(GenerationTest, VersionPicksTheControllerThatGetsTheKillMethods) {
    profile.coreFoundationVersion = GetParam().version;
    boot();
    const char* hooked = GetParam().switcher ? "SBAppSwitcherController" : "SBAppSliderController";
    EXPECT_TRUE(answers(hooked, "killApps"));
    EXPECT_EQ(device::trace().named("device-booted").at(0).fields["generation"],
              GetParam().switcher ? "switcher" : "slider");
}

INSTANTIATE_TEST_SUITE_P(Versions, GenerationTest,
                         ::testing::Values(GenerationCase{1140.1, true},
                                           GenerationCase{1140.0999, false},
                                           GenerationCase{847.27, false},
                                           GenerationCase{1145.15, true}),
                         [](const auto& info) {
                             // 1140.0999 reads as "1140_0999"
                             std::string version = std::to_string(info.param.version);
                             version.erase(version.find_last_not_of('0') + 1);
                             std::replace(version.begin(), version.end(), '.', '_');
                             return "CF" + version;
                         });

TEST_F(DeviceTest, SwitcherGenerationRegistersItsEncodingsAndNoSliderMethods) {
    bootSwitcher();
    const std::pair<const char*, std::string> rows[] = {
        {"killApps", "v@:"},
        {"killButtonInFrame:isLeft:", ofSlice("@@:{CGSize=dd}B", "@@:{CGSize=ff}c")},
        {"showBigButtonsInView:", "v@:@"},
        {"longPress:", "v@:@"},
        {"runUrlScheme:", "v@:@"},
        {"clearSwitcherBar:", "v@:@"},
    };
    for (const auto& [selector, encoding] : rows) {
        EXPECT_EQ(encodingOf("SBAppSwitcherController", selector), encoding) << selector;
    }
    EXPECT_FALSE(answers("SBAppSwitcherController", "autoDismis:"));
    EXPECT_FALSE(answers("SBAppSwitcherController", "ferrowickAppsFromSlider:applicationList:"));
    EXPECT_EQ(objc_getClass("SBAppSliderController"), Nil);
}

TEST_F(DeviceTest, SliderGenerationRegistersTwoObjectArgumentsForItsButtonMethods) {
    bootSlider();
    EXPECT_EQ(encodingOf("SBAppSliderController", "killApps"), "v@:");
    EXPECT_EQ(encodingOf("SBAppSliderController", "autoDismis:"), "v@:@");
    for (const char* selector :
         {"killButtonInFrame:isLeft:", "showBigButtonsInView:", "longPress:", "runUrlScheme:",
          "ferrowickAppsFromSlider:applicationList:", "clearSwitcherBar:"}) {
        EXPECT_EQ(encodingOf("SBAppSliderController", selector), "v@:@@") << selector;
    }
}

TEST_F(DeviceTest, SwitcherGenerationObservesSettingsTwiceAndTheSwitchOnce) {
    bootSwitcher();
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& observer : device::darwinObservers())
        seen.emplace_back(observer.name, observer.behavior);
    const std::vector<std::pair<std::string, int>> expected = {{"com.quorvale.ferrowick.prefs", 4},
                                                               {"com.quorvale.vantrel-on", 4},
                                                               {"com.quorvale.ferrowick.prefs", 4}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(device::liveObjectCount("FerrowickController"), 1);
}

// The enable controller's booleans are encoded as the slice passes a BOOL: as bool, "B", on
// arm64, and as signed char, "c", on armv7.
TEST_F(DeviceTest, TheEnableControllersBooleansAreEncodedAsTheSlicesBool) {
    bootSwitcher();
    const std::pair<const char*, std::string> methods[] = {
        {"setEnabled:", ofSlice("v@:B", "v@:c")},
        {"enable", ofSlice("B@:", "c@:")},
        {"setEnable:", ofSlice("v@:B", "v@:c")},
        {"prefsChangedFromSettings", ofSlice("B@:", "c@:")},
        {"setPrefsChangedFromSettings:", ofSlice("v@:B", "v@:c")},
    };
    for (const auto& [selector, encoding] : methods) {
        EXPECT_EQ(encodingOf("FerrowickController", selector), encoding) << selector;
    }
    Class controller = objc_getClass("FerrowickController");
    for (const char* ivar : {"_enable", "_prefsChangedFromSettings"}) {
        EXPECT_EQ(ivar_getTypeEncoding(class_getInstanceVariable(controller, ivar)),
                  ofSlice("B", "c"))
            << ivar;
    }
}

TEST_F(DeviceTest, SliderGenerationObservesOnlyTheSettingsCoalesced) {
    bootSlider();
    ASSERT_EQ(device::darwinObservers().size(), 1u);
    EXPECT_EQ(device::darwinObservers()[0].name, "com.quorvale.ferrowick.prefs");
    EXPECT_EQ(device::darwinObservers()[0].behavior, CFNotificationSuspensionBehaviorCoalesce);
    EXPECT_EQ(device::liveObjectCount("FerrowickController"), 0);
}

TEST_F(DeviceTest, LoaderOpensOnlyLibrariesFilteredToSpringBoard) {
    const std::string folder = "/Library/MobileSubstrate/DynamicLibraries/";
    writeDeviceFile(folder + "Other.dylib", "not even a library");
    writeDeviceFile(folder + "Other.plist",
                    "<plist><dict><key>Filter</key><dict><key>Bundles</key><array>"
                    "<string>com.apple.mobilemail</string></array></dict></dict></plist>");
    bootSwitcher();
    ASSERT_EQ(events("library-loaded").size(), 1u);
    EXPECT_EQ(events("library-loaded")[0].fields["path"], folder + "Ferrowick.dylib");
    ASSERT_EQ(events("library-skipped").size(), 1u);
    EXPECT_EQ(events("library-skipped")[0].fields["path"], folder + "Other.dylib");
    EXPECT_EQ(events("library-skipped")[0].fields["reason"], "filter");
}

// A second copy of the extension under another name finds FerrowickController defined by the
// first and installs nothing: SpringBoard runs on, and the switcher gets one kill button.
TEST_F(DeviceTest, ASecondCopyOfTheExtensionInstallsNothing) {
    const std::string folder = "/Library/MobileSubstrate/DynamicLibraries/";
    std::filesystem::create_directories(hostPath(folder));
    std::filesystem::copy_file(sim::builtArtifacts().extensionLibrary,
                               hostPath(folder + "FerrowickCopy.dylib"));
    std::filesystem::copy_file(sim::builtArtifacts().extensionFilter,
                               hostPath(folder + "FerrowickCopy.plist"));
    writeSettings({{"enable", true}});
    bootSwitcher();
    EXPECT_EQ(events("library-loaded").size(), 2u);
    device::springboard::showSwitcher();
    EXPECT_EQ(events("button-added").size(), 1u);
    EXPECT_FALSE(device::runLoop().stopped());
}

// The Linux build runs its libraries natively, so it loads only its own: another shared object,
// the extension with one byte changed, or the phone build's Mach-O file is skipped with why,
// whatever the filter beside it asks.
TEST_F(DeviceTest, TheLinuxBuildLoadsOnlyItsOwnSharedObjects) {
    const std::string folder = "/Library/MobileSubstrate/DynamicLibraries/";
    const auto bytesOf = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string changed = bytesOf(sim::builtArtifacts().extensionLibrary);
    changed[changed.size() / 2] ^= 1;
    const std::string other =
        "not a library of this build: the Linux build loads only the shared objects that its "
        "installer lays";
    // The phone build's files begin as an arm64 Mach-O file does.
    const std::pair<std::string, std::string> planted[] = {
        {"Changed", changed},
        {"Screen", bytesOf(sim::builtArtifacts().extensionLibrary.parent_path().parent_path() /
                           "libFerrowickScreen.so")},
        {"Phone", std::string("\xcf\xfa\xed\xfe\x0c\x00\x00\x01", 8) + std::string(4088, '\0')},
    };
    for (const auto& [name, bytes] : planted) {
        writeDeviceFile(folder + name + ".dylib", bytes);
        std::filesystem::copy_file(sim::builtArtifacts().extensionFilter,
                                   hostPath(folder + name + ".plist"));
    }
    bootSwitcher();
    std::map<std::string, std::string> skipped;
    for (const device::TraceEvent& event : events("library-skipped"))
        skipped[event.fields["path"]] = event.fields["reason"];
    EXPECT_EQ(skipped, (std::map<std::string, std::string>{
                           {folder + "Changed.dylib", other},
                           {folder + "Phone.dylib", "a Mach-O library: boot with --build phone"},
                           {folder + "Screen.dylib", other}}));
    ASSERT_EQ(events("library-loaded").size(), 1u);
    EXPECT_EQ(events("library-loaded")[0].fields["path"], folder + "Ferrowick.dylib");
}

TEST_F(DeviceTest, WithoutTheExtensionNothingIsInstalled) {
    profile.withExtension = false;
    bootSwitcher();
    EXPECT_FALSE(answers("SBAppSwitcherController", "killApps"));
    EXPECT_TRUE(events("library-loaded").empty());
}

// The deliverables reach the device only through the runtime and the platform's C services.
TEST(DeliverableLinkage, NoDeviceCxxSymbolIsUsed) {
    for (const std::string& path : {sim::builtArtifacts().extensionLibrary.string(),
                                    sim::builtArtifacts().switchExecutable.string()}) {
        std::unique_ptr<FILE, int (*)(FILE*)> nm(
            popen(("nm -D --undefined-only -C " + path).c_str(), "r"), pclose);
        ASSERT_TRUE(nm);
        char line[1024];
        int symbols = 0;
        while (fgets(line, sizeof line, nm.get())) {
            ++symbols;
            EXPECT_EQ(std::string(line).find("device::"), std::string::npos)
                << path << ": " << line;
        }
        EXPECT_GT(symbols, 0) << path;
    }
}

}  // namespace
