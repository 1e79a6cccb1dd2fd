// The Settings application's list of kept applications, each size on a device of its own (a
// child process): the time to build the page, and the heap that one build holds at its peak. A page
// reads its store once, so both grow with its cells, not with their product.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bench/Spread.h"

namespace bench {

// The list of a store at the reader's bounds: 200 applications and 50,000 keep entries.
inline constexpr int kSettingsPageApps = 200;
inline constexpr int kSettingsPageEntries = 50000;
inline constexpr double kSettingsPageGoalMiB = 64.0;
// Lists of 1,000, 2,000 and 4,000 applications, each with a keep entry.
inline constexpr int kSettingsGrowthApps[] = {1000, 2000, 4000};

struct SettingsPageCost {
    int apps = 0;
    int entries = 0;
    Spread milliseconds{};
    double peakMiB = 0;
    std::string error;
};

std::vector<SettingsPageCost> measureSettingsPages();
void printSettingsPages(std::ostream& out, const std::vector<SettingsPageCost>& costs);

}  // namespace bench
