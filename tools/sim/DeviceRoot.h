// The folder a device lives in, held for as long as this object lives: the one the user named
// (made when missing, kept), or a fresh temporary one removed when this object goes.
//
// The folder is opened once, and everything after goes through that descriptor: the checks, the
// lock, the device's file layer, erase and the removal of a temporary root. So a path swapped
// for a link after it was opened leads nowhere: the device stays in the folder it checked.
//
// A folder serves as a device root only when it carries the marker written when it was made
// one: a non-empty folder without it, "/", and a folder at or above the user's home are refused.
// One holder at a time: the root is locked (flock) while held, and the device processes started
// meanwhile share the lock. Making a temporary root first removes the temporary roots that
// nobody holds any more (a command killed with SIGKILL leaves its own behind). Taking a kept root
// removes the temporary files that a writer killed mid-write left in it.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "device/system/FileSystem.h"

namespace sim {

// A folder that cannot be a device root, as given: the argument cannot be run.
class RootRefused : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

class DeviceRoot {
  public:
    // Throws RootRefused for a folder that is no device root, and device::RootFault when the
    // root is in use or cannot be written.
    explicit DeviceRoot(const std::optional<std::filesystem::path>& kept);
    ~DeviceRoot();
    DeviceRoot(const DeviceRoot&) = delete;
    DeviceRoot& operator=(const DeviceRoot&) = delete;

    // The name the root was given, for messages and for what the user reads.
    const std::filesystem::path& path() const { return path_; }
    // The root's open folder: what the device's file layer is given instead of the path.
    int folder() const { return folder_.fd(); }
    // The root's files, through its descriptor.
    device::FileSystem& files() { return files_; }
    // A kept root outlives the run, so its writes must reach the disk.
    bool kept() const { return !temporary_; }

  private:
    void hold();
    // Lets the root go: a temporary one is removed.
    void release();

    std::filesystem::path path_;
    bool temporary_;
    device::OpenFile folder_;
    device::FileSystem files_;
};

}  // namespace sim
