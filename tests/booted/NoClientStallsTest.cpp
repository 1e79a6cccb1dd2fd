// No client can stall a booted device: followers and slow clients by the hundred while a
// thousand lines run, a standard output or a trace file nobody reads, or that cannot be written,
// a device killed under its followers, and a feed asked of something that is no device.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/booted/BootedFixture.h"
#include "tests/booted/RawClient.h"
#include "tests/support/HostFiles.h"
#include "tools/sim/booted/HttpServer.h"

namespace booted_test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int portOf(const std::string& address) {
    return std::stoi(address.substr(address.rfind(':') + 1));
}

std::string followRequest(int port) {
    return "GET /events?from=0 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// Reads the pipe until it holds `part`, for at most the hang deadline.
std::string readPipeUntil(int fd, const std::string& part) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!contains(text, part) && std::chrono::steady_clock::now() < end) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) continue;
        char buffer[65536];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

TEST_F(BootedDeviceTest, FollowersAndSlowClientsByTheHundredStallNoneOfAThousandLines) {
    ASSERT_TRUE(boot());
    const int port = portOf(address());
    std::vector<std::unique_ptr<RawClient>> followers, slow;
    // As many followers as the device takes, none of which reads what it is sent.
    for (int i = 0; i < 128; ++i) {
        followers.push_back(std::make_unique<RawClient>(port));
        followers.back()->send(followRequest(port));
        ASSERT_TRUE(contains(followers.back()->readUntil("\r\n\r\n"), "200 OK")) << i;
    }
    RawClient oneTooMany(port);
    oneTooMany.send(followRequest(port));
    const std::string refused = oneTooMany.readUntil("}");
    EXPECT_TRUE(contains(refused, "503")) << refused;
    EXPECT_TRUE(contains(refused, "followed by 128 clients already")) << refused;
    // Clients that began a request and send nothing more.
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawClient>(port));
        slow.back()->send("POST /exec HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Length: 100\r\n\r\napp");
    }
    httplib::Client http = this->http();
    http.set_read_timeout(60);
    ASSERT_EQ(http.Post("/exec", "app install com.a", "text/plain")->status, 200);
    for (int i = 0; i < 1000; ++i) {
        auto ran = http.Post("/exec", i % 2 ? "app home" : "app launch com.a", "text/plain");
        ASSERT_TRUE(ran) << i;
        ASSERT_EQ(ran->status, 200) << i << ": " << ran->body;
    }
    ASSERT_EQ(http.Post("/exec", "app launch com.last", "text/plain")->status, 200);
    // A follower that read nothing all along catches up with the last line once it reads.
    EXPECT_TRUE(
        contains(followers.front()->readUntil("\"app\":\"com.last\""), "\"app\":\"com.last\""));
    ASSERT_EQ(client({"shutdown"}).code, 0);
    EXPECT_EQ(waitForExit(), 0);
}

// Reads the output until it says how many lines it dropped; the note comes with a line once
// there is room again, so lines go on being made meanwhile.
std::string readDropNote(int reader, httplib::Client& http) {
    std::atomic<bool> told{false};
    std::thread nudge([&] {
        for (int i = 0; i < 600 && !told; ++i) {
            http.Post("/exec", "notify com.nudge", "text/plain");
            std::this_thread::sleep_for(100ms);
        }
    });
    const std::string read = readPipeUntil(reader, "lines of the trace dropped");
    told = true;
    nudge.join();
    return read;
}

TEST_F(BootedDeviceTest, AStandardOutputNobodyReadsDropsLinesButStopsNothing) {
    const fs::path fifo = scratch_ / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const fs::path traceFile = scratch_ / "trace.txt";
    ASSERT_TRUE(bootTo(fifo, {"--trace-file", traceFile.string()}));
    httplib::Client http = this->http();
    http.set_read_timeout(60);
    ASSERT_EQ(http.Post("/exec", "app install com.a", "text/plain")->status, 200);
    // Far more trace than the pipe and the outlet's buffer hold together: lines of 3 KB each.
    const std::string padding(3000, 'n');
    constexpr int kRequests = 20, kLinesARequest = 20;
    for (int i = 0; i < kRequests; ++i) {
        std::string lines;
        for (int j = 0; j < kLinesARequest; ++j) lines += "notify com.x." + padding + "\n";
        ASSERT_EQ(http.Post("/exec", lines, "text/plain")->status, 200);
    }
    // Once the output is read again, it says how many lines it dropped.
    const std::string out = readDropNote(reader, http);
    EXPECT_TRUE(contains(out, "lines of the trace dropped: the standard output was not read"));
    ASSERT_EQ(client({"shutdown"}).code, 0);
    EXPECT_EQ(waitForExit(), 0);
    close(reader);
    // The trace file lost nothing.
    const std::string trace = testing_support::fileContents(traceFile);
    std::size_t notified = 0;
    for (std::size_t at = 0; (at = trace.find("name=com.x.nnn", at)) != std::string::npos; ++at)
        ++notified;
    EXPECT_EQ(notified, static_cast<std::size_t>(kRequests * kLinesARequest));
}

TEST_F(BootedDeviceTest, ATraceFileNobodyReadsDropsLinesButStopsNothing) {
    // A FIFO that nobody opens, and then a reader that reads nothing until the end.
    const fs::path fifo = scratch_ / "trace.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(boot({"--trace-file", fifo.string()}));
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    httplib::Client http = this->http();
    http.set_read_timeout(60);
    std::string notes;
    for (int j = 0; j < 20; ++j) notes += "notify com.x." + std::string(3000, 'n') + "\n";
    for (int i = 0; i < 20; ++i) ASSERT_EQ(http.Post("/exec", notes, "text/plain")->status, 200);
    EXPECT_EQ(http.Get("/state")->status, 200);
    const std::string read = readDropNote(reader, http);
    EXPECT_TRUE(contains(
        read, "lines of the trace dropped: the trace file " + fifo.string() + " was not read"));
    ASSERT_EQ(client({"shutdown"}).code, 0);
    EXPECT_EQ(waitForExit(), 0);
    close(reader);
}

TEST_F(BootedDeviceTest, ATraceFileThatCannotBeWrittenEndsBootWithThree) {
    const ClientRun run =
        client({"boot", "--port", "0", "--root", root_.string(), "--trace-file", "/dev/full"});
    EXPECT_EQ(run.code, 3);
    EXPECT_TRUE(contains(run.err, "cannot write /dev/full: No space left on device")) << run.err;
}

TEST_F(BootedDeviceTest, AClosedStandardOutputEndsBootWithThree) {
    const fs::path fifo = scratch_ / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(bootTo(fifo));
    readPipeUntil(reader, "Booted iOS");
    close(reader);
    client({"launch", "com.example.mail"});  // the next line has no reader
    EXPECT_EQ(waitForExit(), 3);
    EXPECT_TRUE(contains(testing_support::fileContents(scratch_ / "boot.err"),
                         "the standard output was closed"));
    EXPECT_TRUE(contains(client({"home"}).err, "no device is booted (start one"));
}

TEST_F(BootedDeviceTest, ADeviceKilledUnderItsFollowerEndsBothWithThree) {
    ASSERT_TRUE(boot());
    const fs::path log = scratch_ / "log.txt";
    const pid_t follower = spawnClient({"log", "stream"}, log);
    ASSERT_EQ(client({"launch", "com.example.mail"}).code, 0);
    for (int i = 0; i < 1200 && testing_support::fileContents(log).empty(); ++i) {
        client({"home"});
        std::this_thread::sleep_for(50ms);
    }
    const std::string pid = std::to_string(bootPid());
    const std::string device =
        testing_support::fileContents("/proc/" + pid + "/task/" + pid + "/children");
    ASSERT_FALSE(device.empty());
    kill(std::stoi(device), SIGKILL);
    EXPECT_EQ(waitForExit(), 3);
    EXPECT_TRUE(contains(testing_support::fileContents(scratch_ / "boot.err"),
                         "the device process died (signal 9)"));
    int status = 0;
    waitpid(follower, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_TRUE(contains(testing_support::fileContents(log.string() + ".err"), "went away"));
    // The last-device file no longer names it.
    EXPECT_TRUE(contains(client({"home"}).err, "no device is booted (start one"));
}

TEST_F(BootedDeviceTest, AFeedAskedOfWhatIsNoDeviceExitsWithTwo) {
    sim::HttpServer other(sim::HttpLimits{}, [](int status, const std::string& why) {
        return sim::HttpResponse{status, "text/plain", {}, why};
    });
    other.handle([](const sim::HttpRequest&, const sim::HttpReply& reply) {
        reply.send({404, "text/html", {}, "<p>nothing here</p>"});
    });
    const int port = other.listen(0);
    const ClientRun run =
        client({"log", "stream", "--device", "127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(contains(run.err, "is no device (it answered 404)")) << run.err;
}

TEST_F(BootedDeviceTest, TheFeedResumesWithinWhatItKeepsAndThePageCannotBeFramed) {
    ASSERT_TRUE(boot());
    httplib::Client http = this->http();
    // A Last-Event-ID that the feed never gave goes on from the oldest kept message.
    std::string resumed;
    http.Get(
        "/events", httplib::Headers{{"Last-Event-ID", "999999999"}},
        [](const httplib::Response&) { return true; },
        [&](const char* data, std::size_t length) {
            resumed.append(data, length);
            return !contains(resumed, "\n\n");
        });
    EXPECT_TRUE(resumed.starts_with("id: 0\nevent: trace\n")) << resumed;
    for (const char* from : {"-1", "x", "18446744073709551616"}) {
        auto refused = http.Get(std::string("/events?from=") + from);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << from;
    }
    auto page = http.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'");
}

TEST_F(BootedDeviceTest, PipelinedRequestsAreEachAnsweredInOrder) {
    ASSERT_TRUE(boot());
    const int port = portOf(address());
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    auto exec = [&](const std::string& lines) {
        return "POST /exec HTTP/1.1\r\n" + host +
               "Content-Length: " + std::to_string(lines.size()) + "\r\n\r\n" + lines;
    };
    RawClient client(port);
    client.send(exec("app install com.a\napp launch com.a") + "GET /state HTTP/1.1\r\n" + host +
                "\r\n" + exec("expect front com.b") + exec("show apps"));
    const std::string answers = client.readUntil("running: com.a");
    // Four answers, in the order asked: done, the state, the failed expectation, the output.
    const std::size_t state = answers.find("\"front\"");
    const std::size_t failed = answers.find("expected com.b, seen com.a");
    const std::size_t shown = answers.find("running: com.a");
    std::size_t count = 0;
    for (std::size_t at = 0; (at = answers.find("HTTP/1.1 200 OK", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 4u) << answers;
    ASSERT_NE(state, std::string::npos) << answers;
    ASSERT_NE(failed, std::string::npos) << answers;
    ASSERT_NE(shown, std::string::npos) << answers;
    EXPECT_LT(state, failed);
    EXPECT_LT(failed, shown);
}

TEST_F(BootedDeviceTest, TheDeviceKeepsItsLastTenThousandEventsForExpectQuit) {
    ASSERT_TRUE(boot());
    httplib::Client http = this->http();
    http.set_read_timeout(60);
    // `events` events after a quit: a launch and a return home make three.
    auto quitThenMore = [&](int events) {
        std::string lines = "app launch com.a\napp terminate com.a\n";
        for (int i = 0; i < events / 3; ++i) lines += "app launch com.b\napp home\n";
        for (std::size_t at = 0; at < lines.size();) {
            // Requests within the body bound, cut at a line's end.
            std::size_t end = std::min(lines.size(), at + 60000);
            end = lines.rfind('\n', end - 1) + 1;
            EXPECT_EQ(http.Post("/exec", lines.substr(at, end - at), "text/plain")->status, 200);
            at = end;
        }
    };
    ASSERT_EQ(client({"exec", "app install com.a\napp install com.b"}).code, 0);
    quitThenMore(9000);
    EXPECT_EQ(client({"exec", "expect quit com.a"}).code, 0);
    // Past the bound and the batch in which older events are let go, the quit is forgotten.
    quitThenMore(12600);
    EXPECT_EQ(client({"exec", "expect quit none"}).code, 0);
}

}  // namespace
}  // namespace booted_test
