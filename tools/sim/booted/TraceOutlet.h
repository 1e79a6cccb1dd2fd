// The booted device's standard output. Lines go into a bounded buffer that a thread of its own
// writes out, so that a reader that stops reading (a paused pager, Ctrl-S, a supervisor that
// reads nothing) never holds up the device. When the buffer is full, lines are dropped and
// counted, and the output says how many once it has room again. A reader that has gone (the
// pipe closed) is noticed, so that the device can end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace sim {

class TraceOutlet : private std::streambuf, public std::ostream {
  public:
    static constexpr std::size_t kCapacity = 1024 * 1024;

    explicit TraceOutlet(int fd);
    // Writes out what is left, for at most half a second, whatever the reader does.
    ~TraceOutlet() override;

    // The reader has gone: nothing written reaches anyone.
    bool closed() const { return closed_; }
    std::size_t dropped() const;

  private:
    int overflow(int c) override;
    std::streamsize xsputn(const char* text, std::streamsize length) override;
    void pushLine();
    void writeOut();
    bool waitWritable();

    int fd_;
    int ownFd_;         // the output opened again without blocking, or -1
    std::string line_;  // the line being written, until its end
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::string buffer_;  // whole lines not yet written out
    std::size_t dropped_ = 0;
    std::size_t droppedTold_ = 0;
    bool stopping_ = false;
    std::atomic<bool> closed_{false};
    std::thread writer_;
};

}  // namespace sim
