// A long run of user steps in both generations: the live objects by class end where they
// started and the process's resident memory stays flat after a warm-up; SpringBoard never stops
// on the way. SOAK_EVENTS sets the steps per generation (5,000 unless set, 2,000 under
// AddressSanitizer; `make reliability` runs 100,000).
#include <cstdlib>

#include "device/runtime/RootObject.h"
#include "device/system/Trace.h"
#include "tests/reliability/SoakDriver.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
using device::settings::SettingValue;

// AddressSanitizer holds freed memory in quarantine, so resident memory says nothing there (its
// leak check stands in for it), and every step is slower: a shorter run at the CI size.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
constexpr long kDefaultSteps = 2000;
#else
constexpr bool kMemoryIsMeasurable = true;
constexpr long kDefaultSteps = 5000;
#endif
// Enough for every path to have run once (the runtime's caches, the constant strings, the
// allocator's pools are made then) and for the resident memory to level off.
constexpr long kWarmUpSteps = kMemoryIsMeasurable ? 5000 : 3000;
constexpr long kStepsBetweenLooks = 1000;
// Room for the allocator's own bookkeeping; a leak of a few dozen bytes a step exceeds it at
// the CI size already.
constexpr long kRoomBytes = 256 * 1024;

long soakSteps() {
    const char* text = std::getenv("SOAK_EVENTS");
    return text != nullptr ? std::atol(text) : kDefaultSteps;
}

const std::vector<std::string> kApps = {"com.example.mail", "com.example.notes",
                                        "com.example.music", "com.example.maps",
                                        "com.example.chat"};
const std::vector<std::pair<std::string, SettingValue>> kVariedSettings = {
    {"enable", true},           {"AutoHide", false},
    {"BigButtons", false},      {"Left", false},
    {"KillMusic", false},       {"isAction", true},
    {"legacy", false},          {"currentApp", true},
    {"Hidebutton", false},      {"com.example.notes", true},
    {"com.example.chat", false}};

class SoakTest : public SwitcherTest, public ::testing::WithParamInterface<Gen> {
  protected:
    // Runs the steps, forgetting the trace at each look after checking that SpringBoard runs.
    void run(reliability::SoakDriver& driver, long steps) {
        for (long done = 0; done < steps; ++done) {
            driver.step();
            if ((done + 1) % kStepsBetweenLooks == 0) look();
        }
        look();
    }

    void look() {
        ASSERT_FALSE(device::runLoop().stopped()) << device::runLoop().crashReport();
        for (const auto& event : device::trace().events()) ++seen[event.name];
        device::trace().clear();
    }

    std::map<std::string, long> seen;
};

TEST_P(SoakTest, LiveObjectsEndWhereTheyStartedAndMemoryStaysFlat) {
    profile.apps.push_back({"com.example.maps", "Maps", {"maps"}});
    Settings settings = {{"urlScheme", std::string("maps:")}};
    for (const auto& [key, value] : kVariedSettings)
        settings.emplace_back(key, std::get<bool>(value));
    start(GetParam(), settings, kApps);
    std::vector<std::string> everyApp = kApps;
    everyApp.insert(everyApp.end(),
                    {device::springboard::kSettingsBundleId, device::springboard::kSafariBundleId});
    reliability::SoakDriver driver(7, everyApp, kVariedSettings);

    const long steps = soakSteps();
    run(driver, kWarmUpSteps);
    driver.settle();
    look();
    const auto objectsBefore = device::liveObjectCounts();
    const long residentBefore = reliability::residentBytes();

    run(driver, steps);
    driver.settle();
    look();
    EXPECT_EQ(device::liveObjectCounts(), objectsBefore);
    const long growth = reliability::residentBytes() - residentBefore;
    if (kMemoryIsMeasurable) {
        EXPECT_LE(growth, kRoomBytes)
            << "resident memory grew by " << growth << " bytes over " << steps << " steps";
    }
    RecordProperty("resident_growth_bytes", std::to_string(growth));

    // The run did what it is for: every kind of step ran, and the device quit, placed buttons,
    // opened addresses and delivered notifications.
    for (const char* kind :
         {"show", "tap-button", "hold-button", "tap-item", "setting", "notify", "switch-off",
          "switch-on", "switch-tap", "switch-hold", "launch", "lock"}) {
        EXPECT_GT(driver.stepsRun().count(kind), 0u) << kind;
    }
    for (const char* event :
         {"app-quit", "button-added", "url-opened", "notification", "front-app", "alert-shown"}) {
        EXPECT_GT(seen[event], 0) << event;
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, SoakTest, ::testing::Values(Gen::switcher, Gen::slider),
                         [](const auto& info) { return std::string(name(info.param)); });

}  // namespace
