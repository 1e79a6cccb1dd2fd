// What the booted device tells the clients that follow it live (the page, `log stream`): its
// trace events, the applications a kill pass spared and why, and that the screen changed.
// Written on the main thread, read on the server's thread; the last kKept messages are kept,
// and a reader finds its place by number, so that it catches up in time of what it missed.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct FeedMessage {
    std::size_t number;  // counts every message since boot
    std::string kind;    // "trace", "spared", "screen", or "ended" as the device ends
    std::string data;    // one line of JSON
};

class EventFeed {
  public:
    static constexpr std::size_t kKept = 10000;

    void publish(std::string kind, std::string data);
    // The number the next message will carry.
    std::size_t next() const;
    // At most `most` kept messages, numbered `from` or later: from the oldest kept one when
    // `from` was let go already. A closed feed still gives them: its followers take their rest.
    std::vector<FeedMessage> since(std::size_t from, std::size_t most) const;
    bool closed() const;
    void close();
    // Called after each message and at the close, on the thread that published or closed.
    void onChange(std::function<void()> told) { told_ = std::move(told); }

  private:
    mutable std::mutex mutex_;
    std::deque<FeedMessage> messages_;
    std::size_t next_ = 0;
    bool closed_ = false;
    std::function<void()> told_;
};

}  // namespace sim
