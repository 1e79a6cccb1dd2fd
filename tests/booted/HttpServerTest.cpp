// The device's HTTP server on its own: pipelined requests answered in order, a refusal answered
// at once, a request that does not arrive in time refused, a half-closed client answered, a
// request whose client has gone known as such, connections and followers capped, and a stop
// that waits for no client.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>

#include "tests/booted/RawClient.h"
#include "tools/sim/booted/HttpServer.h"

namespace sim {
namespace {
using booted_test::RawClient;

using namespace std::chrono_literals;
// Bounds a hang only: nothing waits for it in a passing test.
constexpr auto kHang = 60s;

struct Answer {
    int status;
    std::string body;
};

// The whole responses in the text, each framed by its Content-Length.
std::vector<Answer> answersIn(const std::string& text) {
    std::vector<Answer> answers;
    std::size_t at = 0;
    for (;;) {
        const std::size_t head = text.find("\r\n\r\n", at);
        if (head == std::string::npos) return answers;
        std::smatch length;
        const std::string headers = text.substr(at, head - at);
        if (!std::regex_search(headers, length, std::regex("Content-Length: (\\d+)")))
            return answers;
        const std::size_t size = std::stoul(length[1]);
        if (text.size() < head + 4 + size) return answers;
        answers.push_back({std::stoi(text.substr(at + 9, 3)), text.substr(head + 4, size)});
        at = head + 4 + size;
    }
}

std::function<bool(const std::string&)> answers(std::size_t count) {
    return [count](const std::string& text) { return answersIn(text).size() >= count; };
}

// A stream that says what the test gives it, and ends when told.
struct Script {
    std::mutex mutex;
    std::string next;
    bool over = false;
};
class ScriptStream : public HttpStream {
  public:
    explicit ScriptStream(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    std::optional<std::string> more(bool) override {
        std::lock_guard lock(script_->mutex);
        if (script_->over) return std::nullopt;
        return std::exchange(script_->next, "");
    }

  private:
    std::shared_ptr<Script> script_;
};

class HttpServerTest : public ::testing::Test {
  protected:
    // Serves: /echo answers with what it was asked, /hold keeps its reply, /drop gives none,
    // /stream follows the script.
    int serve(HttpLimits limits) {
        server_ = std::make_unique<HttpServer>(limits, [](int status, const std::string& why) {
            return HttpResponse{status, "text/plain", {}, why};
        });
        server_->addHeader("X-Frame-Options", "DENY");
        server_->handle([this](const HttpRequest& request, const HttpReply& reply) {
            if (request.path == "/echo") {
                std::string query;
                for (const auto& [name, value] : request.query) query += name + "=" + value + ";";
                reply.send({200, "text/plain", {}, request.method + " " + query + request.body});
            } else if (request.path == "/hold") {
                std::lock_guard lock(mutex_);
                held_.push_back(reply);
                heldChanged_.notify_all();
            } else if (request.path == "/stream") {
                reply.stream({200, "text/event-stream", {}, ""},
                             std::make_unique<ScriptStream>(script_));
            }
        });
        return server_->listen(0);
    }
    // Waits until the server holds `count` replies.
    std::vector<HttpReply> held(std::size_t count) {
        std::unique_lock lock(mutex_);
        heldChanged_.wait_for(lock, kHang, [&] { return held_.size() >= count; });
        return held_;
    }

    std::unique_ptr<HttpServer> server_;
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    std::mutex mutex_;
    std::condition_variable heldChanged_;
    std::vector<HttpReply> held_;
};

HttpLimits withDeadline(std::chrono::milliseconds deadline) {
    HttpLimits limits;
    limits.requestDeadline = deadline;
    return limits;
}

std::string post(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

std::string chunk(const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrderWhateverTheirFraming) {
    RawClient client(serve(withDeadline(1h)));
    client.send("GET /echo?a=1&b=x%20y HTTP/1.1\r\nHost: h\r\n\r\n" + post("/echo", "second") +
                "POST /echo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" +
                chunk("thi") + chunk("rd") + "0\r\nX-Trailer: t\r\n\r\n" +
                "GET /echo?last HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    const std::string text = client.readUntil(answers(4));
    const std::vector<Answer> got = answersIn(text);
    ASSERT_EQ(got.size(), 4u) << text;
    EXPECT_EQ(got[0].body, "GET a=1;b=x y;");
    EXPECT_EQ(got[1].body, "POST second");
    EXPECT_EQ(got[2].body, "POST third");
    EXPECT_EQ(got[3].body, "GET last=;");
    EXPECT_NE(text.find("X-Frame-Options: DENY\r\n"), std::string::npos);
    EXPECT_TRUE(client.closedByServer()) << "Connection: close is kept";
}

TEST_F(HttpServerTest, AClientThatWaitsToBeAskedForItsBodyIsAsked) {
    RawClient client(serve(withDeadline(1h)));
    client.send(
        "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(client.readUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send("body");
    const std::vector<Answer> got = answersIn(client.readUntil("POST body").substr(25));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "POST body");
}

TEST_F(HttpServerTest, ARefusalIsAnsweredAtOnceAndClosesTheConnection) {
    // No deadline could give these answers: each comes from the parser's rules, at once.
    const int port = serve(withDeadline(1h));
    const std::string head = "POST /echo HTTP/1.1\r\nHost: h\r\n";
    for (const auto& [request, status] :
         {std::pair{head + "Content-Length: 65537\r\n\r\n", 413},
          std::pair{"GET /echo HTTP/1.1\r\nX-Big: " + std::string(16 * 1024, 'h'), 431},
          std::pair{std::string("BREW /echo HTTP/1.1\r\nHost: h\r\n\r\n"), 501},
          std::pair{std::string("GET /echo HTTP/1.1\r\nX-Bad : v\r\n\r\n"), 400}}) {
        SCOPED_TRACE(request.substr(0, 40));
        RawClient client(port);
        client.send(request);
        const std::vector<Answer> got = answersIn(client.readUntil(answers(1)));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].status, status) << got[0].body;
        EXPECT_TRUE(client.closedByServer());
    }
}

TEST_F(HttpServerTest, AHalfClosedClientIsAnsweredThenClosed) {
    const int port = serve(withDeadline(1h));
    RawClient client(port);
    client.send(post("/hold", "a line") + post("/echo", "the next"));
    client.halfClose();
    const HttpReply reply = held(1).at(0);
    EXPECT_FALSE(reply.clientGone()) << "a half-close is no hang-up";
    reply.send({200, "text/plain", {}, "held"});
    const std::vector<Answer> got = answersIn(client.readUntil(answers(2)));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].body, "held");
    EXPECT_EQ(got[1].body, "POST the next");
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(HttpServerTest, ARequestNotWholeByItsDeadlineGets408AndAnIdleConnectionCloses) {
    const auto deadline = 300ms;
    const int port = serve(withDeadline(deadline));
    const auto start = std::chrono::steady_clock::now();
    RawClient slow(port);
    slow.send("GET /echo HTTP/1.1\r\nHo");
    const std::vector<Answer> got = answersIn(slow.readUntil(answers(1)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 408);
    EXPECT_EQ(got[0].body, "the request did not arrive whole within 0.3 s");
    EXPECT_GE(std::chrono::steady_clock::now() - start, deadline);

    RawClient idle(port);
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_EQ(idle.readUntil([](const std::string&) { return true; }), "");
}

TEST_F(HttpServerTest, AClientThatHasGoneIsKnownBeforeItsRequestRuns) {
    const int port = serve(withDeadline(1h));
    {
        RawClient client(port);
        client.send(post("/hold", "a line"));
        held(1);
        client.reset();
    }
    const HttpReply reply = held(1).at(0);
    const auto end = std::chrono::steady_clock::now() + kHang;
    while (!reply.clientGone() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(reply.clientGone());
    reply.send({200, "text/plain", {}, "to no one"});

    // A reply dropped without an answer answers 503; the server serves on.
    RawClient dropped(port), next(port);
    dropped.send(post("/drop", ""));
    const std::vector<Answer> got = answersIn(dropped.readUntil(answers(1)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 503);
    EXPECT_EQ(got[0].body, "the device did not answer: it is shutting down");
    next.send(post("/echo", "after"));
    const std::vector<Answer> after = answersIn(next.readUntil(answers(1)));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].body, "POST after");
}

TEST_F(HttpServerTest, ANewConnectionPastTheBoundTakesTheIdlestPlace) {
    HttpLimits limits = withDeadline(1h);
    limits.maxConnections = 2;
    const int port = serve(limits);
    RawClient idlest(port), busy(port);
    // Each is known to the server once it is answered; then one holds a request unanswered.
    for (RawClient* client : {&idlest, &busy}) {
        client->send(post("/echo", "first"));
        ASSERT_EQ(answersIn(client->readUntil(answers(1))).size(), 1u);
    }
    busy.send(post("/hold", "held"));
    held(1);
    RawClient newcomer(port);
    newcomer.send(post("/hold", "held too"));
    const std::vector<HttpReply> replies = held(2);
    ASSERT_EQ(replies.size(), 2u) << "the newcomer's request runs";
    EXPECT_TRUE(idlest.closedByServer());
    // No place is idle now: one more is closed as it comes, and the held requests still stand.
    RawClient refused(port);
    EXPECT_TRUE(refused.closedByServer());
    for (const HttpReply& reply : replies) reply.send({200, "text/plain", {}, "answered"});
    for (RawClient* client : {&busy, &newcomer})
        EXPECT_NE(client->readUntil("answered").find("answered"), std::string::npos);
}

TEST_F(HttpServerTest, FollowersAreCappedAndAStopWaitsForNoClient) {
    HttpLimits limits;
    limits.maxStreams = 2;
    const int port = serve(limits);
    const std::string follow = "GET /stream HTTP/1.1\r\nHost: h\r\n\r\n";
    RawClient first(port), second(port), third(port), stalled(port);
    first.send(follow);
    second.send(follow);
    auto headOf = [](const std::string& text) {
        return text.find("\r\n\r\n") != std::string::npos;
    };
    EXPECT_NE(first.readUntil(headOf).find("Transfer-Encoding: chunked"), std::string::npos);
    second.readUntil(headOf);
    third.send(follow);
    const std::vector<Answer> refused = answersIn(third.readUntil(answers(1)));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].status, 503);
    EXPECT_NE(refused[0].body.find("followed by 2 clients already"), std::string::npos);
    {
        std::lock_guard lock(script_->mutex);
        script_->next = "data: one\n\n";
    }
    server_->wake();
    EXPECT_NE(first
                  .readUntil([](const std::string& text) {
                      return text.find("data: one") != std::string::npos;
                  })
                  .find("b\r\ndata: one\n\n\r\n"),
              std::string::npos);

    // A half-sent request and a follower that reads nothing: the stop waits for neither.
    stalled.send("GET /echo HTTP/1.1\r\n");
    server_->stop();
    EXPECT_TRUE(first.closedByServer());
    EXPECT_NE(first.readUntil(headOf).find("0\r\n\r\n"), std::string::npos);
    EXPECT_TRUE(stalled.closedByServer());
}

}  // namespace
}  // namespace sim
