#include "tools/sim/booted/Boot.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <mutex>
#include <optional>

#include "device/system/FileSystem.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Runner.h"
#include "tools/sim/booted/EndWatch.h"
#include "tools/sim/booted/EraseRoot.h"
#include "tools/sim/booted/LastDevice.h"

// Present in sanitizer builds only: the device process leaves with _exit, which skips the leak
// check that a normal exit runs, so it asks for it itself.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace sim {

namespace {

// The device process ended on an erase: boot another.
constexpr int kErased = 75;

std::atomic<bool> interrupted{false};
volatile pid_t devicePid = 0;
// The device process's watch of its own end: made once in that process, never destroyed (the
// process leaves with _exit), so that a signal handler always finds it whole.
std::optional<EndWatch> endWatch;
std::atomic<bool> watching{false};

void interruptDevice(int) {
    interrupted = true;
    if (watching) endWatch->ask();
}

// The address the device serves at, once it serves: what a forced end forgets.
std::mutex servedMutex;
std::string servedAddress;
void forwardToDevice(int) {
    if (devicePid > 0) kill(devicePid, SIGTERM);
}

void onSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// A device whose main thread did not come back when it was asked to end.
void forcedEnd() {
    std::lock_guard lock(servedMutex);
    std::cerr << "ferrowick-sim boot: the device's main thread did not come back within "
              << EndWatch::kGrace.count() << " ms; the device ends without it\n";
    if (!servedAddress.empty()) forgetLastDevice(servedAddress);
}

int runDevice(const BootOptions& options, DeviceRoot& root, int portPipe) {
    endWatch.emplace(kAllHeld, forcedEnd);
    watching = true;
    onSignals(interruptDevice);
    // A reader that has gone is noticed by the trace's outlet, which ends the device itself.
    signal(SIGPIPE, SIG_IGN);
    std::string address;
    try {
        BootedDevice device(options, root);
        device.onShutdownAsked([] { endWatch->ask(); });
        const Ending ending = device.serve(interrupted, [&](const std::string& served, int port) {
            address = served;
            {
                std::lock_guard lock(servedMutex);
                servedAddress = served;
            }
            const std::string text = std::to_string(port) + "\n";
            const ssize_t sent = write(portPipe, text.data(), text.size());
            (void)sent;  // the watching process boots again on another port without it
            rememberLastDevice(address);
            device.output() << "Booted iOS " << options.ios << " at " << address
                            << "\nOpen it in a browser; ferrowick-sim shutdown stops it.\n";
        });
        endWatch->cameBack();
        if (const std::optional<std::string> failure = device.outputFailure()) {
            std::cerr << "ferrowick-sim boot: " << *failure << "; the device shuts down\n";
            forgetLastDevice(address);
            return kEnvironmentFault;
        }
        if (ending == Ending::erase) {
            eraseRoot(device.root().files());
            return kErased;
        }
        forgetLastDevice(address);
        return kAllHeld;
    } catch (const device::RootFault& fault) {
        // A root in use by another device, or one that cannot be written.
        std::cerr << "ferrowick-sim boot: " << fault.what() << '\n';
        if (!address.empty()) forgetLastDevice(address);
        return kEnvironmentFault;
    } catch (const LineError& error) {
        std::cerr << "ferrowick-sim boot: " << error.what()
                  << (error.hint.empty() ? "" : " (" + error.hint + ")") << '\n';
    } catch (const std::exception& failure) {
        std::cerr << "ferrowick-sim boot: " << failure.what() << '\n';
    }
    if (!address.empty()) forgetLastDevice(address);
    return kLineError;
}

// Waits for the device process; signals to this process end it. A device killed by a signal
// can clear nothing itself: this process forgets it as the last device.
int awaitDevice(pid_t child, int port) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return kLineError;
    }
    devicePid = 0;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::cerr << "ferrowick-sim boot: the device process died (signal " << WTERMSIG(status)
              << ")\n";
    if (port > 0) forgetLastDevice("http://127.0.0.1:" + std::to_string(port));
    return kEnvironmentFault;
}

}  // namespace

// The root is held here, across every device process: an erase boots the next device in the
// very folder that was checked and locked, never in whatever its path names by then.
int runBoot(const BootOptions& options) {
    std::optional<DeviceRoot> root;
    try {
        root.emplace(options.root);
    } catch (const device::RootFault& fault) {
        std::cerr << "ferrowick-sim boot: " << fault.what() << '\n';
        return kEnvironmentFault;
    } catch (const RootRefused& refused) {
        std::cerr << "ferrowick-sim boot: " << refused.what() << '\n';
        return kLineError;
    }
    BootOptions current = options;
    onSignals(forwardToDevice);
    signal(SIGPIPE, SIG_IGN);
    for (;;) {
        int portPipe[2];
        if (pipe(portPipe) != 0) throw std::runtime_error("cannot start the device process");
        std::cout.flush();
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child < 0) throw std::runtime_error("cannot start the device process");
        if (child == 0) {
            close(portPipe[0]);
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // the device goes with the process that watches it
            if (getppid() != parent) _exit(kLineError);
            const int code = runDevice(current, *root, portPipe[1]);
            std::cout.flush();
            if (__lsan_do_leak_check) __lsan_do_leak_check();
            _exit(code);
        }
        devicePid = child;
        close(portPipe[1]);
        char text[16] = {};
        const int port = read(portPipe[0], text, sizeof text - 1) > 0 ? std::atoi(text) : 0;
        if (port > 0) current.port = port;
        close(portPipe[0]);
        const int code = awaitDevice(child, port);
        if (code != kErased) return code;
        std::cout << "Erased; booting again.\n";
    }
}

}  // namespace sim
