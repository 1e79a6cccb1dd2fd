#include "tools/sim/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "tools/sim/Runner.h"

namespace sim {

namespace {
bool outputOpen = true;
}  // namespace

void holdStandardStreams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) outputOpen = false;
        // The lowest free number is this one: the streams below it are open already.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

bool standardOutputOpen() {
    return outputOpen;
}

int checkedOutput(const char* command, int code) {
    std::cout.flush();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout) && outputOpen) return code;
    int reason = outputOpen ? errno : EBADF;
    // The buffer of a failed write is gone, and its errno with it: a line's end, to an output
    // that has failed already, asks the system again why.
    if (reason == 0 && write(STDOUT_FILENO, "\n", 1) < 0) reason = errno;
    if (reason == EPIPE) return kOutputClosed;
    std::cerr << command << ": cannot write the standard output"
              << (reason != 0 ? std::string(": ") + std::strerror(reason) : "") << '\n';
    return std::max<int>(code, kEnvironmentFault);
}

}  // namespace sim
