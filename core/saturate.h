// Saturating conversion of a double to a 32-bit int: the one rule the runtime uses
// wherever a number becomes an int index, count or size.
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
