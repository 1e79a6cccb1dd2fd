// The settings file under writers that die: the settings pane and the switch's on action are
// killed by SIGKILL at varied moments of their rewrites, many times, and readers in another
// process read the file while the pane rewrites it. Every look finds one whole dictionary with
// the other entries as they were.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "device/settings/SettingsPane.h"
#include "device/switchhost/SwitchHost.h"
#include "tests/reliability/ChildProcess.h"
#include "tests/reliability/SettingsFileCheck.h"
#include "tests/support/DeviceFixture.h"

namespace {
using namespace testing_support;
using reliability::ChildProcess;
using reliability::Entries;
namespace st = device::settings;

constexpr int kKills = 200;
constexpr int kReaderWrites = 500;

const Settings kOtherEntries = {{"AutoHide", true},
                                {"btnWidth", 10LL},
                                {"urlScheme", std::string("maps:")},
                                {"com.example.notes", true}};

std::string entryIn(const Entries& entries, const std::string& key) {
    const auto found = entries.find(key);
    return found == entries.end() ? "missing" : found->second;
}

long long counterIn(const Entries& entries) {
    const std::string text = entryIn(entries, "counter");
    return text.starts_with("int ") ? std::stoll(text.substr(4)) : -1;
}

class AtomicWriteTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The writers flush each file as on a kept root, where a write cut short would cost the
        // user; the flush also gives each write a window wide enough for the kills to land in.
        profile.durableWrites = true;
        Settings initial = kOtherEntries;
        initial.emplace_back("counter", 0LL);
        initial.emplace_back("enable", false);
        writeSettings(initial);
        device::installDeliverables(profile);
        const std::optional<Entries> entries = reliability::entriesOnDisk(settingsFile());
        ASSERT_TRUE(entries);
        baseline = *entries;
    }

    std::filesystem::path settingsFile() const { return hostPath(kSettingsDevicePath); }

    // A child that boots its own device on the same root, runs `first` whole, says it is ready,
    // then runs `writes`.
    ChildProcess writer(
        const std::function<void()>& writes, const std::function<void()>& first = [] {}) const {
        return ChildProcess([this, writes, first](const std::function<void()>& ready) {
            device::boot(profile);
            first();
            ready();
            writes();
        });
    }

    // One whole dictionary: the same keys as at the start, every entry but `counter` and
    // `enable` unchanged, `enable` a boolean, and `counter` never behind `lastCounter`.
    ::testing::AssertionResult holdsWholeFile(long long& lastCounter) const {
        const std::optional<Entries> entries = reliability::entriesOnDisk(settingsFile());
        if (!entries)
            return ::testing::AssertionFailure() << "the file is no whole property-list dictionary";
        for (const auto& [key, value] : baseline) {
            if (!entries->contains(key))
                return ::testing::AssertionFailure() << "entry " << key << " is gone";
            if (key != "counter" && key != "enable" && entries->at(key) != value) {
                return ::testing::AssertionFailure() << key << " changed to " << entries->at(key);
            }
        }
        if (entries->size() != baseline.size())
            return ::testing::AssertionFailure() << "entries were added";
        const std::string enable = entryIn(*entries, "enable");
        if (enable != "bool true" && enable != "bool false")
            return ::testing::AssertionFailure() << "enable is " << enable;
        const long long counter = counterIn(*entries);
        if (counter < lastCounter) {
            return ::testing::AssertionFailure()
                   << "counter went back from " << lastCounter << " to " << counter;
        }
        lastCounter = counter;
        return ::testing::AssertionSuccess();
    }

    // Starts the writer kKills times, kills it at a random moment after its boot and checks the
    // file each time; gives the file as the last look found it. The leftover temporaries show
    // that kills cut writes short.
    Entries killRepeatedly(
        const std::function<void()>& writes, const std::function<void()>& first = [] {}) {
        std::mt19937 random(6);
        std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
        long long lastCounter = 0;
        for (int kill = 0; kill < kKills; ++kill) {
            ChildProcess child = writer(writes, first);
            if (!child.waitReady()) ADD_FAILURE() << "the writer died before it was ready";
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
            const int status = child.kill();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the writer ended by itself: " << status;
            const auto whole = holdsWholeFile(lastCounter);
            if (!whole) {
                ADD_FAILURE() << "after kill " << kill << ": " << whole.message();
                break;
            }
        }
        EXPECT_GT(reliability::leftoverTemporaries(settingsFile()), 0)
            << "no kill landed inside a write";
        return reliability::entriesOnDisk(settingsFile()).value_or(Entries{});
    }

    Entries baseline;
};

// Carries on from the counter in the file, as a settings pane that the user keeps using.
void paneCountsUp(int writes) {
    long long counter = std::get<long long>(st::settingValue("counter").value());
    for (int i = 0; i < writes; ++i) st::setSetting("counter", ++counter);
}

TEST_F(AtomicWriteTest, SettingsPaneKilledMidWriteLeavesTheOldFileOrTheNew) {
    const Entries last = killRepeatedly([] { paneCountsUp(1 << 30); });
    EXPECT_GT(counterIn(last), 0) << "no write completed between the kills";
}

TEST_F(AtomicWriteTest, SwitchOnActionKilledMidWriteLeavesTheOldFileOrTheNew) {
    // Only the switch writes: every temporary left behind is one of its writes cut short. Each
    // writer finishes one switch-on before the kills start: a new process's first one also pays
    // for loading and, on the phone build, for translating the emulated code, which in a
    // sanitized build can outlast the longest delay before a kill.
    const auto switchOn = [] { device::switchhost::switchApply(1); };
    const Entries last = killRepeatedly(
        [switchOn] {
            for (;;) switchOn();
        },
        switchOn);
    EXPECT_EQ(entryIn(last, "enable"), "bool true");
}

TEST_F(AtomicWriteTest, ReadersNeverSeeAPartFileWhileThePaneRewritesIt) {
    ChildProcess child = writer([] { paneCountsUp(kReaderWrites); });
    ASSERT_TRUE(child.waitReady());
    long long lastCounter = 0;
    std::set<long long> countersSeen;
    int reads = 0;
    while (child.running()) {
        ASSERT_TRUE(holdsWholeFile(lastCounter)) << "read " << reads;
        countersSeen.insert(lastCounter);
        ++reads;
    }
    EXPECT_EQ(child.wait(), 0);
    ASSERT_TRUE(holdsWholeFile(lastCounter));
    EXPECT_EQ(lastCounter, kReaderWrites);
    EXPECT_GT(countersSeen.size(), 10u)
        << "the reads did not overlap the rewrites (" << reads << " reads)";
}

}  // namespace
