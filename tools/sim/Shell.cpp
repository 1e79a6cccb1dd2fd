#include "tools/sim/Shell.h"

#include <editline/readline.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "device/settings/SettingsKeys.h"
#include "device/springboard/SpringBoard.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Session.h"

namespace sim {

namespace {

const Session* completingFor = nullptr;

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<std::string> installedIds(const Session* session) {
    std::vector<std::string> ids;
    if (session == nullptr || !session->booted()) return ids;
    for (const device::InstalledApp& app : device::springboard::installedApps())
        ids.push_back(app.bundleId);
    return ids;
}

// What may stand where the usage says `slot` ("ID...|none", "KEY", "kill|left|right").
void addSlotWords(const Session* session, std::string_view slot, std::set<std::string>& words) {
    for (const std::string& alternative :
         wordsOf(std::regex_replace(std::string(slot), std::regex("[|\\[\\]]"), " "))) {
        std::string bare = alternative.substr(0, alternative.find("..."));
        if (bare == "ID") {
            for (const std::string& id : installedIds(session)) words.insert(id);
        } else if (bare == "KEY") {
            for (const auto& key : device::settings::settingsKeys())
                words.insert(std::string(key.key));
        } else if (bare == "COMMAND") {
            for (const CommandSpec& spec : commandTable()) words.insert(wordsOf(spec.name)[0]);
        } else if (!bare.empty() && std::islower(static_cast<unsigned char>(bare[0]))) {
            words.insert(bare);
        }
    }
}

}  // namespace

std::vector<std::string> shellCompletions(const Session* session, std::string_view line) {
    const std::vector<std::string> before = wordsOf(line);
    std::set<std::string> words;
    if (before.empty()) words.insert({"quit", "exit"});
    for (const CommandSpec& spec : commandTable()) {
        std::vector<std::string> name = wordsOf(spec.name), usage = wordsOf(spec.usage);
        std::size_t shared = 0;
        while (shared < before.size() && shared < name.size() && before[shared] == name[shared])
            ++shared;
        if (shared == before.size() && shared < name.size()) {
            words.insert(name[shared]);
        } else if (shared == name.size()) {
            std::size_t at = before.size();
            if (at < usage.size()) {
                addSlotWords(session, usage[at], words);
            } else if (!usage.empty() && usage.back().find("...") != std::string::npos) {
                addSlotWords(session, usage.back(), words);
            }
        }
    }
    return {words.begin(), words.end()};
}

namespace {

char* nextCompletion(const char* prefix, int first) {
    static std::vector<std::string> candidates;
    static std::size_t next = 0;
    if (first == 0) {
        std::string_view line(rl_line_buffer, static_cast<std::size_t>(rl_point));
        line.remove_suffix(std::strlen(prefix));
        candidates = shellCompletions(completingFor, line);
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
    rl_attempted_completion_over = 1;  // no file names in place of words
    return rl_completion_matches(text, nextCompletion);
}

// Ctrl-C ends the shell as Ctrl-D does, so that the temporary device root is removed on the way
// out: the signal only sets the flag, and reading a key sees it.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

int readKey(FILE*) {
    unsigned char key = 0;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, &key, 1);
        if (got == 1) return key;
        if (got < 0 && errno == EINTR && !interrupted) continue;
        return EOF;
    }
}

void catchInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);  // without SA_RESTART, so that a waiting read returns
    rl_catch_signals = 0;
    rl_getc_function = readKey;
}

// The history of earlier sessions, in $HOME/.ferrowick_sim_history; none without a home.
std::optional<std::string> historyFile() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::string(home) + "/.ferrowick_sim_history";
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
    catchInterrupt();
    std::optional<std::string> history = historyFile();
    stifle_history(1000);
    if (history) read_history(history->c_str());
    std::cout << "Ferrowick simulated device. Type help for the commands, quit to leave.\n"
              << "Device root: " << root.path().string() << '\n';
    Session session(SessionOptions{root.path(), options.out, options.json, &std::cout, &std::cout,
                                   root.kept(), nullptr, root.folder()});
    completingFor = &session;
    int outcome = kAllHeld;
    for (int number = 1; !interrupted; ++number) {
        std::optional<std::string> text = readCommandLine();
        if (!text && isatty(STDIN_FILENO)) std::cout << '\n';  // ends the prompt's line
        if (!text || *text == "quit" || *text == "exit") break;
        try {
            Command command = parseLine(*text, "shell", number);
            if (!command.words.empty()) session.execute(command);
        } catch (const LineError& error) {
            std::cerr << formatError(error) << '\n';
        } catch (const ExpectationFailed& failure) {
            std::cerr << formatFailure(failure) << '\n';
            outcome = std::max<int>(outcome, kExpectationFailed);
        } catch (const DeviceFault& fault) {
            std::cerr << formatFault(fault) << '\n';
            outcome = kEnvironmentFault;
        } catch (const std::exception& failure) {
            // The machine failed the device (a root that cannot be written): the session goes on,
            // and its exit code says so.
            std::cerr << "shell:" << number << ": the device failed: " << failure.what() << '\n';
            outcome = kEnvironmentFault;
        }
    }
    completingFor = nullptr;
    if (history) write_history(history->c_str());
    return outcome;
}

}  // namespace sim
