#include "tools/sim/booted/BootCommands.h"

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "tools/sim/Artifacts.h"
#include "tools/sim/BuildOption.h"
#include "tools/sim/ModelOption.h"
#include "tools/sim/Scenario.h"
#include "tools/sim/booted/Boot.h"
#include "tools/sim/booted/Clients.h"

namespace sim {

struct BootCommands::Parsed {
    BootOptions boot;
    ClientTarget target;
    std::string text;  // the line, identifier, address or file of the command
    std::vector<std::string> events;
    std::array<std::string, 4> numbers;  // a touch's point, and a swipe's distance, as given
    bool json = false;
    // The subcommand given, and what it does.
    std::vector<std::pair<CLI::App*, std::function<int()>>> commands;
};

namespace {

// A client's exit codes: those of every client, with the 1 of the few that have one.
std::string exitCodes(const char* one = nullptr) {
    return std::string("Exit codes: 0 done, ") + (one ? std::string("1 ") + one + ", " : "") +
           "2 a line or an argument that cannot be used, 3 no device is booted.";
}

constexpr const char* kBootExitCodes =
    "Exit codes: 0 the device was shut down, 2 an option or a root that cannot be used, 3 the "
    "root is in use or cannot be written, the standard output was closed, or the device "
    "process died.";

// The words of a client that takes its words as given (defaults, whose "-bool" is no option of
// ours), with --device ADDRESS or --device=ADDRESS taken out wherever it stands.
std::vector<std::string> withoutDeviceOption(const std::vector<std::string>& words,
                                             ClientTarget& target) {
    constexpr std::string_view kOption = "--device";
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == kOption && i + 1 < words.size()) {
            target.device = words[++i];
        } else if (words[i].starts_with(std::string(kOption) + "=")) {
            target.device = words[i].substr(kOption.size() + 1);
        } else {
            rest.push_back(words[i]);
        }
    }
    return rest;
}

void addDeviceOption(CLI::App& command, ClientTarget& target) {
    command
        .add_option("--device", target.device,
                    "the device's address (default: the device booted last)")
        ->type_name("ADDRESS");
}

}  // namespace

BootCommands::BootCommands(CLI::App& app) : parsed_(std::make_unique<Parsed>()) {
    Parsed& p = *parsed_;
    CLI::App* boot = app.add_subcommand(
        "boot", "boot a device that stays up, served on 127.0.0.1 with its page");
    boot->add_option("--ios", p.boot.ios, "7.0, 7.1, 8.0 to 8.4 (default 8.4)");
    boot->add_option("--screen", p.boot.screen, "the screen in points (default 320x568)")
        ->type_name("WxH");
    boot->add_option("--root", p.boot.root,
                     "keep the device root in DIR (default: a temporary one, removed at the end)")
        ->type_name("DIR");
    addBuildOption(*boot, p.boot.build);
    addModelOption(*boot, p.boot.model);
    boot->add_option("--port", p.boot.port, "the port on 127.0.0.1 (default: one that is free)")
        ->check(CLI::Range(0, 65535));
    boot->add_option("--trace-file", p.boot.traceFile,
                     "write the whole trace to FILE as well (standard output drops lines that "
                     "are not read in time)")
        ->type_name("FILE");
    boot->footer("Example:\n  ferrowick-sim boot --ios 7.1 --port 8090\n" +
                 std::string(kBootExitCodes));
    p.boot.web = pageFolder();
    p.commands.emplace_back(boot, [&p] { return runBoot(p.boot); });

    auto client = [&](const char* name, const std::string& help) {
        CLI::App* command = app.add_subcommand(name, help);
        addDeviceOption(*command, p.target);
        command->footer(exitCodes());
        return command;
    };
    auto lineCommand = [&](const char* name, const std::string& help, const std::string& line,
                           const char* argument, const char* argumentHelp = "") {
        CLI::App* command = client(name, help);
        if (argument) command->add_option(argument, p.text, argumentHelp)->required();
        p.commands.emplace_back(command, [&p, line, argument] {
            return execLines(p.target, argument ? line + " " + sim::quoted(p.text) : line);
        });
    };

    CLI::App* exec = client("exec", "run scenario lines on the booted device; - reads stdin");
    exec->add_option("LINE", p.text, "the line(s), or - for standard input")->required();
    exec->footer("Example:\n  ferrowick-sim exec 'app launch com.example.mail'\n" +
                 exitCodes("an expectation failed"));
    p.commands.emplace_back(exec, [&p] { return execLines(p.target, p.text); });
    lineCommand("launch", "bring an application to the front", "app launch", "ID",
                "the application's bundle identifier (installed first when it is not)");
    lineCommand("terminate", "quit one application, as a swipe up on its card does",
                "app terminate", "ID", "the running application's bundle identifier");
    lineCommand("openurl", "open a URL, as another program does", "openurl", "URL");
    lineCommand("home", "press the home button", "app home", nullptr);
    lineCommand("lock", "lock the device", "lock", nullptr);
    lineCommand("unlock", "unlock the device", "unlock", nullptr);
    lineCommand("notify", "post a Darwin notification from another process", "notify", "NAME");
    CLI::App* installing =
        client("install", "install a package as dpkg does, then restart SpringBoard (phone build)");
    installing->add_option("PACKAGE", p.text, "the .deb file")->required();
    p.commands.emplace_back(installing, [&p] { return install(p.target, p.text); });
    CLI::App* restart =
        client("respring", "restart SpringBoard: out of safe mode, every library loaded anew");
    p.commands.emplace_back(restart, [&p] { return respring(p.target); });

    // A touch of the screen at a point, in points as the screen is held: the scenario's own
    // touch lines, which the page's clicks and drags play too.
    auto touchCommand = [&](const char* name, const std::string& help,
                            std::vector<const char*> numbers) {
        CLI::App* command = client(name, help);
        for (std::size_t i = 0; i < numbers.size(); ++i)
            command->add_option(numbers[i], p.numbers[i], "in points")
                ->required()
                ->check(CLI::Number);
        p.commands.emplace_back(command, [&p, name, count = numbers.size()] {
            std::string line = name;
            for (std::size_t i = 0; i < count; ++i) line += " " + p.numbers[i];
            return execLines(p.target, line);
        });
    };
    touchCommand("tap", "tap the screen at a point", {"X", "Y"});
    touchCommand("hold", "hold the screen at a point, a long press", {"X", "Y"});
    touchCommand("swipe", "swipe from a point by DX, DY (a card swiped up 40 points quits)",
                 {"X", "Y", "DX", "DY"});

    CLI::App* shot = client("screenshot", "draw the screen into a PNG file");
    shot->add_option("FILE", p.text, "the PNG file")->required();
    p.commands.emplace_back(shot, [&p] { return screenshot(p.target, p.text); });

    CLI::App* defaults = client("defaults",
                                "read or write the settings, as the settings pane does:\n"
                                "  defaults read [KEY]\n"
                                "  defaults write KEY -bool|-int|-float|-string VALUE");
    defaults->footer(
        "Arguments:\n"
        "  read [KEY]     prints the settings file's KEY, or every entry\n"
        "  write KEY TYPE VALUE\n"
        "                 writes KEY as the settings pane does; TYPE is the flag of the key's\n"
        "                 type (help prefs lists them): -bool, -int or -float, -string; a\n"
        "                 keep entry (an application's identifier) takes -bool\n\n" +
        exitCodes("defaults read: the settings file holds no KEY"));
    // The words after the subcommand are taken as given: "-bool" is no option of ours.
    defaults->prefix_command();
    p.commands.emplace_back(defaults, [&p, defaults] {
        const std::vector<std::string> words = withoutDeviceOption(defaults->remaining(), p.target);
        if (!words.empty() && words[0] == "read" && words.size() <= 2)
            return defaultsRead(p.target,
                                words.size() == 2 ? std::optional(words[1]) : std::nullopt);
        if (words.size() == 4 && words[0] == "write")
            return defaultsWrite(p.target, words[1], words[2], words[3]);
        if (words.size() == 3 && words[0] == "write")
            return defaultsWrite(p.target, words[1], std::nullopt, words[2]);
        std::cerr << "ferrowick-sim defaults: use read [KEY] or write KEY "
                     "-bool|-int|-float|-string VALUE\n";
        return 2;
    });

    CLI::App* log = client("log", "log stream: follow the trace live");
    log->add_option("stream", p.text, "the word stream")
        ->required()
        ->check(CLI::IsMember({"stream"}));
    log->add_option("--event", p.events, "only these events (each --event NAME)")
        ->type_name("NAME");
    log->add_flag("--json", p.json, "the trace as JSON lines");
    p.commands.emplace_back(log, [&p] { return logStream(p.target, p.events, p.json); });

    CLI::App* stop = client("shutdown", "stop the booted device");
    p.commands.emplace_back(stop, [&p] { return shutdown(p.target); });
    CLI::App* wipe = client("erase",
                            "reset the booted device's root (its settings and data; the "
                            "installed deliverables stay) and boot it again");
    wipe->footer(exitCodes("the device did not come back"));
    p.commands.emplace_back(wipe, [&p] { return erase(p.target); });
}

BootCommands::~BootCommands() = default;

std::optional<int> BootCommands::run() const {
    for (const auto& [command, action] : parsed_->commands) {
        if (command->parsed()) return action();
    }
    return std::nullopt;
}

}  // namespace sim
