// A booted device in a process of its own (`ferrowick-sim boot` on a free port and a fresh
// root), stopped at the end of each test whatever happened, and the simulator's clients run
// against it as a user runs them from a shell.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace booted_test {

struct ClientRun {
    int code;
    std::string out;
    std::string err;
};

class BootedDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Boots the device; false when it did not say its address within 30 s.
    bool boot(const std::vector<std::string>& options = {});
    // Boots the device with its standard output to `out` (a pipe that the test may never read):
    // the address is read from the last-device file.
    bool bootTo(const std::filesystem::path& out, const std::vector<std::string>& options = {});
    // Waits for `boot` to end (a generous deadline bounds a hang); answers its exit code.
    int waitForExit();
    pid_t bootPid() const { return pid_; }
    // Runs `ferrowick-sim ARGS...` with the test's state folder; `input` goes to its stdin.
    ClientRun client(const std::vector<std::string>& args, const std::string& input = "") const;
    // Starts a client that runs on (log stream); its stdout goes to `out`. Answers its pid.
    pid_t spawnClient(const std::vector<std::string>& args, const std::filesystem::path& out) const;
    httplib::Client http() const { return httplib::Client(address_); }
    // The trace events recorded since boot (as JSON lines), read from the device's feed.
    std::vector<std::string> traceEvents() const;

    const std::string& address() const { return address_; }
    std::filesystem::path scratch_;
    std::filesystem::path root_;

  private:
    pid_t pid_ = -1;
    mutable int clients_ = 0;
    std::string address_;
};

}  // namespace booted_test
