#include "tools/sim/booted/EventFeed.h"

#include <algorithm>

namespace sim {

void EventFeed::publish(std::string kind, std::string data) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(FeedMessage{next_++, std::move(kind), std::move(data)});
        if (messages_.size() > kKept) messages_.pop_front();
    }
    if (told_) told_();
}

std::size_t EventFeed::next() const {
    std::lock_guard lock(mutex_);
    return next_;
}

std::vector<FeedMessage> EventFeed::since(std::size_t from, std::size_t most) const {
    std::lock_guard lock(mutex_);
    std::vector<FeedMessage> found;
    if (messages_.empty()) return found;
    const std::size_t oldest = messages_.front().number;
    const std::size_t first = std::max(from, oldest) - oldest;
    const std::size_t last = std::min(messages_.size(), first + most);
    for (std::size_t i = first; i < last; ++i) found.push_back(messages_[i]);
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
    if (told_) told_();
}

}  // namespace sim
