#include "bench/BootedBench.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kHang = std::chrono::seconds(120);

// Starts the simulator with its output discarded and XDG_STATE_HOME set to `state`; answers
// its pid, or -1.
pid_t spawn(const std::vector<std::string>& command, const fs::path& state) {
    std::vector<char*> arguments;
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<std::string> variables{"XDG_STATE_HOME=" + state.string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("XDG_STATE_HOME="))
            variables.emplace_back(*variable);
    }
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int failed =
        posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? child : -1;
}

// A folder of its own, removed at the end.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/ferrowick-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// The port the booted device announced in its last-device file, or 0.
int bootedPort(const fs::path& state, pid_t boot) {
    const fs::path file = state / "ferrowick-sim" / "last-device";
    for (const auto end = Clock::now() + kHang; Clock::now() < end;) {
        std::ifstream in(file);
        std::string address;
        if (in >> address && address.rfind(':') != std::string::npos)
            return std::stoi(address.substr(address.rfind(':') + 1));
        if (waitpid(boot, nullptr, WNOHANG) != 0) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

int connected(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A booted device of its own, shut down at the end.
class BenchBoot {
  public:
    explicit BenchBoot(const fs::path& simulator)
        : boot_(spawn({simulator.string(), "boot", "--port", "0", "--root",
                       (scratch_.path / "root").string()},
                      scratch_.path)),
          port_(boot_ > 0 ? bootedPort(scratch_.path, boot_) : 0) {}
    ~BenchBoot() {
        if (boot_ <= 0) return;
        kill(boot_, SIGTERM);
        waitpid(boot_, nullptr, 0);
    }
    int port() const { return port_; }

  private:
    Scratch scratch_;
    pid_t boot_;
    int port_;
};

// Followers that read the feed as `log stream` does, until each has seen `marker`.
class Followers {
  public:
    Followers(int port, int count) {
        const std::string request =
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        for (int i = 0; i < count; ++i) {
            const int fd = connected(port);
            if (fd < 0 || send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) continue;
            sockets_.push_back({fd, ""});
        }
        // Each has its answer's head before the clock starts.
        for (Socket& socket : sockets_) readUntil(socket, "\r\n\r\n");
    }
    ~Followers() {
        for (const Socket& socket : sockets_) close(socket.fd);
    }
    std::size_t size() const { return sockets_.size(); }
    // Reads every follower until each has seen `marker`; false after the hang deadline.
    bool awaitAll(const std::string& marker) {
        for (Socket& socket : sockets_) {
            if (!readUntil(socket, marker)) return false;
        }
        return true;
    }

  private:
    struct Socket {
        int fd;
        std::string tail;  // the end of what came, where a marker cut in two is found
    };
    static bool readUntil(Socket& socket, const std::string& marker) {
        for (const auto end = Clock::now() + kHang; Clock::now() < end;) {
            if (socket.tail.find(marker) != std::string::npos) {
                socket.tail.clear();
                return true;
            }
            if (socket.tail.size() > marker.size())
                socket.tail.erase(0, socket.tail.size() - marker.size());
            pollfd in{socket.fd, POLLIN, 0};
            if (poll(&in, 1, 100) <= 0) continue;
            char buffer[65536];
            const ssize_t got = recv(socket.fd, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            socket.tail.append(buffer, static_cast<std::size_t>(got));
        }
        return false;
    }
    std::vector<Socket> sockets_;
};

// The requests that make about `events` events: a launch and a return home make three.
std::vector<std::string> eventRequests(int events) {
    constexpr int kPairsARequest = 1000;
    std::vector<std::string> requests;
    for (int pairs = (events + 2) / 3; pairs > 0; pairs -= kPairsARequest) {
        std::string lines;
        for (int i = 0; i < std::min(pairs, kPairsARequest); ++i)
            lines += "app launch com.a\napp home\n";
        requests.push_back(lines);
    }
    return requests;
}

// Seconds from the first request until every follower has had the last event; NaN on failure.
double timedEvents(httplib::Client& http, int port, int followerCount, int events, int round) {
    Followers followers(port, followerCount);
    if (followers.size() != static_cast<std::size_t>(followerCount)) return std::nan("");
    const std::vector<std::string> requests = eventRequests(events);
    const std::string marker = "com.mark" + std::to_string(round);
    const auto start = Clock::now();
    for (const std::string& lines : requests) {
        auto ran = http.Post("/exec", lines, "text/plain");
        if (!ran || ran->status != 200) return std::nan("");
    }
    auto marked = http.Post("/exec", "app launch " + marker + "\napp home", "text/plain");
    if (!marked || marked->status != 200 || !followers.awaitAll(marker)) return std::nan("");
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return elapsed.count();
}

}  // namespace

FollowerTimes timeFollowers(const fs::path& simulator, int followers, int events, int repetitions) {
    BenchBoot boot(simulator);
    if (boot.port() == 0)
        return {spreadOf({}), spreadOf({}), spreadOf({}), "the device did not boot"};
    httplib::Client http("127.0.0.1", boot.port());
    http.set_read_timeout(120);
    http.Post("/exec", "app install com.a", "text/plain");
    std::vector<double> alone, followed, ratio;
    for (int round = 0; round < repetitions; ++round) {
        alone.push_back(timedEvents(http, boot.port(), 0, events, 2 * round));
        followed.push_back(timedEvents(http, boot.port(), followers, events, 2 * round + 1));
        ratio.push_back(followed.back() / alone.back());
    }
    FollowerTimes times{spreadOf(alone), spreadOf(followed), spreadOf(ratio), ""};
    if (std::isnan(times.ratio.median)) times.error = "the device failed a request";
    http.Post("/shutdown", "", "text/plain");
    return times;
}

namespace {

// Clients that connect without a word and, once the server closes them, connect again.
class ReconnectStorm {
  public:
    ReconnectStorm(int port, int clients)
        : thread_([this, port, clients] { run(port, clients); }) {}
    ~ReconnectStorm() {
        stopping_ = true;
        thread_.join();
    }

  private:
    void run(int port, int clients) {
        std::vector<pollfd> sockets;
        for (int i = 0; i < clients; ++i) sockets.push_back({connected(port), POLLIN, 0});
        while (!stopping_) {
            if (poll(sockets.data(), sockets.size(), 50) <= 0) continue;
            for (pollfd& socket : sockets) {
                if (socket.revents == 0) continue;
                char buffer[4096];
                if (socket.fd >= 0 && recv(socket.fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
                    continue;
                if (socket.fd >= 0) close(socket.fd);
                socket.fd = connected(port);
            }
        }
        for (const pollfd& socket : sockets)
            if (socket.fd >= 0) close(socket.fd);
    }

    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

StormRate rateUnderReconnects(const fs::path& simulator, int clients, double seconds, int rounds) {
    BenchBoot boot(simulator);
    if (boot.port() == 0) return {spreadOf({}), spreadOf({}), "the device did not boot"};
    std::vector<double> answered, failed;
    ReconnectStorm storm(boot.port(), clients);
    for (int round = 0; round < rounds; ++round) {
        int answers = 0, failures = 0;
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            httplib::Client http("127.0.0.1", boot.port());
            http.set_connection_timeout(1);
            http.set_read_timeout(5);
            auto state = http.Get("/state");
            ++(state && state->status == 200 ? answers : failures);
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        answered.push_back(answers / elapsed.count());
        failed.push_back(failures / elapsed.count());
    }
    return {spreadOf(answered), spreadOf(failed), ""};
}

namespace {

// Runs the command in a child of its own, which answers the peak resident memory in KiB of
// every process below it; -1 on failure.
long peakKibibytesOf(const std::vector<std::string>& command, const fs::path& state) {
    int report[2];
    if (pipe(report) != 0) return -1;
    const pid_t watcher = fork();
    if (watcher == 0) {
        close(report[0]);
        long peak = -1;
        const pid_t run = spawn(command, state);
        int status = 0;
        if (run > 0 && waitpid(run, &status, 0) == run && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0) {
            rusage usage{};
            getrusage(RUSAGE_CHILDREN, &usage);
            peak = usage.ru_maxrss;
        }
        const ssize_t written = write(report[1], &peak, sizeof peak);
        _exit(written == sizeof peak ? 0 : 1);
    }
    close(report[1]);
    long peak = -1;
    if (watcher < 0 || read(report[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    close(report[0]);
    if (watcher > 0) waitpid(watcher, nullptr, 0);
    return peak;
}

}  // namespace

LongRun measureLongRun(const fs::path& simulator, long events, int runs) {
    Scratch scratch;
    const fs::path scenario = scratch.path / "long.scn";
    {
        std::ofstream out(scenario);
        out << "app install com.a\n";
        for (long i = 0; i < (events + 2) / 3; ++i) out << "app launch com.a\napp home\n";
    }
    std::vector<double> mebibytes, seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const long peak =
            peakKibibytesOf({simulator.string(), "run", scenario.string()}, scratch.path);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        if (peak < 0) return {spreadOf({}), spreadOf({}), "the run failed"};
        mebibytes.push_back(static_cast<double>(peak) / 1024);
        seconds.push_back(elapsed.count());
    }
    return {spreadOf(mebibytes), spreadOf(seconds), ""};
}

}  // namespace bench
