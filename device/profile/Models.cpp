#include "device/profile/Models.h"

#include <stdexcept>

namespace device {

// Sources: the vendor's support pages "Identify your iPhone model", "Identify your iPad model"
// and "Identify your iPod model" (processor, screen in points and scale), and its release notes
// for iOS 7 and 8 with the devices each release lists. The A4 and A5 chips run armv7, the A6
// and A6X armv7s, the A7 and later arm64. The iPhone 4's last release was iOS 7.1.2; the iPad
// Air and iPad mini 2 came with iOS 7.0.3, the iPhone 6 and 6 Plus with 8.0, the iPad Air 2
// and iPad mini 3 with 8.1, and the iPod touch (6th generation) with 8.4. Every other model
// here ran every release from 7.0 to 8.4.
const std::vector<Model>& models() {
    using enum CpuKind;
    static const std::vector<Model> table = {
        {"iphone4", "iPhone 4", armv7, 320, 480, 2, "7.0", "7.1"},
        {"iphone4s", "iPhone 4S", armv7, 320, 480, 2, "7.0", "8.4"},
        {"iphone5", "iPhone 5", armv7s, 320, 568, 2, "7.0", "8.4"},
        {"iphone5c", "iPhone 5c", armv7s, 320, 568, 2, "7.0", "8.4"},
        {"iphone5s", "iPhone 5s", arm64, 320, 568, 2, "7.0", "8.4"},
        {"iphone6", "iPhone 6", arm64, 375, 667, 2, "8.0", "8.4"},
        {"iphone6plus", "iPhone 6 Plus", arm64, 414, 736, 3, "8.0", "8.4"},
        {"ipad2", "iPad 2", armv7, 768, 1024, 1, "7.0", "8.4"},
        {"ipad3", "iPad (3rd generation)", armv7, 768, 1024, 2, "7.0", "8.4"},
        {"ipad4", "iPad (4th generation)", armv7s, 768, 1024, 2, "7.0", "8.4"},
        {"ipadair", "iPad Air", arm64, 768, 1024, 2, "7.0", "8.4"},
        {"ipadair2", "iPad Air 2", arm64, 768, 1024, 2, "8.1", "8.4"},
        {"ipadmini", "iPad mini", armv7, 768, 1024, 1, "7.0", "8.4"},
        {"ipadmini2", "iPad mini 2", arm64, 768, 1024, 2, "7.0", "8.4"},
        {"ipadmini3", "iPad mini 3", arm64, 768, 1024, 2, "8.1", "8.4"},
        {"ipodtouch5", "iPod touch (5th generation)", armv7, 320, 568, 2, "7.0", "8.4"},
        {"ipodtouch6", "iPod touch (6th generation)", arm64, 320, 568, 2, "8.4", "8.4"},
    };
    return table;
}

const Model* findModel(std::string_view name) {
    for (const Model& model : models()) {
        if (name == model.name) return &model;
    }
    return nullptr;
}

const Model& modelOf(const Profile& profile) {
    const Model* model = findModel(profile.model);
    return model ? *model : *findModel(Profile{}.model);
}

std::string modelNames() {
    std::string names;
    for (const Model& model : models())
        names += (names.empty() ? "" : ", ") + std::string(model.name);
    return names;
}

void applyModel(Profile& profile, std::string_view name) {
    const Model* model = findModel(name);
    if (model == nullptr)
        throw std::invalid_argument("no model \"" + std::string(name) +
                                    "\" (known: " + modelNames() + ")");
    profile.model = model->name;
    profile.cpu = model->cpu;
    profile.screenWidth = model->screenWidth;
    profile.screenHeight = model->screenHeight;
}

void requireModelRanIos(const Profile& profile) {
    const Model& model = modelOf(profile);
    // Core Foundation's version grows with every release, so it orders them.
    const double version = coreFoundationVersionFor(profile.ios);
    if (version >= coreFoundationVersionFor(model.firstIos) &&
        version <= coreFoundationVersionFor(model.lastIos))
        return;
    const std::string first = model.firstIos, last = model.lastIos;
    throw std::invalid_argument(
        "the " + std::string(model.title) + " ran " +
        (first == last ? "only iOS " + first : "iOS " + first + " to " + last) + ", not " +
        profile.ios);
}

const char* cpuName(CpuKind cpu) {
    switch (cpu) {
        case CpuKind::armv7:
            return "armv7";
        case CpuKind::armv7s:
            return "armv7s";
        case CpuKind::arm64:
            break;
    }
    return "arm64";
}

}  // namespace device
