#include "bench/Spread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

Spread spreadOf(std::vector<double> values) {
    std::erase_if(values, [](double value) { return std::isnan(value); });
    if (values.empty()) return {std::nan(""), std::nan(""), std::nan("")};
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back()};
}

std::string shown(const Spread& spread, const char* format) {
    char median[32], low[32], high[32], text[112];
    std::snprintf(median, sizeof median, format, spread.median);
    std::snprintf(low, sizeof low, format, spread.low);
    std::snprintf(high, sizeof high, format, spread.high);
    std::snprintf(text, sizeof text, "%s [%s, %s]", median, low, high);
    return text;
}

}  // namespace bench
