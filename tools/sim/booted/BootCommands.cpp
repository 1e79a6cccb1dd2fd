// The entries of `boot` and its clients in the table of subcommands.
#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "tools/sim/Artifacts.h"
#include "tools/sim/BuildOption.h"
#include "tools/sim/ModelOption.h"
#include "tools/sim/Scenario.h"
#include "tools/sim/SubcommandTable.h"
#include "tools/sim/booted/Boot.h"
#include "tools/sim/booted/Clients.h"

namespace sim {
namespace {

// What one subcommand's options and arguments are parsed into.
struct Parsed {
    BootOptions boot;
    ClientTarget target;
    std::string text;  // the line, identifier, address or file of the command
    std::vector<std::string> events;
    std::array<std::string, 4> numbers;  // a touch's point, and a swipe's distance, as given
    bool json = false;
};

// Declares a client's arguments into `p`, which outlives the run it answers.
using ClientDeclaration = std::function<std::function<int()>(CLI::App& command, Parsed& p)>;

// A client's exit codes: those of every client, with the 1 of the few that have one.
std::vector<ExitCodeUse> clientCodes(const char* one = nullptr,
                                     const char* failed = "the device failed or went away") {
    std::vector<ExitCodeUse> codes{{kAllHeld}};
    if (one) codes.push_back({kExpectationFailed, one});
    codes.insert(codes.end(), {{kLineError}, {kEnvironmentFault, failed}, {kNoDevice}});
    return codes;
}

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

// A client: its --device option beside the arguments that `declare` adds.
SubcommandSpec client(std::string name, std::string help, ClientDeclaration declare,
                      std::vector<ExitCodeUse> codes = clientCodes(), std::string footer = "") {
    return SubcommandSpec{std::move(name), std::move(help), std::move(footer), std::move(codes),
                          [declare = std::move(declare)](CLI::App& command) {
                              auto parsed = std::make_shared<Parsed>();
                              addDeviceOption(command, parsed->target);
                              std::function<int()> run = declare(command, *parsed);
                              return [parsed, run = std::move(run)] { return run(); };
                          }};
}

// A client that runs one scenario line: `line`, then its argument when it takes one.
SubcommandSpec lineCommand(const char* name, const std::string& help, const std::string& line,
                           const char* argument, const char* argumentHelp = "") {
    return client(name, help, [line, argument, argumentHelp](CLI::App& command, Parsed& p) {
        if (argument) command.add_option(argument, p.text, argumentHelp)->required();
        return std::function<int()>([&p, line, argument] {
            return execLines(p.target, argument ? line + " " + sim::quoted(p.text) : line);
        });
    });
}

// A touch of the screen at a point, in points as the screen is held: the scenario's own touch
// lines, which the page's clicks and drags play too.
SubcommandSpec touchCommand(const char* name, const std::string& help,
                            std::vector<const char*> numbers) {
    return client(name, help, [name, numbers](CLI::App& command, Parsed& p) {
        for (std::size_t i = 0; i < numbers.size(); ++i)
            command.add_option(numbers[i], p.numbers[i], "in points")
                ->required()
                ->check(CLI::Number);
        return std::function<int()>([&p, name, count = numbers.size()] {
            std::string line = name;
            for (std::size_t i = 0; i < count; ++i) line += " " + p.numbers[i];
            return execLines(p.target, line);
        });
    });
}

// A client whose run takes its target and the one argument that it requires.
SubcommandSpec textCommand(const char* name, const std::string& help,
                           int (*act)(const ClientTarget&, const std::string&),
                           const char* argument, const char* argumentHelp,
                           std::vector<ExitCodeUse> codes = clientCodes(),
                           std::string footer = "") {
    return client(
        name, help,
        [act, argument, argumentHelp](CLI::App& command, Parsed& p) {
            command.add_option(argument, p.text, argumentHelp)->required();
            return std::function<int()>([&p, act] { return act(p.target, p.text); });
        },
        std::move(codes), std::move(footer));
}

// A client that takes no argument.
SubcommandSpec bareCommand(const char* name, const std::string& help,
                           int (*act)(const ClientTarget&),
                           std::vector<ExitCodeUse> codes = clientCodes()) {
    return client(
        name, help,
        [act](CLI::App&, Parsed& p) {
            return std::function<int()>([&p, act] { return act(p.target); });
        },
        std::move(codes));
}

// Declares boot's options; the device it boots runs until it is shut down.
std::function<int()> declareBoot(CLI::App& command) {
    auto parsed = std::make_shared<Parsed>();
    Parsed& p = *parsed;
    CLI::App* boot = &command;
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
    p.boot.web = pageFolder();
    return [parsed] { return runBoot(parsed->boot); };
}

SubcommandSpec bootCommand() {
    return SubcommandSpec{
        "boot",
        "boot a device that stays up, served on 127.0.0.1 with its page",
        "Example:\n  ferrowick-sim boot --ios 7.1 --port 8090",
        {{kAllHeld, "the device was shut down"},
         {kLineError, "an option or a root that cannot be used"},
         {kEnvironmentFault,
          "the root is in use or cannot be written, the standard output was closed, or the "
          "device process died"}},
        declareBoot};
}

SubcommandSpec defaultsCommand() {
    return client(
        "defaults",
        "read or write the settings, as the settings pane does:\n"
        "  defaults read [KEY]\n"
        "  defaults write KEY -bool|-int|-float|-string VALUE",
        [](CLI::App& command, Parsed& p) {
            // The words after the subcommand are taken as given: "-bool" is no option of ours.
            command.prefix_command();
            return std::function<int()>([&p, defaults = &command] {
                const std::vector<std::string> words =
                    withoutDeviceOption(defaults->remaining(), p.target);
                if (!words.empty() && words[0] == "read" && words.size() <= 2)
                    return defaultsRead(p.target,
                                        words.size() == 2 ? std::optional(words[1]) : std::nullopt);
                if (words.size() == 4 && words[0] == "write")
                    return defaultsWrite(p.target, words[1], words[2], words[3]);
                if (words.size() == 3 && words[0] == "write")
                    return defaultsWrite(p.target, words[1], std::nullopt, words[2]);
                std::cerr << "ferrowick-sim defaults: use read [KEY] or write KEY "
                             "-bool|-int|-float|-string VALUE\n";
                return int{kLineError};
            });
        },
        clientCodes("defaults read: the settings file holds no KEY"),
        "Arguments:\n"
        "  read [KEY]     prints the settings file's KEY, or every entry\n"
        "  write KEY TYPE VALUE\n"
        "                 writes KEY as the settings pane does; TYPE is the flag of the key's\n"
        "                 type (help prefs lists them): -bool, -int or -float, -string; a\n"
        "                 keep entry (an application's identifier) takes -bool\n");
}

SubcommandSpec logCommand() {
    return client(
        "log", "log stream: follow the trace live",
        [](CLI::App& command, Parsed& p) {
            command.add_option("stream", p.text, "the word stream")
                ->required()
                ->check(CLI::IsMember({"stream"}));
            command.add_option("--event", p.events, "only these events (each --event NAME)")
                ->type_name("NAME");
            command.add_flag("--json", p.json, "the trace as JSON lines");
            return std::function<int()>([&p] { return logStream(p.target, p.events, p.json); });
        },
        clientCodes(nullptr, "the device went away, or serves no more followers"));
}

}  // namespace

std::vector<SubcommandSpec> bootedSubcommands() {
    return {
        bootCommand(),
        textCommand("exec", "run scenario lines on the booted device; - reads stdin", execLines,
                    "LINE", "the line(s), or - for standard input",
                    clientCodes("an expectation failed",
                                "a settings write failed, or the device failed or went away"),
                    "Example:\n  ferrowick-sim exec 'app launch com.example.mail'"),
        lineCommand("launch", "bring an application to the front", "app launch", "ID",
                    "the application's bundle identifier (installed first when it is not)"),
        lineCommand("terminate", "quit one application, as a swipe up on its card does",
                    "app terminate", "ID", "the running application's bundle identifier"),
        lineCommand("openurl", "open a URL, as another program does", "openurl", "URL"),
        lineCommand("home", "press the home button", "app home", nullptr),
        lineCommand("lock", "lock the device", "lock", nullptr),
        lineCommand("unlock", "unlock the device", "unlock", nullptr),
        lineCommand("notify", "post a Darwin notification from another process", "notify", "NAME"),
        textCommand("install",
                    "install a package as dpkg does, then restart SpringBoard (phone build)",
                    install, "PACKAGE", "the .deb file"),
        bareCommand("respring", "restart SpringBoard: out of safe mode, every library loaded anew",
                    respring),
        touchCommand("tap", "tap the screen at a point", {"X", "Y"}),
        touchCommand("hold", "hold the screen at a point, a long press", {"X", "Y"}),
        touchCommand("swipe", "swipe from a point by DX, DY (a card swiped up 40 points quits)",
                     {"X", "Y", "DX", "DY"}),
        textCommand("screenshot", "draw the screen into a PNG file", screenshot, "FILE",
                    "the PNG file"),
        defaultsCommand(),
        logCommand(),
        bareCommand("shutdown", "stop the booted device", shutdown),
        bareCommand("erase",
                    "reset the booted device's root (its settings and data; the installed "
                    "deliverables stay) and boot it again",
                    erase, clientCodes("the device did not come back")),
    };
}

}  // namespace sim
