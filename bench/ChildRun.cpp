#include "bench/ChildRun.h"

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tools/sim/DeviceRoot.h"

// Present in sanitizer builds only: a child leaves with _exit, which skips the leak check.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace bench {

namespace {

// Google Benchmark's own lines for each case, without the machine summary (printed once by
// the parent), and the results kept for the table.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    CollectingReporter() : ConsoleReporter(OO_Tabular) { SetOutputStream(&std::cerr); }

    bool ReportContext(const Context& context) override {
        name_field_width_ = context.name_field_width;
        printed_header_ = false;
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            keep(run);
        }
    }

    CaseResults results;

  private:
    void keep(const Run& run) {
        CaseResult& result = results[run.benchmark_name()];
        if (run.error_occurred) {
            result.error = run.error_message;
            return;
        }
        // Kept by repetition, so that cases run side by side (interleaved) pair up.
        const auto repetition = static_cast<std::size_t>(run.repetition_index);
        if (result.nanoseconds.size() <= repetition)
            result.nanoseconds.resize(repetition + 1, std::nan(""));
        result.nanoseconds[repetition] =
            run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
        for (const auto& [counter, value] : run.counters) result.counters[counter] = value.value;
    }
};

std::string serialized(const CaseResults& results) {
    std::ostringstream text;
    for (const auto& [name, result] : results) {
        text << name << '\t';
        for (double nanoseconds : result.nanoseconds) text << nanoseconds << ' ';
        text << '\t';
        for (const auto& [counter, value] : result.counters) text << counter << '=' << value << ' ';
        text << '\t' << result.error << '\n';
    }
    return text.str();
}

CaseResults parsed(const std::string& text) {
    CaseResults results;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, time, counters;
        CaseResult result;
        std::getline(fields, name, '\t');
        std::getline(fields, time, '\t');
        std::getline(fields, counters, '\t');
        std::getline(fields, result.error);
        std::istringstream times(time);
        for (std::string one; times >> one;) result.nanoseconds.push_back(std::stod(one));
        std::istringstream pairs(counters);
        for (std::string pair; pairs >> pair;) {
            const std::size_t equals = pair.find('=');
            result.counters[pair.substr(0, equals)] = std::stod(pair.substr(equals + 1));
        }
        results[name] = result;
    }
    return results;
}

void writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
}

std::string readAll(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR)) return bytes;
        if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

[[noreturn]] void measureAndExit(
    int fd, const std::function<CaseResults(const std::filesystem::path&)>& measure) {
    int code = 0;
    try {
        sim::DeviceRoot root(std::nullopt);
        writeAll(fd, serialized(measure(root.path())));
    } catch (const std::exception& failure) {
        std::cerr << "the bench device failed: " << failure.what() << '\n';
        code = 1;
    }
    ::close(fd);
    std::cerr.flush();
    if (__lsan_do_leak_check) __lsan_do_leak_check();
    _exit(code);
}

int waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

CaseResults runRegisteredCases() {
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter.results;
}

CaseResults runInChild(
    const std::string& what,
    const std::function<CaseResults(const std::filesystem::path& root)>& measure) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("cannot make a pipe for " + what);
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start a device process for " + what);
    if (child == 0) {
        ::close(pipeEnds[0]);
        measureAndExit(pipeEnds[1], measure);
    }
    ::close(pipeEnds[1]);
    const std::string text = readAll(pipeEnds[0]);
    ::close(pipeEnds[0]);
    const int status = waitFor(child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        throw std::runtime_error("the device process for " + what + " failed");
    }
    return parsed(text);
}

}  // namespace bench
