#include "tools/sim/booted/MainThreadQueue.h"

namespace sim {

void MainThreadQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) throw std::runtime_error("the device is shutting down");
        jobs_.push_back(std::move(job));
    }
    arrived_.notify_one();
}

void MainThreadQueue::runWaiting(std::chrono::milliseconds timeout,
                                 const std::function<void()>& beforeEach) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [this] { return !jobs_.empty() || closed_; });
    while (!jobs_.empty()) {
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        beforeEach();
        job();
        lock.lock();
    }
}

void MainThreadQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    jobs_.clear();
    arrived_.notify_all();
}

}  // namespace sim
