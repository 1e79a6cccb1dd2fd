// The booted device's HTTP server: one thread serves every connection with poll(2), so that no
// client, however slow or however many, holds up another, the device or a shutdown. Requests
// are bounded in time and size; answers come from any thread, in the order the requests came.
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

namespace sim {

struct HttpLimits {
    // From the first byte of a request to its last: a request not whole by then gets a 408.
    std::chrono::milliseconds requestDeadline{5000};
    std::size_t maxBody = 64 * 1024;         // however it is framed: 413
    std::size_t maxHeaders = 64;             // 431
    std::size_t maxHeaderBytes = 16 * 1024;  // the request line and its headers: 431
    std::size_t maxStreams = 128;            // responses that go on (followers): 503
    std::size_t maxConnections = 512;        // more are closed as they come
    std::size_t streamBacklog = 256 * 1024;  // unsent text of a stream before it is asked no more
};

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: the path and its query
    std::string path;
    std::map<std::string, std::string> query;    // decoded
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    // The header's value, or nothing when the request has none.
    std::optional<std::string> header(const std::string& lowerCaseName) const;
};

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
    // The client closed its connection: the request need not run.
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
