// The booted device's server, on 127.0.0.1 only: the page and its files, and the requests of
// the page and of the command-line clients, each run on the device's main thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tools/sim/booted/HttpServer.h"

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
    void stop() { server_.stop(); }

  private:
    using Route = std::function<void(const HttpRequest&, const HttpReply&)>;

    void addRoutes();
    void route(const HttpRequest& request, const HttpReply& reply);
    void follow(const HttpRequest& request, const HttpReply& reply);
    void touch(const HttpRequest& request, const HttpReply& reply);
    // Runs `work` on the main thread, unless the client has gone by then, and answers with it.
    void onMainThread(const HttpReply& reply, std::function<HttpResponse()> work);

    BootedDevice& device_;
    std::map<std::string, HttpResponse> files_;                   // the page's files, by their path
    std::map<std::string, std::map<std::string, Route>> routes_;  // by path, then by method
    HttpServer server_;
    std::atomic<int> port_{0};
};

}  // namespace sim
