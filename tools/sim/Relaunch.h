// A SpringBoard that restarts goes on in a fresh device process (device/system/
// SpringBoardRestart.h). The process that ends hands the next one this record, as text through a
// pipe: the device as it was, where the restart leaves SpringBoard, and how far the scenario got.
#pragma once

#include <cstddef>
#include <string>

#include "device/profile/Profile.h"

namespace sim {

struct Relaunch {
    // The device: its version, screen, pieces, build and installed applications. The root and
    // the artifacts are the taker's own.
    device::Profile profile;
    device::SpringBoardRestart restart;
    std::size_t nextCommand = 0;  // the scenario's command to run next (counted from 0)
};

// The record of the SpringBoard running in this process, which asked for `restart`.
Relaunch relaunchOfThisDevice(const device::SpringBoardRestart& restart, std::size_t nextCommand);

// The profile that the next SpringBoard boots with: `base` (the taker's root and artifacts) with
// the device of the record.
device::Profile relaunchedProfile(const Relaunch& relaunch, device::Profile base);

std::string relaunchText(const Relaunch& relaunch);
// Throws std::runtime_error for a text that relaunchText did not write.
Relaunch relaunchFrom(const std::string& text);

// The pipe from the process that ends to the one that starts the next: the writer's whole text,
// and everything that the pipe holds until its every writer has closed it.
void writeWhole(int fd, const std::string& text);
std::string readUntilClosed(int fd);

}  // namespace sim
