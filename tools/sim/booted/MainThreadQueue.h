// The booted device's one thread: requests that arrive on the server's thread wait here until
// the main thread runs them, one at a time, so that nothing of the device runs on two threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace sim {

class MainThreadQueue {
  public:
    // From any thread but the main one: `job` runs on the main thread, later. Throws
    // std::runtime_error once the queue is closed.
    void post(std::function<void()> job);

    // On the main thread: runs every job that waits, after waiting at most `timeout` for one.
    // `beforeEach` runs before each job.
    void runWaiting(std::chrono::milliseconds timeout, const std::function<void()>& beforeEach);
    // Refuses jobs from now on, and drops the waiting ones.
    void close();

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
};

}  // namespace sim
