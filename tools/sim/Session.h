// One scenario's run on one device: boots it on first use, runs commands through the command
// table, prints the trace as it is recorded and keeps what the `expect` commands compare with.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "device/Device.h"
#include "device/screen/Scene.h"
#include "tools/sim/Scenario.h"

namespace device {
struct TraceEvent;
}

namespace sim {

struct SessionOptions {
    std::filesystem::path root;  // the device root, existing
    std::filesystem::path out;   // where `render` writes relative paths
    bool json = false;           // the trace as JSON lines
    std::ostream* trace;         // where the trace goes
    std::ostream* report;        // where `show`, `say` and `help` write
    bool durableWrites = false;  // the device's writes reach the disk before they answer
    // Told of each trace event after it is printed (the booted device feeds its clients).
    std::function<void(const device::TraceEvent&)> observer = nullptr;
    device::Build build = device::Build::forLinux;  // which build of the deliverables it runs
    int rootFolder = -1;  // the root's open folder, used in place of `root` when there is one
    std::optional<std::string> model = std::nullopt;  // unless the scenario names one (--model)
};

// SpringBoard asked to restart (a respring, or the substrate's safe mode after a crash) at the
// end of a command: it goes on in a fresh process, which whoever runs the session starts
// (tools/sim/Relaunch.h). Nothing else runs in this one.
struct SpringBoardRestarting {
    device::SpringBoardRestart restart;
};

class Session {
  public:
    explicit Session(SessionOptions options);
    // Prints the trace from now on; the destructor stops it, as the device may outlive the session.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs one command. Throws LineError for a line that cannot be run, ExpectationFailed for an
    // `expect` that does not hold or a SpringBoard that stopped, DeviceFault for a line whose
    // settings write failed, and SpringBoardRestarting when SpringBoard is to start again.
    void execute(const Command& command);

    // Throws SpringBoardRestarting when SpringBoard asked to start again.
    void checkRestart() const;

    // The profile every scenario starts from; `device` changes it before boot.
    device::Profile defaultProfile() const;
    // Boots the device; a restarted SpringBoard's (profile.restarted) finds its root as the one
    // before left it, with nothing installed afresh.
    void boot(device::Profile profile);
    bool booted() const { return booted_; }

    std::ostream& report() { return *options_.report; }
    const SessionOptions& options() const { return options_; }
    // Writes a picture of `render` below the output folder, by a new file renamed into place,
    // and answers where it went. The name is relative, stays below the folder and ends in
    // ".png"; the output folder and the picture's own folder are made when missing, no folder
    // above them. Throws std::invalid_argument for a name that breaks this, and
    // device::RootFault when the picture cannot be written.
    std::filesystem::path writePicture(const std::string& file, const std::string& png) const;

    // From now on the trace keeps only the events named (those that the scenario's `expect`
    // lines read), and each only until every expect that reads it has looked past it.
    void keepOnlyEventsRead(std::set<std::string> events);

    // The trace position after which `expect quit` or `expect opened` looks next.
    std::size_t& traceCursor(const std::string& event) { return cursors_[event]; }

    // The strips of cards that `render FILE strip` drew, by file, for a later one to set beside.
    std::map<std::string, device::screen::Scene>& strips() { return strips_; }

  private:
    void printEvent(const device::TraceEvent& event) const;
    void checkSpringBoardRunning(const Command& command);
    void forgetWhatWasRead();
    void checkWrites(const Command& command) const;
    void bootDefault(const Command& command);

    SessionOptions options_;
    bool booted_ = false;
    bool crashReported_ = false;
    std::map<std::string, std::size_t> cursors_;
    std::map<std::string, device::screen::Scene> strips_;
    std::optional<std::set<std::string>> eventsRead_;
};

// A picture's name ends in ".png", for `render` and the `screenshot` client alike; throws
// std::invalid_argument naming the file otherwise.
void requirePngName(const std::string& file);

}  // namespace sim
