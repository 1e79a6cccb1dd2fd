// Ends the device process when it is asked to end (SIGINT, SIGTERM, its `boot` gone, a shutdown
// request), whatever its main thread is doing. The main thread is given a short grace to come
// back and end the device as usual; past it, the watch's own thread says its last words (which
// touch nothing that the main thread holds) and leaves the process with _exit. A step that runs
// on in emulated code, or a boot that never ends, so never holds the device up.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace sim {

class EndWatch {
  public:
    static constexpr std::chrono::milliseconds kGrace{400};

    // `lastWords` runs on the watch's thread before a forced end, which exits with `code`.
    EndWatch(int code, std::function<void()> lastWords);
    ~EndWatch();
    EndWatch(const EndWatch&) = delete;
    EndWatch& operator=(const EndWatch&) = delete;

    // Safe from a signal handler and from any thread: a byte on the watch's pipe.
    void ask() const;
    // The main thread came back to end the device itself: the watch stands down.
    void cameBack();

  private:
    void watch();

    int code_;
    std::function<void()> lastWords_;
    int pipe_[2] = {-1, -1};
    std::atomic<bool> standDown_{false};
    std::thread thread_;
};

}  // namespace sim
