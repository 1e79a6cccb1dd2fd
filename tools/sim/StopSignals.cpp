#include "tools/sim/StopSignals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace sim {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t stoppedWith = 0;
int wakeDescriptor = -1;

void onStop(int signal) {
    const int saved = errno;
    stoppedWith = signal;
    if (wakeDescriptor >= 0 && write(wakeDescriptor, "", 1) < 0) {
        // A full pipe wakes the wait already.
    }
    errno = saved;
}

}  // namespace

void catchStopSignals(int wakeFd) {
    wakeDescriptor = wakeFd;
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

void defaultStopSignals() {
    for (int signal : kStopSignals) std::signal(signal, SIG_DFL);
}

int stopSignal() {
    return stoppedWith;
}

int awaitUnlessStopped(int child) {
    // The signals wait while the flag and the child are looked at, and sigsuspend lets them in
    // and waits at once: none can slip between the look and the wait.
    struct sigaction wakeOnly {};
    wakeOnly.sa_handler = [](int) {};
    sigemptyset(&wakeOnly.sa_mask);
    struct sigaction previous {};
    sigaction(SIGCHLD, &wakeOnly, &previous);
    sigset_t blocked, open;
    sigemptyset(&blocked);
    for (int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &open);
    int status = 0;
    bool killed = false;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (stoppedWith != 0 && !killed) killed = kill(child, SIGKILL) == 0;
        sigsuspend(&open);
    }
    sigprocmask(SIG_SETMASK, &open, nullptr);
    sigaction(SIGCHLD, &previous, nullptr);
    return status;
}

}  // namespace sim
