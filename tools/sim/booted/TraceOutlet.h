// An output of the booted device (its standard output, its trace file). Lines go into a bounded
// buffer that a thread of its own writes out, so that a reader that stops reading (a paused
// pager, Ctrl-S, a supervisor that reads nothing, a FIFO nobody opened) never holds up the
// device. When the buffer is full, lines are dropped and counted, and the output says how many
// once it has room again; a regular file, whose writes wait on no reader, drops none. A reader that
// has gone (the pipe closed), or a write that fails (a full disk), is noticed with its reason, so
// that the device can end and say so.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>

namespace sim {

class TraceOutlet : private std::streambuf, public std::ostream {
  public:
    static constexpr std::size_t kCapacity = 1024 * 1024;

    // `name` says which output it is, in the note on dropped lines: "the standard output".
    TraceOutlet(int fd, std::string name);
    // Writes out what is left, for at most half a second, whatever the reader does.
    ~TraceOutlet() override;

    // The reader has gone, or a write failed: nothing written reaches anyone.
    bool closed() const { return closed_; }
    // Why, as errno says it (EPIPE for a reader that has gone); 0 while it is open.
    int failure() const { return failure_; }
    std::size_t dropped() const;

  private:
    int overflow(int c) override;
    std::streamsize xsputn(const char* text, std::streamsize length) override;
    void pushLine();
    void writeOut();
    bool waitWritable();
    void fail(int error);

    int fd_;
    std::string name_;
    int ownFd_;         // the output opened again without blocking, or -1
    bool toFile_;       // a regular file: lines wait for room rather than drop
    std::string line_;  // the line being written, until its end
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::string buffer_;  // whole lines not yet written out
    std::size_t dropped_ = 0;
    std::size_t droppedTold_ = 0;
    bool stopping_ = false;
    std::atomic<bool> closed_{false};
    std::atomic<int> failure_{0};
    std::thread writer_;
};

}  // namespace sim
