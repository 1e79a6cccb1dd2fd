// A booted device ends when asked, whatever its main thread is doing: a library of the phone
// build whose notification handler never returns keeps the main thread in emulated code, and
// a shutdown, SIGTERM or SIGINT still ends the device, as does the end of the `boot` that
// watched it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/booted/BootedFixture.h"
#include "tests/cpu/PlantedLibrary.h"
#include "tests/support/HostFiles.h"

namespace booted_test {
namespace {
namespace fs = std::filesystem;
using testing_support::fileContents;

// Its handler of com.planted.spin spins for ever: a call of the platform each turn, so that the
// watchdog's instruction budget (which counts only the library's own instructions) lasts far
// longer than the test needs the main thread busy.
const char* const kSpinning = R"(
extern "C" void* objc_getClass(const char*);
extern "C" void* sel_registerName(const char*);
extern "C" void objc_msgSend();
extern "C" void* CFNotificationCenterGetDarwinNotifyCenter();
using Handler = void (*)(void*, void*, const void*, const void*, const void*);
extern "C" void CFNotificationCenterAddObserver(void*, const void*, Handler, const void*,
                                                const void*, long);
static void spin(void*, void*, const void*, const void*, const void*) {
    for (;;) objc_getClass("NSObject");
}
__attribute__((constructor)) static void start() {
    using Make = void* (*)(void*, void*, const char*);
    void* name = reinterpret_cast<Make>(objc_msgSend)(
        objc_getClass("NSString"), sel_registerName("stringWithUTF8String:"), "com.planted.spin");
    CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), nullptr, spin,
                                    name, nullptr, 4);
}
)";

class BusyDeviceEndsTest : public BootedDeviceTest {
  protected:
    // Boots the phone build on a root that holds the spinning library, and sets it spinning.
    bool bootSpinning() {
        fs::create_directories(root_ / ".ferrowick");
        std::ofstream(root_ / ".ferrowick/device-root") << "A Ferrowick device root.\n";
        const fs::path planted = root_ / std::string(cpu_tests::kPlanted).substr(1);
        cpu_tests::buildPlanted(
            scratch_ / "planted", kSpinning, "",
            {cpu_tests::platformStub("libSystem"), cpu_tests::platformStub("libobjc"),
             cpu_tests::platformStub("CoreFoundation")},
            cpu_tests::kPlanted, planted);
        std::ofstream(planted.parent_path() / "Planted.plist") << cpu_tests::kSpringBoardFilter;
        if (::testing::Test::HasFailure() || !boot({"--build", "phone"})) return false;
        spinner_ = spawnClient({"exec", "notify com.planted.spin"}, scratch_ / "spin.out");
        // The line is taken by the main thread, which does not come back: the device no longer
        // answers what needs it.
        httplib::Client state = http();
        state.set_read_timeout(1);
        for (int i = 0; i < 600; ++i) {
            if (!state.Get("/state")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::string events;
        for (const std::string& event : traceEvents()) events += event + "\n";
        ADD_FAILURE() << "the main thread never became busy: "
                      << fileContents(scratch_ / "spin.out") << events;
        return false;
    }
    // The device process below `boot`: the one child of its main thread.
    pid_t devicePid() const {
        const std::string pid = std::to_string(bootPid());
        const std::string children = fileContents("/proc/" + pid + "/task/" + pid + "/children");
        return children.empty() ? -1 : std::stoi(children);
    }
    void TearDown() override {
        if (spinner_ > 0) {
            kill(spinner_, SIGKILL);
            waitpid(spinner_, nullptr, 0);
        }
        BootedDeviceTest::TearDown();
    }

    pid_t spinner_ = -1;
};

bool gone(pid_t pid) {
    for (int i = 0; i < 600; ++i) {
        const std::string stat = fileContents("/proc/" + std::to_string(pid) + "/stat");
        if (stat.empty() || stat.find(") Z ") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

class BusyDeviceAskedToEndTest : public BusyDeviceEndsTest,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(BusyDeviceAskedToEndTest, EndsWithoutItsMainThread) {
    ASSERT_TRUE(bootSpinning());
    const std::string how = GetParam();
    if (how == "Shutdown") {
        EXPECT_EQ(client({"shutdown"}).code, 0);
    } else {
        kill(bootPid(), how == "Sigterm" ? SIGTERM : SIGINT);
    }
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_NE(fileContents(scratch_ / "boot.err").find("did not come back within 400 ms"),
              std::string::npos)
        << fileContents(scratch_ / "boot.err");
    EXPECT_NE(client({"home"}).err.find("no device is booted"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, BusyDeviceAskedToEndTest,
                         ::testing::Values("Shutdown", "Sigterm", "Sigint"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(BusyDeviceEndsTest, ABusyDeviceWhoseBootHasGoneEndsItself) {
    ASSERT_TRUE(bootSpinning());
    const pid_t device = devicePid();
    ASSERT_GT(device, 0);
    kill(bootPid(), SIGKILL);
    waitForExit();
    EXPECT_TRUE(gone(device));
}

}  // namespace
}  // namespace booted_test
