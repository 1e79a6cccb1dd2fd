// The folder a device lives in: the one the user named (made when missing, kept), or a fresh
// temporary one removed when this object goes.
#pragma once

#include <filesystem>
#include <optional>

namespace sim {

class DeviceRoot {
  public:
    explicit DeviceRoot(const std::optional<std::filesystem::path>& kept);
    ~DeviceRoot();
    DeviceRoot(const DeviceRoot&) = delete;
    DeviceRoot& operator=(const DeviceRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    bool temporary_;
};

}  // namespace sim
