#include "tools/sim/booted/BootedDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "device/Screen.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "device/uikit/ButtonInspection.h"
#include "device/uikit/HitTest.h"
#include "device/uikit/UIKit.h"
#include "host/Message.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/Runner.h"
#include "tools/sim/ScreenTouch.h"
#include "tools/sim/StandardStreams.h"
#include "tools/sim/booted/DeviceServer.h"
#include "tools/sim/booted/DeviceSnapshot.h"

namespace sim {
namespace sb = device::springboard;
using namespace host::literals;
using Json = nlohmann::ordered_json;

namespace {

std::string bootLine(const BootOptions& options) {
    std::string line = "device ios " + options.ios;
    if (options.model) line += " model " + *options.model;
    if (options.screen) line += " screen " + *options.screen;
    return line;
}

// Opened without blocking: a FIFO that nobody reads yet is opened for reading as well, so that
// its lines wait in the pipe for a reader, as far as it holds them.
device::OpenFile openTraceFile(const std::filesystem::path& path, bool append) {
    int fd =
        open(path.c_str(),
             O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENXIO) fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot write the trace file " + path.string() + ": " +
                                 std::strerror(errno));
    return device::OpenFile(fd);
}

std::string failureOf(const TraceOutlet& outlet, const std::string& name) {
    if (outlet.failure() == EPIPE) return name + " was closed";
    return "cannot write " + name + ": " + std::strerror(outlet.failure());
}

}  // namespace

BootedDevice::BootedDevice(const BootOptions& options, DeviceRoot& root)
    : options_(options),
      root_(root),
      outlet_(STDOUT_FILENO, "the standard output"),
      session_(SessionOptions{root_.path(), ".", false, &outlet_, &report_, root_.kept(),
                              [this](const device::TraceEvent& event) { observe(event); },
                              options.build, root_.folder()}) {
    if (options.traceFile) {
        // A restarted SpringBoard's trace goes on in the same file.
        traceFile_ = openTraceFile(*options.traceFile, options.relaunch.has_value());
        traceOutlet_.emplace(traceFile_.fd(), "the trace file " + options.traceFile->string());
    }
    device::trace().keepLast(kBootedTraceKept);
    if (options.relaunch) {
        session_.boot(relaunchedProfile(*options.relaunch, session_.defaultProfile()));
        noticeRestart();  // a library loaded anew may crash it again as it starts
    } else {
        session_.execute(parseLine(bootLine(options), "boot", 0));
    }
    lastTick_ = std::chrono::steady_clock::now();
}

BootedDevice::~BootedDevice() {
    feed_.close();
    queue_.close();
}

void BootedDevice::observe(const device::TraceEvent& event) {
    killReport_.observe(event);
    feed_.publish("trace", device::jsonLine(event));
    if (traceOutlet_) *traceOutlet_ << device::readableLine(event) << '\n';
}

void BootedDevice::step(const std::function<void()>& work) {
    killReport_.before();
    const std::size_t traceBefore = device::trace().recorded();
    try {
        work();
    } catch (...) {
        if (device::trace().recorded() != traceBefore) feed_.publish("screen", "{}");
        throw;
    }
    if (std::optional<Json> report = killReport_.after()) {
        (*report)["t"] = secondsOf(device::runLoop().now());
        feed_.publish("spared", report->dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    if (device::trace().recorded() != traceBefore) feed_.publish("screen", "{}");
}

void BootedDevice::followRealTime() {
    const auto now = std::chrono::steady_clock::now();
    const device::Nanoseconds elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTick_).count();
    lastTick_ = now;
    if (elapsed > 0) step([elapsed] { device::runLoop().advance(elapsed); });
}

Outcome BootedDevice::runLines(const std::vector<Command>& commands) {
    Outcome outcome;
    report_.str("");
    try {
        for (const Command& command : commands) {
            step([&] {
                recorder_.beforeLine();
                session_.execute(command);
                recorder_.afterLine(command);
            });
        }
    } catch (const LineError& error) {
        outcome = Outcome{kLineError, "", formatError(error)};
    } catch (const ExpectationFailed& failure) {
        outcome = Outcome{kExpectationFailed, "", formatFailure(failure)};
    } catch (const DeviceFault& fault) {
        outcome = Outcome{kEnvironmentFault, "", formatFault(fault)};
    } catch (const SpringBoardRestarting&) {
        // The line ran; the lines after it wait for no SpringBoard and are dropped.
        noticeRestart();
        report_ << "SpringBoard restarts\n";
    }
    outcome.output = report_.str();
    return outcome;
}

void BootedDevice::noticeRestart() {
    const std::optional<device::SpringBoardRestart>& restart = device::runLoop().restartDue();
    if (!restart || relaunch_) return;
    relaunch_ = relaunchOfThisDevice(*restart, 0);
    end(Ending::restart);
}

Outcome BootedDevice::execute(const std::string& lines) {
    std::vector<Command> commands;
    try {
        // Every line is read and named before the first one runs: a bad line changes nothing.
        commands = parseScenario(lines, "request");
        for (const Command& command : commands) {
            const std::string& name = resolve(command).spec.name;
            if (name == "device")
                throw LineError(command.file, command.line, "the device is booted already",
                                "to boot another, shut this one down first");
            if (name == "render")
                throw LineError(command.file, command.line,
                                "a booted device draws its screen for the client",
                                "use: ferrowick-sim screenshot FILE.png");
        }
    } catch (const LineError& error) {
        return Outcome{kLineError, "", formatError(error)};
    }
    return runLines(commands);
}

Outcome BootedDevice::touch(double x, double y, bool hold, const std::optional<Drag>& drag) {
    const std::optional<TouchLine> touched = touchLineAt(x, y, hold, drag);
    if (!touched) return Outcome{0, "nothing to touch there\n", ""};
    // A text cell asks the page for the text first: the answer names the line to complete.
    if (touched->needsText) return Outcome{0, "needs text: " + touched->line + "\n", ""};
    Outcome outcome = runLines({parseLine(touched->line, "touch", 0)});
    outcome.output = touched->line + "\n" + outcome.output;
    return outcome;
}

std::string BootedDevice::screenshot() {
    std::string error;
    std::optional<std::vector<unsigned char>> png = device::screenshotPng(&error);
    if (!png) throw std::runtime_error("cannot draw the screen: " + error);
    return std::string(png->begin(), png->end());
}

Json BootedDevice::snapshot() {
    Json state = deviceSnapshot();
    state["recording"] = recorder_.recording();
    return state;
}

void BootedDevice::startRecording() {
    recorder_.start();
}

std::string BootedDevice::stopRecording() {
    return recorder_.recording() ? recorder_.stop() : std::string();
}

void BootedDevice::end(Ending ending) {
    ending_ = ending;
}

std::optional<std::string> BootedDevice::outputFailure() const {
    if (!standardOutputOpen())
        return "cannot write the standard output: " + std::string(std::strerror(EBADF));
    if (outlet_.closed()) return failureOf(outlet_, "the standard output");
    if (traceOutlet_ && traceOutlet_->closed())
        return failureOf(*traceOutlet_, options_.traceFile->string());
    return std::nullopt;
}

void BootedDevice::askToShutDown() {
    shuttingDown_ = true;
    if (shutdownAsked_) shutdownAsked_();
    try {
        queue_.post([] {});  // wakes the main thread's wait
    } catch (const std::runtime_error&) {
        // Closed: the device is ending already.
    }
}

Ending BootedDevice::serve(const std::atomic<bool>& interrupted,
                           const std::function<void(const std::string&, int)>& announce) {
    DeviceServer server(*this, options_.web);
    const int port = server.listen(options_.port);
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    announce(address, port);
    while (!ending_ && !shuttingDown_ && !interrupted && !outputFailure()) {
        const bool timersPending = device::runLoop().pendingTimers() > 0;
        queue_.runWaiting(std::chrono::milliseconds(timersPending ? 20 : 200),
                          [this] { followRealTime(); });
        followRealTime();
        noticeRestart();  // a timer of a loaded library may have crashed SpringBoard
    }
    const Ending ending = ending_.value_or(Ending::shutdown);
    // The followers hear how the device ended, before their streams end.
    feed_.publish("ended", ending == Ending::erase     ? R"({"by":"erase"})"
                           : ending == Ending::restart ? R"({"by":"restart"})"
                                                       : R"({"by":"shutdown"})");
    feed_.close();
    queue_.close();
    server.stop();
    return ending;
}

}  // namespace sim
