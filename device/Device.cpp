#include "device/Device.h"

#include <cstdlib>
#include <stdexcept>

#include "device/foundation/Foundation.h"
#include "device/runtime/RootObject.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/FileSystem.h"
#include "device/system/Trace.h"
#include "device/uikit/UIKit.h"
#include "host/Foundation.h"
#include "host/Platform.h"

namespace device {
using namespace host::literals;

namespace {
Profile& bootedProfile() {
    static Profile booted;
    return booted;
}
bool booted = false;

void defineCoreFoundationConstants() {
    kCFPreferencesCurrentUser =
        host::send<id>(makeString("kCFPreferencesCurrentUser"), "retain"_sel);
    kCFPreferencesAnyHost = host::send<id>(makeString("kCFPreferencesAnyHost"), "retain"_sel);
}
}  // namespace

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

bool isSwitcherGeneration(double version) {
    return version >= 1140.1;
}

const Profile& profile() {
    return bootedProfile();
}

void boot(const Profile& wanted) {
    if (booted)
        throw std::logic_error(
            "a device is already booted in this process; each device needs a process of its own");
    booted = true;
    Profile& current = bootedProfile();
    current = wanted;
    if (current.coreFoundationVersion == 0.0)
        current.coreFoundationVersion = coreFoundationVersionFor(current.ios);
    fileSystem().setRoot(current.root);
    fileSystem().setDurable(current.durableWrites);
    current.root = fileSystem().root();
    kCFCoreFoundationVersionNumber = current.coreFoundationVersion;
    defineRootClasses();
    {
        defineFoundationClasses();
        host::AutoreleasePool pool;
        defineCoreFoundationConstants();
        defineUIKitClasses();
    }
    trace().record("device-booted",
                   {{"ios", current.ios},
                    {"generation",
                     isSwitcherGeneration(current.coreFoundationVersion) ? "switcher" : "slider"}});
    startSpringBoard(current);
}

}  // namespace device
