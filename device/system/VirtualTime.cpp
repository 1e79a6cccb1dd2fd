#include "device/system/VirtualTime.h"

#include <algorithm>
#include <cmath>

namespace device {

Nanoseconds nanosecondsFromDelay(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds > static_cast<double>(kClockLimit / kNanosecondsPerSecond)) return kClockLimit + 1;
    // seconds = mantissa * 2^exponent exactly, with a 53-bit integer mantissa; times 10^9 it still
    // fits 128 bits, so the one rounding is the shift's, to the nearest (halves up).
    int exponent = 0;
    const double fraction = std::frexp(seconds, &exponent);
    const auto mantissa = static_cast<__int128>(std::ldexp(fraction, 53));
    const __int128 scaled = mantissa * kNanosecondsPerSecond;
    const int shift = 53 - exponent;  // at least 23, since seconds is at most 10^9
    if (shift > 100) return 0;
    return static_cast<Nanoseconds>((scaled + (static_cast<__int128>(1) << (shift - 1))) >> shift);
}

std::string secondsText(Nanoseconds time, int leastDecimals) {
    std::string decimals = std::to_string(kNanosecondsPerSecond + time % kNanosecondsPerSecond);
    decimals.erase(0, 1);  // the nine digits below the second, leading zeros kept
    const std::size_t kept = decimals.find_last_not_of('0') + 1;
    decimals.resize(std::max(kept, static_cast<std::size_t>(leastDecimals)), '0');
    const std::string whole = std::to_string(time / kNanosecondsPerSecond);
    return decimals.empty() ? whole : whole + "." + decimals;
}

}  // namespace device
