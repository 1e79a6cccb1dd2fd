// What the booted device tells the clients that follow it live (the page, `log stream`): its
// trace events, the applications a kill pass spared and why, and that the screen changed.
// Written on the main thread, read on the server's threads; the last kKept messages are kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct FeedMessage {
    std::size_t number;  // counts every message since boot
    std::string kind;    // "trace", "spared" or "screen"
    std::string data;    // one line of JSON
};

class EventFeed {
  public:
    static constexpr std::size_t kKept = 10000;

    void publish(std::string kind, std::string data);
    // The number the next message will carry.
    std::size_t next() const;
    // The kept messages numbered `from` or later, after waiting at most `timeout` for one;
    // none once the feed is closed.
    std::vector<FeedMessage> since(std::size_t from, std::chrono::milliseconds timeout);
    bool closed() const;
    void close();

  private:
    mutable std::mutex mutex_;
    std::condition_variable published_;
    std::deque<FeedMessage> messages_;
    std::size_t next_ = 0;
    bool closed_ = false;
};

}  // namespace sim
