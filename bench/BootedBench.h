// The booted device and a long run, timed as whole processes: lines run with followers reading
// the feed against lines run with none, the rate at which legitimate requests are answered while
// hundreds of clients keep reconnecting, and the peak memory of a run of a million events.
#pragma once

#include <filesystem>
#include <string>

#include "bench/Spread.h"

namespace bench {

inline constexpr double kFollowerGoal = 1.5;     // 32 followers against none
inline constexpr double kLongRunGoalMiB = 64.0;  // peak resident memory of the long run
inline constexpr int kFollowers = 32;            // the report names this number and the next
inline constexpr int kFollowedEvents = 10000;
inline constexpr long kLongRunEvents = 1000000;

struct FollowerTimes {
    Spread alone;     // seconds, no follower
    Spread followed;  // seconds, every follower has had the last event
    Spread ratio;     // followed / alone, pair by pair
    std::string error;
};

// On one booted device, `repetitions` pairs: the events run with no follower, then with
// `followers` of them, each connected afresh.
FollowerTimes timeFollowers(const std::filesystem::path& simulator, int followers, int events,
                            int repetitions);

inline constexpr int kReconnectingClients = 560;  // past the server's 512 connections
inline constexpr double kStormGoal = 100.0;       // answers a second, at least

struct StormRate {
    Spread answered;  // legitimate requests answered a second
    Spread failed;    // of them, not answered (closed or timed out) a second
    std::string error;
};

// On one booted device, `clients` that connect, send nothing and connect again as soon as they
// are closed; meanwhile one client asks GET /state on a fresh connection, again and again, for
// `seconds`, `rounds` times.
StormRate rateUnderReconnects(const std::filesystem::path& simulator, int clients, double seconds,
                              int rounds);

struct LongRun {
    Spread mebibytes;  // the device process's peak resident memory
    Spread seconds;
    std::string error;
};

// `ferrowick-sim run` of a scenario of `events` events, `runs` times.
LongRun measureLongRun(const std::filesystem::path& simulator, long events, int runs);

}  // namespace bench
