// Saturating double-to-integer conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/saturate.h"

TEST(Saturate, ToInt64TruncatesAndSaturates)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int64_t out;
    };
    // Values truncate towards zero and clamp at the ends; 9007199254740993.0 rounds to 2^53 as a
    // literal, 9223372036854774784 is the largest double below 2^63 and still fits, and NaN gives
    // 0.
    for (const Case& c : {Case{0.0, 0}, Case{-1.5, -1}, Case{1.9999, 1}, Case{-384.0, -384},
                          Case{1e15, 1000000000000000}, Case{9007199254740993.0, 9007199254740992},
                          Case{9223372036854774784.0, 9223372036854774784}, Case{9.3e18, INT64_MAX},
                          Case{inf, INT64_MAX}, Case{-9223372036854775808.0, INT64_MIN}, Case{-1e19, INT64_MIN},
                          Case{-inf, INT64_MIN}, Case{std::nan(""), 0}}) {
        EXPECT_EQ(SaturateToInt64(c.in), c.out) << c.in;
    }
}

TEST(Saturate, ToIntKeepsItsRange)
{
    // 3e9 lies past the 32-bit range on both sides, so it clamps to INT_MAX or INT_MIN.
    EXPECT_EQ(SaturateToInt(3e9), INT_MAX);
    EXPECT_EQ(SaturateToInt(-3e9), INT_MIN);
    EXPECT_EQ(SaturateToInt(std::nan("")), 0);
    EXPECT_EQ(SaturateToInt(-2.7), -2);
}
