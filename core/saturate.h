// Saturating conversions of a double to an integer: the one rule the runtime uses wherever a
// number becomes an int index, count or size, or a 64-bit value such as a packed colour.
#pragma once
#include <climits>
#include <cmath>
#include <cstdint>

// A 64-bit integer held to the int range: beyond it give INT_MIN or INT_MAX.
inline int ClampToInt(int64_t v)
{
    if (v < INT_MIN) return INT_MIN;
    if (v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

// NaN gives 0; values beyond the int range give INT_MIN or INT_MAX; others truncate toward zero.
inline int SaturateToInt(double x)
{
    if (std::isnan(x)) return 0;
    if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(x);
}

// The same rule for 64-bit integers: NaN gives 0, values beyond the range give INT64_MIN or
// INT64_MAX, others truncate toward zero.
inline int64_t SaturateToInt64(double x)
{
    if (std::isnan(x)) return 0;
    // -2^63 is exact in a double; 2^63 is the first double above INT64_MAX.
    if (x <= -9223372036854775808.0) return INT64_MIN;
    if (x >= 9223372036854775808.0) return INT64_MAX;
    return static_cast<int64_t>(x);
}
