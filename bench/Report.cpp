#include "bench/Report.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace bench {

namespace {

std::string cpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown processor";
}

std::string duration(double nanoseconds) {
    char text[32];
    if (std::isnan(nanoseconds)) {
        std::snprintf(text, sizeof text, "%10s", "-");
    } else if (std::fabs(nanoseconds) < 1e3) {
        std::snprintf(text, sizeof text, "%7.1f ns", nanoseconds);
    } else if (std::fabs(nanoseconds) < 1e6) {
        std::snprintf(text, sizeof text, "%7.1f us", nanoseconds / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%7.2f ms", nanoseconds / 1e6);
    }
    return text;
}

template <class... Values>
std::string formatted(const char* format, Values... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

const CaseResult* caseOf(const Measured& measured, const char* name) {
    auto found = measured.results.find(name);
    return found == measured.results.end() ? nullptr : &found->second;
}

// The case's time in one repetition; NaN for a case that did not run (left out by
// --benchmark_filter), which prints as "-".
double timeOf(const Measured& m, const char* name, std::size_t repetition) {
    const CaseResult* result = caseOf(m, name);
    if (result == nullptr || repetition >= result->nanoseconds.size()) return std::nan("");
    return result->nanoseconds[repetition];
}

std::size_t repetitionsOf(const Measured& m) {
    std::size_t most = 0;
    for (const auto& [name, result] : m.results) most = std::max(most, result.nanoseconds.size());
    return most;
}

// A value that each repetition gives, over the repetitions: the cases of one configuration ran
// interleaved, so the repetitions with the same number ran side by side.
using PerRepetition = std::function<double(std::size_t repetition)>;

Spread overRepetitions(std::size_t repetitions, const PerRepetition& value) {
    std::vector<double> values;
    for (std::size_t i = 0; i < repetitions; ++i) values.push_back(value(i));
    return spreadOf(values);
}

double killFloor(const Measured& m, std::size_t i) {
    return timeOf(m, "floor-keep", i) + timeOf(m, "floor-quits", i);
}

double ratio(const Measured& m, std::size_t i) {
    return timeOf(m, "pass", i) / killFloor(m, i);
}

// The extension's own cost per application: what the pass takes beyond its floor.
double ownCost(const Measured& m, std::size_t i) {
    return (timeOf(m, "pass", i) - killFloor(m, i)) / m.apps;
}

Spread spreadOf(const Measured& m, double (*value)(const Measured&, std::size_t)) {
    return overRepetitions(repetitionsOf(m), [&](std::size_t i) { return value(m, i); });
}

double medianTime(const Measured& m, const char* name) {
    const CaseResult* result = caseOf(m, name);
    return result == nullptr ? std::nan("") : result->time().median;
}

double perApplication(const Measured& m, const char* name, const char* counter) {
    const CaseResult* result = caseOf(m, name);
    if (result == nullptr || !result->counters.contains(counter)) return std::nan("");
    return result->counters.at(counter) / m.apps;
}

// The settings file's form as the device holds it when the pass reads it.
const char* fileForm(const Measured& m) {
    const CaseResult* parse = caseOf(m, "floor-parse");
    if (parse == nullptr) return "-";
    return parse->counters.at("binary") != 0 ? "binary" : "xml";
}

const Measured* find(const std::vector<Measured>& all, Generation generation, int apps) {
    for (const Measured& m : all) {
        if (m.generation == generation && m.apps == apps) return &m;
    }
    return nullptr;
}

void printKillPasses(std::ostream& out, const std::vector<Measured>& all) {
    out << "Kill pass: one killApps, the switcher showing. floor = keep + quits: keep reads, "
           "parses "
           "and indexes\nthe file and looks every application up; quits are SpringBoard's own, "
           "with the list (slider) and\nthe cards' release (switcher) of the same event. own = "
           "(pass - floor) per application.\nMedians of the repetitions; allocations of one "
           "run, per application.\n"
        << "generation    apps  file          pass        keep       quits       floor   ratio   "
           "own/app  allocs pass  floor\n";
    for (const Measured& m : all) {
        const Spread floor = spreadOf(m, killFloor);
        out << formatted("%-10s%8d  %-6s  ", name(m.generation), m.apps, fileForm(m))
            << duration(medianTime(m, "pass")) << "  " << duration(medianTime(m, "floor-keep"))
            << "  " << duration(medianTime(m, "floor-quits")) << "  " << duration(floor.median)
            << "  " << formatted("%6.2f", spreadOf(m, ratio).median) << "  "
            << duration(spreadOf(m, ownCost).median)
            << formatted("  %11.1f  %5.1f", perApplication(m, "pass", "allocations"),
                         perApplication(m, "floor-keep", "allocations") +
                             perApplication(m, "floor-quits", "allocations"))
            << '\n';
    }
}

void printPresentationAndReload(std::ostream& out, const std::vector<Measured>& all) {
    out << "\nPresentation and settings reload, " << kPresentationApps
        << " applications; floor = reads x parse\n"
        << "generation  case                time  reads       floor   ratio\n";
    for (const Measured& m : all) {
        for (const char* what : {"presentation", "reload"}) {
            const CaseResult* result = caseOf(m, what);
            if (result == nullptr) continue;
            const double reads = result->counters.at("reads");
            const double time = result->time().median;
            const double floor = reads * medianTime(m, "floor-parse");
            out << formatted("%-12s%-14s", name(m.generation), what) << duration(time)
                << formatted("%7.0f", reads) << "  " << duration(floor) << "  "
                << formatted("%6.2f", time / floor) << '\n';
        }
    }
}

std::string measuredText(const Spread& value, const char* format, const char* unit) {
    return std::isnan(value.median) ? std::string("not measured") : shown(value, format) + unit;
}

// A figure shown for information, with no goal: "  own cost, switcher, 1,000 ...   32.0 [...]".
void printFigure(std::ostream& out, const std::string& what, const Spread& value,
                 const char* format, const char* unit) {
    out << formatted("  %-52s%s", what.c_str(), measuredText(value, format, unit).c_str()) << '\n';
}

// A goal measured by whole processes: why it could not be measured, or its value and what it
// was measured from.
void printMeasuredGoal(std::ostream& out, const std::string& what, const std::string& error,
                       const Spread& value, const char* format, double goal, const char* unit,
                       const std::string& detail) {
    if (!error.empty()) {
        out << "  " << what << ": " << error << '\n';
        return;
    }
    printGoal(out, what, value, format, goal, unit);
    out << "    (" << detail << ")\n";
}

std::string configuration(Generation generation, int apps) {
    return std::string(name(generation)) + (apps == 1000 ? ", 1,000" : ", 10,000") +
           " applications";
}

// The kill passes' times swing with the machine's load by more than the extension's own cost, so
// they are shown without a goal.
void printKillPassFigures(std::ostream& out, const std::vector<Measured>& all) {
    for (Generation generation : {Generation::switcher, Generation::slider}) {
        for (int apps : {1000, 10000}) {
            const Measured* m = find(all, generation, apps);
            if (m == nullptr) continue;
            printFigure(out, "own cost, " + configuration(generation, apps), spreadOf(*m, ownCost),
                        "%.1f", " ns/app");
            printFigure(out, "ratio to the floor, " + configuration(generation, apps),
                        spreadOf(*m, ratio), "%.2f", "");
        }
        const Measured* thousand = find(all, generation, 1000);
        const Measured* tenThousand = find(all, generation, 10000);
        if (thousand == nullptr || tenThousand == nullptr) continue;
        // The two sizes ran in processes of their own, one after the other: repetition i of
        // one is set beside repetition i of the other.
        const Spread growth = overRepetitions(repetitionsOf(*thousand), [&](std::size_t i) {
            return timeOf(*tenThousand, "pass", i) / timeOf(*thousand, "pass", i);
        });
        printFigure(out,
                    std::string("growth from 1,000 to 10,000 applications, ") + name(generation),
                    growth, "%.2f", "x");
    }
}

void printProcessGoals(std::ostream& out, const ProcessMeasures& processes) {
    if (processes.boot) {
        const BootTimes& boot = *processes.boot;
        printGoal(out, "boot-only `ferrowick-sim run` against `--help`", boot.ratio, "%.2f",
                  kBootGoal, "x");
        out << "    (boot-only run " << shown(boot.boot, "%.4f") << " s, --help "
            << shown(boot.help, "%.4f") << " s)\n";
    }
    if (processes.followers) {
        const FollowerTimes& followers = *processes.followers;
        printMeasuredGoal(out, "10,000 events with 32 followers against none", followers.error,
                          followers.ratio, "%.2f", kFollowerGoal, "x",
                          "with followers " + shown(followers.followed, "%.3f") + " s, with none " +
                              shown(followers.alone, "%.3f") + " s");
    }
    if (processes.storm) {
        const StormRate& storm = *processes.storm;
        const std::string what = "requests answered with " + std::to_string(kReconnectingClients) +
                                 " clients reconnecting";
        if (!storm.error.empty()) {
            out << "  " << what << ": " << storm.error << '\n';
        } else {
            // A rate: the goal is a floor.
            const char* verdict = std::isnan(storm.answered.median)     ? "-"
                                  : storm.answered.median >= kStormGoal ? "met"
                                                                        : "MISSED";
            out << formatted("  %-52s%-34s at least ", what.c_str(),
                             measuredText(storm.answered, "%.1f", "/s").c_str())
                << formatted("%.1f", kStormGoal) << "/s: " << verdict << '\n'
                << "    (not answered " << shown(storm.failed, "%.1f") << "/s)\n";
        }
    }
    if (processes.longRun) {
        const LongRun& run = *processes.longRun;
        printMeasuredGoal(out, "peak memory of a `run` of 1,000,000 events", run.error,
                          run.mebibytes, "%.1f", kLongRunGoalMiB, " MiB",
                          "in " + shown(run.seconds, "%.2f") + " s");
    }
    if (processes.suite) {
        const SuiteTimes& suite = *processes.suite;
        if (!suite.error.empty()) {
            out << "  the test suite: " << suite.error << '\n';
        } else {
            printGoal(out, "`ctest -j" + std::to_string(suite.jobs) + "` wall time", suite.seconds,
                      "%.2f", kSuiteGoalSeconds, " s");
        }
    }
}

}  // namespace

// "  boot-only `ferrowick-sim run` against `--help`   1.42 [1.30, 1.61]x   at most 1.50x: met"
void printGoal(std::ostream& out, const std::string& what, const Spread& value, const char* format,
               double goal, const char* unit) {
    const char* verdict = std::isnan(value.median) ? "-" : value.median <= goal ? "met" : "MISSED";
    out << formatted("  %-52s%-34s at most ", what.c_str(),
                     measuredText(value, format, unit).c_str())
        << formatted(format, goal) << unit << ": " << verdict << '\n';
}

void printReport(std::ostream& out, const std::vector<Measured>& all,
                 const ProcessMeasures& processes) {
    const std::size_t repetitions = all.empty() ? 0 : repetitionsOf(all.front());
    out << "\nFerrowick bench on " << cpuModel() << " (" << std::thread::hardware_concurrency()
        << " threads), " << repetitions << " repetitions a case, interleaved\n"
        << "Settings file: enable and currentApp on, " << kKeepEntries
        << " keep entries naming no running application, written as XML\n"
        << "(the switcher generation's preferences domain rewrites it in binary form at "
           "start-up).\n"
        << "Every pass quits all applications but the one in front. Times are real time per "
           "run.\n\n";
    printKillPasses(out, all);
    printPresentationAndReload(out, all);
    out << "\nThe kill passes, for information: median [lowest, highest] over the repetitions\n";
    printKillPassFigures(out, all);
    out << "\nGoals: median [lowest, highest] over the repetitions\n";
    printProcessGoals(out, processes);
}

std::vector<std::string> failures(const std::vector<Measured>& all) {
    std::vector<std::string> lines;
    for (const Measured& m : all) {
        for (const auto& [caseName, result] : m.results) {
            if (!result.error.empty()) {
                lines.push_back(std::string(name(m.generation)) + ", " + std::to_string(m.apps) +
                                " applications, " + caseName + ": " + result.error);
            }
        }
    }
    return lines;
}

}  // namespace bench
