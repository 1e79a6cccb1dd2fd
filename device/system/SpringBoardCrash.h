// What stops SpringBoard: an exception that the platform would not survive (a message with no
// method, an index past the end, CFRelease of NULL). The run loop catches it around each event
// and stops the device with its text.
//
// Each crash names the signal that ends the process on a phone. The substrate's own handler
// catches every one of them but SIGKILL (the kernel's kill of a tainted code page, or the
// watchdog's of a hung main thread), and only a caught one sends SpringBoard into safe mode.
#pragma once

#include <stdexcept>
#include <string>

namespace device {

enum class CrashSignal {
    Abort,           // SIGABRT: an uncaught exception, dyld's halt, abort()
    BadAccess,       // SIGSEGV or SIGBUS: EXC_BAD_ACCESS
    BadInstruction,  // SIGILL: EXC_BAD_INSTRUCTION
    Breakpoint,      // SIGTRAP: EXC_BREAKPOINT (a brk, a trap builtin)
    Kill,            // SIGKILL: nothing inside the process can catch it
};

// The signal's name as a crash report prints it ("SIGABRT", ...).
constexpr const char* signalName(CrashSignal signal) {
    switch (signal) {
        case CrashSignal::Abort:
            return "SIGABRT";
        case CrashSignal::BadAccess:
            return "SIGSEGV";
        case CrashSignal::BadInstruction:
            return "SIGILL";
        case CrashSignal::Breakpoint:
            return "SIGTRAP";
        case CrashSignal::Kill:
            return "SIGKILL";
    }
    return "SIGABRT";
}

class SpringBoardCrash : public std::runtime_error {
  public:
    explicit SpringBoardCrash(const std::string& report, CrashSignal signal = CrashSignal::Abort)
        : std::runtime_error(report), signal_(signal) {}

    CrashSignal signal() const { return signal_; }
    // Whether a handler inside SpringBoard (the substrate's) sees the crash at all.
    bool catchable() const { return signal_ != CrashSignal::Kill; }

  private:
    CrashSignal signal_;
};

}  // namespace device
