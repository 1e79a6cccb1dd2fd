// ferrowick-bench: every measured configuration on a device of its own, in a child process,
// then the whole processes (a boot-only simulator run beside --help, and with --suite=BUILD the
// test suite under ctest), then the goals. Google Benchmark's own flags pass on to every child;
// unless given, each case runs 5 repetitions of at least 0.1 s, interleaved with the other
// cases of its device. --only=GENERATION[/APPS] (switcher, slider; 10, 100, 1000, 10000) picks
// configurations, --only=settings the Settings pages; --suite-jobs=N sets ctest's -j (8).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "bench/KillPassBench.h"
#include "bench/PhoneBuildBench.h"
#include "bench/PresentationBench.h"
#include "bench/ProcessBench.h"
#include "bench/Report.h"
#include "bench/SettingsPageBench.h"

namespace {
using namespace bench;

constexpr int kApplicationCounts[] = {10, 100, 1000, 10000};

CaseResults measureOn(Generation generation, int apps, const std::filesystem::path& root) {
    BenchDevice device(generation, apps, root);
    registerKillPass(device);
    if (apps == kPresentationApps) registerPresentationAndReload(device);
    return runRegisteredCases();
}

constexpr int kBootSamples = 21;
constexpr int kSuiteRuns = 3;
constexpr int kExampleSamples = 5;
constexpr int kFollowerRounds = 5;
constexpr int kLongRuns = 3;
constexpr double kStormSeconds = 3;
constexpr int kStormRounds = 3;

// "switcher", "slider/1000": which configurations to measure; all when empty. And the build
// folder whose test suite is timed, if any.
struct Selection {
    std::vector<std::string> wanted;
    std::optional<std::filesystem::path> suite;
    int suiteJobs = 8;

    bool includes(Generation generation, int apps) const {
        if (wanted.empty()) return true;
        const std::string both = std::string(name(generation)) + "/" + std::to_string(apps);
        for (const std::string& one : wanted) {
            if (one == name(generation) || one == both) return true;
        }
        return false;
    }

    bool includesSettings() const {
        return wanted.empty() ||
               std::find(wanted.begin(), wanted.end(), "settings") != wanted.end();
    }
};

std::optional<Selection> selectionFrom(int argc, char** argv) {
    Selection selection;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--only=")) {
            selection.wanted.emplace_back(argument.substr(7));
        } else if (argument.starts_with("--suite=")) {
            selection.suite = std::filesystem::absolute(argument.substr(8));
        } else if (argument.starts_with("--suite-jobs=") &&
                   std::atoi(argument.substr(13).data()) > 0) {
            selection.suiteJobs = std::atoi(argument.substr(13).data());
        } else {
            std::cerr << "ferrowick-bench: unknown argument \"" << argument
                      << "\" (--only=GENERATION[/APPS] or settings, --suite=BUILD, --suite-jobs=N, "
                         "or Google "
                         "Benchmark's --benchmark_* flags)\n";
            return std::nullopt;
        }
    }
    return selection;
}

std::vector<Measured> measureAll(const Selection& selection) {
    std::vector<Measured> measured;
    for (Generation generation : {Generation::switcher, Generation::slider}) {
        for (int apps : kApplicationCounts) {
            if (!selection.includes(generation, apps)) continue;
            const std::string what =
                std::string(name(generation)) + ", " + std::to_string(apps) + " applications";
            std::cerr << "== " << what << '\n';
            measured.push_back(
                {generation, apps, runInChild(what, [&](const std::filesystem::path& root) {
                     return measureOn(generation, apps, root);
                 })});
        }
    }
    return measured;
}

// The simulator built beside this program.
std::filesystem::path simulator() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ferrowick-sim";
}

ProcessMeasures measureProcesses(const Selection& selection) {
    ProcessMeasures measures;
    std::cerr << "== boot-only run against --help\n";
    measures.boot = timeBootAgainstHelp(simulator(), kBootSamples);
    std::cerr << "== " << kFollowedEvents << " events on a booted device, " << kFollowers
              << " followers against none\n";
    measures.followers = timeFollowers(simulator(), kFollowers, kFollowedEvents, kFollowerRounds);
    std::cerr << "== GET /state with " << kReconnectingClients << " clients reconnecting\n";
    measures.storm =
        rateUnderReconnects(simulator(), kReconnectingClients, kStormSeconds, kStormRounds);
    std::cerr << "== a run of " << kLongRunEvents << " events\n";
    measures.longRun = measureLongRun(simulator(), kLongRunEvents, kLongRuns);
    if (selection.suite) {
        std::cerr << "== ctest -j" << selection.suiteJobs << " in " << selection.suite->string()
                  << '\n';
        measures.suite = timeTestSuite(*selection.suite, selection.suiteJobs, kSuiteRuns);
    }
    return measures;
}

// Google Benchmark's flags, with this bench's defaults for those not given.
std::vector<char*> withDefaults(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.1";
    std::vector<char*> arguments(argv, argv + argc);
    for (char* flag : {repetitions, interleaving, minTime}) {
        const std::string_view name(flag, std::string_view(flag).find('=') + 1);
        bool given = false;
        for (int i = 1; i < argc; ++i) given = given || std::string_view(argv[i]).starts_with(name);
        if (!given) arguments.push_back(flag);
    }
    arguments.push_back(nullptr);
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments = withDefaults(argc, argv);
    argc = static_cast<int>(arguments.size()) - 1;
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    const std::optional<Selection> selection = selectionFrom(argc, argv);
    if (!selection) return 2;
    try {
        const std::vector<Measured> measured = measureAll(*selection);
        if (measured.empty() && !selection->includesSettings()) {
            std::cerr << "ferrowick-bench: --only selects no configuration\n";
            return 2;
        }
        const std::vector<std::string> failed = failures(measured);
        for (const std::string& line : failed) std::cerr << "failed: " << line << '\n';
        if (!failed.empty()) return 1;
        if (!measured.empty()) {
            printReport(std::cout, measured, measureProcesses(*selection));
            std::cerr << "== the phone build\n";
            std::vector<EmulatedPass> passes;
            for (device::CpuKind cpu : {device::CpuKind::arm64, device::CpuKind::armv7})
                for (Generation generation : {Generation::switcher, Generation::slider})
                    passes.push_back(countEmulatedPass(generation, cpu));
            printPhoneBuild(std::cout, passes,
                            timeExamplesOnBothBuilds(simulator(), kExampleSamples));
        }
        if (selection->includesSettings()) printSettingsPages(std::cout, measureSettingsPages());
    } catch (const std::exception& failure) {
        std::cerr << "ferrowick-bench: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
