// The dialect's number functions: trigonometry in degrees, remainders, absolute values,
// minimum and maximum, the random generator IsaacRandom and the box overlap test.
#pragma once
#include <cstdint>

inline constexpr double DEG_TO_RAD = 0.017453292519943295;  // pi / 180
inline constexpr double RAD_TO_DEG = 57.29577951308232;     // 180 / pi

// ISAAC generator; every draw runs one whole 256-word generation.
struct IsaacRandom {
    uint32_t resultCount;  // 256 after seeding; not consulted by the generator
    uint32_t results[256];
    uint32_t memory[256];
    uint32_t a, b, c;  // c counts generations

    // Resets and seeds the state; returns the first word of the first generation.
    uint32_t Seed(uint32_t seed);
    // Runs one generation and returns its first word.
    uint32_t Next();
};

// All zero until seeded; start-up seeds it from the clock.
extern IsaacRandom gRandom;

double SinDeg(double angle);
double CosDeg(double angle);
double TanDeg(double angle);
double Atan2Deg(double y, double x);
// 90 for x >= 1, -90 for x <= -1.
double AsinDeg(double x);
// 0 for x >= 1, 180 for x <= -1.
double AcosDeg(double x);
double Power(double base, double exponent);
// 0 when b is 0 (and for INT_MIN by -1); else truncating a % b.
int ModInt(int a, int b);
// 0.0 when y equals 0; else fmod.
double ModNumber(double x, double y);
// NaN for negative x.
double SquareRoot(double x);
double AbsNumber(double x);
// INT_MIN comes back unchanged.
int AbsInt(int a);
// Length of the number's text form.
int NumberTextLength(double x);
int IntTextLength(int a);

// Seeds gRandom with the seed's 32 bits; returns the seeding's first word.
uint32_t RandomSeed(int seed);
// 0 to n inclusive (Next() % (n + 1)); n <= 0 gives 0 without a draw.
int RandomInt(int n);

// 1 when the boxes share a pixel. Size 0 covers one pixel; a negative size spans
// position + size + 1 to position. Touching boxes do not overlap.
int BoxesOverlap(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2);

double Max(double a, double b);  // a > b ? a : b
double Min(double a, double b);  // b > a ? a : b
// The larger of a and x truncated (saturated) to int.
int Max(int a, double x);
int Max(int a, int b);
int Min(int a, int b);
