// Every way that `run` and `shell` end but SIGKILL takes their temporary device root with them:
// SIGTERM, SIGINT and SIGHUP (each exits 128 + its number) and a reader that has gone (141,
// quietly). A later start sweeps the roots whose owner has gone and leaves a live one's. An
// output that cannot be written is a failure that names why, not a success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/HostFiles.h"

namespace {
namespace fs = std::filesystem;
using testing_support::fileContents;

// Bounds a hang only.
constexpr auto kHang = std::chrono::seconds(60);

class CommandEndingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ferrowick-ending-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        fs::create_directory(temporary());
        // A scenario that runs far longer than any test waits for it.
        std::ofstream long_(scratch_ / "long.scn");
        long_ << "app install com.a\n";
        for (int i = 0; i < 400000; ++i) long_ << "app launch com.a\napp home\n";
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(scratch_);
    }

    // Where the commands make their temporary roots (TMPDIR).
    fs::path temporary() const { return scratch_ / "tmp"; }
    fs::path scenario() const { return scratch_ / "long.scn"; }

    // Starts the simulator with `in` and `out` as its standard input and output (-1: closed).
    pid_t start(const std::vector<std::string>& args, int in, int out) {
        const pid_t child = fork();
        if (child == 0) {
            setenv("TMPDIR", temporary().c_str(), 1);
            setenv("XDG_STATE_HOME", (scratch_ / "state").c_str(), 1);
            // Under the leak checker its list of suppressions would join what the command said.
            const char* leakOptions = getenv("LSAN_OPTIONS");
            setenv("LSAN_OPTIONS",
                   (std::string(leakOptions ? leakOptions : "") + ":print_suppressions=0").c_str(),
                   1);
            const int err = open((scratch_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            dup2(in, STDIN_FILENO);
            if (out >= 0) dup2(out, STDOUT_FILENO);
            if (out < 0) close(STDOUT_FILENO);
            std::vector<char*> argv{const_cast<char*>(FERROWICK_SIM_PATH)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(FERROWICK_SIM_PATH, argv.data());
            _exit(127);
        }
        started_.push_back(child);
        return child;
    }
    // The command's standard input: a pipe whose writing end the test keeps open.
    int quietInput() {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        inputs_.push_back(ends[1]);
        return ends[0];
    }
    int fileOut(const char* name) const {
        return open((scratch_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }

    std::vector<fs::path> roots() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temporary()))
            if (entry.path().filename().string().starts_with("ferrowick-root-"))
                found.push_back(entry.path());
        return found;
    }
    // Waits until `count` device roots, each made whole (its marker written), are there.
    bool awaitRoots(std::size_t count) const {
        for (const auto end = std::chrono::steady_clock::now() + kHang;
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            std::size_t whole = 0;
            for (const fs::path& root : roots())
                whole += fs::exists(root / ".ferrowick/device-root");
            if (whole >= count) return true;
        }
        return false;
    }
    // The exit code; 1000 + the signal for a command that a signal killed; -1 after the deadline.
    int awaitExit(pid_t pid) {
        for (const auto end = std::chrono::steady_clock::now() + kHang;
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != pid) continue;
            std::erase(started_, pid);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        }
        return -1;
    }
    std::string errors() const { return fileContents(scratch_ / "err"); }

    fs::path scratch_;
    std::vector<pid_t> started_;
    std::vector<int> inputs_;
};

TEST_F(CommandEndingTest, EachSignalEndsTheCommandAndTakesItsTemporaryRoot) {
    for (const char* command : {"shell", "run"}) {
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(command) + " " + strsignal(signal));
            const std::vector<std::string> args = command == std::string("run")
                                                      ? std::vector<std::string>{"run", scenario()}
                                                      : std::vector<std::string>{"shell"};
            const pid_t pid = start(args, quietInput(), fileOut("out"));
            ASSERT_TRUE(awaitRoots(1));
            kill(pid, signal);
            EXPECT_EQ(awaitExit(pid), 128 + signal) << errors();
            EXPECT_EQ(roots(), std::vector<fs::path>{});
            EXPECT_EQ(errors().find("died"), std::string::npos) << errors();
        }
    }
}

TEST_F(CommandEndingTest, AReaderThatHasGoneEndsTheCommandQuietlyAndTakesItsRoot) {
    for (const char* command : {"shell", "run"}) {
        SCOPED_TRACE(command);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        close(ends[0]);  // nobody reads
        const std::vector<std::string> args =
            command == std::string("run")
                ? std::vector<std::string>{"run", (scratch_ / "short.scn").string()}
                : std::vector<std::string>{"shell"};
        std::ofstream(scratch_ / "lines") << "help\nquit\n";
        std::ofstream(scratch_ / "short.scn") << "app install com.a\n";
        const pid_t pid = start(args, open((scratch_ / "lines").c_str(), O_RDONLY), ends[1]);
        close(ends[1]);
        EXPECT_EQ(awaitExit(pid), 141);
        EXPECT_EQ(errors(), "");
        EXPECT_EQ(roots(), std::vector<fs::path>{});
    }
}

TEST_F(CommandEndingTest, AStartSweepsTheRootsWhoseOwnerHasGoneAndNoOther) {
    const pid_t live = start({"shell"}, quietInput(), fileOut("live.out"));
    ASSERT_TRUE(awaitRoots(1));
    const fs::path held = roots().at(0);
    const pid_t killed = start({"shell"}, quietInput(), fileOut("killed.out"));
    ASSERT_TRUE(awaitRoots(2));
    fs::path abandoned;
    for (const fs::path& root : roots())
        if (root != held) abandoned = root;
    kill(killed, SIGKILL);
    EXPECT_EQ(awaitExit(killed), 1000 + SIGKILL);
    // A folder of the same name that no command made a device root (one being made, or another
    // program's) is never swept.
    fs::create_directory(temporary() / "ferrowick-root-notaroot");

    std::ofstream(scratch_ / "short.scn") << "app install com.a\n";
    EXPECT_EQ(awaitExit(start({"run", (scratch_ / "short.scn").string()}, quietInput(),
                              fileOut("short.out"))),
              0)
        << errors();
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(held / ".ferrowick/device-root"));
    EXPECT_TRUE(fs::exists(temporary() / "ferrowick-root-notaroot"));
    kill(live, SIGTERM);
    EXPECT_EQ(awaitExit(live), 128 + SIGTERM);
}

TEST_F(CommandEndingTest, AnOutputThatCannotBeWrittenFailsTheRunWithTheReason) {
    const struct {
        const char* name;
        int out;
        const char* said;
    } cases[] = {
        {"a full device", open("/dev/full", O_WRONLY | O_CLOEXEC),
         "ferrowick-sim run: cannot write the standard output: No space left on device"},
        {"a closed output", -1,
         "ferrowick-sim run: cannot write the standard output: Bad file descriptor"},
    };
    std::ofstream(scratch_ / "short.scn") << "app install com.a\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = start({"run", (scratch_ / "short.scn").string()}, quietInput(), c.out);
        EXPECT_EQ(awaitExit(pid), 3);
        EXPECT_NE(errors().find(c.said), std::string::npos) << errors();
        EXPECT_EQ(roots(), std::vector<fs::path>{});
    }
}

}  // namespace
