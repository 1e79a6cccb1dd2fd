// What a simulated device is: its model, iOS version and Core Foundation version, screen,
// installed applications, the host pieces it has, its root and the deliverables laid into it;
// and the profile of the device booted in this process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/system/SpringBoardRestart.h"

namespace device {

struct InstalledApp {
    std::string bundleId;
    std::string name;
    std::vector<std::string> schemes;
};

// Where the built deliverables and their resources are taken from when they are laid into a root.
struct Artifacts {
    std::filesystem::path extensionLibrary;  // Ferrowick.dylib
    std::filesystem::path switchExecutable;  // the switch bundle's executable
    std::filesystem::path extensionFilter;   // the substrate filter Ferrowick.plist
    std::filesystem::path switchInfo;        // the switch bundle's Info.plist
    std::filesystem::path artwork;           // the six button images
    std::filesystem::path settingsPane;      // the pane PreferenceLoader lists (SettingsPane.plist)
    std::filesystem::path package;           // the phone build's .deb, which holds all of them
};

// Which build of the deliverables the device runs: the Linux one, laid in by the installer and
// opened as shared objects, or the phone one, installed from its package and run as Mach-O.
enum class Build { forLinux, forPhone };

// "linux" or "phone", as the command line and the trace name them; and back (nullopt for any
// other name).
const char* buildName(Build build);
std::optional<Build> buildNamed(std::string_view name);

// The CPU of the device's model, as the kernel reports its subtype: the 64-bit devices' arm64,
// and the 32-bit ones' armv7 or armv7s (which runs armv7 code too).
enum class CpuKind { arm64, armv7, armv7s };

// How the switcher controller holds its container view: as SpringBoard does, with the
// "_containerView" instance variable left nil, or without that instance variable at all.
enum class ContainerView { present, unset, undeclared };

struct Profile {
    std::string ios = "8.4";
    // Core Foundation version of the system; derived from `ios` when left at 0.
    double coreFoundationVersion = 0.0;
    // The model (device/profile/Models.h), which gives the CPU and the screen; applyModel()
    // sets all three. The default is the iPhone 5s.
    std::string model = "iphone5s";
    double screenWidth = 320;
    double screenHeight = 568;
    CpuKind cpu = CpuKind::arm64;
    std::vector<InstalledApp> apps;
    bool withExtension = true;
    bool withSwitch = true;
    // Host pieces that a SpringBoard build may lack, to show how the system copes without them.
    ContainerView containerView = ContainerView::present;
    bool withMediaController = true;  // the SBMediaController class
    std::filesystem::path root;
    // The root's open folder, checked and locked by whoever holds the root: the device uses it
    // and opens `root` by name only when there is none (-1).
    int rootFolder = -1;
    // Every replaced file reaches the disk before the write answers: a kept root wants it, a
    // temporary one does without.
    bool durableWrites = false;
    Artifacts artifacts;
    Build build = Build::forLinux;
    // Set when this SpringBoard is the restart of an earlier one on the same root: the device
    // is not booted again, and in safe mode no library is loaded.
    std::optional<SpringBoardRestart> restarted;
};

// Whether the booted SpringBoard runs in the substrate's safe mode.
bool inSafeMode();

double coreFoundationVersionFor(const std::string& ios);

// Pixels per point of the profile's screen: the model's scale when the screen is the model's
// own (either way round); a screen set apart from the model is drawn as the phones draw it, at
// 3x for the 414 x 736 screen of the iPhone 6 Plus and at 2x for any other.
double screenScale(const Profile& profile);

// The profile of the device booted in this process (what boot() was given, completed).
const Profile& profile();
// Sets it; boot() does, before anything of the device reads it.
void setBootedProfile(const Profile& profile);

}  // namespace device
