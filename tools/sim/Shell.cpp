#include "tools/sim/Shell.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <poll.h>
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
#include <utility>

#include "device/settings/SettingsKeys.h"
#include "device/springboard/SpringBoard.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/Session.h"
#include "tools/sim/StandardStreams.h"
#include "tools/sim/StopSignals.h"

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

// Ctrl-C abandons the line being typed, as in the shells people know. The signal sets the flag
// and wakes the wait for a key through a pipe (a flag alone could be set just before the wait
// starts, and then be seen only at the next key). The next key the line editor reads is then an
// Enter: it hands back the line as it stood, which is dropped.
volatile std::sig_atomic_t interrupted = 0;
int interruptPipe[2] = {-1, -1};

void onInterrupt(int) {
    const int saved = errno;
    interrupted = 1;
    if (write(interruptPipe[1], "", 1) < 0) {
        // A full pipe already wakes the wait.
    }
    errno = saved;
}

void clearInterrupt() {
    char drained[64];
    while (read(interruptPipe[0], drained, sizeof drained) > 0) {
    }
    interrupted = 0;
}

int readKey(FILE*) {
    for (;;) {
        if (stopSignal() != 0) return EOF;
        if (interrupted) return '\n';
        pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptPipe[0], POLLIN, 0}};
        if (poll(ready, 2, -1) < 0 && errno != EINTR) return EOF;
        if (ready[0].revents == 0) continue;
        unsigned char key = 0;
        ssize_t got = read(STDIN_FILENO, &key, 1);
        if (got == 1) return key;
        if (got < 0 && errno == EINTR) continue;
        return EOF;
    }
}

void catchInterrupt() {
    if (pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // Ctrl-C then ends the shell
    // SIGTERM and SIGHUP end the shell, its temporary root removed; a reader that has gone is
    // seen as a failed write, not as a signal that would leave the root behind.
    catchStopSignals(interruptPipe[1]);
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);  // without SA_RESTART, so that a waiting read returns
    rl_catch_signals = 0;
    rl_getc_function = readKey;
}

// A line read by the line editor; `abandoned` when a Ctrl-C ended it. nullopt at the end of the
// input.
std::optional<std::string> readEditedLine(bool& abandoned) {
    clearInterrupt();
    std::unique_ptr<char, decltype(&std::free)> line(readline("ferrowick> "), &std::free);
    abandoned = interrupted != 0;
    clearInterrupt();
    if (!line) return std::nullopt;
    return std::string(line.get());
}

// The history of earlier sessions, in $HOME/.ferrowick_sim_history; none without a home.
std::optional<std::string> historyFile() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::string(home) + "/.ferrowick_sim_history";
}

// One line of an input that is no terminal, read in blocks. A signal wakes the wait through the
// interrupt pipe, as for a key: a flag looked at before a blocking read could be set just after
// the look, and the read would then wait for ever. nullopt at the end, or once a signal came.
std::optional<std::string> readPlainLine() {
    static std::string pending;
    static bool ended = false;
    for (;;) {
        if (interrupted || stopSignal() != 0) return std::nullopt;
        const std::size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return line;
        }
        if (ended)
            return pending.empty() ? std::nullopt : std::optional(std::exchange(pending, {}));
        pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptPipe[0], POLLIN, 0}};
        if (poll(ready, 2, -1) < 0 && errno != EINTR) return std::nullopt;
        if (ready[0].revents == 0) continue;
        char block[4096];
        const ssize_t got = read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) ended = true;
        if (got > 0) pending.append(block, static_cast<std::size_t>(got));
    }
}

// One line, read with editing from a terminal and as plain bytes otherwise (a line there may
// hold any byte, which line editing cannot take); nullopt at the end of the input. On a terminal
// a Ctrl-C drops the line and asks for the next; on an empty line it also says how to leave.
std::optional<std::string> readCommandLine() {
    if (!isatty(STDIN_FILENO)) return readPlainLine();
    for (;;) {
        bool abandoned = false;
        std::optional<std::string> line = readEditedLine(abandoned);
        if (!abandoned) {
            if (line && !line->empty()) add_history(line->c_str());
            return line;
        }
        if (line && line->empty()) std::cout << "(Ctrl-D or quit leaves the shell)\n" << std::flush;
    }
}

}  // namespace

int runShell(const RunOptions& options) {
    // The signals are caught before the temporary root exists, so that none can end the shell
    // with the root left behind.
    catchInterrupt();
    DeviceRoot root(options.root);
    rl_attempted_completion_function = completeCommand;
    std::optional<std::string> history = historyFile();
    stifle_history(1000);
    if (history) read_history(history->c_str());
    std::cout << "Ferrowick simulated device. Type help for the commands, quit to leave.\n"
              << "Device root: " << root.path().string() << '\n';
    Session session(SessionOptions{root.path(), options.out, options.json, &std::cout, &std::cout,
                                   root.kept(), nullptr, options.build, root.folder(),
                                   options.model});
    completingFor = &session;
    int outcome = kAllHeld;
    for (int number = 1;; ++number) {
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
        } catch (const SpringBoardRestarting& restarting) {
            // SpringBoard starts again only in a process of its own, which this shell is not.
            std::cerr << "shell:" << number << ": SpringBoard restarted"
                      << (restarting.restart.safeMode
                              ? " in safe mode after a crash: " + restarting.restart.reason
                              : "")
                      << "\nThe shell runs one SpringBoard and ends with it; run and boot start "
                         "it again (shell --root DIR keeps the device for the next shell).\n";
            break;
        } catch (const std::exception& failure) {
            // The machine failed the device (a root that cannot be written): the session goes on,
            // and its exit code says so.
            std::cerr << "shell:" << number << ": the device failed: " << failure.what() << '\n';
            outcome = kEnvironmentFault;
        }
        if (std::cout.flush(); !std::cout) break;
    }
    completingFor = nullptr;
    if (history) write_history(history->c_str());
    if (stopSignal() != 0) return stoppedBy(stopSignal());
    // Read from a pipe or a file, a Ctrl-C ends the shell as the other signals do.
    if (interrupted && !isatty(STDIN_FILENO)) return stoppedBy(SIGINT);
    return checkedOutput("ferrowick-sim shell", outcome);
}

}  // namespace sim
