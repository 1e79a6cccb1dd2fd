// A device that stays up: one device in this process, its server on 127.0.0.1, and the main
// thread that runs every request, one at a time, with the device's clock following real time.
#pragma once

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "device/Device.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Relaunch.h"
#include "tools/sim/ScreenTouch.h"
#include "tools/sim/Session.h"
#include "tools/sim/booted/EventFeed.h"
#include "tools/sim/booted/KillReport.h"
#include "tools/sim/booted/MainThreadQueue.h"
#include "tools/sim/booted/Recorder.h"
#include "tools/sim/booted/TraceOutlet.h"

namespace sim {

struct BootOptions {
    std::string ios = "8.4";
    std::optional<std::string> screen;  // "375x667"
    std::optional<std::string> model;   // "iphone5"
    std::optional<std::filesystem::path> root;
    int port = 0;               // 0: one the system picks
    std::filesystem::path web;  // the page's files
    device::Build build = device::Build::forLinux;
    // Where the whole trace goes as well, through an outlet of its own: a reader of a FIFO
    // that stops reading drops lines (counted in the file), and stalls nothing.
    std::optional<std::filesystem::path> traceFile;
    // Set when this device process goes on from one whose SpringBoard restarted.
    std::optional<Relaunch> relaunch;
};

// The trace events a booted device keeps in memory, for `expect quit` and the recorder; every
// event still reaches the followers, the standard output and the trace file.
inline constexpr std::size_t kBootedTraceKept = 10000;

// What one request made of the device: its exit code (0 to 3), what it printed, and the
// message of the line that failed.
struct Outcome {
    int code = 0;
    std::string output;
    std::string error;
};

// How the process ends: shut down, erased and to be booted again on the same root, or with a
// SpringBoard that restarts in the next process (relaunch() says how).
enum class Ending { shutdown, erase, restart };

class BootedDevice {
  public:
    // Boots on `root`, which the booting process holds across erases.
    BootedDevice(const BootOptions& options, DeviceRoot& root);
    ~BootedDevice();

    // Serves until a shutdown or erase request, or until `interrupted` is set; prints the
    // address once it serves, and tells it to `announce`.
    Ending serve(const std::atomic<bool>& interrupted,
                 const std::function<void(const std::string& address, int port)>& announce);

    // ---- What the server asks of the main thread (each runs there, through the queue).
    Outcome execute(const std::string& lines);
    // A tap, a long press or a drag from a point of the screen, in points: what the device's
    // views find there, played as the scenario line that touches it.
    Outcome touch(double x, double y, bool hold, const std::optional<Drag>& drag);
    std::string screenshot();
    nlohmann::ordered_json snapshot();
    void startRecording();
    std::string stopRecording();
    void end(Ending ending);
    // The record for the next process, once SpringBoard asked to restart.
    const std::optional<Relaunch>& relaunch() const { return relaunch_; }
    // From the server's thread: the device is to shut down, whatever the main thread is doing.
    // The main thread ends the device as soon as it comes back; `asked` hears it at once.
    void askToShutDown();
    void onShutdownAsked(std::function<void()> asked) { shutdownAsked_ = std::move(asked); }

    DeviceRoot& root() { return root_; }
    // The standard output, which never blocks the device.
    std::ostream& output() { return outlet_; }
    // An output that failed, with its reason ("the standard output was closed", "cannot write
    // /dev/full: No space left on device"); the device ends. Nothing while both work.
    std::optional<std::string> outputFailure() const;
    MainThreadQueue& queue() { return queue_; }
    EventFeed& feed() { return feed_; }

  private:
    // A step of the device (a line, a tick of the clock), followed by what its clients are told.
    void step(const std::function<void()>& work);
    void followRealTime();
    Outcome runLines(const std::vector<Command>& commands);
    void observe(const device::TraceEvent& event);
    // Ends the process once SpringBoard asked to restart, keeping the record for the next one.
    void noticeRestart();

    BootOptions options_;
    DeviceRoot& root_;
    TraceOutlet outlet_;
    device::OpenFile traceFile_;
    std::optional<TraceOutlet> traceOutlet_;
    std::ostringstream report_;
    Session session_;
    EventFeed feed_;
    MainThreadQueue queue_;
    KillReport killReport_;
    Recorder recorder_;
    std::optional<Ending> ending_;
    std::optional<Relaunch> relaunch_;
    std::atomic<bool> shuttingDown_{false};
    std::function<void()> shutdownAsked_;
    std::chrono::steady_clock::time_point lastTick_;
};

}  // namespace sim
