// A booted device driven from the shell: the clients' exit codes, bad requests that change
// nothing, the settings pane's write-then-notify, screenshots, the live log, erase, and a
// long press on the picture recorded with the wait for its delayed call, which `run` replays.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "tests/booted/BootedFixture.h"
#include "tests/booted/RawClient.h"
#include "tests/support/HostFiles.h"

namespace booted_test {
namespace {
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// This machine's IPv4 addresses other than the loopback ones.
std::vector<std::string> outsideAddresses() {
    std::vector<std::string> found;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return found;
    for (ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        const auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
        inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
        if (!std::string(text).starts_with("127.")) found.push_back(text);
    }
    freeifaddrs(all);
    return found;
}

// The device's state without the clock, which follows real time.
std::string stateWithoutClock(httplib::Client& client) {
    auto state = nlohmann::json::parse(client.Get("/state")->body);
    state.erase("clock");
    return state.dump();
}

TEST_F(BootedDeviceTest, ExecAnswersWithTheDocumentedExitCodes) {
    ASSERT_TRUE(boot());
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int code;
        std::string said;  // in stdout or stderr
    };
    const Case cases[] = {
        {{"exec", "app install com.a \"A\"\napp launch com.a"}, "", 0, ""},
        {{"exec", "show apps"}, "", 0, "running: com.a"},
        {{"exec", "-"}, "expect front com.a\nexpect running com.a\n", 0, ""},
        {{"exec", "expect running none"}, "", 1, "expected none, seen com.a"},
        {{"exec", "app lunch com.a"}, "", 2, "unknown command"},
        {{"exec", "render x.png"}, "", 2, "screenshot"},
        {{"launch", "com.b"}, "", 0, ""},
        {{"terminate", "com.nothing"}, "", 2, "no application \"com.nothing\""},
        {{"defaults", "write", "btnHeight", "-int", "1.5"}, "", 2, "no integer"},
        {{"defaults", "write", "enable", "-bool", "maybe"}, "", 2, "no boolean"},
        {{"defaults", "write", "enable", "-date", "x"}, "", 2, "none of -bool"},
        {{"defaults", "read", "KillMusic"}, "", 1, "holds no KillMusic"},
        {{"defaults", "write", "btnHeight", "-string", "abc"}, "", 2, "btnHeight is a number"},
        {{"defaults", "write", "com.c", "1"}, "", 2, "defaults write com.c -bool true"},
        {{"defaults", "write", "btnWidth", "4"}, "", 2, "-bool|-int|-float|-string VALUE"},
        {{"defaults", "write", "com.c", "-int", "1"}, "", 2, "a keep entry, a boolean"},
        {{"defaults", "write", "com.c", "-bool", "YES"}, "", 0, ""},
        {{"exec", "expect setting com.c true"}, "", 0, ""},
        {{"log", "stream", "--event", "app-launch"}, "", 2, "did you mean app-launched?"},
        {{"log", "stream", "--event", "bogus"}, "", 2, "\"bogus\" is no event of the trace"},
        {{"screenshot", "x.jpg"}, "", 2, "the picture \"x.jpg\" must be named *.png"},
    };
    for (const Case& c : cases) {
        const ClientRun run = client(c.args, c.input);
        EXPECT_EQ(run.code, c.code) << c.args[0] << " " << c.args.back() << ": " << run.err;
        EXPECT_TRUE(contains(run.out + run.err, c.said)) << run.out << run.err;
    }
    EXPECT_EQ(client({"exec", "expect running com.b com.a"}).code, 0);
}

// A settings key takes only the flags of its type; what is taken is stored in that type.
TEST_F(BootedDeviceTest, DefaultsWriteTakesTheFlagsOfTheKeysTypeOnly) {
    ASSERT_TRUE(boot());
    const struct {
        const char* key;
        const char* flag;
        const char* value;
        int code;
        const char* said;  // refused: in stderr; taken: what defaults read prints
    } cases[] = {
        {"btnWidth", "-string", "12", 2,
         "btnWidth is a number, and -string writes none: "
         "defaults write btnWidth -int|-float VALUE"},
        {"urlScheme", "-bool", "true", 2, "urlScheme is a text, and -bool writes none"},
        {"KillMusic", "-int", "1", 2, "KillMusic is a boolean, and -int writes none"},
        {"btnWidth", "-int", "abc", 2, "\"abc\" is no integer"},
        {"btnWidth", "-float", "4.5", 0, "4.5"},
        {"btnHeight", "-int", "7", 0, "7"},
        {"urlScheme", "-string", "true", 0, "\"true\""},
        {"KillMusic", "-bool", "yes", 0, "true"},
    };
    for (const auto& c : cases) {
        const ClientRun written = client({"defaults", "write", c.key, c.flag, c.value});
        EXPECT_EQ(written.code, c.code) << c.key << " " << c.flag << ": " << written.err;
        const ClientRun read = client({"defaults", "read", c.key});
        if (c.code == 0) {
            EXPECT_EQ(read.out, std::string(c.said) + "\n") << c.key << " " << c.flag;
        } else {
            EXPECT_TRUE(contains(written.err, c.said)) << written.err;
            EXPECT_EQ(read.code, 1) << c.key << " written by a refused " << c.flag;
        }
    }
}

// A port on 127.0.0.1 that accepts one connection, reads what comes, and hangs up unanswered: a
// device that goes away in the middle of a request.
class HangUpOnce {
  public:
    HangUpOnce() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(socket_, 1) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        server_ = std::thread([this] {
            const int connection = accept(socket_, nullptr, nullptr);
            if (connection < 0) return;
            char buffer[4096];
            (void)!read(connection, buffer, sizeof buffer);
            close(connection);
        });
    }
    ~HangUpOnce() {
        shutdown(socket_, SHUT_RDWR);
        server_.join();
        close(socket_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int socket_;
    int port_ = 0;
    std::thread server_;
};

// A client tells no device (4: none booted, nothing listening) from one that went away while it
// answered (3, the machine's failure).
TEST_F(BootedDeviceTest, AClientTellsNoDeviceFromOneThatWentAway) {
    const ClientRun none = client({"exec", "lock"});
    EXPECT_EQ(none.code, 4);
    EXPECT_TRUE(contains(none.err, "no device is booted (start one")) << none.err;
    const ClientRun nothing =
        client({"screenshot", (scratch_ / "s.png").string(), "--device", "127.0.0.1:1"});
    EXPECT_EQ(nothing.code, 4);
    EXPECT_TRUE(contains(nothing.err, "no device is booted at http://127.0.0.1:1")) << nothing.err;
    HangUpOnce gone;
    const ClientRun cut = client({"exec", "lock", "--device", gone.address()});
    EXPECT_EQ(cut.code, 3);
    EXPECT_TRUE(contains(cut.err, "the device at http://" + gone.address() + " went away"))
        << cut.err;
}

TEST_F(BootedDeviceTest, BadRequestsAreRefusedAndChangeNothing) {
    ASSERT_TRUE(boot());
    ASSERT_EQ(client({"exec", "app install com.a\napp launch com.a"}).code, 0);
    httplib::Client http = this->http();
    const std::string before = stateWithoutClock(http);
    const std::size_t traced = traceEvents().size();

    // A bad line anywhere in a body: no line of it runs.
    auto bad = http.Post("/exec", "app launch com.b\nswitcher shwo\n", "text/plain");
    EXPECT_EQ(bad->status, 400);
    EXPECT_TRUE(contains(bad->body, "request:2: unknown command")) << bad->body;
    auto large = http.Post("/exec", std::string(64 * 1024 + 1, '#'), "text/plain");
    EXPECT_EQ(large->status, 413);
    EXPECT_TRUE(contains(large->body, "larger than 65536 bytes")) << large->body;
    EXPECT_EQ(http.Post("/exec", std::string(64 * 1024, '#'), "text/plain")->status, 200);
    // However framed: chunks past the bound, and a POST that gives no length.
    const std::string port = address().substr(address().rfind(':') + 1);
    const std::string head = "POST /exec HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n";
    for (const auto& [request, status] :
         {std::pair{head + "Transfer-Encoding: chunked\r\n\r\n8000\r\n" + std::string(0x8000, '#') +
                        "\r\n8001\r\n",
                    "413"},
          std::pair{head + "\r\napp launch com.b\n", "411"}}) {
        RawClient raw(std::stoi(port));
        raw.send(request);
        EXPECT_TRUE(contains(raw.readUntil("}"), "HTTP/1.1 " + std::string(status))) << status;
    }
    auto foreign = http.Post("/exec", httplib::Headers{{"Origin", "http://example.org"}}, "lock",
                             "text/plain");
    EXPECT_EQ(foreign->status, 403);
    auto rebound = http.Get("/state", httplib::Headers{{"Host", "attacker.example:80"}});
    EXPECT_EQ(rebound->status, 403);
    for (const char* touch : {"{\"x\":\"left\"}", "{\"x\":1,\"y\":2,\"hold\":\"yes\"}", "[1,2]"})
        EXPECT_EQ(http.Post("/touch", touch, "application/json")->status, 400) << touch;
    auto drag = http.Post("/touch", "{\"x\":1,\"y\":2,\"dy\":-50}", "application/json");
    EXPECT_EQ(drag->status, 400);
    EXPECT_TRUE(contains(drag->body, "a drag needs the numbers dx and dy")) << drag->body;
    EXPECT_EQ(http.Post("/nothing", "", "text/plain")->status, 404);
    // A path asked with a method it is not served for names the ones it is.
    for (const auto& [path, allowed] :
         {std::pair{"/state", "GET"}, std::pair{"/", "GET"}, std::pair{"/shutdown", "POST"}}) {
        auto wrong = std::string(allowed) == "GET" ? http.Delete(path) : http.Get(path);
        EXPECT_EQ(wrong->status, 405) << path;
        EXPECT_EQ(wrong->get_header_value("Allow"), allowed) << path;
    }
    // Served on 127.0.0.1 only: this machine's other addresses do not answer.
    for (const std::string& outside : outsideAddresses()) {
        httplib::Client other("http://" + outside + ":" + port);
        other.set_connection_timeout(1);
        EXPECT_FALSE(other.Get("/state")) << outside;
    }

    EXPECT_EQ(stateWithoutClock(http), before);
    EXPECT_EQ(traceEvents().size(), traced);
}

TEST_F(BootedDeviceTest, DefaultsWriteIsTheSettingsPaneAndNotifyComesFromAnotherProcess) {
    ASSERT_TRUE(boot());
    ASSERT_EQ(client({"defaults", "write", "urlScheme", "-string", "https://a.example/\"q\""}).code,
              0);
    ASSERT_EQ(client({"defaults", "write", "btnWidth", "-float", "4"}).code, 0);
    ASSERT_EQ(client({"notify", "com.quorvale.vantrel-on"}).code, 0);
    EXPECT_EQ(client({"defaults", "read", "urlScheme"}).out, "\"https://a.example/\\\"q\\\"\"\n");
    EXPECT_EQ(client({"defaults", "read", "btnWidth"}).out, "4.0\n");

    std::vector<std::string> seen;
    for (const std::string& line : traceEvents()) {
        const auto event = nlohmann::json::parse(line);
        if (event["event"] == "settings-written")
            seen.push_back("written by " + event["by"].get<std::string>());
        if (event["event"] == "notification") seen.push_back(event["name"]);
    }
    const std::vector<std::string> expected{
        "written by settings-pane", "com.quorvale.ferrowick.prefs", "written by settings-pane",
        "com.quorvale.ferrowick.prefs", "com.quorvale.vantrel-on"};
    EXPECT_EQ(std::vector<std::string>(seen.begin(),
                                       seen.begin() + std::min(seen.size(), expected.size())),
              expected);
}

// --model boots the device as that model: its screen, unless --screen gives another.
TEST_F(BootedDeviceTest, TheModelOptionGivesTheDeviceItsModelAndScreen) {
    ASSERT_TRUE(boot({"--model", "ipad2", "--ios", "7.1"}));
    const auto state = nlohmann::json::parse(http().Get("/state")->body);
    EXPECT_EQ(state["model"], "ipad2");
    EXPECT_EQ(state["ios"], "7.1");
    EXPECT_EQ(state["screen"], nlohmann::json::parse(R"({"width": 768.0, "height": 1024.0})"));
}

TEST_F(BootedDeviceTest, ScreenshotWritesThePictureAtTwiceThePointSize) {
    ASSERT_TRUE(boot({"--screen", "375x667"}));
    const fs::path file = scratch_ / "screen.png";
    ASSERT_EQ(client({"screenshot", file.string()}).code, 0);
    std::ifstream png(file, std::ios::binary);
    std::string header(24, '\0');
    png.read(header.data(), 24);
    ASSERT_EQ(header.substr(1, 3), "PNG");
    auto bigEndian = [&](int at) {
        return (static_cast<unsigned char>(header[at]) << 24) |
               (static_cast<unsigned char>(header[at + 1]) << 16) |
               (static_cast<unsigned char>(header[at + 2]) << 8) |
               static_cast<unsigned char>(header[at + 3]);
    };
    EXPECT_EQ(bigEndian(16), 750);
    EXPECT_EQ(bigEndian(20), 1334);
    EXPECT_EQ(client({"screenshot", (scratch_ / "no-folder" / "s.png").string()}).code, 2);
}

TEST_F(BootedDeviceTest, LogStreamFollowsTheNamedEventsUntilShutdown) {
    ASSERT_TRUE(boot());
    const fs::path log = scratch_ / "log.txt";
    const pid_t follower =
        spawnClient({"log", "stream", "--event", "app-launched", "--event", "app-quit"}, log);
    auto logLines = [&] {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            const std::size_t time = line.find_first_not_of(' ');
            lines.push_back(line.substr(line.find("  ", time) + 2));  // the time left out
        }
        return lines;
    };
    // The stream follows from the moment it connects: launches until it shows one.
    for (int i = 0; i < 100 && logLines().empty(); ++i) {
        ASSERT_EQ(client({"launch", "com.probe"}).code, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(client({"exec", "app launch com.a\napp home\nprefs set enable true"}).code, 0);
    ASSERT_EQ(client({"terminate", "com.a"}).code, 0);
    ASSERT_EQ(client({"shutdown"}).code, 0);
    int status = 0;
    waitpid(follower, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> lines;
    for (const std::string& line : logLines())
        if (!contains(line, "com.probe")) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"app-launched  app=com.a  background=false",
                                               "app-quit  app=com.a  via=swipe  index=null"}));
    EXPECT_EQ(client({"home"}).code, 4);
    // A main thread that comes back in time ends the device itself.
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_FALSE(
        contains(testing_support::fileContents(scratch_ / "boot.err"), "did not come back"));
}

TEST_F(BootedDeviceTest, LogStreamSaysTheDeviceWasErasedAndFollowsItsNextBoot) {
    ASSERT_TRUE(boot());
    const fs::path log = scratch_ / "log.txt";
    const pid_t follower =
        spawnClient({"log", "stream", "--event", "device-booted", "--event", "app-launched"}, log);
    auto followed = [&] { return testing_support::fileContents(log); };
    // The stream follows from the moment it connects: launches until it shows one.
    for (int i = 0; i < 100 && followed().empty(); ++i) {
        ASSERT_EQ(client({"launch", "com.probe"}).code, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(contains(followed(), "device-booted"));
    ASSERT_EQ(client({"erase"}).code, 0);
    for (int i = 0; i < 600 && !contains(followed(), "device-booted"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(client({"shutdown"}).code, 0);
    int status = 0;
    waitpid(follower, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(contains(testing_support::fileContents(log.string() + ".err"),
                         "the device was erased; following it as it boots again"));
    // The fresh device is followed from its first event, its boot.
    EXPECT_TRUE(contains(followed(), "device-booted  ios=8.4")) << followed();
}

TEST_F(BootedDeviceTest, ASecondBootOnARootInUseIsRefused) {
    ASSERT_TRUE(boot());
    const ClientRun second = client({"boot", "--port", "0", "--root", root_.string()});
    EXPECT_EQ(second.code, 3);
    EXPECT_TRUE(contains(second.err, "the device root " + root_.string() + " is in use"))
        << second.err;
    EXPECT_EQ(client({"exec", "expect running none"}).code, 0);  // the first one serves on
}

TEST_F(BootedDeviceTest, EraseResetsTheRootAndKeepsTheDeliverables) {
    ASSERT_TRUE(boot());
    ASSERT_EQ(client({"defaults", "write", "enable", "-bool", "true"}).code, 0);
    const fs::path settings =
        root_ / "var/mobile/Library/Preferences/com.quorvale.ferrowickpreferences.plist";
    ASSERT_TRUE(fs::exists(settings));
    ASSERT_EQ(client({"defaults", "read", "enable"}).out, "true\n");
    const std::string address = this->address();

    ASSERT_EQ(client({"erase"}).code, 0);
    // The fresh device's enable controller writes its "enable" anew, off.
    EXPECT_EQ(client({"defaults", "read", "enable"}).out, "false\n");
    EXPECT_TRUE(fs::exists(root_ / "Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib"));
    EXPECT_EQ(client({"exec", "expect running none", "--device", address}).code, 0);
}

TEST_F(BootedDeviceTest, ALongPressOnThePictureIsRecordedWithTheWaitForItsDelayedCall) {
    ASSERT_TRUE(boot());
    httplib::Client http = this->http();
    ASSERT_EQ(client({"exec",
                      "app install com.a\napp launch com.a\nprefs set enable true\n"
                      "prefs set isAction true\nprefs set urlScheme \"https://a.example\""})
                  .code,
              0);
    ASSERT_EQ(http.Post("/record/start", "", "text/plain")->status, 200);
    ASSERT_EQ(client({"exec", "switcher show"}).code, 0);
    // A long press on the picture, at the middle of the kill button's frame.
    const auto frame = nlohmann::json::parse(http.Get("/state")->body)["buttons"][0]["frame"];
    const nlohmann::json touch{{"x", frame[0].get<double>() + frame[2].get<double>() / 2},
                               {"y", frame[1].get<double>() + frame[3].get<double>() / 2},
                               {"hold", true}};
    auto held = http.Post("/touch", touch.dump(), "application/json");
    EXPECT_TRUE(contains(held->body, "hold kill")) << held->body;
    // The long press opens its URL a second later, on the device's real-time clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    ASSERT_EQ(client({"home"}).code, 0);
    const std::string scenario = http.Post("/record/stop", "", "text/plain")->body;

    EXPECT_TRUE(contains(scenario, "hold kill\nexpect quit com.a\n")) << scenario;
    // The real time that passed, at least the second the delayed call waited for.
    std::smatch waited;
    ASSERT_TRUE(std::regex_search(scenario, waited, std::regex("\nwait ([0-9.]+)\n"))) << scenario;
    EXPECT_GE(std::stod(waited[1]), 1.0) << scenario;
    EXPECT_TRUE(contains(scenario, "expect opened https://a.example\n")) << scenario;
    std::ofstream(scratch_ / "recorded.scn") << scenario;
    const ClientRun replay = client({"run", (scratch_ / "recorded.scn").string()});
    EXPECT_EQ(replay.code, 0) << scenario << replay.out << replay.err;
}

// The phone build boots too, on a 64-bit and on a 32-bit model: the state says its build and the
// CPU it emulates, and a kill runs through the emulated extension.
class PhoneBootTest : public BootedDeviceTest {
  protected:
    void expectBootWithCpu(std::vector<std::string> options, const std::string& cpu) {
        options.insert(options.begin(), {"--build", "phone"});
        ASSERT_TRUE(boot(options));
        const auto state = nlohmann::json::parse(http().Get("/state")->body);
        EXPECT_EQ(state["build"], "phone");
        EXPECT_EQ(state["cpu"], cpu);
        const ClientRun killed =
            client({"exec",
                    "prefs set enable true\napp launch com.a\napp launch com.b\nswitcher show\n"
                    "tap kill\nexpect quit com.b com.a"});
        EXPECT_EQ(killed.code, 0) << killed.out << killed.err;
    }
};

TEST_F(PhoneBootTest, OnTheDefaultModelTheStateSaysArm64) {
    expectBootWithCpu({}, "arm64 (emulated)");
}

TEST_F(PhoneBootTest, OnA32BitModelTheStateSaysItsCpu) {
    expectBootWithCpu({"--model", "iphone5"}, "armv7s (emulated)");
}

}  // namespace
}  // namespace booted_test
