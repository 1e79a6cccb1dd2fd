#include "bench/KillPassBench.h"

#include <benchmark/benchmark.h>

#include "bench/Allocations.h"
#include "bench/Floors.h"
#include "device/foundation/Foundation.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/RunLoop.h"
#include "host/FoundationCalls.h"

namespace bench {
namespace sb = device::springboard;
using namespace host::literals;

namespace {

// killApps, as the kill button and the switch send it.
void runKillPass() {
    device::runLoop().deliver([] { host::send(sb::switcherController(), "killApps"_sel); });
}

// Every application but the one in front was quit.
void requireAllButFrontQuit(benchmark::State& state, const BenchDevice& device) {
    const long expected = static_cast<long>(device.apps().size()) - 1;
    if (device.quitCount() != expected)
        state.SkipWithError("the pass did not quit every application but the front one");
}

void killPass(benchmark::State& state, BenchDevice& device) {
    for (auto _ : state) {
        state.PauseTiming();
        device.restoreRunning();
        state.ResumeTiming();
        runKillPass();
    }
    requireAllButFrontQuit(state, device);
    device.restoreRunning();
    state.counters["allocations"] = static_cast<double>(allocationsOf(runKillPass));
}

// Reads each name of SpringBoard's fresh list once, as any pass must to look it up (the keep
// floor's lookups hash names of its own, which stay in the cache).
std::size_t readEveryName(id list) {
    std::size_t read = 0;
    for (id name : device::elementsOf(list)) {
        const std::string& text = device::textRefOf(name);
        read += text.size() + (text.empty() ? 0 : static_cast<unsigned char>(text.back()));
    }
    return read;
}

// The requests of one pass, sent again to SpringBoard's own quit methods in one event, with
// what SpringBoard does for a pass on its own: on the slider, the fresh list of names it
// answers; on the switcher, the cards it lets go once it has laid them anew.
class QuitReplay {
  public:
    explicit QuitReplay(BenchDevice& device) : device_(device) {
        device.restoreRunning();
        runKillPass();
        quits_ = device.recordedQuits();
    }

    ~QuitReplay() { host::replaceOwned(holder_, nil); }

    void prepare() {
        host::replaceOwned(holder_, nil);
        device_.restoreRunning();
        if (device_.generation() == Generation::switcher)
            cards_ = device_.cardsFor(quits_, holder_);
    }

    void send() {
        device::runLoop().deliver([this] {
            id controller = sb::switcherController();
            if (device_.generation() == Generation::switcher) {
                for (id card : cards_) host::send(controller, "_quitAppWithDisplayItem:"_sel, card);
                // As the pass lets its hold go: the cards go when SpringBoard lays them anew,
                // within this event.
                host::replaceOwned(holder_, nil);
            } else {
                benchmark::DoNotOptimize(
                    readEveryName(host::send<id>(controller, "applicationList"_sel)));
                for (const QuitRequest& quit : quits_)
                    host::send(controller, "_quitAppAtIndex:"_sel, quit.index);
            }
        });
    }

  private:
    BenchDevice& device_;
    std::vector<QuitRequest> quits_;
    std::vector<id> cards_;
    id holder_ = nil;
};

void hostQuits(benchmark::State& state, BenchDevice& device) {
    QuitReplay replay(device);
    for (auto _ : state) {
        state.PauseTiming();
        replay.prepare();
        state.ResumeTiming();
        replay.send();
    }
    requireAllButFrontQuit(state, device);
    replay.prepare();
    state.counters["allocations"] = static_cast<double>(allocationsOf([&] { replay.send(); }));
}

}  // namespace

void registerKillPass(BenchDevice& device) {
    benchmark::RegisterBenchmark("pass", killPass, std::ref(device));
    benchmark::RegisterBenchmark("floor-quits", hostQuits, std::ref(device));
    benchmark::RegisterBenchmark("floor-keep", lookUpKeepEntries, device.settingsFile(),
                                 device.apps());
    benchmark::RegisterBenchmark("floor-parse", parseSettingsWithLibplist, device.settingsFile());
}

}  // namespace bench
