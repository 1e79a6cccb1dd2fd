#include "tools/sim/booted/HttpParser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace sim {

namespace {

constexpr std::size_t kMaxChunkLine = 1024;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// The methods HTTP defines: any other is one the server does not implement (501).
constexpr std::array<std::string_view, 9> kKnownMethods = {
    "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// A token of HTTP's grammar: what a method and a header's name are made of.
bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
    });
}

// A value may not hold a line's end or a NUL: a bare CR or LF would end the line for another
// reader of the same bytes.
bool isFieldValue(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isTarget(std::string_view text) {
    return !text.empty() && std::none_of(text.begin(), text.end(),
                                         [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

std::string percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
                   std::isxdigit(text[i + 2])) {
            decoded +=
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::map<std::string, std::string> queryOf(std::string_view query) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start <= query.size() && !query.empty()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (!pair.empty())
            values.emplace(
                percentDecoded(pair.substr(0, equals)),
                equals == std::string::npos ? "" : percentDecoded(pair.substr(equals + 1)));
        start = end + 1;
    }
    return values;
}

// A whole number in `base`, at most `most`, else most + 1; nothing when it is no number.
std::optional<std::size_t> sizeOf(std::string_view text, int base, std::size_t most) {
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

HttpRefusal tooLargeHead(const HttpLimits& limits) {
    return {431, "the request's headers are larger than " + std::to_string(limits.maxHeaderBytes) +
                     " bytes"};
}

HttpRefusal tooLargeBody(const HttpLimits& limits) {
    return {413, "the request body is larger than " + std::to_string(limits.maxBody) + " bytes"};
}

// "METHOD TARGET HTTP/1.x", one space between each.
std::optional<HttpRefusal> readRequestLine(std::string_view line, HttpHead& head,
                                           std::string& version) {
    const std::size_t space = line.find(' ');
    const std::size_t second = line.rfind(' ');
    if (space == std::string::npos || second == space)
        return HttpRefusal{400, "the request line is no HTTP request"};
    HttpRequest& request = head.request;
    request.method = line.substr(0, space);
    request.target = line.substr(space + 1, second - space - 1);
    version = line.substr(second + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return HttpRefusal{400, "the request line is no HTTP/1.x request"};
    if (!isToken(request.method) || !isTarget(request.target))
        return HttpRefusal{400, "the request line is malformed"};
    const std::size_t question = request.target.find('?');
    request.path = percentDecoded(std::string_view(request.target).substr(0, question));
    if (question != std::string::npos)
        request.query = queryOf(std::string_view(request.target).substr(question + 1));
    return std::nullopt;
}

std::optional<HttpRefusal> readHeaderLine(std::string_view line, HttpRequest& request) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || !isToken(line.substr(0, colon)))
        return HttpRefusal{400, "a header line is malformed"};
    const std::string_view value = line.substr(colon + 1);
    if (!isFieldValue(value))
        return HttpRefusal{400, "a header's value holds a CR, an LF or a NUL"};
    const std::string name = lowerCase(std::string(line.substr(0, colon)));
    if ((name == "content-length" || name == "transfer-encoding" || name == "host") &&
        request.headers.count(name))
        return HttpRefusal{400, "the request names its " + name + " twice"};
    request.headers.emplace(name, trimmed(value));
    return std::nullopt;
}

// How the body comes, from the head's headers: at most one framing, and a POST or PUT has one.
std::optional<HttpRefusal> chooseFraming(HttpHead& head, const HttpLimits& limits) {
    const HttpRequest& request = head.request;
    const std::optional<std::string> coding = request.header("transfer-encoding");
    const std::optional<std::string> length = request.header("content-length");
    if (coding && length) return HttpRefusal{400, "the request is both chunked and of a length"};
    if (coding) {
        if (lowerCase(*coding) != "chunked")
            return HttpRefusal{400, "the transfer coding " + *coding + " is not served"};
        head.framing = BodyFraming::chunked;
    } else if (length) {
        const std::optional<std::size_t> size = sizeOf(*length, 10, limits.maxBody);
        if (!size) return HttpRefusal{400, "the Content-Length is no number"};
        if (*size > limits.maxBody) return tooLargeBody(limits);
        head.framing = BodyFraming::length;
        head.length = *size;
    } else if (request.method == "POST" || request.method == "PUT") {
        return HttpRefusal{411, "a " + request.method + " needs a Content-Length"};
    }
    head.expectsContinue = head.framing != BodyFraming::none &&
                           lowerCase(request.header("expect").value_or("")) == "100-continue";
    return std::nullopt;
}

// The whole head, its blank line left out: each line is checked as it is read.
HeadParse readHead(std::string_view text, const HttpLimits& limits) {
    HttpHead head;
    std::string version;
    std::size_t lineEnd = text.find("\r\n");
    if (auto refused = readRequestLine(text.substr(0, lineEnd), head, version)) return *refused;
    std::size_t count = 0;
    for (std::size_t at = lineEnd + 2; at < text.size(); at = lineEnd + 2) {
        lineEnd = text.find("\r\n", at);
        if (++count > limits.maxHeaders)
            return HttpRefusal{
                431, "the request has more than " + std::to_string(limits.maxHeaders) + " headers"};
        if (auto refused = readHeaderLine(text.substr(at, lineEnd - at), head.request))
            return *refused;
    }
    HttpRequest& request = head.request;
    if (version == "HTTP/1.1" && !request.header("host"))
        return HttpRefusal{400, "an HTTP/1.1 request needs a Host"};
    if (std::find(kKnownMethods.begin(), kKnownMethods.end(), request.method) ==
        kKnownMethods.end())
        return HttpRefusal{501, "the method " + request.method + " is not served"};
    if (auto refused = chooseFraming(head, limits)) return *refused;
    const std::string connection = lowerCase(request.header("connection").value_or(""));
    head.keepAlive = version == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";
    return head;
}

}  // namespace

std::optional<std::string> HttpRequest::header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

HeadParse parseHead(std::string_view bytes, const HttpLimits& limits, std::size_t searchedFrom) {
    const std::size_t from = searchedFrom > 3 ? searchedFrom - 3 : 0;
    const std::size_t end = bytes.find(kHeadEnd, std::min(from, bytes.size()));
    if (end == std::string::npos) {
        if (bytes.size() > limits.maxHeaderBytes) return tooLargeHead(limits);
        return HeadIncomplete{bytes.size()};
    }
    if (end + kHeadEnd.size() > limits.maxHeaderBytes) return tooLargeHead(limits);
    HeadParse parsed = readHead(bytes.substr(0, end + 2), limits);
    if (auto* head = std::get_if<HttpHead>(&parsed)) head->size = end + kHeadEnd.size();
    return parsed;
}

BodyReader::BodyReader(const HttpHead& head, const HttpLimits& limits)
    : limits_(limits),
      state_(head.framing == BodyFraming::length    ? State::length
             : head.framing == BodyFraming::chunked ? State::chunkSize
                                                    : State::whole),
      remaining_(head.length) {
    if (state_ == State::length && remaining_ == 0) state_ = State::whole;
}

std::optional<HttpRefusal> BodyReader::take(std::string& in, std::string& body) {
    for (;;) {
        const State before = state_;
        std::optional<HttpRefusal> refused;
        switch (state_) {
            case State::length:
            case State::chunkData: {
                const std::size_t taken = std::min(remaining_, in.size());
                body.append(in, 0, taken);
                in.erase(0, taken);
                remaining_ -= taken;
                if (remaining_ > 0) return std::nullopt;
                state_ = state_ == State::length ? State::whole : State::chunkEnd;
                continue;
            }
            case State::chunkSize:
                refused = chunkSize(in, body);
                break;
            case State::chunkEnd:
                if (in.size() < 2) return std::nullopt;
                if (in.compare(0, 2, "\r\n") != 0)
                    return HttpRefusal{400, "a chunk does not end where its size says"};
                in.erase(0, 2);
                state_ = State::chunkSize;
                continue;
            case State::trailer:
                refused = trailer(in);
                break;
            case State::whole:
                return std::nullopt;
        }
        // A line not yet whole: the rest when more arrives.
        if (refused || state_ == before) return refused;
    }
}

// A chunk's size line; its extensions are read past. Stays in chunkSize until the line is whole.
std::optional<HttpRefusal> BodyReader::chunkSize(std::string& in, const std::string& body) {
    const std::size_t end = in.find("\r\n");
    if (end == std::string::npos) {
        if (in.size() > kMaxChunkLine) return HttpRefusal{400, "a chunk's size line is too long"};
        return std::nullopt;
    }
    const std::string line = in.substr(0, std::min(end, in.find(';')));
    in.erase(0, end + 2);
    const std::size_t room = limits_.maxBody - body.size();
    const std::optional<std::size_t> size = sizeOf(trimmed(line), 16, room);
    if (!size) return HttpRefusal{400, "a chunk's size is no number"};
    if (*size > room) return tooLargeBody(limits_);
    remaining_ = *size;
    state_ = *size == 0 ? State::trailer : State::chunkData;
    return std::nullopt;
}

// The trailer's lines, bounded as the head is, up to the blank line that ends the body.
std::optional<HttpRefusal> BodyReader::trailer(std::string& in) {
    for (;;) {
        const std::size_t end = in.find("\r\n");
        if (end == std::string::npos) {
            if (trailerBytes_ + in.size() > limits_.maxHeaderBytes)
                return HttpRefusal{431, "the request's trailers are too large"};
            return std::nullopt;
        }
        trailerBytes_ += end + 2;
        in.erase(0, end + 2);
        if (trailerBytes_ > limits_.maxHeaderBytes)
            return HttpRefusal{431, "the request's trailers are too large"};
        if (end == 0) {
            state_ = State::whole;
            return std::nullopt;
        }
    }
}

}  // namespace sim
