// Reads HTTP/1.x requests out of the bytes a client sent, with no socket: first the head (the
// request line and its headers), then the body however it is framed. Every size bound is held
// here, and every request that breaks the grammar or a bound is a refusal naming its status
// and what is wrong. The server keeps the loop, the deadlines and the writing.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sim {

struct HttpLimits {
    // From the first byte of a request to its last: a request not whole by then gets a 408.
    std::chrono::milliseconds requestDeadline{5000};
    std::size_t maxBody = 64 * 1024;         // however it is framed: 413
    std::size_t maxHeaders = 64;             // 431
    std::size_t maxHeaderBytes = 16 * 1024;  // the request line and its headers: 431
    std::size_t maxStreams = 128;            // responses that go on (followers): 503
    // Past this, a new connection takes the place of the one idle longest, or is closed.
    std::size_t maxConnections = 512;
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

struct HttpRefusal {
    int status;
    std::string why;
};

enum class BodyFraming { none, length, chunked };

struct HttpHead {
    HttpRequest request;   // its body still to come
    std::size_t size = 0;  // of the head in the bytes, its blank line included
    BodyFraming framing = BodyFraming::none;
    std::size_t length = 0;  // of a body framed by its length
    bool keepAlive = true;
    bool expectsContinue = false;  // the client waits for a 100 before it sends its body
};

// Nothing yet: the head is not whole, and within its bound so far.
struct HeadIncomplete {
    std::size_t searched;  // bytes known to hold no end of the head: where to search on from
};

using HeadParse = std::variant<HeadIncomplete, HttpHead, HttpRefusal>;

// The head at the start of `bytes`; `searchedFrom` is what an earlier call answered searched.
HeadParse parseHead(std::string_view bytes, const HttpLimits& limits, std::size_t searchedFrom = 0);

// The body of one request, taken from the front of what arrives, as it arrives.
class BodyReader {
  public:
    BodyReader(const HttpHead& head, const HttpLimits& limits);

    // Takes what it can of `in` (and erases it there); a refusal once the body breaks its
    // framing or its bound.
    std::optional<HttpRefusal> take(std::string& in, std::string& body);
    bool whole() const { return state_ == State::whole; }

  private:
    enum class State { length, chunkSize, chunkData, chunkEnd, trailer, whole };
    std::optional<HttpRefusal> chunkSize(std::string& in, const std::string& body);
    std::optional<HttpRefusal> trailer(std::string& in);

    HttpLimits limits_;
    State state_;
    std::size_t remaining_ = 0;
    std::size_t trailerBytes_ = 0;
};

}  // namespace sim
