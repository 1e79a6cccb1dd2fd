#include "tools/sim/Runner.h"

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
                const ScenarioStreams& streams) {
    try {
        std::set<std::string> eventsRead = checkedScenario(scenario);
        Session session(SessionOptions{root.path(), options.out, options.json, &streams.trace,
                                       &streams.report, options.durableWrites, nullptr,
                                       options.build, root.folder()});
        // The trace is streamed: the run keeps of it only what its expect lines compare.
        session.keepOnlyEventsRead(std::move(eventsRead));
        // With --json the trace says where each scenario starts and where one fails.
        if (options.json) device::trace().record("scenario-started", {{"file", scenario.name}});
        forEachCommand(scenario.text, scenario.name, [&](const Command& command) {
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

int runScenarioInChild(const ScenarioText& scenario, const RunOptions& options) {
    DeviceRoot root(options.root);
    RunOptions device = options;
    device.durableWrites = root.kept();
    std::cout.flush();
    std::cerr.flush();
    const pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start a device process for " + scenario.name);
    if (child == 0) {
        // The device ends with the process that holds its root, which a stop signal ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(kEnvironmentFault);
        defaultStopSignals();
        signal(SIGPIPE, SIG_DFL);  // a reader that has gone ends the device at once
        std::ostream& report = options.json ? std::cerr : std::cout;
        int code =
            runScenario(scenario, root, device, ScenarioStreams{std::cout, report, std::cerr});
        code = checkedOutput("ferrowick-sim run", code);
        std::cerr.flush();
        if (__lsan_do_leak_check) __lsan_do_leak_check();
        _exit(code);
    }
    return waitForChild(child, scenario.name);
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
