#include "bench/ProcessBench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace bench {

double timed(const std::vector<std::string>& command) {
    std::vector<char*> arguments;
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int failed =
        posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return std::nan("");
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::nan("");
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed.count() : std::nan("");
}

BootTimes timeBootAgainstHelp(const std::filesystem::path& simulator, int samples) {
    char scenario[] = "/tmp/ferrowick-boot-XXXXXX.scn";
    const int fd = mkstemps(scenario, 4);
    if (fd < 0) return {spreadOf({}), spreadOf({}), spreadOf({})};
    constexpr char kBootOnly[] = "device ios 8.4\n";
    const bool written = ::write(fd, kBootOnly, sizeof kBootOnly - 1) == sizeof kBootOnly - 1;
    ::close(fd);
    std::vector<double> help, boot, ratio;
    for (int i = 0; written && i < samples; ++i) {
        help.push_back(timed({simulator.string(), "--help"}));
        boot.push_back(timed({simulator.string(), "run", scenario}));
        ratio.push_back(boot.back() / help.back());
    }
    ::unlink(scenario);
    return {spreadOf(help), spreadOf(boot), spreadOf(ratio)};
}

SuiteTimes timeTestSuite(const std::filesystem::path& build, int jobs, int runs) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        seconds.push_back(
            timed({"ctest", "--test-dir", build.string(), "-j", std::to_string(jobs)}));
        if (std::isnan(seconds.back()))
            return {spreadOf({}), jobs, "ctest failed in " + build.string()};
    }
    return {spreadOf(seconds), jobs, {}};
}

}  // namespace bench
