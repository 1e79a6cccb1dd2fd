#include "tools/sim/booted/EventFeed.h"

namespace sim {

void EventFeed::publish(std::string kind, std::string data) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(FeedMessage{next_++, std::move(kind), std::move(data)});
        if (messages_.size() > kKept) messages_.pop_front();
    }
    published_.notify_all();
}

std::size_t EventFeed::next() const {
    std::lock_guard lock(mutex_);
    return next_;
}

std::vector<FeedMessage> EventFeed::since(std::size_t from, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    published_.wait_for(lock, timeout, [&] { return next_ > from || closed_; });
    std::vector<FeedMessage> found;
    if (closed_) return found;
    for (const FeedMessage& message : messages_) {
        if (message.number >= from) found.push_back(message);
    }
    return found;
}

bool EventFeed::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void EventFeed::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    published_.notify_all();
}

}  // namespace sim
