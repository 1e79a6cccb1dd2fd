// The server's request parser on its own, with no socket: every bound on both sides, every
// framing of a body, and every refusal, each from the bytes a client would send.
#include <gtest/gtest.h>

#include <variant>

#include "tools/sim/booted/HttpParser.h"

namespace sim {
namespace {

constexpr int kIncomplete = 0;
constexpr int kWhole = 200;

struct Read {
    int status = kIncomplete;  // kWhole, or the refusal's status
    std::string why;
    HttpHead head;
    std::string rest;  // what is left after the request: the next one's bytes
};

// Reads one request from `bytes` as the server does: its head, then its body.
Read readRequest(const std::string& bytes, const HttpLimits& limits = {}) {
    Read read;
    HeadParse parsed = parseHead(bytes, limits);
    if (const auto* refused = std::get_if<HttpRefusal>(&parsed)) {
        read.status = refused->status;
        read.why = refused->why;
        return read;
    }
    if (std::holds_alternative<HeadIncomplete>(parsed)) return read;
    read.head = std::get<HttpHead>(parsed);
    read.rest = bytes.substr(read.head.size);
    BodyReader body(read.head, limits);
    if (const std::optional<HttpRefusal> refused = body.take(read.rest, read.head.request.body)) {
        read.status = refused->status;
        read.why = refused->why;
    } else if (body.whole()) {
        read.status = kWhole;
    }
    return read;
}

const std::string kGet = "GET /state HTTP/1.1\r\nHost: h\r\n";
const std::string kPost = "POST /exec HTTP/1.1\r\nHost: h\r\n";
const std::string kChunked = kPost + "Transfer-Encoding: chunked\r\n\r\n";

std::string withLength(const std::string& body) {
    return kPost + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string chunk(const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

// A GET whose head is `size` bytes long in all, its blank line included.
std::string headOfSize(std::size_t size) {
    const std::string start = kGet + "X-Pad: ";
    return start + std::string(size - start.size() - 4, 'p') + "\r\n\r\n";
}

std::string withHeaders(int count) {
    std::string text = "GET / HTTP/1.1\r\nHost: h\r\n";
    for (int i = 1; i < count; ++i) text += "X-" + std::to_string(i) + ": v\r\n";
    return text + "\r\n";
}

struct Case {
    const char* name;
    std::string bytes;
    int status;
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readRequest(c.bytes);
        EXPECT_EQ(read.status, c.status) << read.why;
        if (c.status != kWhole && c.status != kIncomplete) {
            EXPECT_FALSE(read.why.empty());
        }
    }
}

TEST(HttpParserTest, EveryBoundHoldsOnBothSides) {
    const std::size_t body = 64 * 1024;
    expectCases({
        {"a body at the bound", withLength(std::string(body, 'b')), kWhole},
        {"a length past the bound, its body not sent", kPost + "Content-Length: 65537\r\n\r\n",
         413},
        {"chunks at the bound",
         kChunked + chunk(std::string(body - 1, 'c')) + chunk("c") + "0\r\n\r\n", kWhole},
        {"chunks past the bound", kChunked + chunk(std::string(body, 'c')) + chunk("c"), 413},
        {"a chunk size past the bound", kChunked + "ffffffffff\r\n", 413},
        {"a chunk size of 17 digits", kChunked + "00000000000000001\r\n", 400},
        {"64 headers", withHeaders(64), kWhole},
        {"65 headers", withHeaders(65), 431},
        {"a head of 16 KiB", headOfSize(16 * 1024), kWhole},
        {"a head of 16 KiB and a byte", headOfSize(16 * 1024 + 1), 431},
        {"16 KiB of a head not yet ended", std::string(16 * 1024, 'G'), kIncomplete},
        {"16 KiB and a byte of a head not yet ended", std::string(16 * 1024 + 1, 'G'), 431},
        {"a chunk size line of 1 KiB not yet ended", kChunked + std::string(1024, '0'),
         kIncomplete},
        {"a chunk size line past 1 KiB", kChunked + std::string(1025, '0'), 400},
        {"trailers past 16 KiB", kChunked + "0\r\nX-T: " + std::string(16 * 1024, 't') + "\r\n\r\n",
         431},
    });
}

TEST(HttpParserTest, EveryFramingGivesTheBodyAndLeavesTheNextRequest) {
    const struct {
        const char* name;
        std::string bytes;
        std::string body;
    } cases[] = {
        {"no body", kGet + "\r\n" + kGet, ""},
        {"a length", withLength("line one") + kGet, "line one"},
        {"a length of 0", withLength("") + kGet, ""},
        {"chunks with extensions and a trailer",
         kChunked + "3;x=y\r\nthi\r\n" + chunk("rd") + "0\r\nX-Trailer: t\r\n\r\n" + kGet, "third"},
        {"chunks named in capitals",
         kPost + "Transfer-Encoding: Chunked\r\n\r\n" + chunk("c") + "0\r\n\r\n" + kGet, "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readRequest(c.bytes);
        ASSERT_EQ(read.status, kWhole) << read.why;
        EXPECT_EQ(read.head.request.body, c.body);
        EXPECT_EQ(read.rest, kGet);
    }
}

TEST(HttpParserTest, MalformedRequestsAreRefusedWithTheirStatus) {
    expectCases({
        {"no HTTP", "HELLO\r\n\r\n", 400},
        {"another version", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", 400},
        {"two spaces in the request line", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"a POST without a length", kPost + "\r\n", 411},
        {"a PUT without a length", "PUT /x HTTP/1.1\r\nHost: h\r\n\r\n", 411},
        {"both a length and chunks",
         kPost + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"two lengths", kPost + "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx", 400},
        {"a length that is no number", kPost + "Content-Length: 1x\r\n\r\n", 400},
        {"a coding not served", kPost + "Transfer-Encoding: gzip\r\n\r\n", 400},
        {"a header name with a space", kGet + "X-Name : v\r\n\r\n", 400},
        {"a header name with a space inside", kGet + "X Name: v\r\n\r\n", 400},
        {"a header without a colon", kGet + "X-Name\r\n\r\n", 400},
        {"a folded header line", kGet + "X-Name: v\r\n w\r\n\r\n", 400},
        {"a bare CR in a value", kGet + "X-Name: a\rb\r\n\r\n", 400},
        {"a bare LF in a value", kGet + "X-Name: a\nb\r\n\r\n", 400},
        {"a NUL in a value", kGet + std::string("X-Name: a\0b\r\n\r\n", 15), 400},
        {"no Host in HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", kGet + "Host: i\r\n\r\n", 400},
        {"no Host in HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", kWhole},
        {"an unknown method", "BREW /pot HTTP/1.1\r\nHost: h\r\n\r\n", 501},
        {"a method in lower case", "get / HTTP/1.1\r\nHost: h\r\n\r\n", 501},
        {"a known method the device may not serve", "DELETE / HTTP/1.1\r\nHost: h\r\n\r\n", kWhole},
        {"a chunk longer than its size", kChunked + "1\r\nxy\r\n0\r\n\r\n", 400},
        {"a chunk size that is no number", kChunked + "zz\r\n", 400},
    });
}

TEST(HttpParserTest, TheHeadSaysHowTheConnectionGoesOn) {
    const struct {
        std::string bytes;
        bool keepAlive;
        bool expectsContinue;
    } cases[] = {
        {kGet + "\r\n", true, false},
        {kGet + "Connection: close\r\n\r\n", false, false},
        {"GET / HTTP/1.0\r\n\r\n", false, false},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true, false},
        {kPost + "Content-Length: 4\r\nExpect: 100-continue\r\n\r\n", true, true},
        {kGet + "Expect: 100-continue\r\n\r\n", true, false},  // no body to ask for
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const HeadParse parsed = parseHead(c.bytes, HttpLimits{});
        ASSERT_TRUE(std::holds_alternative<HttpHead>(parsed));
        EXPECT_EQ(std::get<HttpHead>(parsed).keepAlive, c.keepAlive);
        EXPECT_EQ(std::get<HttpHead>(parsed).expectsContinue, c.expectsContinue);
    }
}

TEST(HttpParserTest, AHeadArrivingInPiecesIsFoundWhereverItsEndFalls) {
    const std::string bytes = "GET /echo?a=1&b=x%20y HTTP/1.1\r\nHost: h\r\n\r\n";
    // Split anywhere, even inside the blank line: the search goes on from where it stopped.
    for (std::size_t split = 1; split < bytes.size(); ++split) {
        SCOPED_TRACE(split);
        const HeadParse first = parseHead(bytes.substr(0, split), HttpLimits{});
        ASSERT_TRUE(std::holds_alternative<HeadIncomplete>(first));
        const HeadParse whole =
            parseHead(bytes, HttpLimits{}, std::get<HeadIncomplete>(first).searched);
        ASSERT_TRUE(std::holds_alternative<HttpHead>(whole));
        const HttpRequest& request = std::get<HttpHead>(whole).request;
        EXPECT_EQ(request.path, "/echo");
        EXPECT_EQ(request.query, (std::map<std::string, std::string>{{"a", "1"}, {"b", "x y"}}));
        EXPECT_EQ(request.header("host"), "h");
    }
}

}  // namespace
}  // namespace sim
