#include "tests/reliability/ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace reliability {

ChildProcess::ChildProcess(const Body& body) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(fds[0]);
        int code = 0;
        try {
            body([fd = fds[1]] { (void)!::write(fd, "r", 1); });
        } catch (const std::exception& error) {
            std::fprintf(stderr, "child process: %s\n", error.what());
            code = 2;
        }
        // _exit: the child must not run the test program's exit handlers.
        _exit(code);
    }
    ::close(fds[1]);
    readyPipe_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (running()) kill();
    if (readyPipe_ >= 0) ::close(readyPipe_);
}

bool ChildProcess::waitReady() {
    char byte = 0;
    return ::read(readyPipe_, &byte, 1) == 1;
}

bool ChildProcess::running() {
    if (pid_ < 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
}

int ChildProcess::kill() {
    if (pid_ >= 0) ::kill(pid_, SIGKILL);
    return wait();
}

int ChildProcess::wait() {
    if (pid_ >= 0) {
        waitpid(pid_, &status_, 0);
        pid_ = -1;
    }
    return status_;
}

}  // namespace reliability
