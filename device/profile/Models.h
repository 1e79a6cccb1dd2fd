// The models of the era that a simulated device can be: each one's CPU, screen and scale, and
// the iOS versions it ran within the system's 7.0 to 8.4. A profile names its model; its `cpu`
// and screen follow from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "device/profile/Profile.h"

namespace device {

struct Model {
    const char* name;   // as a scenario writes it: "iphone5s"
    const char* title;  // as messages write it: "iPhone 5s"
    CpuKind cpu;
    double screenWidth;  // in points, portrait
    double screenHeight;
    double scale;          // pixels per point
    const char* firstIos;  // the first and last of 7.0, 7.1, 8.0 to 8.4 that it ran
    const char* lastIos;
};

// Every model, iPhones first, then iPads and iPod touches, each family oldest first.
const std::vector<Model>& models();

// The model named so; nullptr for any other name.
const Model* findModel(std::string_view name);

// The profile's model (the default one's for a name that is no model).
const Model& modelOf(const Profile& profile);

// "iphone4, iphone4s, ...": every model's name, for messages.
std::string modelNames();

// Puts the profile on the model: its name, CPU and screen. Throws std::invalid_argument for a
// name that is no model, naming the known ones.
void applyModel(Profile& profile, std::string_view name);

// Throws std::invalid_argument when the profile's model never ran its iOS version, naming the
// versions it ran ("the iPhone 6 ran iOS 8.0 to 8.4, not 7.1"), or when the version is unknown.
void requireModelRanIos(const Profile& profile);

// "arm64", "armv7" or "armv7s", as the kernel names the subtype.
const char* cpuName(CpuKind cpu);

}  // namespace device
