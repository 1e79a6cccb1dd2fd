#include "tools/sim/Runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <variant>

#include "device/package/DebianPackage.h"
#include "device/system/Trace.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Session.h"
#include "tools/sim/StandardStreams.h"
#include "tools/sim/StopSignals.h"

// Present in sanitizer builds only: a device process leaves with _exit, which skips the leak
// check that a normal exit runs, so the child asks for it itself.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace sim {
namespace fs = std::filesystem;

namespace {

// Every line is checked before the first one runs, so that a typo at the end does not waste
// a whole run; answers the trace events that its expect lines read.
std::set<std::string> checkedScenario(const ScenarioText& scenario) {
    std::set<std::string> eventsRead;
    forEachCommand(scenario.text, scenario.name, [&](const Command& command) {
        if (const char* event = resolve(command).spec.readsEvent) eventsRead.insert(event);
    });
    return eventsRead;
}

int waitForChild(pid_t child, const std::string& name) {
    const int status = awaitUnlessStopped(child);
    if (stopSignal() != 0) return stoppedBy(stopSignal());
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A reader that has gone (`run ... | head -1`) ends the output, and no device crashed.
    if (WTERMSIG(status) == SIGPIPE) return kOutputClosed;
    std::cerr << name << ": the device process died (signal " << WTERMSIG(status) << ")\n";
    return kEnvironmentFault;
}

}  // namespace

int runScenario(const ScenarioText& scenario, const DeviceRoot& root, const RunOptions& options,
                const ScenarioStreams& streams, ScenarioLeg* leg) {
    std::size_t commandsRun = 0;
    try {
        std::set<std::string> eventsRead = checkedScenario(scenario);
        Session session(SessionOptions{root.path(), options.out, options.json, &streams.trace,
                                       &streams.report, options.durableWrites, nullptr,
                                       options.build, root.folder(), options.model});
        // The trace is streamed: the run keeps of it only what its expect lines compare.
        session.keepOnlyEventsRead(std::move(eventsRead));
        const std::optional<Relaunch> resume = leg ? leg->resume : std::nullopt;
        if (resume) {
            session.boot(relaunchedProfile(*resume, session.defaultProfile()));
        } else if (options.json) {
            // With --json the trace says where each scenario starts and where one fails.
            device::trace().record("scenario-started", {{"file", scenario.name}});
        }
        forEachCommand(scenario.text, scenario.name, [&](const Command& command) {
            if (resume && commandsRun < resume->nextCommand) {
                ++commandsRun;
                return;
            }
            // A restarted SpringBoard may ask to restart again as it starts.
            if (session.booted()) session.checkRestart();
            ++commandsRun;
            try {
                session.execute(command);
            } catch (const ExpectationFailed& failure) {
                if (options.json)
                    device::trace().record("expect-failed", {{"file", failure.file},
                                                             {"line", failure.line},
                                                             {"expected", failure.expected},
                                                             {"seen", failure.seen}});
                throw;
            }
        });
        // A SpringBoard that asked to restart as it started again still restarts.
        if (session.booted()) session.checkRestart();
        return kAllHeld;
    } catch (const SpringBoardRestarting& restarting) {
        if (leg == nullptr) {
            streams.errors << scenario.name
                           << ": SpringBoard restarted, which needs a device process of its own "
                              "(ferrowick-sim run starts one)\n";
            return kEnvironmentFault;
        }
        leg->restart = relaunchOfThisDevice(restarting.restart, commandsRun);
        return kAllHeld;
    } catch (const LineError& error) {
        streams.errors << formatError(error) << '\n';
        return kLineError;
    } catch (const ExpectationFailed& failure) {
        streams.errors << formatFailure(failure) << '\n';
        return kExpectationFailed;
    } catch (const DeviceFault& fault) {
        streams.errors << formatFault(fault) << '\n';
        return kEnvironmentFault;
    } catch (const device::PackageRefused& refused) {
        // A package that is missing or that dpkg would refuse is an input that cannot be run.
        streams.errors << scenario.name << ": " << refused.what() << '\n';
        return kLineError;
    } catch (const std::exception& failure) {
        streams.errors << scenario.name << ": the device failed: " << failure.what() << '\n';
        return kEnvironmentFault;
    }
}

namespace {

// A restart record is a few hundred bytes, and some tens more for each installed application.
constexpr int kLargestRestartRecord = 1 << 20;

// Writes the record into the pipe, which the parent reads once this process has ended; a record
// the pipe cannot hold fails the run, as the next SpringBoard could not start from it.
int handOver(int pipe, const std::string& record, int code) {
    if (static_cast<long>(record.size()) > fcntl(pipe, F_GETPIPE_SZ)) {
        std::cerr << "SpringBoard cannot restart: its record (" << record.size()
                  << " bytes) is more than the pipe to the next device process holds\n";
        return kEnvironmentFault;
    }
    writeWhole(pipe, record);
    return code;
}

// One leg of the scenario in a child process: a device process from boot (or from a restart)
// until the scenario ends or SpringBoard restarts. Answers the child's exit code, and the record
// of the restart it asked for, if it did.
int runLegInChild(const ScenarioText& scenario, const DeviceRoot& root, const RunOptions& options,
                  ScenarioLeg& leg) {
    int records[2];
    if (pipe(records) != 0)
        throw std::runtime_error("cannot start a device process for " + scenario.name);
    // The record waits in the pipe until the child has ended, so the pipe must hold it whole.
    fcntl(records[1], F_SETPIPE_SZ, kLargestRestartRecord);
    std::cout.flush();
    std::cerr.flush();
    const pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start a device process for " + scenario.name);
    if (child == 0) {
        close(records[0]);
        // The device ends with the process that holds its root, which a stop signal ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(kEnvironmentFault);
        defaultStopSignals();
        signal(SIGPIPE, SIG_DFL);  // a reader that has gone ends the device at once
        std::ostream& report = options.json ? std::cerr : std::cout;
        int code = runScenario(scenario, root, options,
                               ScenarioStreams{std::cout, report, std::cerr}, &leg);
        if (leg.restart) code = handOver(records[1], relaunchText(*leg.restart), code);
        code = checkedOutput("ferrowick-sim run", code);
        std::cerr.flush();
        if (__lsan_do_leak_check) __lsan_do_leak_check();
        _exit(code);
    }
    close(records[1]);
    const int code = waitForChild(child, scenario.name);
    const std::string record = readUntilClosed(records[0]);
    close(records[0]);
    leg.resume.reset();
    if (code == kAllHeld && !record.empty()) leg.resume = relaunchFrom(record);
    return code;
}

}  // namespace

int runScenarioInChild(const ScenarioText& scenario, const RunOptions& options) {
    DeviceRoot root(options.root);
    RunOptions device = options;
    device.durableWrites = root.kept();
    ScenarioLeg leg;
    for (;;) {
        const int code = runLegInChild(scenario, root, device, leg);
        if (!leg.resume) return code;
    }
}

namespace {
// The scenario (standard input for "-"), or why it cannot be read.
std::variant<ScenarioText, std::string> readScenarioFile(const std::string& file) {
    if (file == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        return ScenarioText{"stdin", text.str()};
    }
    std::error_code error;
    if (fs::is_directory(file, error)) return "is a folder, not a scenario file";
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot read the scenario file: " + std::string(std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    return ScenarioText{file, text.str()};
}
}  // namespace

int runFiles(const std::vector<std::string>& files, const RunOptions& options) {
    catchStopSignals();
    // A reader that has gone must not end this process while it holds a temporary root: its
    // writes fail instead, and the device process's end says that nobody reads.
    signal(SIGPIPE, SIG_IGN);
    int worst = kAllHeld;
    std::ostream& report = options.json ? std::cerr : std::cout;
    for (const std::string& file : files) {
        std::variant<ScenarioText, std::string> scenario = readScenarioFile(file);
        if (const std::string* refused = std::get_if<std::string>(&scenario)) {
            std::cerr << file << ": " << *refused << '\n';
            worst = std::max<int>(worst, kLineError);
            continue;
        }
        const ScenarioText& text = std::get<ScenarioText>(scenario);
        report << "== " << text.name << '\n';
        int code = runScenarioInChild(text, options);
        // Stopped, or nobody reads: the files left are not run, and nothing more is said.
        if (code == kOutputClosed || stopSignal() != 0) return code;
        report << (code == kAllHeld ? "ok" : "FAILED") << "  " << text.name << '\n';
        worst = std::max(worst, code);
    }
    return worst;
}

}  // namespace sim
