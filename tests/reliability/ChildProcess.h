// A child process of a test: it runs a body of its own (typically a device of its own, since a
// process holds one device), says when it is ready through a pipe, and is awaited or killed by
// the test.
#pragma once

#include <sys/types.h>

#include <functional>

namespace reliability {

class ChildProcess {
  public:
    // The body gets `ready`, to call once it is set up. It ends the child by returning (exit 0);
    // an exception ends it with exit 2.
    using Body = std::function<void(const std::function<void()>& ready)>;

    explicit ChildProcess(const Body& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Blocks until the child says it is ready; false when it ended before that.
    bool waitReady();
    // True while the child has not ended (reaps it when it has).
    bool running();
    // Sends SIGKILL and reaps; the wait status.
    int kill();
    // Waits for the child to end; the wait status.
    int wait();

  private:
    pid_t pid_ = -1;
    int readyPipe_ = -1;
    int status_ = 0;
};

}  // namespace reliability
