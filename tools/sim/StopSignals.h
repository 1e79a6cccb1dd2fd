// How a command that holds a device root (run, shell) ends on SIGINT, SIGTERM or SIGHUP: the
// signal only marks that the command is to stop and interrupts the call that waits, so that the
// command unwinds, its temporary root is removed on the way, and it exits with 128 + the
// signal's number, as a shell reports a command that a signal ended. SIGPIPE is the same story
// for a reader that has gone: the command stops quietly with kOutputClosed.
#pragma once

namespace sim {

// Catches the three signals (without SA_RESTART); each also writes a byte to `wakeFd` when it
// is given, for a command that waits in poll(2).
void catchStopSignals(int wakeFd = -1);
// A process forked to run the device takes the signals' default actions again.
void defaultStopSignals();
// The signal that asked this process to stop; 0 while none has.
int stopSignal();
// Waits for the child and answers its wait status. A stop signal that comes meanwhile kills the
// child (SIGKILL) and waits for it to be gone, so that the root it used is free to be removed.
int awaitUnlessStopped(int child);
// The exit code of a command that `signal` stopped.
inline int stoppedBy(int signal) {
    return 128 + signal;
}

}  // namespace sim
