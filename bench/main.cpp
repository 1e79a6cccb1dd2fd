// ferrowick-bench: every measured configuration on a device of its own, in a child process,
// then the table of ratios. Google Benchmark's own flags (--benchmark_min_time=...,
// --benchmark_repetitions=..., --benchmark_filter=...) pass on to every child;
// --only=GENERATION[/APPS] (switcher, slider; 10, 100, 1000, 10000) picks configurations.
#include <benchmark/benchmark.h>

#include <iostream>
#include <optional>
#include <string_view>

#include "bench/KillPassBench.h"
#include "bench/PresentationBench.h"
#include "bench/Report.h"

namespace {
using namespace bench;

constexpr int kApplicationCounts[] = {10, 100, 1000, 10000};

CaseResults measureOn(Generation generation, int apps, const std::filesystem::path& root) {
    BenchDevice device(generation, apps, root);
    registerKillPass(device);
    if (apps == kPresentationApps) registerPresentationAndReload(device);
    return runRegisteredCases();
}

// "switcher", "slider/1000": which configurations to measure; all when empty.
struct Selection {
    std::vector<std::string> wanted;

    bool includes(Generation generation, int apps) const {
        if (wanted.empty()) return true;
        const std::string both = std::string(name(generation)) + "/" + std::to_string(apps);
        for (const std::string& one : wanted) {
            if (one == name(generation) || one == both) return true;
        }
        return false;
    }
};

std::optional<Selection> selectionFrom(int argc, char** argv) {
    Selection selection;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with("--only=")) {
            std::cerr
                << "ferrowick-bench: unknown argument \"" << argument
                << "\" (--only=GENERATION[/APPS], or Google Benchmark's --benchmark_* flags)\n";
            return std::nullopt;
        }
        selection.wanted.emplace_back(argument.substr(7));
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::optional<Selection> selection = selectionFrom(argc, argv);
    if (!selection) return 2;
    try {
        const std::vector<Measured> measured = measureAll(*selection);
        if (measured.empty()) {
            std::cerr << "ferrowick-bench: --only selects no configuration\n";
            return 2;
        }
        const std::vector<std::string> failed = failures(measured);
        for (const std::string& line : failed) std::cerr << "failed: " << line << '\n';
        if (!failed.empty()) return 1;
        printReport(std::cout, measured);
    } catch (const std::exception& failure) {
        std::cerr << "ferrowick-bench: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
