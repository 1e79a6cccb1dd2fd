#include "device/Device.h"

#include <cstdlib>
#include <stdexcept>

#include "device/MachineLibrary.h"
#include "device/foundation/Foundation.h"
#include "device/runtime/RootObject.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/FileSystem.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "device/uikit/UIKit.h"
#include "host/FoundationCalls.h"
#include "host/Platform.h"

namespace device {
using namespace host::literals;

namespace {
bool booted = false;

void defineCoreFoundationConstants() {
    kCFPreferencesCurrentUser =
        host::send<id>(makeString("kCFPreferencesCurrentUser"), "retain"_sel);
    kCFPreferencesAnyHost = host::send<id>(makeString("kCFPreferencesAnyHost"), "retain"_sel);
}
// A restarted SpringBoard goes on with the clock and the trace of the one before it, on a device
// that was not booted again.
void recordStart(const Profile& profile) {
    if (const std::optional<SpringBoardRestart>& restart = profile.restarted) {
        runLoop().resumeAt(restart->clock);
        trace().resumeAt(restart->tracePosition);
        trace().record("springboard-restarted",
                       {{"safe-mode", restart->safeMode}, {"reason", restart->reason}});
        return;
    }
    trace().record(
        "device-booted",
        {{"ios", profile.ios},
         {"generation",
          host::isSwitcherGeneration(profile.coreFoundationVersion) ? "switcher" : "slider"}});
}

}  // namespace

void installPackage(const std::filesystem::path& file) {
    if (profile().build != Build::forPhone)
        throw std::logic_error(
            "a device of the Linux build runs the deliverables built for Linux and installs no "
            "package: boot it with --build phone");
    installDebianPackage(profile(), file);
    trace().record("package-installed", {{"file", file.filename().string()}});
}

void boot(const Profile& wanted) {
    if (booted)
        throw std::logic_error(
            "a device is already booted in this process; each device needs a process of its own");
    booted = true;
    Profile current = wanted;
    if (current.coreFoundationVersion == 0.0)
        current.coreFoundationVersion = coreFoundationVersionFor(current.ios);
    fileSystem().setRoot(current.root, current.rootFolder);
    fileSystem().setDurable(current.durableWrites);
    current.root = fileSystem().root();
    kCFCoreFoundationVersionNumber = current.coreFoundationVersion;
    setBootedProfile(current);
    if (current.build == Build::forPhone) registerMachine();
    defineRootClasses();
    {
        defineFoundationClasses();
        host::AutoreleasePool pool;
        defineCoreFoundationConstants();
        defineUIKitClasses();
    }
    recordStart(current);
    startSpringBoard(current);
}

}  // namespace device
