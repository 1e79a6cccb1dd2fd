// The shell on a terminal, as a user types into it: Ctrl-C abandons the line being typed and
// asks for the next one, reminding how to leave when the line was empty; Ctrl-D leaves and
// removes the temporary device root. Each keystroke waits for what the shell showed before it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A bound on a hang only: every wait ends as soon as what it waits for shows.
constexpr std::chrono::seconds kDeadline{60};

const std::string kPrompt = "ferrowick> ";
const std::string kReminder = "(Ctrl-D or quit leaves the shell)";

// The shell in a child on a pseudo-terminal; killed at the end of the test if still running.
class TerminalShell {
  public:
    explicit TerminalShell(const fs::path& home) {
        pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("HOME", home.c_str(), 1);  // its history file goes there
            setenv("TERM", "vt100", 1);
            execl(FERROWICK_SIM_PATH, FERROWICK_SIM_PATH, "shell", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalShell() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) close(terminal_);
    }
    bool started() const { return pid_ > 0; }

    // Waits until the line editor holds the terminal: canonical mode and echo off. Before that,
    // the terminal itself echoes keys and keeps them in its line buffer, which a Ctrl-C flushes
    // and the editor's switch of mode may drop: a key typed then never reaches the line.
    bool waitForEditor() {
        const auto end = Clock::now() + kDeadline;
        while (Clock::now() < end) {
            termios mode{};
            if (tcgetattr(terminal_, &mode) != 0) return false;
            if ((mode.c_lflag & (ICANON | ECHO)) == 0) return true;
            pollfd ready{terminal_, POLLIN, 0};
            if (poll(&ready, 1, 10) > 0 && !drain()) return false;
        }
        return false;
    }

    void type(const std::string& keys) {
        ASSERT_EQ(write(terminal_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads until `text` shows after `from` (a position in everything read); the position just
    // past it, or nothing at the deadline or when the terminal closes.
    std::optional<std::size_t> waitFor(const std::string& text, std::size_t from) {
        const auto end = Clock::now() + kDeadline;
        for (;;) {
            std::size_t at = seen_.find(text, from);
            if (at != std::string::npos) return at + text.size();
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd ready{terminal_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            if (!drain()) return std::nullopt;
        }
    }

    // The exit code, once the shell ended within the deadline.
    std::optional<int> exitCode() {
        const auto end = Clock::now() + kDeadline;
        while (Clock::now() < end) {
            int status = 0;
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Reads on while the shell ends; once the terminal closed, only the pause is left.
            pollfd ready{terminal_, POLLIN, 0};
            if (poll(open_ ? &ready : nullptr, open_ ? 1 : 0, 10) > 0) open_ = drain();
        }
        return std::nullopt;
    }

    // Everything the terminal showed.
    const std::string& shown() const { return seen_; }

    // What the terminal showed, and the shell's state now (its signals, what it waits in, the
    // terminal's mode), for a failure's message.
    std::string report() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string state;
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("Sig") || line.starts_with("ShdPnd") || line.starts_with("State"))
                state += line + "\n";
        std::ifstream wchan("/proc/" + std::to_string(pid_) + "/wchan");
        std::string waits;
        std::getline(wchan, waits);
        termios mode{};
        tcgetattr(terminal_, &mode);
        return seen_ + "\n[shell: " + state + "wchan " + waits + ", lflag " +
               std::to_string(mode.c_lflag) + "]";
    }

  private:
    // Takes what the terminal shows now; false once it closed.
    bool drain() {
        char buffer[4096];
        ssize_t got = read(terminal_, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int terminal_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    bool open_ = true;
    std::string seen_;
};

// A home folder of the test's own, for the shell's history file; removed at the end.
struct ScratchHome {
    ScratchHome() {
        std::string pattern = (fs::temp_directory_path() / "ferrowick-shell-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~ScratchHome() {
        if (!path.empty()) fs::remove_all(path);
    }
    fs::path path;
};

// The temporary root the shell names in its banner.
fs::path bannerRoot(const std::string& seen) {
    const std::string label = "Device root: ";
    std::size_t from = seen.find(label);
    if (from == std::string::npos) return {};
    from += label.size();
    return seen.substr(from, seen.find_first_of("\r\n", from) - from);
}

TEST(ShellTerminalTest, CtrlCAbandonsTheLineAndCtrlDLeaves) {
    ScratchHome home;
    ASSERT_FALSE(home.path.empty());
    TerminalShell shell(home.path);
    ASSERT_TRUE(shell.started());
    std::optional<std::size_t> at = shell.waitFor(kPrompt, 0);
    ASSERT_TRUE(at) << "no first prompt; the terminal showed:\n" << shell.report();
    const fs::path root = bannerRoot(shell.shown());
    ASSERT_TRUE(fs::is_directory(root)) << shell.report();
    ASSERT_TRUE(shell.waitForEditor()) << shell.report();

    // A half-typed line: its echo shows before the Ctrl-C, so the line editor holds it.
    shell.type("app install com.example.dropped");
    at = shell.waitFor("com.example.dropped", *at);
    ASSERT_TRUE(at) << "no echo of the typed text:\n" << shell.report();
    shell.type("\x03");
    std::optional<std::size_t> next = shell.waitFor(kPrompt, *at);
    ASSERT_TRUE(next) << "no prompt after Ctrl-C on a typed line:\n" << shell.report();
    EXPECT_EQ(shell.shown().substr(*at, *next - *at).find(kReminder), std::string::npos)
        << "the reminder belongs to an empty line only:\n"
        << shell.report();
    ASSERT_TRUE(shell.waitForEditor()) << shell.report();

    // The abandoned line never ran: the device installs only what the next line says.
    shell.type("app install com.example.kept\n");
    ASSERT_TRUE(at = shell.waitFor(kPrompt, *next)) << shell.report();
    ASSERT_TRUE(shell.waitForEditor()) << shell.report();
    shell.type("show apps\n");
    next = shell.waitFor(kPrompt, *at);
    ASSERT_TRUE(next) << shell.report();
    const std::string apps = shell.shown().substr(*at, *next - *at);
    EXPECT_NE(apps.find("com.example.kept  \""), std::string::npos) << apps;
    EXPECT_EQ(apps.find("com.example.dropped"), std::string::npos) << apps;
    ASSERT_TRUE(shell.waitForEditor()) << shell.report();

    // Ctrl-C on an empty line: the reminder, then a new prompt.
    shell.type("\x03");
    at = shell.waitFor(kReminder, *next);
    ASSERT_TRUE(at) << "no reminder after Ctrl-C on an empty line:\n" << shell.report();
    ASSERT_TRUE(at = shell.waitFor(kPrompt, *at)) << shell.report();
    ASSERT_TRUE(shell.waitForEditor()) << shell.report();

    shell.type("\x04");
    EXPECT_EQ(shell.exitCode(), std::optional<int>(0)) << shell.report();
    EXPECT_FALSE(fs::exists(root)) << "the temporary root stays: " << root;
}

}  // namespace
