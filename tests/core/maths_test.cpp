// Number functions, the ISAAC generator's golden values and the box test.
#include "core/maths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {
// Quiet NaN and infinity feed the edge rows of the clamp, modulo, Max and Min checks below.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
}  // namespace

TEST(Maths, RandomIntAfterSeed)
{
    // Seeding resets the shared gRandom, so the draw does not depend on earlier tests.
    // RandomInt(n) is the next draw modulo n + 1: the first draw after seed 0 is 1391571674, and
    // 1391571674 % 101 = 37.
    RandomSeed(0);
    EXPECT_EQ(RandomInt(100), 37);
}

TEST(Maths, IsaacGoldenValues)
{
    struct Case {
        int seed;
        uint32_t draws[3];
    };
    const Case cases[] = {
        {0, {1391571674u, 735912094u, 1754028017u}},
        {1, {893009712u, 3125612132u, 3829484878u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        // RandomSeed seeds the global gRandom and returns a value, which is pinned here only for
        // seed 0.
        uint32_t first = RandomSeed(c.seed);
        if (c.seed == 0) {
            EXPECT_EQ(first, 3438585509u);
        }
        // A freshly seeded generator reports a full batch of 256 results.
        EXPECT_EQ(gRandom.resultCount, 256u);
        for (uint32_t want : c.draws) EXPECT_EQ(gRandom.Next(), want);
    }
}

TEST(Maths, SeedResetsTheWholeState)
{
    IsaacRandom fresh{};
    IsaacRandom used{};
    used.Seed(5);
    for (int i = 0; i < 10; ++i) used.Next();
    // Equal results from a used and a fresh generator show that seeding keeps nothing of the ten
    // earlier draws.
    EXPECT_EQ(used.Seed(0), fresh.Seed(0));
    EXPECT_EQ(used.Next(), fresh.Next());
    // The seed is taken as its 32 bits: -1 is 0xFFFFFFFF.
    IsaacRandom other{};
    // RandomSeed on the global generator and Seed on a separate instance must return the same
    // value for the same 32 bits.
    EXPECT_EQ(RandomSeed(-1), other.Seed(0xFFFFFFFFu));
}

TEST(Maths, RandomIntOfNothingDoesNotDraw)
{
    RandomSeed(0);
    // A limit of 0 or below returns 0 at once, INT_MIN included.
    EXPECT_EQ(RandomInt(0), 0);
    EXPECT_EQ(RandomInt(-5), 0);
    EXPECT_EQ(RandomInt(INT_MIN), 0);
    // The next draw is still the first one after seed 0, so none of the three calls took a draw.
    EXPECT_EQ(gRandom.Next(), 1391571674u);
}

TEST(Maths, RandomIntIsNextModuloNPlusOne)
{
    const int limits[] = {1, 2, 6, 100, 65535, INT_MAX};
    RandomSeed(42);
    for (int n : limits) {
        SCOPED_TRACE(n);
        for (int i = 0; i < 20; ++i) {
            // Copying the generator predicts the next draw without taking it from gRandom.
            IsaacRandom twin = gRandom;
            // The limit goes to uint32_t before adding 1, so INT_MAX + 1 is 2147483648 rather than
            // an overflowing int; for n = 6 the result is Next() % 7, in 0..6.
            uint32_t want = twin.Next() % (static_cast<uint32_t>(n) + 1u);
            int got = RandomInt(n);
            EXPECT_EQ(static_cast<uint32_t>(got), want);
            EXPECT_GE(got, 0);
            EXPECT_LE(got, n);
        }
    }
}

TEST(Maths, BoxesOverlapTable)
{
    struct Case {
        int x1, y1, w1, h1, x2, y2, w2, h2;
        int overlap;
    };
    // A box spans from its position over its size, and a negative size reaches backwards: width 10
    // at 0 covers 0..9, so a box at 10 only touches. In the second 64-bit row the first box ends
    // near 2^32, an end that 32-bit wrapping would carry round to INT_MIN.
    const Case cases[] = {
        {0, 0, 10, 10, 10, 0, 10, 10, 0},   // touching
        {0, 0, 10, 10, 9, 0, 10, 10, 1},    // one column shared
        {5, 5, 0, 0, 5, 5, 1, 1, 1},        // size 0 is one pixel
        {5, 5, 0, 0, 6, 5, 1, 1, 0},
        {10, 0, -3, 1, 8, 0, 1, 1, 1},      // -3 at 10 spans 8..10
        {10, 0, -3, 1, 7, 0, 1, 1, 0},
        {10, 0, -3, 1, 10, 0, 1, 1, 1},
        {0, 0, 10, 10, 0, 10, 10, 10, 0},   // touching on y
        {0, 0, 10, 10, 0, 9, 10, 10, 1},
        {0, 0, 10, 10, 20, 20, 5, 5, 0},
        {0, 0, 100, 100, 10, 10, 5, 5, 1},  // containment
        {0, 0, -1, -1, 0, 0, 1, 1, 1},      // size -1 covers the position itself
        // Edges past the int range: 64-bit arithmetic keeps the boxes where they are.
        {INT_MAX, 0, 2, 1, INT_MAX, 0, 1, 1, 1},
        {INT_MAX - 1, 0, INT_MAX, 1, INT_MIN, 0, 1, 1, 0},
        {INT_MIN, 0, -5, 1, INT_MIN, 0, 1, 1, 1},
        {INT_MIN, 0, -5, 1, INT_MAX, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.w1 << "," << c.h1
                                        << " / " << c.x2 << "," << c.y2 << "," << c.w2 << ","
                                        << c.h2);
        EXPECT_EQ(BoxesOverlap(c.x1, c.y1, c.w1, c.h1, c.x2, c.y2, c.w2, c.h2), c.overlap);
        EXPECT_EQ(BoxesOverlap(c.x2, c.y2, c.w2, c.h2, c.x1, c.y1, c.w1, c.h1), c.overlap);
    }
}

TEST(Maths, TrigonometryInDegrees)
{
    struct Case {
        const char* name;
        double got, want;
    };
    const Case cases[] = {
        {"SinDeg(30)", SinDeg(30), 0.5},
        {"SinDeg(-90)", SinDeg(-90), -1},
        {"CosDeg(60)", CosDeg(60), 0.5},
        {"CosDeg(180)", CosDeg(180), -1},
        {"TanDeg(45)", TanDeg(45), 1},
        {"Atan2Deg(1, 1)", Atan2Deg(1, 1), 45},
        {"Atan2Deg(0, -1)", Atan2Deg(0, -1), 180},
        {"Atan2Deg(-1, 0)", Atan2Deg(-1, 0), -90},
        {"AsinDeg(0.5)", AsinDeg(0.5), 30},
        {"AsinDeg(-0.5)", AsinDeg(-0.5), -30},
        {"AcosDeg(0.5)", AcosDeg(0.5), 60},
        {"AcosDeg(0)", AcosDeg(0), 90},
    };
    // The degree values are not exact in floating point, so each is checked to within 1e-12.
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-12) << c.name;
}

TEST(Maths, InverseTrigonometryClamps)
{
    // Inputs past the domain edge clamp to the edge result instead of giving NaN: 1.5 gives 90 and
    // -infinity gives -90, while NaN stays NaN.
    EXPECT_EQ(AsinDeg(1.5), 90);
    EXPECT_EQ(AsinDeg(1), 90);
    EXPECT_EQ(AsinDeg(-1), -90);
    EXPECT_EQ(AsinDeg(-INF), -90);
    EXPECT_EQ(AcosDeg(-2), 180);
    EXPECT_EQ(AcosDeg(-1), 180);
    EXPECT_EQ(AcosDeg(1), 0);
    EXPECT_EQ(AcosDeg(INF), 0);
    EXPECT_TRUE(std::isnan(AsinDeg(NaN)));
    EXPECT_TRUE(std::isnan(AcosDeg(NaN)));
}

TEST(Maths, ModIntTable)
{
    struct Case {
        int a, b, want;
    };
    // The remainder takes the dividend's sign: -7 % 3 = -1 and 7 % -3 = 1. A divisor of 0 gives 0,
    // INT_MIN by -1 gives 0, and INT_MIN % 3 = -2 since -2147483648 = 3 * -715827882 - 2.
    const Case cases[] = {
        {7, 0, 0},   {-7, 3, -1},      {7, -3, 1},      {7, 3, 1},
        {-7, -3, -1}, {INT_MIN, -1, 0}, {INT_MAX, -1, 0}, {INT_MIN, 3, -2},
        {INT_MIN, 0, 0}, {0, 5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ModInt(c.a, c.b), c.want) << c.a << " % " << c.b;
}

TEST(Maths, ModNumberTable)
{
    // A zero divisor of either sign gives 0; otherwise the remainder keeps the dividend's sign, so
    // -7.5 mod 2 is -1.5 and 7.5 mod -2 is 1.5.
    EXPECT_EQ(ModNumber(7.5, 0), 0.0);
    EXPECT_EQ(ModNumber(7.5, -0.0), 0.0);
    EXPECT_EQ(ModNumber(7.5, 2), 1.5);
    EXPECT_EQ(ModNumber(-7.5, 2), -1.5);
    EXPECT_EQ(ModNumber(7.5, -2), 1.5);
    EXPECT_TRUE(std::isnan(ModNumber(7.5, NaN)));
    EXPECT_TRUE(std::isnan(ModNumber(INF, 2)));
}

TEST(Maths, PowersRootsAndAbsoluteValues)
{
    EXPECT_EQ(Power(2, 10), 1024);
    EXPECT_EQ(Power(2, -1), 0.5);
    EXPECT_EQ(Power(0, 0), 1);
    EXPECT_EQ(SquareRoot(16), 4);
    EXPECT_TRUE(std::isnan(SquareRoot(-1)));
    EXPECT_EQ(AbsNumber(-3.5), 3.5);
    EXPECT_EQ(AbsNumber(2), 2);
    EXPECT_TRUE(std::signbit(AbsNumber(-0.0)));  // -0.0 < 0 is false
    EXPECT_EQ(AbsInt(-5), 5);
    EXPECT_EQ(AbsInt(5), 5);
    EXPECT_EQ(AbsInt(INT_MAX), INT_MAX);
    EXPECT_EQ(AbsInt(-INT_MAX), INT_MAX);
    EXPECT_EQ(AbsInt(INT_MIN), INT_MIN);
}

TEST(Maths, TextLengths)
{
    EXPECT_EQ(NumberTextLength(250.0), 3);
    // The length is that of the number's printed text: 250 gives 3, and -0.5 gives 4 with its
    // sign.
    EXPECT_EQ(NumberTextLength(1.0 / 3.0), 12);  // "0.3333333333"
    EXPECT_EQ(NumberTextLength(-0.5), 4);
    EXPECT_EQ(NumberTextLength(1e20), 5);        // "1e+20"
    EXPECT_EQ(IntTextLength(-12), 3);
    EXPECT_EQ(IntTextLength(0), 1);
    EXPECT_EQ(IntTextLength(INT_MAX), 10);
    // The minus sign counts: INT_MIN, -2147483648, needs 11 characters.
    EXPECT_EQ(IntTextLength(INT_MIN), 11);
}

TEST(Maths, MinAndMax)
{
    EXPECT_EQ(Max(1, 2), 2);
    EXPECT_EQ(Min(1, 2), 1);
    EXPECT_EQ(Max(INT_MIN, -1), -1);
    EXPECT_EQ(Min(INT_MIN, INT_MAX), INT_MIN);
    EXPECT_EQ(Max(1.5, -2.0), 1.5);
    EXPECT_EQ(Min(1.5, -2.0), -2.0);
    // NaN follows the expressions a > b ? a : b and b > a ? a : b.
    EXPECT_EQ(Max(NaN, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(Max(1.0, NaN)));
    EXPECT_EQ(Min(NaN, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(Min(1.0, NaN)));
    // Signed zeros compare equal, so Min returns its second argument: -0.0 then 0.0 gives positive
    // zero.
    EXPECT_FALSE(std::signbit(Min(-0.0, 0.0)));
    EXPECT_TRUE(std::signbit(Min(0.0, -0.0)));
}

TEST(Maths, MaxIntDoubleTruncatesAndSaturates)
{
    struct Case {
        int a;
        double x;
        int want;
    };
    // The double is truncated towards zero and saturated to int before the compare: 4.9 becomes 4
    // and beats 3, -2.5 becomes -2, 1e300 becomes INT_MAX. NaN counts as 0, so Max(-5, NaN) is 0
    // but Max(5, NaN) is 5.
    const Case cases[] = {
        {3, 3.7, 3},   {3, 4.9, 4},         {-5, -2.5, -2},      {-5, -5.9, -5},
        {0, 1e300, INT_MAX}, {0, -1e300, 0}, {INT_MIN, -INF, INT_MIN},
        {-5, NaN, 0},  {5, NaN, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(Max(c.a, c.x), c.want) << c.a << ", " << c.x;
}
