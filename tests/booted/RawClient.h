// A client of the device's server that speaks raw bytes, as a careless or hostile one does:
// it sends what it is given and reads only when asked.
#pragma once

#include <functional>
#include <string>

namespace booted_test {

class RawClient {
  public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void send(const std::string& text) const;
    // Sends no more, and still reads (shutdown(SHUT_WR), as `nc -N` does).
    void halfClose() const;
    // Goes at once, with a reset, as a client killed with unread answers does.
    void reset();
    // Reads until `done` holds for all that came, or the server closes, or a generous deadline
    // that bounds a hang passes; answers all that came.
    std::string readUntil(const std::function<bool(const std::string&)>& done);
    std::string readUntil(const std::string& part);
    // Reads to the end: true when the server closed the connection.
    bool closedByServer();

  private:
    int fd_;
    bool closed_ = false;
    std::string text_;
};

}  // namespace booted_test
