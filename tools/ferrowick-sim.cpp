// ferrowick-sim: a simulated iOS 7 or iOS 8 device with the Ferrowick extension and switch
// installed; plays scenarios, an interactive shell and a narrated demo.
#include <CLI/CLI.hpp>
#include <iostream>

#include "device/system/FileSystem.h"
#include "tools/sim/BuildOption.h"
#include "tools/sim/Completion.h"
#include "tools/sim/Demo.h"
#include "tools/sim/ModelOption.h"
#include "tools/sim/PlatformHelp.h"
#include "tools/sim/Runner.h"
#include "tools/sim/Shell.h"
#include "tools/sim/StandardStreams.h"
#include "tools/sim/booted/BootCommands.h"

namespace {

void addRootOption(CLI::App& command, sim::RunOptions& options) {
    command
        .add_option("--root", options.root,
                    "keep the device root in DIR (made when missing; the deliverables are "
                    "installed afresh, "
                    "the rest, such as the settings file, stays). DIR must be new, empty or a "
                    "device root made earlier. Without it a temporary root is "
                    "used and removed")
        ->type_name("DIR");
}

void addOutOption(CLI::App& command, std::filesystem::path& out, const std::string& what) {
    command.add_option("--out", out, what)->type_name("DIR");
}

int printHelp(const CLI::App& app, const std::string& name) {
    if (name.empty()) {
        // Asked of the program itself: App::help() would answer for the chosen subcommand.
        std::cout << app.get_formatter()->make_help(&app, "ferrowick-sim",
                                                    CLI::AppFormatMode::Normal);
        return 0;
    }
    if (name == "platform") {
        std::cout << sim::platformHelpText();
        return 0;
    }
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == name) {
            std::cout << command->help();
            return 0;
        }
    }
    std::cerr << "ferrowick-sim: no subcommand \"" << name
              << "\" (ferrowick-sim help lists them)\n";
    return sim::kLineError;
}

}  // namespace

int main(int argc, char** argv) {
    sim::holdStandardStreams();
    CLI::App app{
        "ferrowick-sim: a simulated iOS 7/8 device running the Ferrowick extension and its "
        "switch.\n"
        "Without a subcommand it plays the narrated demo."};
    app.set_version_flag("--version", std::string("ferrowick-sim ") + FERROWICK_VERSION,
                         "show the version of Ferrowick that this simulator carries");
    app.footer(
        "Examples:\n"
        "  ferrowick-sim                               the demo; pictures go to ./ferrowick-demo/\n"
        "  ferrowick-sim run examples/*.scn            run scenarios, each on a fresh device\n"
        "  ferrowick-sim run --json kill.scn | jq .    the trace as JSON lines\n"
        "  ferrowick-sim shell --root ./phone          type commands; the device root stays in "
        "./phone\n"
        "  ferrowick-sim boot                          a device that stays up, with its page\n"
        "  ferrowick-sim exec 'app launch com.a'       a line on the booted device");

    std::filesystem::path demoOut = "ferrowick-demo";
    CLI::App* demo =
        app.add_subcommand("demo", "the narrated demo on an iOS 8 and an iOS 7 device");
    addOutOption(*demo, demoOut,
                 "where the pictures of the switcher go (default ./ferrowick-demo/)");
    device::Build demoBuild = device::Build::forLinux;
    sim::addBuildOption(*demo, demoBuild);
    demo->footer("Example:\n  ferrowick-sim demo --out /tmp/pictures");

    sim::RunOptions runOptions;
    std::vector<std::string> files;
    CLI::App* run =
        app.add_subcommand("run",
                           "run scenario files, each on a fresh device, printing the trace; "
                           "exit 0 when every expect holds, 1 when one fails, 2 for a line "
                           "or an argument that cannot be run, 3 when the machine fails the "
                           "device (a root that cannot be written or is in use, a device "
                           "process killed, an output that cannot be written), 128 + N when "
                           "signal N stops it, 141 when the output's reader has gone");
    run->add_option("FILE", files, "scenario files")->required();
    run->add_flag("--json", runOptions.json,
                  "print the trace as JSON lines (show, say and messages go to stderr)");
    addRootOption(*run, runOptions);
    sim::addBuildOption(*run, runOptions.build);
    sim::addModelOption(*run, runOptions.model);
    addOutOption(*run, runOptions.out,
                 "where render writes relative paths (default: the current folder)");
    run->footer(
        "Examples:\n  ferrowick-sim run examples/*.scn\n  ferrowick-sim run --json --out pictures "
        "my.scn");

    sim::RunOptions shellOptions;
    CLI::App* shell = app.add_subcommand(
        "shell", "type scenario commands one by one, with line editing and help");
    addRootOption(*shell, shellOptions);
    sim::addBuildOption(*shell, shellOptions.build);
    sim::addModelOption(*shell, shellOptions.model);
    addOutOption(*shell, shellOptions.out,
                 "where render writes relative paths (default: the current folder)");
    shell->footer("Example:\n  ferrowick-sim shell --root ./phone\n  ferrowick> help switch");

    std::string helpFor;
    CLI::App* help = app.add_subcommand("help", "this help, or the help of one subcommand");
    help->add_option("SUBCOMMAND", helpFor,
                     "a subcommand: demo, run, shell, ...; or platform: what a phone-build file "
                     "may import");
    CLI::App* completion = app.add_subcommand(
        "completion",
        "prints bash completion for ferrowick-sim: source <(ferrowick-sim completion)");
    completion->footer(
        "Example:\n  ferrowick-sim completion > "
        "~/.local/share/bash-completion/completions/ferrowick-sim");
    sim::BootCommands booted(app);

    app.require_subcommand(0, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : sim::kLineError;
    }
    try {
        if (*help) return printHelp(app, helpFor);
        if (*completion) {
            std::cout << sim::bashCompletion(app);
            return 0;
        }
        if (std::optional<int> code = booted.run()) return *code;
        if (*run) return sim::runFiles(files, runOptions);
        if (*shell) return sim::runShell(shellOptions);
        return sim::runDemo(demoOut, demoBuild);
    } catch (const device::RootFault& fault) {
        std::cerr << "ferrowick-sim: " << fault.what() << '\n';
        return sim::kEnvironmentFault;
    } catch (const std::exception& failure) {
        std::cerr << "ferrowick-sim: " << failure.what() << '\n';
        return sim::kLineError;
    }
}
