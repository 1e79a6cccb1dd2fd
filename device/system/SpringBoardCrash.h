// What stops SpringBoard: an exception that the platform would not survive (a message with no
// method, an index past the end, CFRelease of NULL). The run loop catches it around each event
// and stops the device with its text.
//
// Each crash names the signal that ends the process on a phone. The substrate's own handler
// catches every one of them but SIGKILL (the kernel's kill of a tainted code page, or the
// watchdog's of a hung main thread), and only a caught one sends SpringBoard into safe mode.
// A crash also knows whether code that the device loaded from the root (a substrate library, a
// switch bundle, or the machine running one) was on the call stack when it was raised: only such
// a crash is the substrate's to catch, as a crash of SpringBoard's own stand-in is the device's.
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

// Whether a frame of the calling thread's stack belongs to a library that the device loaded from
// its root, or to the machine that runs the phone build's libraries.
bool loadedCodeOnStack();

class SpringBoardCrash : public std::runtime_error {
  public:
    explicit SpringBoardCrash(const std::string& report, CrashSignal signal = CrashSignal::Abort)
        : std::runtime_error(report), signal_(signal), inLoadedCode_(loadedCodeOnStack()) {}

    // Whether a handler inside SpringBoard (the substrate's) sees the crash at all.
    bool catchable() const { return signal_ != CrashSignal::Kill; }
    // Raised while a loaded library's code ran (or called the device that raised it).
    bool inLoadedCode() const { return inLoadedCode_; }

  private:
    CrashSignal signal_;
    bool inLoadedCode_;
};

}  // namespace device
