// The virtual clock's time: a whole count of nanoseconds since boot, so that sums of waits and due
// times are exact and the clock cannot drift. Decimal texts of seconds are read into it exactly,
// and it prints as the exact decimal it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace device {

using Nanoseconds = std::int64_t;

inline constexpr Nanoseconds kNanosecondsPerSecond = 1'000'000'000;
// How far the clock can go: one billion seconds (about 31.7 years) after boot. A wait past it is
// refused; a delayed call due later never falls due.
inline constexpr Nanoseconds kClockLimit = 1'000'000'000 * kNanosecondsPerSecond;

struct SecondsText {
    enum class Reading { exact, notDecimal, negative, finerThanNanoseconds, pastClockLimit };
    Reading reading;
    Nanoseconds value = 0;  // when exact
};

namespace detail {
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// Skips an optional sign; true for a minus.
constexpr bool readSign(std::string_view text, std::size_t& at) {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
    return text[at++] == '-';
}
}  // namespace detail

// Reads a decimal text of seconds ("1.35", "2", ".5", "15e-1", "-0") digit by digit, without a
// detour through floating point. Exact when it is a whole number of nanoseconds from 0 to
// kClockLimit.
constexpr SecondsText readSeconds(std::string_view text) {
    using Reading = SecondsText::Reading;
    using detail::isDigit;
    std::size_t at = 0;
    const bool negative = detail::readSign(text, at);
    const std::size_t mantissaBegin = at;
    long long digitCount = 0, fractionDigits = 0;
    bool point = false;
    for (; at < text.size() && (isDigit(text[at]) || (text[at] == '.' && !point)); ++at) {
        if (text[at] == '.') {
            point = true;
        } else {
            ++digitCount;
            fractionDigits += point;
        }
    }
    if (digitCount == 0) return {Reading::notDecimal};
    const std::string_view mantissa = text.substr(mantissaBegin, at - mantissaBegin);
    long long exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool exponentNegative = detail::readSign(text, at);
        if (at == text.size() || !isDigit(text[at])) return {Reading::notDecimal};
        // Capped: any exponent this large is past the limit or finer than a nanosecond anyway.
        for (; at < text.size() && isDigit(text[at]); ++at) {
            exponent = exponent > 1'000'000'000'000 ? exponent : exponent * 10 + (text[at] - '0');
        }
        if (exponentNegative) exponent = -exponent;
    }
    if (at != text.size()) return {Reading::notDecimal};

    const std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) return {Reading::exact, 0};
    if (negative) return {Reading::negative};
    // The significant digits run from `first` to `last`; the zeros after them only scale.
    const std::size_t last = mantissa.find_last_not_of("0.");
    long long power = exponent - fractionDigits + 9;
    long long significant = 0;
    for (std::size_t i = first; i < mantissa.size(); ++i) {
        if (!isDigit(mantissa[i])) continue;
        if (i <= last) {
            ++significant;
        } else {
            ++power;
        }
    }
    if (power < 0) return {Reading::finerThanNanoseconds};
    if (significant + power > 19) return {Reading::pastClockLimit};
    unsigned long long value = 0;  // below 10^19, so it fits
    for (std::size_t i = first; i <= last; ++i) {
        if (isDigit(mantissa[i])) value = value * 10 + static_cast<unsigned>(mantissa[i] - '0');
    }
    for (long long i = 0; i < power; ++i) value *= 10;
    if (value > static_cast<unsigned long long>(kClockLimit)) return {Reading::pastClockLimit};
    return {Reading::exact, static_cast<Nanoseconds>(value)};
}

// A delay the platform gives in seconds as a double (performSelector:withObject:afterDelay:),
// converted once, to the nearest nanosecond. NaN and a negative delay count as none; a delay past
// the clock's limit as kClockLimit + 1, which never falls due.
Nanoseconds nanosecondsFromDelay(double seconds);

// The time as the exact decimal it is, with at least `leastDecimals` decimals: "1.35" (or "1.350"
// for 3), "1.349999999", "0".
std::string secondsText(Nanoseconds time, int leastDecimals);

namespace literals {
// 1.35_s: an exact time, checked when compiled.
consteval Nanoseconds operator""_s(const char* text) {
    const SecondsText read = readSeconds(text);
    if (read.reading != SecondsText::Reading::exact) throw "not a whole number of nanoseconds";
    return read.value;
}
}  // namespace literals

}  // namespace device
