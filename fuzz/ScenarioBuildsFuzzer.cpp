// Fuzz target: any text as a scenario, run on a device of the Linux build and on one of the
// phone build (its code under the CPU), each in a child process of its own, on the default
// 64-bit model (the arm64 slice) and again on the iPhone 5 (a 32-bit model, the armv7 slice).
// The two runs on a model must end alike and print the same trace, apart from the build that
// library-loaded names (a scenario that installs a package, which only the phone build can, is
// left out).
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "fuzz/Failure.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Runner.h"
#include "tools/sim/Scenario.h"

// Present in sanitizer builds only: the child leaves with _exit, so it checks leaks itself.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {
namespace fs = std::filesystem;

struct Outcome {
    int exitCode = 0;
    std::string output;  // the trace, the report and the errors, in that order
};

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// The models that both builds run on: the default one, and a 32-bit one of the same screen.
const std::optional<std::string> kModels[] = {std::nullopt, "iphone5"};

[[noreturn]] void runInThisChild(const std::string& text, device::Build build,
                                 const std::optional<std::string>& model, int out) {
    std::string pattern = (fs::temp_directory_path() / "ferrowick-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) _exit(99);
    const fs::path folder = pattern;
    std::ostringstream trace, report, errors;
    sim::RunOptions options;
    options.json = true;
    options.out = folder;  // where render writes
    options.build = build;
    options.model = model;
    int code = 0;
    {
        const sim::DeviceRoot root(folder / "root");
        code = sim::runScenario(sim::ScenarioText{"fuzz.scn", text}, root, options,
                                sim::ScenarioStreams{trace, report, errors});
    }
    // Each run has a folder of its own, which render names; and the build library-loaded names.
    std::string output = trace.str() + "\n--\n" + report.str() + "\n--\n" + errors.str();
    replaceAll(output, folder.string(), "OUT");
    replaceAll(output, ",\"build\":\"" + std::string(device::buildName(build)) + "\"", "");
    for (std::size_t written = 0; written < output.size();) {
        const ssize_t n = write(out, output.data() + written, output.size() - written);
        if (n <= 0) _exit(98);
        written += static_cast<std::size_t>(n);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (__lsan_do_leak_check) __lsan_do_leak_check();
    _exit(code);
}

Outcome runOn(const std::string& text, device::Build build,
              const std::optional<std::string>& model) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) fuzz::fail("no pipe");
    const pid_t child = fork();
    if (child < 0) fuzz::fail("no fork");
    if (child == 0) {
        close(pipeEnds[0]);
        runInThisChild(text, build, model, pipeEnds[1]);
    }
    close(pipeEnds[1]);
    Outcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status))
        fuzz::fail(std::string("the ") + device::buildName(build) + " device (" +
                   model.value_or("default model") + ") died, signal " +
                   std::to_string(WTERMSIG(status)));
    outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

// A package installs on the phone build only, and the Linux build says why it cannot: a scenario
// that installs one is no case of the builds agreeing.
bool installsAPackage(const std::string& text) {
    try {
        for (const sim::Command& command : sim::parseScenario(text, "fuzz.scn")) {
            const std::vector<sim::Word>& words = command.words;
            if (words.size() >= 2 && !words[0].quoted && !words[1].quoted &&
                words[0].text == "package" && words[1].text == "install")
                return true;
        }
    } catch (const sim::LineError&) {
        // A line that cannot be read fails both runs before any line runs.
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (installsAPackage(text)) return 0;
    for (const std::optional<std::string>& model : kModels) {
        const Outcome linux = runOn(text, device::Build::forLinux, model);
        const Outcome phone = runOn(text, device::Build::forPhone, model);
        if (phone.exitCode != linux.exitCode || phone.output != linux.output)
            fuzz::fail("the builds part on " + model.value_or("the default model") +
                       ": linux exit " + std::to_string(linux.exitCode) + "\n" + linux.output +
                       "\nphone exit " + std::to_string(phone.exitCode) + "\n" + phone.output);
    }
    return 0;
}
