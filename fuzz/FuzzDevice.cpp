#include "fuzz/FuzzDevice.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "device/Device.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/FileSystem.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "tools/sim/Artifacts.h"

namespace fuzz {
namespace fs = std::filesystem;
namespace sb = device::springboard;

namespace {

// Long enough for every delayed call the system makes (the URL after a long press, the switch's
// second attempt and late hide).
constexpr device::Nanoseconds kSettleTime = 5 * device::kNanosecondsPerSecond;

constexpr const char* kMusicApp = "com.example.music";

fs::path deviceRoot;

void removeDeviceRoot() {
    std::error_code error;
    fs::remove_all(deviceRoot, error);
}

fs::path makeDeviceRoot() {
    std::string pattern = (fs::temp_directory_path() / "ferrowick-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary device root");
    return pattern;
}

device::Profile fuzzProfile(Generation generation) {
    device::Profile profile;
    profile.ios = generation == Generation::switcher ? "8.4" : "7.1";
    profile.root = deviceRoot;
    profile.artifacts = sim::builtArtifacts();
    for (const std::string& app : fuzzApps()) profile.apps.push_back({app, app, {}});
    profile.apps.back().schemes = {"fuzznotes"};
    return profile;
}

}  // namespace

const std::vector<std::string>& fuzzApps() {
    static const std::vector<std::string> apps = {"com.example.mail", "com.example.music",
                                                  "com.example.maps", "com.example.notes"};
    return apps;
}

void bootFuzzDevice(Generation generation) {
    deviceRoot = makeDeviceRoot();
    std::atexit(removeDeviceRoot);
    device::Profile profile = fuzzProfile(generation);
    device::installDeliverables(profile);
    device::boot(profile);
    resetFuzzDevice();
}

void resetFuzzDevice() {
    device::runLoop().advance(kSettleTime);
    if (sb::switcherShowing()) sb::hideSwitcher();
    if (sb::controlCenterShowing()) sb::hideControlCenter();
    for (const std::string& app : fuzzApps()) sb::launchApp(app);
    if (!sb::mediaPlaying()) sb::playMedia(kMusicApp);
    requireSpringBoardRunning("the reset");
    device::trace().clear();
}

void replaceDeviceFile(std::string_view devicePath, std::string_view bytes) {
    if (!device::fileSystem().writeAtomically(devicePath, bytes))
        fail("cannot write " + std::string(devicePath));
}

std::optional<std::string> deviceFileBytes(std::string_view devicePath) {
    return device::fileSystem().peek(devicePath);
}

void requireSpringBoardRunning(const char* after) {
    if (device::runLoop().stopped()) {
        fail(std::string("SpringBoard stopped during ") + after + ": " +
             device::runLoop().crashReport());
    }
}

}  // namespace fuzz
