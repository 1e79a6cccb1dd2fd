#include "tools/sim/Shell.h"

#include <editline/readline.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>

#include "tools/sim/CommandTable.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Session.h"

namespace sim {

namespace {

// The words of the command names, offered by tab completion.
char* nextCompletion(const char* prefix, int first) {
    static std::vector<std::string> candidates;
    static std::size_t next = 0;
    if (first == 0) {
        std::set<std::string> words;
        for (const CommandSpec& spec : commandTable()) {
            std::size_t space = spec.name.find(' ');
            words.insert(spec.name.substr(0, space));
            if (space != std::string::npos) words.insert(spec.name.substr(space + 1));
        }
        candidates.assign(words.begin(), words.end());
        next = 0;
    }
    std::string_view wanted(prefix);
    while (next < candidates.size()) {
        const std::string& candidate = candidates[next++];
        if (candidate.starts_with(wanted)) return strdup(candidate.c_str());
    }
    return nullptr;
}

char** completeCommand(const char* text, int, int) {
    return rl_completion_matches(text, nextCompletion);
}

// One line, read with editing from a terminal and as plain bytes otherwise (a line there may
// hold any byte, which line editing cannot take); nullopt at the end of the input.
std::optional<std::string> readCommandLine() {
    if (!isatty(STDIN_FILENO)) {
        std::string line;
        if (!std::getline(std::cin, line)) return std::nullopt;
        return line;
    }
    std::unique_ptr<char, decltype(&std::free)> line(readline("ferrowick> "), &std::free);
    if (!line) return std::nullopt;
    if (*line.get() != '\0') add_history(line.get());
    return std::string(line.get());
}

}  // namespace

int runShell(const RunOptions& options) {
    DeviceRoot root(options.root);
    rl_attempted_completion_function = completeCommand;
    std::cout << "Ferrowick simulated device. Type help for the commands, quit to leave.\n"
              << "Device root: " << root.path().string() << '\n';
    Session session(SessionOptions{root.path(), options.out, options.json, &std::cout, &std::cout,
                                   root.kept()});
    int outcome = kAllHeld;
    for (int number = 1;; ++number) {
        std::optional<std::string> text = readCommandLine();
        if (!text || *text == "quit" || *text == "exit") break;
        try {
            Command command = parseLine(*text, "shell", number);
            if (!command.words.empty()) session.execute(command);
        } catch (const LineError& error) {
            std::cerr << formatError(error) << '\n';
        } catch (const ExpectationFailed& failure) {
            std::cerr << formatFailure(failure) << '\n';
            outcome = std::max<int>(outcome, kExpectationFailed);
        } catch (const std::exception& failure) {
            // The machine failed the device (a root that cannot be written): the session goes on,
            // and its exit code says so.
            std::cerr << "shell:" << number << ": the device failed: " << failure.what() << '\n';
            outcome = kEnvironmentFault;
        }
    }
    return outcome;
}

}  // namespace sim
