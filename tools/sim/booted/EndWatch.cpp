#include "tools/sim/booted/EndWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace sim {

EndWatch::EndWatch(int code, std::function<void()> lastWords)
    : code_(code), lastWords_(std::move(lastWords)) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot watch the device's end");
    thread_ = std::thread([this] { watch(); });
}

EndWatch::~EndWatch() {
    cameBack();
    close(pipe_[0]);
    close(pipe_[1]);
}

void EndWatch::cameBack() {
    if (!thread_.joinable()) return;
    standDown_ = true;
    const char byte = 'b';
    const ssize_t written = write(pipe_[1], &byte, 1);
    (void)written;
    thread_.join();
}

void EndWatch::ask() const {
    const char byte = 'e';
    const ssize_t written = write(pipe_[1], &byte, 1);
    (void)written;  // a full pipe holds a byte already
}

void EndWatch::watch() {
    pollfd asking{pipe_[0], POLLIN, 0};
    while (poll(&asking, 1, -1) < 0 && errno == EINTR) {
    }
    if (standDown_) return;
    // Asked: the main thread has its grace to come back, and the destructor wakes this early.
    const auto end = std::chrono::steady_clock::now() + kGrace;
    for (auto left = kGrace; left.count() > 0;
         left = std::chrono::duration_cast<std::chrono::milliseconds>(
             end - std::chrono::steady_clock::now())) {
        char bytes[64];
        while (read(pipe_[0], bytes, sizeof bytes) > 0) {
        }
        if (standDown_) return;
        poll(&asking, 1, static_cast<int>(left.count()));
    }
    if (standDown_) return;
    lastWords_();
    _exit(code_);
}

}  // namespace sim
