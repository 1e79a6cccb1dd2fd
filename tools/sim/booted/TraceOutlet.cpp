#include "tools/sim/booted/TraceOutlet.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace sim {

namespace {

// A pipe left blocking (when it cannot be opened again) takes this much at once without blocking
// once it says it has room.
constexpr std::size_t kAtOnce = 4096;
constexpr auto kLookAgain = std::chrono::milliseconds(100);
constexpr auto kLastWrites = std::chrono::milliseconds(500);

std::string droppedNote(std::size_t count, const std::string& output) {
    return "-- " + std::to_string(count) + " lines of the trace dropped: " + output +
           " was not read\n";
}

// A terminal or a pipe is opened again, without blocking, as a description of this process's
// own: a write to a stopped terminal (Ctrl-S) then waits in the buffer, not in the writer, and
// the shell's own descriptor is left as it was. A file is written where it is.
int nonBlockingOutput(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) return -1;
    return open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool isFile(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

TraceOutlet::TraceOutlet(int fd, std::string name)
    : std::ostream(static_cast<std::streambuf*>(this)),
      fd_(fd),
      name_(std::move(name)),
      ownFd_(nonBlockingOutput(fd)),
      toFile_(isFile(fd)) {
    if (ownFd_ >= 0) fd_ = ownFd_;
    writer_ = std::thread([this] { writeOut(); });
}

TraceOutlet::~TraceOutlet() {
    {
        std::lock_guard lock(mutex_);
        if (!line_.empty()) buffer_ += line_ + "\n";
        if (dropped_ > droppedTold_) buffer_ += droppedNote(dropped_ - droppedTold_, name_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
    if (ownFd_ >= 0) close(ownFd_);
}

std::size_t TraceOutlet::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

int TraceOutlet::overflow(int c) {
    if (c == std::char_traits<char>::eof()) return std::char_traits<char>::not_eof(c);
    line_ += static_cast<char>(c);
    if (c == '\n') pushLine();
    return c;
}

std::streamsize TraceOutlet::xsputn(const char* text, std::streamsize length) {
    for (std::streamsize i = 0; i < length; ++i) overflow(static_cast<unsigned char>(text[i]));
    return length;
}

void TraceOutlet::pushLine() {
    {
        std::unique_lock lock(mutex_);
        // A file takes every line: its writes do not wait on a reader, so the room comes soon.
        if (toFile_)
            room_.wait(lock, [&] {
                return buffer_.empty() || buffer_.size() + line_.size() <= kCapacity || closed_;
            });
        const std::size_t untold = dropped_ - droppedTold_;
        const std::string note = untold > 0 ? droppedNote(untold, name_) : "";
        if (buffer_.size() + note.size() + line_.size() > kCapacity) {
            ++dropped_;
        } else {
            buffer_ += note + line_;
            droppedTold_ = dropped_;
        }
    }
    line_.clear();
    wake_.notify_one();
}

void TraceOutlet::fail(int error) {
    failure_ = error;
    closed_ = true;
}

// Waits until the output takes more, or it has gone, or the writer is to stop.
bool TraceOutlet::waitWritable() {
    for (;;) {
        pollfd output{fd_, POLLOUT, 0};
        const int ready = poll(&output, 1, static_cast<int>(kLookAgain.count()));
        if (ready > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            fail(output.revents & POLLNVAL ? EBADF : EPIPE);
            return false;
        }
        if (ready > 0) return true;
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
    }
}

void TraceOutlet::writeOut() {
    std::unique_lock lock(mutex_);
    auto lastWrites = std::chrono::steady_clock::time_point::max();
    while (!closed_) {
        if (buffer_.empty()) {
            if (stopping_) return;
            wake_.wait_for(lock, kLookAgain);
            if (buffer_.empty()) {
                // Nothing to write: still notice a reader that has gone.
                lock.unlock();
                pollfd output{fd_, 0, 0};
                if (poll(&output, 1, 0) > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)))
                    fail(output.revents & POLLNVAL ? EBADF : EPIPE);
                lock.lock();
            }
            continue;
        }
        if (stopping_ && lastWrites == std::chrono::steady_clock::time_point::max())
            lastWrites = std::chrono::steady_clock::now() + kLastWrites;
        if (std::chrono::steady_clock::now() > lastWrites) return;
        const std::string piece = buffer_.substr(0, kAtOnce);
        lock.unlock();
        ssize_t written = -1;
        if (waitWritable()) {
            do {
                written = ::write(fd_, piece.data(), piece.size());
            } while (written < 0 && errno == EINTR);
            if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail(errno);
        }
        lock.lock();
        if (written > 0) buffer_.erase(0, static_cast<std::size_t>(written));
        if (written > 0 || closed_) room_.notify_all();
        if (stopping_ && written <= 0 && !closed_ && std::chrono::steady_clock::now() > lastWrites)
            return;
    }
}

}  // namespace sim
