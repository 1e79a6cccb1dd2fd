// The simulator run as a user runs it, on hostile device roots: folders and files that link out
// of the root, a folder that is no device root, "/", a root above the home folder, a second
// simulator on a held root, a folder swapped for a link while settings are written. Each case
// checks the exit code and the message, and that the folder outside the root is byte-identical.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/FolderSnapshot.h"
#include "tests/support/HostFiles.h"
#include "tools/sim/Artifacts.h"

namespace sim {
namespace {
namespace fs = std::filesystem;
using testing_support::fileContents;
using testing_support::snapshotOf;

// In a child process: becomes the simulator with the arguments, its output in the files.
[[noreturn]] void execSim(const fs::path& out, const fs::path& err,
                          const std::vector<std::string>& arguments) {
    dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(FERROWICK_SIM_PATH)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// One simulator process: its standard input from a file or a pipe kept open, its output in files.
class SimProcess {
  public:
    SimProcess(const fs::path& scratch, const std::vector<std::string>& arguments,
               const std::string& input, bool keepInputOpen = false, const std::string& home = "")
        : out_(scratch / ("out-" + std::to_string(++count_))), err_(out_.string() + ".err") {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[0], STDIN_FILENO);
            ::close(fds[1]);
            if (!home.empty()) setenv("HOME", home.c_str(), 1);
            execSim(out_, err_, arguments);
        }
        ::close(fds[0]);
        input_ = fds[1];
        (void)!::write(input_, input.data(), input.size());
        if (!keepInputOpen) closeInput();
    }
    ~SimProcess() {
        closeInput();
        if (pid_ > 0) wait();
    }
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    // The exit code; 128 + N for a signal.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool running() {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }
    pid_t pid() const { return pid_; }
    std::string out() const { return fileContents(out_); }
    std::string err() const { return fileContents(err_); }
    // Waits until the output holds `text`; false when the process ended first.
    bool awaitOutput(const std::string& text) {
        while (out().find(text) == std::string::npos) {
            if (!running()) return out().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

  private:
    static inline int count_ = 0;
    fs::path out_, err_;
    pid_t pid_ = -1;
    int input_ = -1;
};

struct Outcome {
    int code;
    std::string out, err;
};

class HostileRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const testing_support::HostileScratch made = testing_support::makeHostileScratch({
            {"Ferrowick.bundle/notes.txt", "the user's notes\n"},
            {"Ferrowick.dylib", "the user's own library\n"},
            {"Ferrowick.plist", "the user's own filter\n"},
            {"text.txt", "the user's text\n"},
            {"settings.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<plist version=\"1.0\"><dict><key>Left</key><true/></dict></plist>\n"},
        });
        scratch = made.scratch;
        root = made.root;
        outside = made.outside;
        fs::copy_file(builtArtifacts().extensionLibrary, outside / "Evil.dylib");
    }
    void TearDown() override { fs::remove_all(scratch); }

    Outcome sim(const std::vector<std::string>& arguments, const std::string& input = "",
                const std::string& home = "") {
        SimProcess process(scratch, arguments, input, false, home);
        int code = process.wait();
        return {code, process.out(), process.err()};
    }
    Outcome runOnRoot(const std::string& scenario, const fs::path& on) {
        std::ofstream(scratch / "t.scn", std::ios::binary) << scenario;
        return sim({"run", "--root", on.string(), "--out", (scratch / "pictures").string(),
                    (scratch / "t.scn").string()});
    }
    // A scenario that keeps a device busy for far longer than a test waits: 200,000 settings
    // written. Any key, as another program writes it: `prefs set` takes the settings keys only,
    // and a refused first line would end the device before a test could find it.
    std::string writeLongScenario() {
        std::string many;
        for (int i = 0; i < 200000; ++i) many += "file set counter " + std::to_string(i) + "\n";
        std::ofstream(scratch / "long.scn") << many;
        return (scratch / "long.scn").string();
    }
    // The device process that a `run` started, once it has booted.
    static pid_t deviceProcessOf(SimProcess& run) {
        EXPECT_TRUE(run.awaitOutput("device-booted")) << run.err();
        const std::string pid = std::to_string(run.pid());
        const std::string children = fileContents("/proc/" + pid + "/task/" + pid + "/children");
        if (children.empty()) throw std::runtime_error("the simulator has no device process");
        return std::stoi(children);
    }
    // Running, or stopped but not yet reaped: anything but a zombie or gone.
    static bool isAlive(pid_t pid) {
        const std::string stat = fileContents("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t state = stat.rfind(')');
        return state != std::string::npos && stat.size() > state + 2 && stat[state + 2] != 'Z';
    }
    // The simulator run in a mount namespace of its own, once `mount` made its mounts there;
    // nullopt when this machine gives the test no such namespace (no privilege, no user
    // namespaces), or the mounts could not be made.
    std::optional<Outcome> simWithMounts(const std::function<bool()>& mount,
                                         const std::vector<std::string>& arguments) {
        const fs::path out = scratch / "mounted.out", err = scratch / "mounted.err";
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        const pid_t child = fork();
        if (child == 0) {
            if (unshare(CLONE_NEWNS) != 0 && !enterUserNamespace(uid, gid)) _exit(kNoNamespace);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !mount())
                _exit(kNoNamespace);
            execSim(out, err, arguments);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) == kNoNamespace) return std::nullopt;
        return Outcome{WEXITSTATUS(status), fileContents(out), fileContents(err)};
    }
    static constexpr int kNoNamespace = 86;
    static bool enterUserNamespace(uid_t uid, gid_t gid) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        return getuid() == 0;
    }

    // A device root made by the simulator, as a user's kept root is.
    void makeRoot() { ASSERT_EQ(runOnRoot("app home\n", root).code, 0); }
    // Whether some process holds the flock of the folder at `path`, seen in the kernel's table
    // of locks without taking it.
    static bool isLocked(const fs::path& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return false;
        char id[64];
        std::snprintf(id, sizeof id, " %02x:%02x:%lu ", major(info.st_dev), minor(info.st_dev),
                      static_cast<unsigned long>(info.st_ino));
        std::istringstream locks(fileContents("/proc/locks"));
        for (std::string line; std::getline(locks, line);) {
            if (line.find("FLOCK") != std::string::npos &&
                (line + " ").find(id) != std::string::npos)
                return true;
        }
        return false;
    }

    fs::path scratch, root, outside;
};

const char* const kLibraries = "Library/MobileSubstrate/DynamicLibraries";
const char* const kSpringBoardApp = "System/Library/CoreServices/SpringBoard.app";

struct HostileCase {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& outside)> spoil;
    int code;
    const char* message;  // in the standard error
};

// The settings file replaced by a hard link of the file outside.
std::function<void(const fs::path&, const fs::path&)> settingsLinkedTo(const char* name) {
    return [name](const fs::path& r, const fs::path& o) {
        const fs::path settings =
            r / "var/mobile/Library/Preferences/com.quorvale.ferrowickpreferences.plist";
        fs::remove(settings);
        fs::create_hard_link(o / name, settings);
    };
}

TEST_F(HostileRootTest, NothingOutsideAKeptRootChangesWhateverItsLinks) {
    const std::vector<HostileCase> cases = {
        {"Switches links outside",
         [](const fs::path& r, const fs::path& o) {
             fs::remove_all(r / "Library/Switches");
             fs::create_directory_symlink(o, r / "Library/Switches");
         },
         3, "cannot make the folder /Library/Switches/Ferrowick.bundle"},
        {"DynamicLibraries links outside",
         [](const fs::path& r, const fs::path& o) {
             fs::remove_all(r / kLibraries);
             fs::create_directory_symlink(o, r / kLibraries);
         },
         3, "cannot make the folder /Library/MobileSubstrate/DynamicLibraries"},
        {"Kill-Badge.png links to a text outside",
         [](const fs::path& r, const fs::path& o) {
             fs::remove(r / kSpringBoardApp / "Kill-Badge.png");
             fs::create_symlink(o / "text.txt", r / kSpringBoardApp / "Kill-Badge.png");
         },
         0, ""},
        {"Kill-Badge.png is a hard link of a text outside",
         [](const fs::path& r, const fs::path& o) {
             fs::remove(r / kSpringBoardApp / "Kill-Badge.png");
             fs::create_hard_link(o / "text.txt", r / kSpringBoardApp / "Kill-Badge.png");
         },
         0, ""},
        {"the settings file is a hard link of settings outside", settingsLinkedTo("settings.plist"),
         0, ""},
        {"the settings file is a hard link of a text outside", settingsLinkedTo("text.txt"), 3,
         "com.quorvale.ferrowickpreferences.plist: it is no property list the device reads"},
        {"Preferences is a dangling link",
         [](const fs::path& r, const fs::path& o) {
             fs::remove_all(r / "var/mobile/Library/Preferences");
             fs::create_directory_symlink(o / "missing", r / "var/mobile/Library/Preferences");
         },
         3, "cannot make the folder /var/mobile/Library/Preferences"},
        {"a library of the substrate links outside",
         [](const fs::path& r, const fs::path& o) {
             fs::create_symlink(o / "Evil.dylib", r / kLibraries / "Evil.dylib");
             fs::copy_file(r / kLibraries / "Ferrowick.plist", r / kLibraries / "Evil.plist");
         },
         0, ""},
    };
    for (const HostileCase& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        fs::remove_all(root);
        makeRoot();
        hostile.spoil(root, outside);
        const testing_support::Snapshot before = snapshotOf(outside);
        const Outcome outcome =
            runOnRoot("prefs set AutoHide true\nprefs keep com.example.mail\n", root);
        EXPECT_EQ(outcome.code, hostile.code) << outcome.err;
        EXPECT_NE(outcome.err.find(hostile.message), std::string::npos) << outcome.err;
        EXPECT_EQ(snapshotOf(outside), before);
    }
    // The last case: the library that links outside was skipped, with the reason.
    EXPECT_NE(
        runOnRoot("app home\n", root)
            .out.find("library-skipped  path=/Library/MobileSubstrate/DynamicLibraries/Evil.dylib  "
                      "reason=\"no regular file below the device root\""),
        std::string::npos);
}

TEST_F(HostileRootTest, LeavingADeliverableOutRemovesOnlyTheFilesTheInstallerLaid) {
    makeRoot();
    const fs::path bundle = root / "Library/Switches/Ferrowick.bundle";
    std::ofstream(bundle / "notes.txt") << "the user's notes\n";
    std::ofstream(root / kLibraries / "Other.plist") << "another tweak's filter\n";
    const Outcome outcome =
        runOnRoot("device ios 8.4 without extension without switch\napp home\n", root);
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_FALSE(fs::exists(root / kLibraries / "Ferrowick.dylib"));
    EXPECT_FALSE(fs::exists(root / kLibraries / "Ferrowick.plist"));
    EXPECT_FALSE(fs::exists(bundle / "Ferrowick"));
    EXPECT_FALSE(fs::exists(bundle / "Info.plist"));
    EXPECT_EQ(fileContents(bundle / "notes.txt"), "the user's notes\n");
    EXPECT_EQ(fileContents(root / kLibraries / "Other.plist"), "another tweak's filter\n");
}

TEST_F(HostileRootTest, AFolderThatIsNoDeviceRootIsRefusedAndLeftAlone) {
    fs::path folder = scratch / "documents";
    fs::create_directories(folder / "Library/Switches/Ferrowick.bundle");
    std::ofstream(folder / "Library/Switches/Ferrowick.bundle/notes.txt") << "mine\n";
    const testing_support::Snapshot before = snapshotOf(folder);
    const Outcome refused = runOnRoot("prefs set AutoHide true\n", folder);
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find(folder.string() + " is no device root"), std::string::npos)
        << refused.err;
    EXPECT_EQ(snapshotOf(folder), before);

    const Outcome system = runOnRoot("app home\n", "/");
    EXPECT_EQ(system.code, 2);
    EXPECT_NE(system.err.find("the device root cannot be /"), std::string::npos) << system.err;

    fs::create_directories(scratch / "home/user");
    const Outcome aboveHome =
        sim({"run", "--root", (scratch / "home").string(), (scratch / "t.scn").string()}, "",
            (scratch / "home/user").string());
    EXPECT_EQ(aboveHome.code, 2);
    EXPECT_NE(aboveHome.err.find("it holds your home folder"), std::string::npos) << aboveHome.err;
    EXPECT_TRUE(fs::is_empty(scratch / "home/user"));
}

TEST_F(HostileRootTest, ASecondSimulatorOnAHeldRootIsRefusedAndTheFirstRunsOn) {
    makeRoot();
    SimProcess first(scratch, {"shell", "--root", root.string()}, "app launch com.example.mail\n",
                     true);
    ASSERT_TRUE(first.awaitOutput("app-launched")) << first.err();
    const Outcome second = runOnRoot("app home\n", root);
    EXPECT_EQ(second.code, 3);
    EXPECT_NE(second.err.find("the device root " + root.string() + " is in use"), std::string::npos)
        << second.err;
    first.closeInput();
    EXPECT_EQ(first.wait(), 0) << first.err();

    // Many at once: each one runs or is refused, none fails otherwise.
    std::ofstream(scratch / "t.scn") << "prefs set AutoHide true\nexpect setting AutoHide true\n";
    std::vector<std::unique_ptr<SimProcess>> many;
    for (int i = 0; i < 8; ++i) {
        many.push_back(std::make_unique<SimProcess>(
            scratch,
            std::vector<std::string>{"run", "--root", root.string(), (scratch / "t.scn").string()},
            ""));
    }
    for (auto& process : many) {
        const int code = process->wait();
        EXPECT_TRUE(code == 0 ||
                    (code == 3 && process->err().find("is in use") != std::string::npos))
            << code << ": " << process->err();
    }
}

// Each write either lands in the root or fails and says so (exit 3, naming the file): a write
// that meets the link stops the run. A run that ends before the first swap is tried again.
TEST_F(HostileRootTest, PreferencesSwappedForALinkWhileSettingsAreWrittenLeavesNothingOutside) {
    makeRoot();
    const fs::path library = root / "var/mobile/Library";
    fs::create_directory_symlink(outside, library / "Swapped");
    const testing_support::Snapshot before = snapshotOf(outside);
    std::string scenario;
    for (int i = 0; i < 20000; ++i) scenario += "prefs set btnHeight " + std::to_string(i) + "\n";
    std::ofstream(scratch / "t.scn") << scenario;
    const auto exchange = [&] {
        return renameat2(AT_FDCWD, (library / "Preferences").c_str(), AT_FDCWD,
                         (library / "Swapped").c_str(), RENAME_EXCHANGE) == 0;
    };
    int exchanges = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (exchanges == 0 && std::chrono::steady_clock::now() < deadline) {
        if (fs::is_symlink(library / "Preferences")) {
            ASSERT_TRUE(exchange());
        }
        SimProcess writer(scratch, {"run", "--root", root.string(), (scratch / "t.scn").string()},
                          "");
        ASSERT_TRUE(writer.awaitOutput("device-booted")) << writer.err();
        while (writer.running()) {
            ASSERT_TRUE(exchange());
            ++exchanges;
        }
        const int code = writer.wait();
        EXPECT_TRUE(code == 0 ||
                    (code == 3 && writer.err().find("cannot write " + library.string() +
                                                    "/Preferences/") != std::string::npos))
            << code << ": " << writer.err();
    }
    EXPECT_GT(exchanges, 0);
    EXPECT_TRUE(snapshotOf(outside) == before) << "the folder outside the root changed";
}

// The root's path swapped for a link to a folder outside once `run` holds the root, while its
// long scenario is still being read: the device is laid and boots in the folder it checked.
TEST_F(HostileRootTest, ARootSwappedForALinkOnceLockedKeepsTheDeviceInTheFolderItChecked) {
    makeRoot();
    const fs::path moved = scratch / "root.moved";
    std::string lines;
    for (int i = 0; i < 300000; ++i) lines += "expect switcher hidden\n";
    std::ofstream(scratch / "long.scn") << lines;
    const testing_support::Snapshot before = snapshotOf(outside);
    // The swap counts when it came before the device booted; on a machine that reads the whole
    // scenario first, it is tried again.
    bool swappedBeforeBoot = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!swappedBeforeBoot && std::chrono::steady_clock::now() < deadline) {
        if (fs::is_symlink(root)) {
            fs::remove(root);
            fs::rename(moved, root);
        }
        SimProcess run(scratch, {"run", "--root", root.string(), (scratch / "long.scn").string()},
                       "");
        while (!isLocked(root) && run.running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fs::rename(root, moved);
        fs::create_directory_symlink(outside, root);
        swappedBeforeBoot = run.out().find("device-booted") == std::string::npos;
        // Once booted, the device is laid wherever it was going to be: the rest of the scenario
        // writes nothing, so the run is stopped there, and its lock let go before another.
        ASSERT_TRUE(run.awaitOutput("device-booted")) << run.err();
        ::kill(run.pid(), SIGKILL);
        run.wait();
        while (isLocked(moved) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(snapshotOf(outside) == before) << "the folder outside the root changed";
        EXPECT_TRUE(fs::exists(moved / kLibraries / "Ferrowick.dylib"));
    }
    EXPECT_TRUE(swappedBeforeBoot) << "every run booted before the swap";
}

// A folder where the settings file belongs: the pane's write, the switch's on action and another
// program's write each fail their line with exit 3, naming the file and the system's reason.
TEST_F(HostileRootTest, ASettingsWriteThatFailsFailsItsLineWithTheFileAndTheReason) {
    makeRoot();
    const fs::path settings =
        root / "var/mobile/Library/Preferences/com.quorvale.ferrowickpreferences.plist";
    fs::remove(settings);
    fs::create_directory(settings);
    for (const char* line : {"prefs set AutoHide true", "switch on", "file set Left true"}) {
        SCOPED_TRACE(line);
        const Outcome outcome =
            runOnRoot(std::string("app home\n") + line + "\nexpect setting AutoHide true\n", root);
        EXPECT_EQ(outcome.code, 3) << outcome.err;
        EXPECT_NE(
            outcome.err.find("t.scn:2: cannot write " + settings.string() + ": Is a directory"),
            std::string::npos)
            << outcome.err;
    }
    EXPECT_TRUE(fs::is_directory(settings));
}

// A new root on a read-only file system is a fault of the machine (exit 3), made or given empty.
TEST_F(HostileRootTest, ANewRootOnAReadOnlyFileSystemExitsThree) {
    const fs::path readOnly = scratch / "read-only";
    fs::create_directory(readOnly);
    std::ofstream(scratch / "t.scn") << "app home\n";
    for (const fs::path& given : {readOnly / "root", readOnly}) {
        SCOPED_TRACE(given);
        const std::optional<Outcome> outcome = simWithMounts(
            [&] { return ::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, nullptr) == 0; },
            {"run", "--root", given.string(), (scratch / "t.scn").string()});
        if (!outcome) GTEST_SKIP() << "no mount namespace for the test on this machine";
        EXPECT_EQ(outcome->code, 3) << outcome->err;
        EXPECT_NE(outcome->err.find("Read-only file system"), std::string::npos) << outcome->err;
    }
}

// The settings folder bind-mounted from outside: the device neither writes there nor sweeps
// it, and the line that wanted the write fails and says why.
TEST_F(HostileRootTest, AMountBelowTheRootIsNeitherWrittenNorSwept) {
    makeRoot();
    std::ofstream(outside / ".notes.txt.ferrowick-new-Ab12Cd") << "the user's, by its name";
    const testing_support::Snapshot before = snapshotOf(outside);
    const fs::path preferences = root / "var/mobile/Library/Preferences";
    std::ofstream(scratch / "t.scn") << "prefs set AutoHide true\n";
    const std::optional<Outcome> outcome = simWithMounts(
        [&] {
            return ::mount(outside.c_str(), preferences.c_str(), nullptr, MS_BIND, nullptr) == 0;
        },
        {"run", "--root", root.string(), (scratch / "t.scn").string()});
    if (!outcome) GTEST_SKIP() << "no mount namespace for the test on this machine";
    EXPECT_EQ(outcome->code, 3) << outcome->err;
    EXPECT_NE(
        outcome->err.find("com.quorvale.ferrowickpreferences.plist: Invalid cross-device link"),
        std::string::npos)
        << outcome->err;
    EXPECT_TRUE(snapshotOf(outside) == before) << "the folder outside the root changed";
}

TEST_F(HostileRootTest, ExitCodesTellALineThatCannotRunFromAFaultOfTheMachine) {
    const fs::path file = scratch / "t.scn";
    struct Case {
        const char* name;
        std::string scenario;
        std::vector<std::string> arguments;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a folder", "", {"run", scratch.string()}, 2, scratch.string() + ": is a folder"},
        {"invalid UTF-8",
         "app launch com.\xff\xfe\n",
         {"run", "--json", file.string()},
         2,
         file.string() + ":1: the line holds invalid UTF-8 (0xFF) at byte 16"},
        {"a NUL byte",
         std::string("app home\nprefs keep com.a\0b\n", 27),
         {"run", file.string()},
         2,
         file.string() + ":2: the line holds a NUL byte at byte 17"},
        {"a render outside --out",
         "render ../../x.png\n",
         {"run", file.string()},
         2,
         "must be a path below --out"},
        {"a render that is no PNG",
         "render x.pdf\n",
         {"run", file.string()},
         2,
         "must be named *.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::binary) << c.scenario;
        const Outcome outcome = sim(c.arguments);
        EXPECT_EQ(outcome.code, c.code) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
    EXPECT_FALSE(fs::exists(scratch.parent_path().parent_path() / "x.png"));

    // A device process killed by a signal.
    SimProcess run(scratch, {"run", writeLongScenario()}, "");
    ::kill(deviceProcessOf(run), SIGKILL);
    EXPECT_EQ(run.wait(), 3);
    EXPECT_NE(run.err().find("the device process died (signal 9)"), std::string::npos);
}

TEST_F(HostileRootTest, ADeviceProcessEndsWhenItsSimulatorDies) {
    makeRoot();
    SimProcess run(scratch, {"run", "--root", root.string(), writeLongScenario()}, "");
    const pid_t device = deviceProcessOf(run);
    ::kill(run.pid(), SIGKILL);
    EXPECT_EQ(run.wait(), 128 + SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (isAlive(device) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(isAlive(device)) << "the device process " << device << " outlived its simulator";
}

TEST_F(HostileRootTest, TheShellRefusesABadLineAndGoesOnAndLeavesNoTemporaryRoot) {
    const std::string input = std::string("app launch com.a\0b\n", 19) +
                              "render ../../x.png\nrender /nonexistent/dir/x.png\n"
                              "app launch com.example.mail\nexpect running com.example.mail\n";
    const Outcome shell = sim({"shell", "--out", (scratch / "pictures").string()}, input);
    EXPECT_EQ(shell.code, 0) << shell.err;
    EXPECT_NE(shell.err.find("shell:1: the line holds a NUL byte"), std::string::npos) << shell.err;
    EXPECT_NE(shell.err.find("shell:2: the picture \"../../x.png\" must be a path below"),
              std::string::npos);
    EXPECT_NE(shell.err.find("shell:3: the picture \"/nonexistent/dir/x.png\""), std::string::npos);
    EXPECT_FALSE(fs::exists("/nonexistent"));
    EXPECT_NE(shell.out.find("app-launched  app=com.example.mail"), std::string::npos);
    const std::size_t at = shell.out.find("Device root: ");
    ASSERT_NE(at, std::string::npos);
    const std::string temporary = shell.out.substr(at + 13, shell.out.find('\n', at) - at - 13);
    EXPECT_FALSE(fs::exists(temporary)) << temporary;
}

}  // namespace
}  // namespace sim
