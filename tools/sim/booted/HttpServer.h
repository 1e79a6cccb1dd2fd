// The booted device's HTTP server: one thread serves every connection with poll(2), so that no
// client, however slow or however many, holds up another, the device or a shutdown. Requests
// are bounded in time and size (the rules are HttpParser's); answers come from any thread, in the
// order the requests came.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/sim/booted/HttpParser.h"

namespace sim {

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// What a response that goes on says next (server-sent events). Asked on the server's thread
// whenever the server is woken; `idle` once a second passed with nothing sent.
class HttpStream {
  public:
    virtual ~HttpStream() = default;
    // More text (empty: nothing now), or nothing at all once the stream is over.
    virtual std::optional<std::string> more(bool idle) = 0;
};

namespace http_detail {
struct Pending;
struct Mailbox;
}  // namespace http_detail

// How a handler answers its request, once, from any thread. A reply dropped without an answer
// answers 503; a reply whose client has gone answers no one.
class HttpReply {
  public:
    explicit HttpReply(std::shared_ptr<http_detail::Pending> pending);
    void send(HttpResponse response) const;
    // Answers with `head`, then with what `stream` says, for as long as it says something.
    void stream(HttpResponse head, std::unique_ptr<HttpStream> stream) const;
    // The client has gone (its connection reset, or a write to it failed): the request need not
    // run. A client that only stopped sending has not gone.
    bool clientGone() const;

  private:
    std::shared_ptr<http_detail::Pending> pending_;
};

class HttpServer {
  public:
    using Handler = std::function<void(const HttpRequest&, const HttpReply&)>;
    // The body of a refusal that the server makes itself (a 408, a 413, ...).
    using Refusal = std::function<HttpResponse(int status, const std::string& why)>;

    HttpServer(HttpLimits limits, Refusal refusal);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Runs on the server's thread for every whole request; before listen only.
    void handle(Handler handler) { handler_ = std::move(handler); }
    // Headers that every response carries.
    void addHeader(std::string name, std::string value);

    // Serves on 127.0.0.1 (port 0: one the system picks); answers the port. Throws when the
    // port cannot be had.
    int listen(int port);
    // From any thread: the streams may have more to say.
    void wake();
    // Stops at once: what was answered already is sent as far as the sockets take it without
    // waiting, the streams end, and every connection closes.
    void stop();

  private:
    struct Connection;

    void loop();
    void acceptAll();
    void readFrom(Connection& connection);
    // Closes the connection and forgets it; a request of it not yet run need not run.
    void drop(Connection& connection);
    void writeTo(Connection& connection);
    void parse(Connection& connection);
    // Takes the head of the next request when it is whole; false while it is not, or refused.
    bool takeHead(Connection& connection);
    void run(Connection& connection);
    // The client sent all it will: what it asked for whole is still answered, then it closes.
    void halfClosed(Connection& connection);
    // Makes room for a new connection: the one idle longest goes; false when none is idle.
    bool closeIdlest();
    void takeAnswers();
    void feedStreams(bool idleOnly);
    void refuse(Connection& connection, int status, const std::string& why);
    void answer(Connection& connection, const HttpResponse& response, bool streaming);
    void checkDeadlines();
    void flushAndClose();

    HttpLimits limits_;
    Refusal refusal_;
    Handler handler_;
    std::vector<std::pair<std::string, std::string>> common_;
    int listener_ = -1;
    std::shared_ptr<http_detail::Mailbox> mailbox_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::uint64_t nextId_ = 1;
    std::size_t streams_ = 0;
};

}  // namespace sim
