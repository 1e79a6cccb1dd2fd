// The three standard streams as the program found them. One that was closed when it started
// (`run x.scn >&-`) is opened on /dev/null, so that no file the device opens later takes its
// number and receives the trace; the command still knows that its output had nowhere to go.
#pragma once

namespace sim {

// First thing in main.
void holdStandardStreams();
// The standard output was open when the program started.
bool standardOutputOpen();
// `code`, once all that was written to the standard output went out. A reader that has gone
// answers kOutputClosed, quietly; any other failure says "COMMAND: cannot write the standard
// output: REASON" and answers at least kEnvironmentFault.
int checkedOutput(const char* command, int code);

}  // namespace sim
