#include "tools/sim/Session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "device/profile/Models.h"
#include "device/system/FileSystem.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "tools/sim/Artifacts.h"
#include "tools/sim/CommandTable.h"

namespace sim {

Session::Session(SessionOptions options) : options_(std::move(options)) {
    device::trace().setListener([this](const device::TraceEvent& event) { printEvent(event); });
}

Session::~Session() {
    device::trace().setListener(nullptr);
    device::trace().keepOnly(nullptr);
}

void Session::keepOnlyEventsRead(std::set<std::string> events) {
    eventsRead_ = std::move(events);
    device::trace().keepOnly(
        [this](const device::TraceEvent& event) { return eventsRead_->count(event.name) > 0; });
}

void Session::forgetWhatWasRead() {
    if (!eventsRead_) return;
    std::size_t oldest = device::trace().recorded();
    for (const std::string& event : *eventsRead_) oldest = std::min(oldest, cursors_[event]);
    device::trace().forgetBefore(oldest);
}

device::Profile Session::defaultProfile() const {
    device::Profile profile;
    profile.root = options_.root;
    profile.rootFolder = options_.rootFolder;
    profile.durableWrites = options_.durableWrites;
    profile.artifacts = builtArtifacts();
    profile.build = options_.build;
    if (options_.model) device::applyModel(profile, *options_.model);
    return profile;
}

void Session::printEvent(const device::TraceEvent& event) const {
    *options_.trace << (options_.json ? device::jsonLine(event) : device::readableLine(event))
                    << '\n';
    options_.trace->flush();
    if (options_.observer) options_.observer(event);
}

void Session::boot(device::Profile profile) {
    device::requireModelRanIos(profile);  // before anything is laid into the root
    if (!profile.restarted) device::installDeliverables(profile);
    booted_ = true;
    device::boot(profile);
}

void requirePngName(const std::string& file) {
    if (!file.ends_with(".png"))
        throw std::invalid_argument("the picture \"" + file + "\" must be named *.png");
}

std::filesystem::path Session::writePicture(const std::string& file, const std::string& png) const {
    const std::filesystem::path name = std::filesystem::path(file).lexically_normal();
    requirePngName(file);
    if (name.is_absolute() || name.empty() || *name.begin() == "..")
        throw std::invalid_argument("the picture \"" + file + "\" must be a path below --out (" +
                                    options_.out.string() + ")");
    device::FileSystem out;
    out.setRoot(options_.out);
    const std::string folder = "/" + name.parent_path().string();
    const std::string above = "/" + name.parent_path().parent_path().string();
    if (!out.exists(above))
        throw std::invalid_argument("no folder " +
                                    (options_.out / above).lexically_normal().string() +
                                    " for the picture \"" + file + "\"");
    if (!out.makeFolder(folder) || !out.writeAtomically("/" + name.string(), png))
        throw device::RootFault("cannot write the picture " + (options_.out / name).string() +
                                ": " + std::strerror(errno));
    return options_.out / name;
}

void Session::checkRestart() const {
    if (const std::optional<device::SpringBoardRestart>& restart = device::runLoop().restartDue())
        throw SpringBoardRestarting{*restart};
}

void Session::checkSpringBoardRunning(const Command& command) {
    checkRestart();
    if (crashReported_ || !device::runLoop().stopped()) return;
    crashReported_ = true;
    throw ExpectationFailed(command, "SpringBoard to keep running",
                            "it stopped: " + device::runLoop().crashReport());
}

void Session::execute(const Command& command) {
    ResolvedCommand resolved = resolve(command);
    device::fileSystem().takeWriteFailure();  // one that no line asked for is the trace's alone
    try {
        if (resolved.spec.needsDevice && !booted_) bootDefault(command);
        resolved.spec.run(*this, resolved.arguments);
    } catch (const std::logic_error& refused) {
        // The device refuses what no user could do: an unknown item, a bad value.
        throw LineError(command.file, command.line, refused.what(),
                        "usage: " + resolved.spec.usage);
    }
    forgetWhatWasRead();
    if (booted_) checkSpringBoardRunning(command);
    checkWrites(command);
}

// The device of a scenario without a `device` line, booted by its first command that needs one.
void Session::bootDefault(const Command& command) {
    const device::Profile profile = defaultProfile();
    try {
        device::requireModelRanIos(profile);
    } catch (const std::invalid_argument& refused) {
        throw LineError(
            command.file, command.line,
            std::string(refused.what()) + ", which a scenario without a device line boots",
            "name another on a first line: device ios VERSION");
    }
    boot(profile);
}

// A write that the line led to and that did not happen fails the line, naming the file as it
// lies on this machine and the reason; the device itself went on as it does on the phone.
void Session::checkWrites(const Command& command) const {
    std::optional<device::WriteFailure> failure = device::fileSystem().takeWriteFailure();
    if (!failure) return;
    const std::optional<std::filesystem::path> file =
        device::fileSystem().hostPath(failure->devicePath);
    throw DeviceFault(command, "cannot write " + (file ? file->string() : failure->devicePath) +
                                   ": " + failure->reason);
}

}  // namespace sim
