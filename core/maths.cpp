// Number functions of the dialect, the ISAAC generator with its own seeding, box test.
#include "core/maths.h"

#include <charconv>
#include <cmath>

#include "core/basic_string.h"
#include "core/saturate.h"

IsaacRandom gRandom;

namespace {

constexpr uint32_t GOLDEN_RATIO = 0x9e3779b9u;

void Mix(uint32_t w[8])
{
    w[0] ^= w[1] << 11; w[3] += w[0]; w[1] += w[2];
    w[1] ^= w[2] >> 2;  w[4] += w[1]; w[2] += w[3];
    w[2] ^= w[3] << 8;  w[5] += w[2]; w[3] += w[4];
    w[3] ^= w[4] >> 16; w[6] += w[3]; w[4] += w[5];
    w[4] ^= w[5] << 10; w[7] += w[4]; w[5] += w[6];
    w[5] ^= w[6] >> 4;  w[0] += w[5]; w[6] += w[7];
    w[6] ^= w[7] << 8;  w[1] += w[6]; w[7] += w[0];
    w[7] ^= w[0] >> 9;  w[2] += w[7]; w[0] += w[1];
}

// Adds 256 source words group by group into w, mixes, and stores into memory.
void MixPass(uint32_t w[8], const uint32_t* source, uint32_t* memory)
{
    for (int g = 0; g < 32; ++g) {
        for (int k = 0; k < 8; ++k) w[k] += source[8 * g + k];
        Mix(w);
        for (int k = 0; k < 8; ++k) memory[8 * g + k] = w[k];
    }
}

// Inclusive pixel span of a box on one axis, in 64 bits so no edge overflows.
void Span(int pos, int size, int64_t& lo, int64_t& hi)
{
    int64_t p = pos;
    if (size > 0) { lo = p; hi = p + size - 1; }
    else if (size == 0) { lo = p; hi = p; }
    else { lo = p + size + 1; hi = p; }
}

bool AxisOverlaps(int p1, int s1, int p2, int s2)
{
    int64_t lo1, hi1, lo2, hi2;
    Span(p1, s1, lo1, hi1);
    Span(p2, s2, lo2, hi2);
    int64_t lo = lo1 > lo2 ? lo1 : lo2;
    int64_t hi = hi1 < hi2 ? hi1 : hi2;
    return lo <= hi;
}

}  // namespace

// Random generator

uint32_t IsaacRandom::Next()
{
    c += 1;
    b += c;
    for (int i = 0; i < 256; ++i) {
        uint32_t x = memory[i];
        switch (i & 3) {
        case 0: a ^= a << 13; break;
        case 1: a ^= a >> 6; break;
        case 2: a ^= a << 2; break;
        default: a ^= a >> 16; break;
        }
        a += memory[(i + 128) & 255];
        uint32_t y = memory[(x >> 2) & 255] + a + b;
        memory[i] = y;
        b = memory[(y >> 10) & 255] + x;
        results[i] = b;
    }
    return results[0];
}

// The seed is added into the first word of each group of a pass whose memory is then
// overwritten: only the words it leaves behind carry on into the standard start-up.
uint32_t IsaacRandom::Seed(uint32_t seed)
{
    resultCount = 0;
    for (int i = 0; i < 256; ++i) results[i] = memory[i] = 0;
    a = b = c = 0;

    uint32_t w[8];
    for (uint32_t& word : w) word = GOLDEN_RATIO;
    for (int g = 0; g < 32; ++g) {
        w[0] += seed;
        Mix(w);
        for (int k = 0; k < 8; ++k) memory[8 * g + k] = w[k];
    }
    for (int i = 0; i < 4; ++i) Mix(w);
    MixPass(w, results, memory);
    MixPass(w, memory, memory);

    uint32_t first = Next();
    resultCount = 256;
    return first;
}

uint32_t RandomSeed(int seed)
{
    return gRandom.Seed(static_cast<uint32_t>(seed));
}

int RandomInt(int n)
{
    if (n <= 0) return 0;
    uint32_t range = static_cast<uint32_t>(n) + 1u;  // n = INT_MAX still fits
    return static_cast<int>(gRandom.Next() % range);
}

// Trigonometry in degrees

double SinDeg(double angle) { double r = angle * DEG_TO_RAD; return std::sin(r); }
double CosDeg(double angle) { double r = angle * DEG_TO_RAD; return std::cos(r); }
double TanDeg(double angle) { double r = angle * DEG_TO_RAD; return std::tan(r); }
double Atan2Deg(double y, double x) { return std::atan2(y, x) * RAD_TO_DEG; }

double AsinDeg(double x)
{
    if (x >= 1) return 90;
    if (x <= -1) return -90;
    return std::asin(x) * RAD_TO_DEG;
}

double AcosDeg(double x)
{
    if (x >= 1) return 0;
    if (x <= -1) return 180;
    return std::acos(x) * RAD_TO_DEG;
}

// Arithmetic

double Power(double base, double exponent) { return std::pow(base, exponent); }

int ModInt(int a, int b)
{
    // -1 divides everything; INT_MIN % -1 would trap.
    if (b == 0 || b == -1) return 0;
    return a % b;
}

double ModNumber(double x, double y)
{
    if (y == 0) return 0.0;
    return std::fmod(x, y);
}

double SquareRoot(double x) { return std::sqrt(x); }

double AbsNumber(double x) { return x < 0 ? -x : x; }

int AbsInt(int a)
{
    // Negating in unsigned arithmetic maps INT_MIN to itself without overflow.
    return a < 0 ? static_cast<int>(0u - static_cast<uint32_t>(a)) : a;
}

int NumberTextLength(double x)
{
    BasicString text(x);
    return static_cast<int>(text.len);
}

int IntTextLength(int a)
{
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, a);
    return static_cast<int>(result.ptr - digits);
}

// Box test

int BoxesOverlap(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2)
{
    if (!AxisOverlaps(x1, w1, x2, w2)) return 0;
    return AxisOverlaps(y1, h1, y2, h2) ? 1 : 0;
}

// Minimum and maximum

double Max(double a, double b) { return a > b ? a : b; }
double Min(double a, double b) { return b > a ? a : b; }

int Max(int a, double x)
{
    int t = SaturateToInt(x);
    return a > t ? a : t;
}

int Max(int a, int b) { return a > b ? a : b; }
int Min(int a, int b) { return b > a ? a : b; }
