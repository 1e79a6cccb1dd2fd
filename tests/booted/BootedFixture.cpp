#include "tests/booted/BootedFixture.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/HostFiles.h"

namespace booted_test {
namespace fs = std::filesystem;

namespace {

// Starts the simulator with the arguments; its output goes to the files. It dies with the test.
pid_t start(const std::vector<std::string>& args, const fs::path& state, const fs::path& in,
            const fs::path& out, const fs::path& err) {
    const pid_t child = fork();
    if (child != 0) return child;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (!freopen(in.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
        !freopen(err.c_str(), "w", stderr))
        _exit(127);
    std::vector<char*> argv{const_cast<char*>(FERROWICK_SIM_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(FERROWICK_SIM_PATH, argv.data());
    _exit(127);
}

}  // namespace

void BootedDeviceTest::SetUp() {
    char pattern[] = "/tmp/ferrowick-booted-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    root_ = scratch_ / "root";
    std::ofstream(scratch_ / "empty");
}

void BootedDeviceTest::TearDown() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    fs::remove_all(scratch_);
}

bool BootedDeviceTest::boot(const std::vector<std::string>& options) {
    return bootTo(scratch_ / "boot.out", options);
}

bool BootedDeviceTest::bootTo(const fs::path& out, const std::vector<std::string>& options) {
    std::vector<std::string> args{"boot", "--port", "0", "--root", root_.string()};
    args.insert(args.end(), options.begin(), options.end());
    pid_ = start(args, scratch_ / "state", scratch_ / "empty", out, scratch_ / "boot.err");
    const std::regex booted("(http://127\\.0\\.0\\.1:\\d+)");
    const fs::path lastDevice = scratch_ / "state" / "ferrowick-sim" / "last-device";
    for (int i = 0; i < 1200; ++i) {
        std::smatch found;
        const std::string said = testing_support::fileContents(lastDevice);
        if (std::regex_search(said, found, booted)) {
            address_ = found[1];
            return true;
        }
        if (waitpid(pid_, nullptr, WNOHANG) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the device did not boot: "
                  << testing_support::fileContents(scratch_ / "boot.err");
    return false;
}

int BootedDeviceTest::waitForExit() {
    int status = 0;
    for (int i = 0; i < 1200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid_, &status, WNOHANG) == 0) return -1;  // still up: TearDown ends it
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ClientRun BootedDeviceTest::client(const std::vector<std::string>& args,
                                   const std::string& input) const {
    // Files of this run's own: clients may run side by side.
    const fs::path files =
        scratch_ / ("client-" + std::to_string(getpid()) + "-" + std::to_string(++clients_));
    std::ofstream(files.string() + ".in") << input;
    const pid_t child = start(args, scratch_ / "state", files.string() + ".in",
                              files.string() + ".out", files.string() + ".err");
    int status = 0;
    waitpid(child, &status, 0);
    return ClientRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                     testing_support::fileContents(files.string() + ".out"),
                     testing_support::fileContents(files.string() + ".err")};
}

pid_t BootedDeviceTest::spawnClient(const std::vector<std::string>& args,
                                    const fs::path& out) const {
    return start(args, scratch_ / "state", scratch_ / "empty", out, out.string() + ".err");
}

std::vector<std::string> BootedDeviceTest::traceEvents() const {
    // Everything recorded so far, then the feed is left: the next message is "screen" or idle.
    std::vector<std::string> events;
    std::string buffer;
    http().Get(
        "/events?from=0", [](const httplib::Response&) { return true; },
        [&](const char* data, std::size_t length) {
            buffer.append(data, length);
            return buffer.find(": idle") == std::string::npos;
        });
    std::istringstream lines(buffer);
    std::string kind;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("event: ")) kind = line.substr(7);
        if (line.starts_with("data: ") && kind == "trace") events.push_back(line.substr(6));
    }
    return events;
}

}  // namespace booted_test
