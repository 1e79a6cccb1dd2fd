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
constexpr std::size_t kMaxChunkLine = 1024;
constexpr auto kIdleAfter = std::chrono::seconds(1);

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string percentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
                   std::isxdigit(text[i + 2])) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::map<std::string, std::string> queryOf(const std::string& query) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start <= query.size() && !query.empty()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (!pair.empty())
            values.emplace(
                percentDecoded(pair.substr(0, equals)),
                equals == std::string::npos ? "" : percentDecoded(pair.substr(equals + 1)));
        start = end + 1;
    }
    return values;
}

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
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// A whole number of decimal digits, at most `most`; nothing when it is none.
std::optional<std::size_t> sizeOf(const std::string& text, int base, std::size_t most) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(c) - 'a' + 10
                              : -1;
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::size_t>(base) + static_cast<std::size_t>(digit);
    }
    return value <= most ? std::optional(value) : std::optional(most + 1);
}

}  // namespace

std::optional<std::string> HttpRequest::header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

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
    enum class Body { none, length, chunkSize, chunkData, chunkEnd, trailer };

    int fd = -1;
    std::uint64_t id = 0;
    std::string in;   // read, not yet taken
    std::string out;  // answered, not yet sent
    Phase phase = Phase::reading;
    Clock::time_point deadline;  // of the request begun, or of the idle or closing connection
    bool closeAfterWrite = false;
    bool keepAlive = true;
    std::shared_ptr<std::atomic<bool>> gone;
    std::unique_ptr<HttpStream> stream;
    Clock::time_point lastSent;

    // The request being read: its head once whole, then its body.
    std::optional<HttpRequest> request;
    std::size_t headScanned = 0;
    Body body = Body::none;
    std::size_t remaining = 0;
    std::size_t trailerBytes = 0;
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
            short events = POLLRDHUP;
            // A client is read from while there is room; what it sends beyond waits in its socket.
            if (connection->in.size() < limits_.maxHeaderBytes + limits_.maxBody &&
                !connection->closeAfterWrite)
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
        if (connections_.size() >= limits_.maxConnections) {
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
    // The client has gone: what it asked for and has not yet run is dropped.
    drop(connection);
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
    if (connection.phase == Connection::Phase::reading) parse(connection);
}

void HttpServer::parse(Connection& connection) {
    while (connection.phase == Connection::Phase::reading && !connection.closeAfterWrite &&
           connection.out.size() < kMaxUnsent) {
        if (!connection.request) {
            const std::size_t from = connection.headScanned > 3 ? connection.headScanned - 3 : 0;
            const std::size_t end = connection.in.find("\r\n\r\n", from);
            if (end == std::string::npos) {
                connection.headScanned = connection.in.size();
                if (connection.in.size() > limits_.maxHeaderBytes)
                    refuse(connection, 431,
                           "the request's headers are larger than " +
                               std::to_string(limits_.maxHeaderBytes) + " bytes");
                return;
            }
            if (end + 4 > limits_.maxHeaderBytes)
                return refuse(connection, 431,
                              "the request's headers are larger than " +
                                  std::to_string(limits_.maxHeaderBytes) + " bytes");
            const std::string head = connection.in.substr(0, end + 2);
            connection.in.erase(0, end + 4);
            connection.headScanned = 0;
            HttpRequest request;
            std::size_t lineEnd = head.find("\r\n");
            const std::string first = head.substr(0, lineEnd);
            const std::size_t space = first.find(' ');
            const std::size_t second = first.rfind(' ');
            if (space == std::string::npos || second == space)
                return refuse(connection, 400, "the request line is no HTTP request");
            request.method = first.substr(0, space);
            request.target = first.substr(space + 1, second - space - 1);
            const std::string version = first.substr(second + 1);
            if (version != "HTTP/1.1" && version != "HTTP/1.0")
                return refuse(connection, 400, "the request line is no HTTP/1.x request");
            std::size_t count = 0;
            for (std::size_t at = lineEnd + 2; at < head.size(); at = lineEnd + 2) {
                lineEnd = head.find("\r\n", at);
                const std::string line = head.substr(at, lineEnd - at);
                const std::size_t colon = line.find(':');
                if (++count > limits_.maxHeaders)
                    return refuse(connection, 431,
                                  "the request has more than " +
                                      std::to_string(limits_.maxHeaders) + " headers");
                if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t')
                    return refuse(connection, 400, "a header line is malformed");
                const std::string name = lowerCase(line.substr(0, colon));
                if ((name == "content-length" || name == "transfer-encoding") &&
                    request.headers.count(name))
                    return refuse(connection, 400, "the request names its length twice");
                request.headers.emplace(name, trimmed(line.substr(colon + 1)));
            }
            const std::size_t question = request.target.find('?');
            request.path = percentDecoded(request.target.substr(0, question));
            if (question != std::string::npos)
                request.query = queryOf(request.target.substr(question + 1));
            const std::string connectionHeader =
                lowerCase(request.header("connection").value_or(""));
            connection.keepAlive = version == "HTTP/1.1" ? connectionHeader != "close"
                                                         : connectionHeader == "keep-alive";
            const std::optional<std::string> coding = request.header("transfer-encoding");
            const std::optional<std::string> length = request.header("content-length");
            if (coding && length)
                return refuse(connection, 400, "the request is both chunked and of a length");
            if (coding) {
                if (lowerCase(*coding) != "chunked")
                    return refuse(connection, 400,
                                  "the transfer coding " + *coding + " is not served");
                connection.body = Connection::Body::chunkSize;
            } else if (length) {
                const std::optional<std::size_t> size = sizeOf(*length, 10, limits_.maxBody);
                if (!size) return refuse(connection, 400, "the Content-Length is no number");
                if (*size > limits_.maxBody)
                    return refuse(connection, 413,
                                  "the request body is larger than " +
                                      std::to_string(limits_.maxBody) + " bytes");
                connection.body = Connection::Body::length;
                connection.remaining = *size;
            } else if (request.method == "POST" || request.method == "PUT") {
                return refuse(connection, 411, "a " + request.method + " needs a Content-Length");
            } else {
                connection.body = Connection::Body::none;
            }
            connection.trailerBytes = 0;
            // A client that waits to be asked for its body (curl does) is asked at once; the
            // line goes out with the next write.
            if (connection.body != Connection::Body::none && connection.in.empty() &&
                lowerCase(request.header("expect").value_or("")) == "100-continue")
                connection.out += "HTTP/1.1 100 Continue\r\n\r\n";
            connection.request = std::move(request);
        }
        std::string& body = connection.request->body;
        std::string& in = connection.in;
        switch (connection.body) {
            case Connection::Body::length:
            case Connection::Body::chunkData: {
                const std::size_t taken = std::min(connection.remaining, in.size());
                body.append(in, 0, taken);
                in.erase(0, taken);
                connection.remaining -= taken;
                if (connection.remaining > 0) return;
                connection.body = connection.body == Connection::Body::length
                                      ? Connection::Body::none
                                      : Connection::Body::chunkEnd;
                continue;
            }
            case Connection::Body::chunkSize: {
                const std::size_t end = in.find("\r\n");
                if (end == std::string::npos) {
                    if (in.size() > kMaxChunkLine)
                        refuse(connection, 400, "a chunk's size line is too long");
                    return;
                }
                const std::string line = in.substr(0, std::min(end, in.find(';')));
                in.erase(0, end + 2);
                const std::optional<std::size_t> size =
                    sizeOf(trimmed(line), 16, limits_.maxBody - body.size());
                if (!size) return refuse(connection, 400, "a chunk's size is no number");
                if (*size > limits_.maxBody - body.size())
                    return refuse(connection, 413,
                                  "the request body is larger than " +
                                      std::to_string(limits_.maxBody) + " bytes");
                connection.remaining = *size;
                connection.body =
                    *size == 0 ? Connection::Body::trailer : Connection::Body::chunkData;
                continue;
            }
            case Connection::Body::chunkEnd:
                if (in.size() < 2) return;
                if (in.compare(0, 2, "\r\n") != 0)
                    return refuse(connection, 400, "a chunk does not end where its size says");
                in.erase(0, 2);
                connection.body = Connection::Body::chunkSize;
                continue;
            case Connection::Body::trailer: {
                const std::size_t end = in.find("\r\n");
                if (end == std::string::npos) {
                    if (connection.trailerBytes + in.size() > limits_.maxHeaderBytes)
                        refuse(connection, 431, "the request's trailers are too large");
                    return;
                }
                connection.trailerBytes += end + 2;
                in.erase(0, end + 2);
                if (connection.trailerBytes > limits_.maxHeaderBytes)
                    return refuse(connection, 431, "the request's trailers are too large");
                if (end == 0) connection.body = Connection::Body::none;
                continue;
            }
            case Connection::Body::none:
                break;
        }
        // The request is whole: it runs, and the next one waits until it is answered.
        connection.phase = Connection::Phase::running;
        connection.gone = std::make_shared<std::atomic<bool>>(false);
        auto pending = std::make_shared<Pending>();
        pending->mailbox = mailbox_;
        pending->connection = connection.id;
        pending->gone = connection.gone;
        const HttpRequest request = std::move(*connection.request);
        connection.request.reset();
        try {
            handler_(request, HttpReply(pending));
        } catch (const std::exception& failure) {
            HttpReply(pending).send(
                refusal_(503, std::string("the device failed: ") + failure.what()));
        }
        return;
    }
}

void HttpServer::refuse(Connection& connection, int status, const std::string& why) {
    connection.keepAlive = false;
    connection.request.reset();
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
        connection.closeAfterWrite = !connection.keepAlive;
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
    for (auto& [id, connection] : connections_) {
        if (connection->stream) connection->out += "0\r\n\r\n";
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
