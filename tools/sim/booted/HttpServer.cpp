#include "tools/sim/booted/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace sim {

using Clock = std::chrono::steady_clock;

namespace http_detail {

struct Answer {
    std::uint64_t connection;
    std::optional<HttpResponse> response;  // neither this nor a stream: the handler gave none
    std::unique_ptr<HttpStream> stream;
};

// Where answers wait for the server's thread; it outlives the server for late replies.
struct Mailbox {
    std::mutex mutex;
    std::vector<Answer> answers;
    int wakeFd = -1;
    bool open = true;

    void post(Answer answer) {
        std::lock_guard lock(mutex);
        if (!open) return;
        answers.push_back(std::move(answer));
        ring();
    }
    void wake() {
        std::lock_guard lock(mutex);
        if (open) ring();
    }
    void ring() const {
        const std::uint64_t one = 1;
        const ssize_t written = write(wakeFd, &one, sizeof one);
        (void)written;  // a full counter wakes the server all the same
    }
};

struct Pending {
    std::shared_ptr<Mailbox> mailbox;
    std::uint64_t connection;
    std::shared_ptr<std::atomic<bool>> gone;
    std::atomic<bool> answered{false};

    void give(std::optional<HttpResponse> response, std::unique_ptr<HttpStream> stream) {
        if (answered.exchange(true)) return;
        mailbox->post(Answer{connection, std::move(response), std::move(stream)});
    }
    ~Pending() {
        if (!answered) mailbox->post(Answer{connection, std::nullopt, nullptr});
    }
};

}  // namespace http_detail

using http_detail::Answer;
using http_detail::Mailbox;
using http_detail::Pending;

namespace {

constexpr std::size_t kReadSize = 16 * 1024;
constexpr std::size_t kMaxUnsent = 256 * 1024;  // answers not yet read before the next is parsed
constexpr auto kIdleAfter = std::chrono::seconds(1);

const char* reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

HttpReply::HttpReply(std::shared_ptr<Pending> pending) : pending_(std::move(pending)) {}

void HttpReply::send(HttpResponse response) const {
    pending_->give(std::move(response), nullptr);
}

void HttpReply::stream(HttpResponse head, std::unique_ptr<HttpStream> stream) const {
    pending_->give(std::move(head), std::move(stream));
}

bool HttpReply::clientGone() const {
    return *pending_->gone;
}

// One client's connection, and where its current request stands.
struct HttpServer::Connection {
    enum class Phase { reading, running, streaming };

    int fd = -1;
    std::uint64_t id = 0;
    std::string in;   // read, not yet taken
    std::string out;  // answered, not yet sent
    Phase phase = Phase::reading;
    Clock::time_point deadline;  // of the request begun, or of the idle or closing connection
    bool closeAfterWrite = false;
    bool keepAlive = true;
    bool readClosed = false;  // the client half-closed: it sends no more, and still reads
    std::shared_ptr<std::atomic<bool>> gone;
    std::unique_ptr<HttpStream> stream;
    Clock::time_point lastSent;

    // The request being read: its head once whole, then its body.
    std::optional<HttpRequest> request;
    std::optional<BodyReader> body;
    std::size_t headSearched = 0;

    bool idle() const {
        return phase == Phase::reading && !request && in.empty() && out.empty() && !closeAfterWrite;
    }
};

HttpServer::HttpServer(HttpLimits limits, Refusal refusal)
    : limits_(limits), refusal_(std::move(refusal)), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mailbox_->wakeFd < 0) throw std::runtime_error("cannot make the server's wake-up");
}

HttpServer::~HttpServer() {
    stop();
    if (listener_ >= 0) close(listener_);
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->open = false;
    close(mailbox_->wakeFd);
}

void HttpServer::addHeader(std::string name, std::string value) {
    common_.emplace_back(std::move(name), std::move(value));
}

int HttpServer::listen(int port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot serve on 127.0.0.1:" + std::to_string(port) +
                                 " (is it in use?): " + std::strerror(errno));
    thread_ = std::thread([this] { loop(); });
    return ntohs(address.sin_port);
}

void HttpServer::wake() {
    mailbox_->wake();
}

void HttpServer::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    mailbox_->wake();
    thread_.join();
}

void HttpServer::loop() {
    std::vector<pollfd> polled;
    std::vector<std::uint64_t> ids;
    while (!stopping_) {
        polled.assign({pollfd{listener_, POLLIN, 0}, pollfd{mailbox_->wakeFd, POLLIN, 0}});
        ids.clear();
        auto until = Clock::now() + kIdleAfter;
        for (const auto& [id, connection] : connections_) {
            short events = connection->readClosed ? 0 : POLLRDHUP;
            // A client is read from while there is room; what it sends beyond waits in its socket.
            if (connection->in.size() < limits_.maxHeaderBytes + limits_.maxBody &&
                !connection->closeAfterWrite && !connection->readClosed)
                events |= POLLIN;
            if (!connection->out.empty()) events |= POLLOUT;
            polled.push_back(pollfd{connection->fd, events, 0});
            ids.push_back(id);
            if (connection->closeAfterWrite || connection->phase == Connection::Phase::reading)
                until = std::min(until, connection->deadline);
            else if (connection->phase == Connection::Phase::streaming && connection->out.empty())
                until = std::min(until, connection->lastSent + kIdleAfter);
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        const int ready = poll(polled.data(), polled.size(),
                               static_cast<int>(std::max<long long>(wait.count(), 0)));
        if (ready < 0 && errno != EINTR) break;
        if (polled[1].revents & POLLIN) {
            std::uint64_t count = 0;
            const ssize_t drained = read(mailbox_->wakeFd, &count, sizeof count);
            (void)drained;
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto found = connections_.find(ids[i]);
            if (found == connections_.end() || polled[i + 2].revents == 0) continue;
            if (polled[i + 2].revents & POLLOUT) writeTo(*found->second);
            const auto still = connections_.find(ids[i]);
            if (still != connections_.end() &&
                (polled[i + 2].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)))
                readFrom(*still->second);
        }
        if (polled[0].revents & POLLIN) acceptAll();
        takeAnswers();
        feedStreams(false);
        checkDeadlines();
    }
    flushAndClose();
}

void HttpServer::acceptAll() {
    for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (connections_.size() >= limits_.maxConnections && !closeIdlest()) {
            close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->id = nextId_++;
        connection->deadline = Clock::now() + limits_.requestDeadline;
        connections_.emplace(connection->id, std::move(connection));
    }
}

bool HttpServer::closeIdlest() {
    Connection* idlest = nullptr;
    for (const auto& [id, connection] : connections_) {
        if (connection->idle() && (!idlest || connection->deadline < idlest->deadline))
            idlest = connection.get();
    }
    if (idlest) drop(*idlest);
    return idlest != nullptr;
}

// Called when the socket has something to say: data, or that the client hung up.
void HttpServer::readFrom(Connection& connection) {
    char buffer[kReadSize];
    const bool room = connection.in.size() < limits_.maxHeaderBytes + limits_.maxBody;
    const ssize_t got = room ? recv(connection.fd, buffer, sizeof buffer, 0) : -1;
    if (got > 0) {
        if (connection.in.empty() && connection.phase == Connection::Phase::reading &&
            !connection.request)
            connection.deadline = Clock::now() + limits_.requestDeadline;
        connection.in.append(buffer, static_cast<std::size_t>(got));
        if (connection.phase == Connection::Phase::reading) parse(connection);
        return;
    }
    if (got < 0 && room && (errno == EAGAIN || errno == EINTR)) return;
    if (got == 0 && room && !connection.readClosed) return halfClosed(connection);
    // The client has gone: what it asked for and has not yet run is dropped.
    drop(connection);
}

void HttpServer::halfClosed(Connection& connection) {
    connection.readClosed = true;
    const bool answering =
        connection.phase != Connection::Phase::reading || !connection.out.empty();
    if (!answering) drop(connection);
}

void HttpServer::drop(Connection& connection) {
    if (connection.gone) *connection.gone = true;
    if (connection.stream) --streams_;
    close(connection.fd);
    connections_.erase(connection.id);
}

void HttpServer::writeTo(Connection& connection) {
    while (!connection.out.empty()) {
        const ssize_t sent =
            send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return;
            connection.closeAfterWrite = true;
            connection.out.clear();
            break;
        }
        connection.out.erase(0, static_cast<std::size_t>(sent));
    }
    if (connection.closeAfterWrite && connection.out.empty()) return drop(connection);
    if (connection.phase != Connection::Phase::reading) return;
    const std::uint64_t id = connection.id;
    parse(connection);
    // A half-closed client with nothing more to be answered: it has had all it asked for.
    const auto still = connections_.find(id);
    if (still != connections_.end() && still->second->readClosed && still->second->idle())
        drop(*still->second);
}

void HttpServer::parse(Connection& connection) {
    if (connection.phase != Connection::Phase::reading || connection.closeAfterWrite ||
        connection.out.size() >= kMaxUnsent)
        return;
    if (!connection.request && !takeHead(connection)) return;
    if (std::optional<HttpRefusal> refused =
            connection.body->take(connection.in, connection.request->body))
        return refuse(connection, refused->status, refused->why);
    if (connection.body->whole()) run(connection);
}

bool HttpServer::takeHead(Connection& connection) {
    HeadParse parsed = parseHead(connection.in, limits_, connection.headSearched);
    if (const auto* incomplete = std::get_if<HeadIncomplete>(&parsed)) {
        connection.headSearched = incomplete->searched;
        return false;
    }
    if (const auto* refused = std::get_if<HttpRefusal>(&parsed)) {
        refuse(connection, refused->status, refused->why);
        return false;
    }
    HttpHead& head = std::get<HttpHead>(parsed);
    connection.in.erase(0, head.size);
    connection.headSearched = 0;
    connection.keepAlive = head.keepAlive;
    // A client that waits to be asked for its body (curl does) is asked at once; the line goes
    // out with the next write.
    if (head.expectsContinue && connection.in.empty())
        connection.out += "HTTP/1.1 100 Continue\r\n\r\n";
    connection.body.emplace(head, limits_);
    connection.request = std::move(head.request);
    return true;
}

// The request is whole: it runs, and the next one waits until it is answered.
void HttpServer::run(Connection& connection) {
    connection.phase = Connection::Phase::running;
    connection.gone = std::make_shared<std::atomic<bool>>(false);
    auto pending = std::make_shared<Pending>();
    pending->mailbox = mailbox_;
    pending->connection = connection.id;
    pending->gone = connection.gone;
    const HttpRequest request = std::move(*connection.request);
    connection.request.reset();
    connection.body.reset();
    try {
        handler_(request, HttpReply(pending));
    } catch (const std::exception& failure) {
        HttpReply(pending).send(refusal_(503, std::string("the device failed: ") + failure.what()));
    }
}

void HttpServer::refuse(Connection& connection, int status, const std::string& why) {
    connection.keepAlive = false;
    connection.request.reset();
    connection.body.reset();
    connection.in.clear();
    answer(connection, refusal_(status, why), false);
}

void HttpServer::answer(Connection& connection, const HttpResponse& response, bool streaming) {
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       reasonOf(response.status) + "\r\nContent-Type: " + response.contentType +
                       "\r\n";
    text += streaming ? "Transfer-Encoding: chunked\r\n"
                      : "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto& [name, value] : common_) text += name + ": " + value + "\r\n";
    for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
    text += connection.keepAlive || streaming ? "\r\n" : "Connection: close\r\n\r\n";
    connection.out += text;
    if (!streaming) connection.out += response.body;
    const auto now = Clock::now();
    connection.deadline = now + limits_.requestDeadline;
    if (streaming) {
        connection.phase = Connection::Phase::streaming;
        connection.lastSent = now;
    } else {
        connection.phase = Connection::Phase::reading;
        connection.closeAfterWrite =
            !connection.keepAlive || (connection.readClosed && connection.in.empty());
    }
    writeTo(connection);
}

void HttpServer::takeAnswers() {
    std::vector<Answer> answers;
    {
        std::lock_guard lock(mailbox_->mutex);
        answers.swap(mailbox_->answers);
    }
    for (Answer& given : answers) {
        const auto found = connections_.find(given.connection);
        if (found == connections_.end()) continue;  // the client went before its answer
        Connection& connection = *found->second;
        if (!given.response) {
            refuse(connection, 503, "the device did not answer: it is shutting down");
        } else if (!given.stream) {
            answer(connection, *given.response, false);
        } else if (streams_ >= limits_.maxStreams) {
            refuse(connection, 503,
                   "the device is followed by " + std::to_string(limits_.maxStreams) +
                       " clients already, as many as it serves; stop one and follow again");
        } else {
            ++streams_;
            connection.stream = std::move(given.stream);
            answer(connection, *given.response, true);
        }
    }
}

void HttpServer::feedStreams(bool idleOnly) {
    const auto now = Clock::now();
    std::vector<std::uint64_t> streaming;
    for (const auto& [id, connection] : connections_)
        if (connection->stream && !connection->closeAfterWrite) streaming.push_back(id);
    for (std::uint64_t id : streaming) {
        Connection& connection = *connections_.at(id);
        // An idle comment only on a stream that has sent all it had.
        bool idle = connection.out.empty() && now - connection.lastSent >= kIdleAfter;
        if (idleOnly && !idle) continue;
        // As much as the client takes at once, up to the backlog; the rest when it reads.
        for (bool more = true; more;) {
            while (connection.out.size() < limits_.streamBacklog && !connection.closeAfterWrite) {
                const std::optional<std::string> text = connection.stream->more(idle);
                idle = false;
                if (!text) {
                    connection.out += "0\r\n\r\n";
                    connection.closeAfterWrite = true;
                    connection.deadline = now + limits_.requestDeadline;
                } else if (text->empty()) {
                    break;
                } else {
                    char size[24];
                    std::snprintf(size, sizeof size, "%zx\r\n", text->size());
                    connection.out += size + *text + "\r\n";
                    connection.lastSent = now;
                }
            }
            const bool backlogFull = connection.out.size() >= limits_.streamBacklog;
            if (connection.out.empty() && !connection.closeAfterWrite) break;
            writeTo(connection);
            more = backlogFull && connections_.count(id) && connection.out.empty();
        }
    }
}

void HttpServer::checkDeadlines() {
    const auto now = Clock::now();
    std::vector<std::uint64_t> expired;
    for (const auto& [id, connection] : connections_) {
        if ((connection->phase == Connection::Phase::reading || connection->closeAfterWrite) &&
            now >= connection->deadline)
            expired.push_back(id);
    }
    for (std::uint64_t id : expired) {
        Connection& connection = *connections_.at(id);
        if (connection.closeAfterWrite || (connection.in.empty() && !connection.request)) {
            // An idle connection, or one that does not read what it was last given.
            drop(connection);
        } else {
            char limit[32];
            std::snprintf(limit, sizeof limit, "%g s",
                          static_cast<double>(limits_.requestDeadline.count()) / 1000);
            refuse(connection, 408,
                   std::string("the request did not arrive whole within ") + limit);
        }
    }
    feedStreams(true);
}

void HttpServer::flushAndClose() {
    takeAnswers();
    feedStreams(false);  // what the streams still have to say, as far as the sockets take it
    for (auto& [id, connection] : connections_) {
        if (connection->stream && !connection->closeAfterWrite) connection->out += "0\r\n\r\n";
        if (!connection->out.empty())
            send(connection->fd, connection->out.data(), connection->out.size(),
                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (connection->gone) *connection->gone = true;
        close(connection->fd);
    }
    connections_.clear();
    streams_ = 0;
    close(listener_);
    listener_ = -1;
}

}  // namespace sim
