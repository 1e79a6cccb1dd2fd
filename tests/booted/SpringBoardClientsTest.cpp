// The clients that restart SpringBoard (respring, install) and touch the screen, and every
// client's options after its arguments.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/booted/BootedFixture.h"
#include "tools/sim/Artifacts.h"

namespace booted_test {
namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

std::string fileText(const std::filesystem::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

TEST_F(BootedDeviceTest, RespringStartsSpringBoardAgainOnTheSameAddress) {
    const std::filesystem::path traceFile = scratch_ / "trace.txt";
    ASSERT_TRUE(boot({"--trace-file", traceFile.string()}));
    ASSERT_EQ(client({"launch", "com.example.mail"}).code, 0);
    const ClientRun respring = client({"respring"});
    EXPECT_EQ(respring.code, 0) << respring.err;
    // The client answers once the restarted SpringBoard serves: the next request finds it.
    const ClientRun after = client({"exec", "expect running none\nexpect safe-mode off"});
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_EQ(nlohmann::json::parse(http().Get("/state")->body)["safeMode"], false);
    // One trace across both SpringBoards: booted once, restarted once, the extension loaded by
    // each.
    const std::string trace = fileText(traceFile);
    EXPECT_EQ(count(trace, "device-booted"), 1u) << trace;
    EXPECT_EQ(count(trace, "springboard-restarted  safe-mode=false  reason=respring"), 1u) << trace;
    EXPECT_EQ(count(trace, "library-loaded"), 2u) << trace;
    EXPECT_EQ(count(trace, "app-installed  app=com.example.mail"), 2u) << trace;
}

// A follower of the trace hears SpringBoard's restart and goes on with the new one.
TEST_F(BootedDeviceTest, LogStreamFollowsTheRestartedSpringBoard) {
    ASSERT_TRUE(boot());
    const std::filesystem::path log = scratch_ / "log.txt";
    const pid_t follower = spawnClient(
        {"log", "stream", "--event", "app-launched", "--event", "springboard-restarted"}, log);
    // The stream follows from the moment it connects: launches until it shows one.
    for (int i = 0; i < 100 && fileText(log).empty(); ++i) {
        ASSERT_EQ(client({"launch", "com.probe"}).code, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(client({"respring"}).code, 0);
    for (int i = 0; i < 600 && fileText(log).find("springboard-restarted") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(client({"shutdown"}).code, 0);
    int status = 0;
    waitpid(follower, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(fileText(log.string() + ".err").find("SpringBoard restarted; following the new one"),
              std::string::npos);
    EXPECT_NE(fileText(log).find("springboard-restarted  safe-mode=false  reason=respring"),
              std::string::npos)
        << fileText(log);
}

// A package that dpkg refuses on iOS 8.4, which it would unpack a file from.
std::filesystem::path refusedPackage(const std::filesystem::path& folder) {
    const std::filesystem::path tree = folder / "later";
    std::filesystem::create_directories(tree / "DEBIAN");
    std::filesystem::create_directories(tree / "var/mobile");
    std::ofstream(tree / "DEBIAN/control")
        << "Package: com.example.later\nVersion: 1.0\nArchitecture: iphoneos-arm\n"
           "Maintainer: A Developer <dev@example.com>\nDescription: needs a later iOS\n"
           "Depends: firmware (>= 9.0)\n";
    std::ofstream(tree / "var/mobile/planted.txt") << "laid\n";
    const std::filesystem::path deb = folder / "later.deb";
    const std::string build =
        "dpkg-deb --root-owner-group --build " + tree.string() + " " + deb.string() + " >/dev/null";
    EXPECT_EQ(std::system(build.c_str()), 0) << build;
    return deb;
}

TEST_F(BootedDeviceTest, InstallLaysThePackageAsDpkgDoesThenRestartsSpringBoard) {
    const std::filesystem::path traceFile = scratch_ / "trace.txt";
    ASSERT_TRUE(boot({"--build", "phone", "--trace-file", traceFile.string()}));
    const std::filesystem::path package = sim::builtArtifacts().package;
    const ClientRun installed = client({"install", package.string()});
    EXPECT_EQ(installed.code, 0) << installed.err;
    const std::string trace = fileText(traceFile);
    const std::size_t laid = trace.find("package-installed  file=" + package.filename().string());
    const std::size_t restarted = trace.find("springboard-restarted  safe-mode=false");
    ASSERT_NE(laid, std::string::npos) << trace;
    EXPECT_LT(laid, restarted) << trace;
    EXPECT_NE(trace.find("library-loaded", restarted), std::string::npos) << trace;

    const ClientRun refused = client({"install", refusedPackage(scratch_).string()});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("firmware (>= 9.0)"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(root_ / "var/mobile/planted.txt"));
    EXPECT_EQ(count(fileText(traceFile), "springboard-restarted"), 1u);
}

TEST_F(BootedDeviceTest, InstallOnTheLinuxBuildSaysWhyItCannot) {
    ASSERT_TRUE(boot());
    const ClientRun refused = client({"install", sim::builtArtifacts().package.string()});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("boot it with --build phone"), std::string::npos) << refused.err;
}

// tap, hold and swipe play the scenario's touch lines at a point of the screen.
TEST_F(BootedDeviceTest, TouchClientsPlayTheScenariosTouchLines) {
    ASSERT_TRUE(boot());
    ASSERT_EQ(client({"exec", "app launch com.a\napp launch com.b\nswitcher show"}).code, 0);
    const auto state = nlohmann::json::parse(http().Get("/state")->body);
    nlohmann::json card;
    for (const auto& touchable : state["touchables"])
        if (touchable["app"] == "com.b") card = touchable["frame"];
    ASSERT_FALSE(card.is_null()) << state.dump();
    const std::string x = std::to_string(card[0].get<double>() + card[2].get<double>() / 2);
    const std::string y = std::to_string(card[1].get<double>() + card[3].get<double>() / 2);

    const ClientRun held = client({"hold", "1", "300"});
    EXPECT_EQ(held.code, 2);
    EXPECT_NE(held.err.find("nothing to touch there"), std::string::npos) << held.err;
    const ClientRun swiped = client({"swipe", x, y, "0", "-60"});
    EXPECT_EQ(swiped.code, 0) << swiped.err;
    EXPECT_EQ(client({"exec", "expect running com.a"}).code, 0);
    const ClientRun bad = client({"tap", "ten", "20"});
    EXPECT_EQ(bad.code, 2);
}

// --device after the arguments is the client's option wherever it stands: an address where no
// device serves answers 4, where the device booted last would have answered otherwise.
TEST_F(BootedDeviceTest, EveryClientTakesItsDeviceOptionAfterItsArguments) {
    ASSERT_TRUE(boot());
    const std::string nowhere = "http://127.0.0.1:1";
    const std::vector<std::vector<std::string>> clients = {
        {"exec", "expect running none"},
        {"launch", "com.a"},
        {"notify", "com.example.note"},
        {"home"},
        {"tap", "10", "20"},
        {"swipe", "10", "20", "0", "-60"},
        {"screenshot", (scratch_ / "screen.png").string()},
        {"defaults", "read", "enable"},
        {"defaults", "write", "enable", "-bool", "true"},
        {"log", "stream", "--event", "app-quit"},
        {"respring"},
        {"install", "package.deb"},
        {"shutdown"},
    };
    for (std::vector<std::string> words : clients) {
        words.insert(words.end(), {"--device", nowhere});
        const ClientRun run = client(words);
        EXPECT_EQ(run.code, 4) << words[0] << ": " << run.err;
        EXPECT_NE(run.err.find("no device is booted at " + nowhere), std::string::npos)
            << words[0] << ": " << run.err;
    }
    EXPECT_EQ(client({"defaults", "read", "enable", "--device", address()}).out, "false\n");
}

}  // namespace
}  // namespace booted_test
