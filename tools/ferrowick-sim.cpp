// ferrowick-sim: a simulated iOS 7 or iOS 8 device with the Ferrowick extension and switch
// installed; plays scenarios, an interactive shell and a narrated demo.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "device/system/FileSystem.h"
#include "tools/sim/BuildOption.h"
#include "tools/sim/Completion.h"
#include "tools/sim/Demo.h"
#include "tools/sim/ModelOption.h"
#include "tools/sim/PlatformHelp.h"
#include "tools/sim/Runner.h"
#include "tools/sim/Shell.h"
#include "tools/sim/StandardStreams.h"
#include "tools/sim/SubcommandTable.h"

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
        return sim::kAllHeld;
    }
    if (name == "platform") {
        std::cout << sim::platformHelpText();
        return sim::kAllHeld;
    }
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == name) {
            std::cout << command->help();
            return sim::kAllHeld;
        }
    }
    std::cerr << "ferrowick-sim: no subcommand \"" << name
              << "\" (ferrowick-sim help lists them)\n";
    return sim::kLineError;
}

// The options of demo, run and shell are parsed into the object that their run keeps.
std::function<int()> declareDemo(CLI::App& command) {
    struct Parsed {
        std::filesystem::path demoOut = "ferrowick-demo";
        device::Build demoBuild = device::Build::forLinux;
    };
    auto parsed = std::make_shared<Parsed>();
    CLI::App* demo = &command;
    addOutOption(*demo, parsed->demoOut,
                 "where the pictures of the switcher go (default ./ferrowick-demo/)");
    sim::addBuildOption(*demo, parsed->demoBuild);
    return [parsed] { return sim::runDemo(parsed->demoOut, parsed->demoBuild); };
}

std::function<int()> declareRun(CLI::App& command) {
    struct Parsed {
        sim::RunOptions options;
        std::vector<std::string> files;
    };
    auto parsed = std::make_shared<Parsed>();
    sim::RunOptions& runOptions = parsed->options;
    std::vector<std::string>& files = parsed->files;
    CLI::App* run = &command;
    run->add_option("FILE", files, "scenario files")->required();
    run->add_flag("--json", runOptions.json,
                  "print the trace as JSON lines (show, say and messages go to stderr)");
    addRootOption(*run, runOptions);
    sim::addBuildOption(*run, runOptions.build);
    sim::addModelOption(*run, runOptions.model);
    addOutOption(*run, runOptions.out,
                 "where render writes relative paths (default: the current folder)");
    return [parsed] { return sim::runFiles(parsed->files, parsed->options); };
}

std::function<int()> declareShell(CLI::App& command) {
    auto parsed = std::make_shared<sim::RunOptions>();
    sim::RunOptions& shellOptions = *parsed;
    CLI::App* shell = &command;
    addRootOption(*shell, shellOptions);
    sim::addBuildOption(*shell, shellOptions.build);
    sim::addModelOption(*shell, shellOptions.model);
    addOutOption(*shell, shellOptions.out,
                 "where render writes relative paths (default: the current folder)");
    return [parsed] { return sim::runShell(*parsed); };
}

std::function<int()> declareHelp(CLI::App& command) {
    auto helpFor = std::make_shared<std::string>();
    command.add_option("SUBCOMMAND", *helpFor,
                       "a subcommand: demo, run, shell, ...; or platform: what a phone-build "
                       "file may import");
    return [helpFor, &program = *command.get_parent()] { return printHelp(program, *helpFor); };
}

std::function<int()> declareCompletion(CLI::App& command) {
    return [&program = *command.get_parent()] {
        std::cout << sim::bashCompletion(program);
        return int{sim::kAllHeld};
    };
}

// What a scenario run answers; the demo, the shell and run itself answer the same.
std::vector<sim::ExitCodeUse> scenarioCodes(const char* done) {
    return {{sim::kAllHeld, done},
            {sim::kExpectationFailed, "an expect failed"},
            {sim::kLineError, "a line or an argument that cannot be run"},
            {sim::kEnvironmentFault,
             "the machine failed the device (a root that cannot be written or is in use, a "
             "device process killed, an output that cannot be written)"},
            {sim::kStoppedBySignal},
            {sim::kOutputClosed}};
}

// The simulator's own subcommands, before those of a booted device; the first runs without one.
std::vector<sim::SubcommandSpec> subcommandTable() {
    std::vector<sim::SubcommandSpec> table{
        {"demo", "the narrated demo on an iOS 8 and an iOS 7 device",
         "Example:\n  ferrowick-sim demo --out /tmp/pictures",
         scenarioCodes("every expectation of the demo held"), declareDemo},
        {"run", "run scenario files, each on a fresh device, printing the trace",
         "Examples:\n  ferrowick-sim run examples/*.scn\n  ferrowick-sim run --json --out "
         "pictures my.scn",
         scenarioCodes("every expect held"), declareRun},
        {"shell", "type scenario commands one by one, with line editing and help",
         "Example:\n  ferrowick-sim shell --root ./phone\n  ferrowick> help switch",
         scenarioCodes("no expect failed"), declareShell},
        {"help",
         "this help, or the help of one subcommand",
         "",
         {{sim::kAllHeld}, {sim::kLineError, "no such subcommand"}},
         declareHelp},
        {"completion",
         "prints bash completion for ferrowick-sim: source <(ferrowick-sim completion)",
         "Example:\n  ferrowick-sim completion > "
         "~/.local/share/bash-completion/completions/ferrowick-sim",
         {{sim::kAllHeld}},
         declareCompletion},
    };
    for (sim::SubcommandSpec& booted : sim::bootedSubcommands()) table.push_back(std::move(booted));
    return table;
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
    const sim::Subcommands subcommands(app, subcommandTable());
    app.require_subcommand(0, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? sim::kAllHeld : sim::kLineError;
    }
    try {
        return subcommands.run();
    } catch (const device::RootFault& fault) {
        std::cerr << "ferrowick-sim: " << fault.what() << '\n';
        return sim::kEnvironmentFault;
    } catch (const std::exception& failure) {
        std::cerr << "ferrowick-sim: " << failure.what() << '\n';
        return sim::kLineError;
    }
}
