// SpringBoard's restart. On a phone SpringBoard is a process of its own, which launchd starts
// again when it ends, while the device's files and clock go on. Here one process holds one
// device (the runtime's classes cannot be taken back), so a restart ends the device's process,
// and whoever runs it boots the next SpringBoard in a fresh process on the same root from this.
#pragma once

#include <cstddef>
#include <string>

#include "device/system/VirtualTime.h"

namespace device {

struct SpringBoardRestart {
    // The substrate's safe mode: the next SpringBoard loads no library at all.
    bool safeMode = false;
    // The crash that sent SpringBoard into safe mode, or kRespring.
    std::string reason;
    Nanoseconds clock = 0;          // the virtual time, which goes on
    std::size_t tracePosition = 0;  // the position the next event takes
};

inline constexpr const char* kRespring = "respring";

}  // namespace device
