#include "bench/Report.h"

#include <cmath>
#include <cstdio>
#include <fstream>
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
    } else if (nanoseconds < 1e3) {
        std::snprintf(text, sizeof text, "%7.1f ns", nanoseconds);
    } else if (nanoseconds < 1e6) {
        std::snprintf(text, sizeof text, "%7.1f us", nanoseconds / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%7.2f ms", nanoseconds / 1e6);
    }
    return text;
}

template <class... Values>
std::string formatted(const char* format, Values... values) {
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// NaN for a case that did not run (left out by --benchmark_filter); it prints as "-".
double timeOf(const Measured& measured, const char* name) {
    auto found = measured.results.find(name);
    return found == measured.results.end() ? std::nan("") : found->second.nanoseconds;
}

double killFloor(const Measured& m) {
    return timeOf(m, "floor-parse") + timeOf(m, "floor-lookups") + timeOf(m, "floor-quits");
}

// The settings file's form as the device holds it when the pass reads it.
const char* fileForm(const Measured& m) {
    auto parse = m.results.find("floor-parse");
    if (parse == m.results.end()) return "-";
    return parse->second.counters.at("binary") != 0 ? "binary" : "xml";
}

const Measured* find(const std::vector<Measured>& all, Generation generation, int apps) {
    for (const Measured& m : all) {
        if (m.generation == generation && m.apps == apps) return &m;
    }
    return nullptr;
}

void printKillPasses(std::ostream& out, const std::vector<Measured>& all) {
    out << "Kill pass: one killApps, the switcher showing; floor = parse + lookups + quits\n"
        << "generation    apps  file          pass       parse     lookups       quits       floor "
           "  ratio\n";
    for (const Measured& m : all) {
        out << formatted("%-10s%8d  %-6s  ", name(m.generation), m.apps, fileForm(m))
            << duration(timeOf(m, "pass")) << "  " << duration(timeOf(m, "floor-parse")) << "  "
            << duration(timeOf(m, "floor-lookups")) << "  " << duration(timeOf(m, "floor-quits"))
            << "  " << duration(killFloor(m)) << "  "
            << formatted("%6.2f", timeOf(m, "pass") / killFloor(m)) << '\n';
    }
}

// "1.21 (goal at most 1.3: met)"; "not measured" when a case it needs did not run.
std::string againstGoal(double value, double goal, const char* unit) {
    if (std::isnan(value)) return "not measured";
    return formatted("%.2f%s (goal at most %.1f%s: %s)", value, unit, goal, unit,
                     value <= goal ? "met" : "MISSED");
}

void printGoals(std::ostream& out, const std::vector<Measured>& all) {
    for (Generation generation : {Generation::switcher, Generation::slider}) {
        const Measured* thousand = find(all, generation, 1000);
        const Measured* tenThousand = find(all, generation, 10000);
        if (thousand == nullptr || tenThousand == nullptr) continue;
        const double ratio = timeOf(*thousand, "pass") / killFloor(*thousand);
        const double growth = timeOf(*tenThousand, "pass") / timeOf(*thousand, "pass");
        out << name(generation) << ": ratio at 1,000 applications "
            << againstGoal(ratio, kRatioGoal, "") << ", growth to 10,000 "
            << againstGoal(growth, kGrowthGoal, "x") << '\n';
    }
}

void printPresentationAndReload(std::ostream& out, const std::vector<Measured>& all) {
    out << "\nPresentation and settings reload, " << kPresentationApps
        << " applications; floor = reads x parse\n"
        << "generation  case                time  reads       floor   ratio\n";
    for (const Measured& m : all) {
        for (const char* what : {"presentation", "reload"}) {
            if (!m.results.contains(what)) continue;
            const CaseResult& result = m.results.at(what);
            const double reads = result.counters.at("reads");
            const double floor = reads * timeOf(m, "floor-parse");
            out << formatted("%-12s%-14s", name(m.generation), what) << duration(result.nanoseconds)
                << formatted("%7.0f", reads) << "  " << duration(floor) << "  "
                << formatted("%6.2f", result.nanoseconds / floor) << '\n';
        }
    }
}

}  // namespace

void printReport(std::ostream& out, const std::vector<Measured>& all) {
    out << "\nFerrowick bench on " << cpuModel() << " (" << std::thread::hardware_concurrency()
        << " threads)\n"
        << "Settings file: enable and currentApp on, " << kKeepEntries
        << " keep entries naming no running application, written as XML\n"
        << "(the switcher generation's preferences domain rewrites it in binary form at "
           "start-up).\n"
        << "Every pass quits all applications but the one in front. Times are real time per "
           "run.\n\n";
    printKillPasses(out, all);
    printGoals(out, all);
    printPresentationAndReload(out, all);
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
