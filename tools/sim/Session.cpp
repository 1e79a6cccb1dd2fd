#include "tools/sim/Session.h"

#include <ostream>
#include <stdexcept>

#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "tools/sim/Artifacts.h"
#include "tools/sim/CommandTable.h"

namespace sim {

Session::Session(SessionOptions options) : options_(std::move(options)) {}

Session::~Session() {
    if (booted_) device::trace().setListener(nullptr);
}

device::Profile Session::defaultProfile() const {
    device::Profile profile;
    profile.root = options_.root;
    profile.artifacts = builtArtifacts();
    return profile;
}

void Session::printEvent(const device::TraceEvent& event) const {
    *options_.trace << (options_.json ? device::jsonLine(event) : device::readableLine(event))
                    << '\n';
    options_.trace->flush();
    if (options_.observer) options_.observer(event);
}

void Session::boot(device::Profile profile) {
    device::trace().setListener([this](const device::TraceEvent& event) { printEvent(event); });
    device::installDeliverables(profile);
    booted_ = true;
    device::boot(profile);
}

std::filesystem::path Session::picturePath(const std::string& file) const {
    std::filesystem::path path(file);
    if (path.is_relative()) path = options_.out / path;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    return path;
}

void Session::checkSpringBoardRunning(const Command& command) {
    if (crashReported_ || !device::runLoop().stopped()) return;
    crashReported_ = true;
    throw ExpectationFailed(command, "SpringBoard to keep running",
                            "it stopped: " + device::runLoop().crashReport());
}

void Session::execute(const Command& command) {
    ResolvedCommand resolved = resolve(command);
    try {
        if (resolved.spec.needsDevice && !booted_) boot(defaultProfile());
        resolved.spec.run(*this, resolved.arguments);
    } catch (const std::logic_error& refused) {
        // The device refuses what no user could do: an unknown item, a bad value.
        throw LineError(command.file, command.line, refused.what(),
                        "usage: " + resolved.spec.usage);
    }
    if (booted_) checkSpringBoardRunning(command);
}

}  // namespace sim
