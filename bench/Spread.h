// What several repetitions of one measurement give: the median, and the lowest and highest.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Spread {
    double median;
    double low;
    double high;
};

// NaN in every field for no values.
Spread spreadOf(std::vector<double> values);

// "1.05 [1.03, 1.08]" with `format` for each of the three numbers.
std::string shown(const Spread& spread, const char* format);

}  // namespace bench
