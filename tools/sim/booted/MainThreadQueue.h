// The booted device's one thread: requests that arrive on the server's threads wait here until
// the main thread runs them, one at a time, so that nothing of the device runs on two threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>

namespace sim {

class MainThreadQueue {
  public:
    // From any thread but the main one: runs `job` on the main thread and answers its result,
    // or rethrows what it threw. Throws std::runtime_error once the queue is closed.
    template <class Result>
    Result call(std::function<Result()> job) {
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
        std::future<Result> result = task->get_future();
        push([task] { (*task)(); });
        return result.get();
    }

    // On the main thread: runs every job that waits, after waiting at most `timeout` for one.
    // `beforeEach` runs before each job.
    void runWaiting(std::chrono::milliseconds timeout, const std::function<void()>& beforeEach);
    // Refuses jobs from now on, and drops the waiting ones (their callers get an error).
    void close();

  private:
    void push(std::function<void()> job);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
};

}  // namespace sim
