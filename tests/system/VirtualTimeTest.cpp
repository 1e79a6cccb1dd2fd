// The clock's time: decimal texts read exactly, printed exactly, and the platform's double delays
// rounded once to the nearest nanosecond.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "device/system/VirtualTime.h"

namespace {
using device::kClockLimit;
using device::Nanoseconds;
using Reading = device::SecondsText::Reading;
using namespace device::literals;

struct TextCase {
    const char* text;
    Reading reading;
    Nanoseconds value;
};

TEST(VirtualTimeTest, DecimalTextsReadToTheNanosecondOrAreRefused) {
    const TextCase cases[] = {
        {"1.35", Reading::exact, 1'350'000'000},
        {"1.349999999", Reading::exact, 1'349'999'999},
        {"2", Reading::exact, 2'000'000'000},
        {".5", Reading::exact, 500'000'000},
        {"5.", Reading::exact, 5'000'000'000},
        {"+0.25", Reading::exact, 250'000'000},
        {"15e-1", Reading::exact, 1'500'000'000},
        {"1E-9", Reading::exact, 1},
        {"0.0000000010", Reading::exact, 1},
        {"0", Reading::exact, 0},
        {"-0.0", Reading::exact, 0},
        {"0e99999999999999999999", Reading::exact, 0},
        {"1000000000", Reading::exact, kClockLimit},
        {"999999999.999999999", Reading::exact, kClockLimit - 1},
        {"1000000000.000000001", Reading::pastClockLimit, 0},
        {"1e308", Reading::pastClockLimit, 0},
        {"1e99999999999999999999", Reading::pastClockLimit, 0},
        {"1.3499999995", Reading::finerThanNanoseconds, 0},
        {"1e-10", Reading::finerThanNanoseconds, 0},
        {"1e-99999999999999999999", Reading::finerThanNanoseconds, 0},
        {"-1", Reading::negative, 0},
        {"-1e-20", Reading::negative, 0},
        {"", Reading::notDecimal, 0},
        {".", Reading::notDecimal, 0},
        {"1e", Reading::notDecimal, 0},
        {"1e+", Reading::notDecimal, 0},
        {"1.2.3", Reading::notDecimal, 0},
        {"0x1p3", Reading::notDecimal, 0},
        {"inf", Reading::notDecimal, 0},
        {"1 s", Reading::notDecimal, 0},
    };
    for (const TextCase& c : cases) {
        const device::SecondsText read = device::readSeconds(c.text);
        EXPECT_EQ(read.reading, c.reading) << c.text;
        if (c.reading == Reading::exact) {
            EXPECT_EQ(read.value, c.value) << c.text;
        }
    }
    static_assert(1.35_s == 1'350'000'000 && 1e-9_s == 1 && 0.3_s + 1.35_s == 1.65_s);
}

TEST(VirtualTimeTest, TimesPrintAsTheExactDecimalTheyAre) {
    EXPECT_EQ(device::secondsText(1.35_s + 0.3_s, 1), "1.65");
    EXPECT_EQ(device::secondsText(1.65_s, 3), "1.650");
    EXPECT_EQ(device::secondsText(1.349999999_s, 3), "1.349999999");
    EXPECT_EQ(device::secondsText(1e-9_s, 1), "0.000000001");
    EXPECT_EQ(device::secondsText(0, 1), "0.0");
    EXPECT_EQ(device::secondsText(0, 0), "0");
    EXPECT_EQ(device::secondsText(2_s, 0), "2");
    EXPECT_EQ(device::secondsText(kClockLimit, 3), "1000000000.000");
}

TEST(VirtualTimeTest, APlatformDelayRoundsOnceToTheNearestNanosecond) {
    const struct {
        double seconds;
        Nanoseconds expected;
    } cases[] = {
        {1.35, 1'350'000'000},
        {0.3, 300'000'000},
        {1.0, 1'000'000'000},
        {1e-9, 1},
        // The doubles nearest 1.5 ns and 2.5 ns lie just below and just above the half: scaling
        // the double by 10^9 first would round both the same way as the halves themselves.
        {1.5e-9, 1},
        {2.5e-9, 3},
        {0.0009765625, 976'563},  // exactly 976562.5 ns: a half rounds up
        {0.4e-9, 0},
        {1e9, kClockLimit},
        {0.0, 0},
        {-1.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::nextafter(1e9, 2e9), kClockLimit + 1},
        {std::numeric_limits<double>::infinity(), kClockLimit + 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(device::nanosecondsFromDelay(c.seconds), c.expected) << c.seconds;
}

}  // namespace
