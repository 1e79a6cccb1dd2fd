#include "bench/PhoneBuildBench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/ChildRun.h"
#include "bench/ProcessBench.h"
#include "bench/Report.h"
#include "device/MachineLibrary.h"
#include "device/machine/Machine.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/RunLoop.h"
#include "host/Message.h"

namespace bench {
namespace fs = std::filesystem;
using namespace host::literals;

namespace {

constexpr const char* kExtension = "/Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib";

// The counted pass, in the child: the machine's own entries, found where the device opened it.
CaseResults countedPass(Generation generation, device::CpuKind cpu, const fs::path& root) {
    BenchDevice device(generation, kEmulatedApps, root, device::Build::forPhone, cpu);
    using namespace device::machine;
    const auto* start =
        static_cast<const StartCountingEntry*>(device::machineEntry(kStartCountingEntryName));
    const auto* stop =
        static_cast<const StopCountingEntry*>(device::machineEntry(kStopCountingEntryName));
    CaseResult result;
    if (start == nullptr || stop == nullptr || !(*start)(kExtension)) {
        result.error = "the phone build's extension is not running under the CPU";
        return {{"emulated", result}};
    }
    device.restoreRunning();
    device::runLoop().deliver(
        [] { host::send(device::springboard::switcherController(), "killApps"_sel); });
    const EmulatedCount count = (*stop)(kExtension);
    if (device.quitCount() != static_cast<long>(device.apps().size()) - 1)
        result.error = "the pass did not quit every application but the front one";
    result.counters = {{"text", static_cast<double>(count.textInstructions)},
                       {"stubs", static_cast<double>(count.stubInstructions)},
                       {"sends", static_cast<double>(count.messageSends)}};
    return {{"emulated", result}};
}

std::vector<std::string> exampleFiles() {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(FERROWICK_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() == ".scn") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string perApp(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%8.1f", value);
    return text;
}

Spread exact(double value) {
    return {value, value, value};
}

// The slice that a device of the CPU runs: an armv7s device runs the armv7 one.
const char* sliceName(device::CpuKind cpu) {
    return cpu == device::CpuKind::arm64 ? "arm64" : "armv7";
}

// "arm64, switcher": the pass's row in the table and in the goals.
std::string passName(const EmulatedPass& pass) {
    return std::string(sliceName(pass.cpu)) + ", " + name(pass.generation);
}

}  // namespace

EmulatedPass countEmulatedPass(Generation generation, device::CpuKind cpu) {
    EmulatedPass pass;
    pass.generation = generation;
    pass.cpu = cpu;
    const std::string what =
        "phone build, " + passName(pass) + ", " + std::to_string(kEmulatedApps) + " applications";
    CaseResult result;
    try {
        result = runInChild(what, [&](const fs::path& root) {
                     return countedPass(generation, cpu, root);
                 }).at("emulated");
    } catch (const std::exception& failure) {
        // A build without the phone build has no package to install.
        pass.error = failure.what();
        return pass;
    }
    pass.error = result.error;
    if (!pass.error.empty()) return pass;
    pass.textInstructions = result.counters.at("text") / kEmulatedApps;
    pass.stubInstructions = result.counters.at("stubs") / kEmulatedApps;
    pass.messageSends = result.counters.at("sends") / kEmulatedApps;
    return pass;
}

ExamplesTimes timeExamplesOnBothBuilds(const fs::path& simulator, int samples) {
    // The pictures that the examples render go to a folder of the bench's own.
    const fs::path pictures = fs::temp_directory_path() / "ferrowick-bench-pictures";
    fs::create_directories(pictures);
    const auto runOn = [&](const char* build) {
        std::vector<std::string> command = {simulator.string(), "run",     "--out",
                                            pictures.string(),  "--build", build};
        for (const std::string& file : exampleFiles()) command.push_back(file);
        return timed(command);
    };
    std::vector<double> linux, phone, ratio;
    for (int i = 0; i < samples; ++i) {
        linux.push_back(runOn("linux"));
        phone.push_back(runOn("phone"));
        ratio.push_back(phone.back() / linux.back());
    }
    std::error_code ignored;
    fs::remove_all(pictures, ignored);
    return {spreadOf(linux), spreadOf(phone), spreadOf(ratio)};
}

void printPhoneBuild(std::ostream& out, const std::vector<EmulatedPass>& passes,
                     const ExamplesTimes& examples) {
    out << "\nThe phone build: the kill pass under the CPU, " << kEmulatedApps
        << " applications, instructions counted exactly in the extension's own code\n"
        << "                        own code/app   sends/app   per send   without the sends' "
           "stubs\n";
    for (const EmulatedPass& pass : passes) {
        if (!pass.error.empty()) {
            out << "  " << passName(pass) << ": " << pass.error << '\n';
            continue;
        }
        const double own = pass.textInstructions + pass.stubInstructions;
        out << "  " << passName(pass)
            << (pass.generation == Generation::switcher ? "     " : "       ") << perApp(own)
            << "    " << perApp(pass.messageSends) << "   "
            << perApp(pass.messageSends > 0 ? own / pass.messageSends : 0) << "   "
            << perApp(pass.textInstructions) << '\n';
    }
    out << "  the examples, all " << exampleFiles().size() << " in one run: Linux build "
        << shown(examples.linux, "%.3f") << " s, phone build " << shown(examples.phone, "%.3f")
        << " s\n";
    out << "\nThe phone build's goals\n";
    for (const EmulatedPass& pass : passes) {
        if (!pass.error.empty()) continue;
        printGoal(out, "emulated instructions per app, " + passName(pass),
                  exact(pass.textInstructions + pass.stubInstructions), "%.1f",
                  kEmulatedInstructionsGoal, "");
    }
    printGoal(out, "the examples' wall time, phone build against Linux", examples.ratio, "%.2f",
              kPhoneWallTimeGoal, "x");
}

}  // namespace bench
