#include "device/profile/Profile.h"

#include <algorithm>
#include <stdexcept>

#include "device/profile/Models.h"

namespace device {
namespace {
Profile& bootedProfile() {
    static Profile booted;
    return booted;
}
}  // namespace

double screenScale(const Profile& profile) {
    const Model& model = modelOf(profile);
    const double shorter = std::min(profile.screenWidth, profile.screenHeight);
    const double longer = std::max(profile.screenWidth, profile.screenHeight);
    if (shorter == model.screenWidth && longer == model.screenHeight) return model.scale;
    return longer == 736 ? 3.0 : 2.0;
}

double coreFoundationVersionFor(const std::string& ios) {
    struct Release {
        const char* ios;
        double version;
    };
    static const Release releases[] = {
        {"7.0", 847.20},  {"7.1", 847.27},  {"8.0", 1140.10}, {"8.1", 1141.14},
        {"8.2", 1142.16}, {"8.3", 1144.17}, {"8.4", 1145.15},
    };
    for (const Release& release : releases) {
        if (ios == release.ios) return release.version;
    }
    throw std::invalid_argument("unknown iOS version \"" + ios +
                                "\" (known: 7.0, 7.1, 8.0 to 8.4)");
}

const char* buildName(Build build) {
    return build == Build::forPhone ? "phone" : "linux";
}

std::optional<Build> buildNamed(std::string_view name) {
    if (name == "linux") return Build::forLinux;
    if (name == "phone") return Build::forPhone;
    return std::nullopt;
}

const Profile& profile() {
    return bootedProfile();
}

void setBootedProfile(const Profile& profile) {
    bootedProfile() = profile;
}

bool inSafeMode() {
    return profile().restarted && profile().restarted->safeMode;
}

}  // namespace device
