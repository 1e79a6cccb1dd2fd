// The booted device's server, on 127.0.0.1 only: the page and its files, and the requests of
// the page and of the command-line clients, each run on the device's main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

namespace sim {

class BootedDevice;

// The largest request body taken: a scenario of a few thousand lines.
inline constexpr std::size_t kMaxRequestBody = 64 * 1024;

class DeviceServer {
  public:
    DeviceServer(BootedDevice& device, const std::filesystem::path& web);
    ~DeviceServer();

    // Starts serving on the port (0: one the system picks); answers the port. Throws when the
    // port cannot be had.
    int listen(int port);
    void stop();

  private:
    void route();
    BootedDevice& device_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace sim
