// Tests of string append, concatenation, comparisons and the number-text rules.
#include "core/basic_string.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace {

// The NaN constant checks that NaN prints as "nan" and that every number comparison with it yields
// 0, except NotEqual, which yields 1.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Appending an int writes its decimal text, sign included, after the existing bytes. Concat builds
// a new string from both operands.
TEST(StringOps, AppendAndConcat)
{
    BasicString s("n=");
    s += -3;
    EXPECT_EQ(Str(s), "n=-3");
    EXPECT_EQ(Str(Concat(s, " ok")), "n=-3 ok");
}

// Null, an empty literal and an empty BasicString all append zero bytes. So an empty string keeps
// pointing at the shared empty text with capacity 0, which means nothing was allocated.
TEST(StringOps, AppendNothingTouchesNothing)
{
    BasicString empty;
    empty += static_cast<const char*>(nullptr);
    empty += "";
    empty += BasicString();
    EXPECT_EQ(empty.buf, gSharedEmptyText);
    EXPECT_EQ(empty.cap, 0u);

    BasicString s("abc");
    char* held = s.buf;
    s += static_cast<const char*>(nullptr);
    s += "";
    s += BasicString();
    // A filled string keeps its own buffer and the capacity 16 it got for "abc". No append of
    // nothing may reallocate.
    EXPECT_EQ(s.buf, held);
    EXPECT_EQ(s.cap, 16u);
    EXPECT_EQ(Str(s), "abc");
}

// The source of each append here is the destination itself. Its bytes must be read before, or
// across, any reallocation.
TEST(StringOps, AppendToItself)
{
    BasicString s("ab");
    s += s;
    EXPECT_EQ(Str(s), "abab");

    // Fourteen bytes in a 16-byte buffer: the append reallocates while reading its own tail.
    BasicString t("0123456789abcd");
    ASSERT_EQ(t.cap, 16u);
    // t.buf + 2 points into t's own buffer. Growing to 14 + 12 = 26 bytes needs a new 32-byte
    // buffer, so the tail must still be readable after the old buffer is replaced.
    t += t.buf + 2;
    EXPECT_EQ(Str(t), "0123456789abcd23456789abcd");

    BasicString u("0123456789abcd");
    u += u;
    EXPECT_EQ(Str(u), "0123456789abcd0123456789abcd");
}

// After the i-th append the length is 2(i+1). The capacities follow ((len + 1) & ~15) + 16. For
// example, len 14 gives 16, len 16 gives 32 (no room for the NUL in 16), and len 32 gives 48.
TEST(StringOps, AppendReservesExactlyTheCombinedLength)
{
    BasicString s;
    uint32_t caps[20];
    for (int i = 0; i < 20; ++i) {
        s += "ab";
        caps[i] = s.cap;
    }
    EXPECT_EQ(caps[0], 16u);   // 2 bytes
    EXPECT_EQ(caps[6], 16u);   // 14 bytes
    EXPECT_EQ(caps[7], 32u);   // 16 bytes
    EXPECT_EQ(caps[14], 32u);  // 30 bytes
    EXPECT_EQ(caps[15], 48u);  // 32 bytes
    EXPECT_EQ(s.len, 40u);
}

// Every growth of an append: below STRING_GEOMETRIC_FROM bytes of capacity the exact 16-byte
// step above the new length; from there on at least half as much again as the buffer held.
void ExpectAppendGrowth(uint32_t oldCap, const BasicString& s)
{
    // An unchanged capacity means this append did not grow, so there is nothing to check.
    if (s.cap == oldCap) return;
    if (oldCap < STRING_GEOMETRIC_FROM) {
        // The result is the multiple of 16 just above len + 1, so the NUL always fits. For
        // example, len 16 gives (17 & ~15) + 16 = 32, and len 30 gives 32.
        ASSERT_EQ(s.cap, ((s.len + 1) & ~15u) + 16) << "length " << s.len;
    } else {
        // Geometric growth: an old capacity of 4096 must become at least 6144. It must also stay a
        // multiple of 16 and exceed the length.
        ASSERT_GE(s.cap, oldCap + oldCap / 2) << "length " << s.len;
        ASSERT_EQ(s.cap % 16, 0u);
        ASSERT_GT(s.cap, s.len);
    }
}

// Each kind grows a string through a different append path until it passes 4 KB: raw text,
// BasicString, single characters, and the string's own tail. The result is checked after every
// step and against a std::string built the same way.
TEST(StringOps, AppendGrowthByKindAndSize)
{
    enum Kind { RAW, STRING, CHAR, SELF_TAIL };
    struct Case {
        const char* name;
        Kind kind;
        int pieces;
    };
    const Case cases[] = {
        {"no append", RAW, 0},          {"one raw text", RAW, 1},         {"raw texts past 4 KB", RAW, 3000},
        {"strings past 4 KB", STRING, 3000}, {"characters to 4 KB", CHAR, 4096},
        {"characters past 4 KB", CHAR, 20000}, {"own tail past 4 KB", SELF_TAIL, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasicString s;
        std::string expected;
        // The byte 0xE9 checks that bytes above 127 are copied unchanged.
        const BasicString piece("ab\xE9");
        for (int i = 0; i < c.pieces; ++i) {
            uint32_t oldCap = s.cap;
            switch (c.kind) {
                case RAW: s += "ab\xE9"; expected += "ab\xE9"; break;
                case STRING: s += piece; expected += "ab\xE9"; break;
                case CHAR:
                    s.AppendChar(static_cast<char>('a' + i % 26));
                    expected += static_cast<char>('a' + i % 26);
                    break;
                case SELF_TAIL:  // the last three bytes of the string itself, read across a regrowth
                    if (s.len < 3) {
                        s += "xyz";
                        expected += "xyz";
                    } else {
                        // The last three bytes are NUL-terminated inside s's own buffer. This
                        // appends them as raw text from a buffer that may be replaced during the
                        // append.
                        s += s.buf + s.len - 3;
                        expected += expected.substr(expected.size() - 3);
                    }
                    break;
            }
            ExpectAppendGrowth(oldCap, s);
            // The ASSERTs in ExpectAppendGrowth only leave the helper. HasFatalFailure stops the
            // loop at the first bad growth instead of repeating it thousands of times.
            if (HasFatalFailure()) break;
        }
        EXPECT_EQ(Str(s), expected);
        EXPECT_EQ(s.len, expected.size());
    }
    // Appending a large string to itself doubles it through one growth.
    BasicString big;
    // A 5000-byte string is built so that appending it to itself needs one growth into the
    // geometric range.
    for (int i = 0; i < 5000; ++i) big.AppendChar(static_cast<char>('0' + i % 10));
    std::string twice = Str(big) + Str(big);
    big += big;
    EXPECT_EQ(Str(big), twice);
}

// a holds the 3 bytes "x\0y". Appending it must copy a.len bytes, not stop at the NUL, so the
// result is 1 + 3 = 4 bytes.
TEST(StringOps, AppendWithNulInsideUsesLen)
{
    BasicString a("x");
    a.AppendChar('\0');
    a.AppendChar('y');
    BasicString s("<");
    s += a;
    EXPECT_EQ(s.len, 4u);
    EXPECT_EQ(Str(s), std::string("<x\0y", 4));
}

// The cases match printf's %.10g rules: at most ten significant digits with trailing zeros
// dropped. Exponent form is used from 1e10 and below 1e-4. For example, 12345678901 becomes
// "1.23456789e+10", while 1234567890 stays fixed. Every double gets capacity 80.
TEST(StringOps, NumberText)
{
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {1.0, "1"},
        {0.0, "0"},
        {-0.0, "-0"},
        {100.0, "100"},
        {12.5, "12.5"},
        {-3.25, "-3.25"},
        {1e20, "1e+20"},
        {1.0 / 3.0, "0.3333333333"},
        {12345678901.0, "1.23456789e+10"},
        {1234567890.0, "1234567890"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {kNaN, "nan"},
    };
    for (const Case& c : cases) {
        BasicString s(c.value);
        EXPECT_EQ(Str(s), c.text) << c.text;
        EXPECT_EQ(s.cap, 80u);
    }
    // 0.1f widens to the double 0.100000001490116..., which rounds to ten digits as 0.1000000015.
    EXPECT_EQ(Str(BasicString(0.1f)), "0.1000000015");  // widened exactly
    EXPECT_EQ(Str(BasicString(2.5f)), "2.5");
}

TEST(StringOps, IntText)
{
    struct Case { int value; const char* text; };
    // INT_MIN must print without overflowing when its sign is taken. Every int gets capacity 32.
    const Case cases[] = {{0, "0"}, {7, "7"}, {-3, "-3"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const Case& c : cases) {
        BasicString s(c.value);
        EXPECT_EQ(Str(s), c.text);
        EXPECT_EQ(s.cap, 32u);
    }
}

// pi is rounded to ten significant digits: 3.1415926535... becomes 3.141592654.
TEST(StringOps, AppendNumbers)
{
    BasicString a("x"), b("n="), c("w"), d("v="), e("p");
    a += 1.0;
    b += -3;
    c += 100.0;
    d += 12.5;
    e += 3.14159265358979;
    EXPECT_EQ(Str(a), "x1");
    EXPECT_EQ(Str(b), "n=-3");
    EXPECT_EQ(Str(c), "w100");
    EXPECT_EQ(Str(d), "v=12.5");
    EXPECT_EQ(Str(e), "p3.141592654");
    BasicString f("f");
    f += 0.5f;
    EXPECT_EQ(Str(f), "f0.5");
}

// Every pairing of const char*, BasicString, int, float and double operands is covered, on the
// left and on the right.
TEST(StringOps, ConcatEveryMix)
{
    BasicString s("s");
    EXPECT_EQ(Str(Concat("a", "b")), "ab");
    EXPECT_EQ(Str(Concat("a", s)), "as");
    EXPECT_EQ(Str(Concat("a", 2)), "a2");
    EXPECT_EQ(Str(Concat("a", 2.5f)), "a2.5");
    EXPECT_EQ(Str(Concat("a", 2.5)), "a2.5");
    EXPECT_EQ(Str(Concat(s, "b")), "sb");
    EXPECT_EQ(Str(Concat(s, s)), "ss");
    EXPECT_EQ(Str(Concat(s, -1)), "s-1");
    EXPECT_EQ(Str(Concat(s, 0.25f)), "s0.25");
    EXPECT_EQ(Str(Concat(s, 1e20)), "s1e+20");
    EXPECT_EQ(Str(Concat(2, "a")), "2a");
    EXPECT_EQ(Str(Concat(2, s)), "2s");
    EXPECT_EQ(Str(Concat(1.5f, "a")), "1.5a");
    EXPECT_EQ(Str(Concat(1.5f, s)), "1.5s");
    EXPECT_EQ(Str(Concat(-0.5, "a")), "-0.5a");
    EXPECT_EQ(Str(Concat(-0.5, s)), "-0.5s");

    // A null operand counts as empty text. Two nulls still give a string on the shared empty text,
    // with no allocation.
    BasicString none = Concat(static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
    EXPECT_EQ(none.buf, gSharedEmptyText);
    EXPECT_EQ(Str(Concat(3, static_cast<const char*>(nullptr))), "3");
}

// Sign of strcmp(a, b) and every operator of the family against it, in all operand forms.
TEST(StringOps, TextComparisons)
{
    // The signs follow strcmp on unsigned bytes, with null read as "". "a" > "B" because 0x61 >
    // 0x42, so there is no case folding. "\xe4" > "z" because 0xE4 > 0x7A.
    struct Case { const char* a; const char* b; int sign; };
    const Case cases[] = {
        {"abc", "abd", -1}, {"ab", "abc", -1}, {"a", "B", 1},  {"abc", "abc", 0},
        {"\xe4", "z", 1},   {"", "a", -1},     {"", "", 0},    {nullptr, "", 0},
        {nullptr, "a", -1}, {"a", nullptr, 1}, {nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        BasicString sa(c.a), sb(c.b);
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
        // The operators return int 0 or 1, so the expected results are held as ints for EXPECT_EQ.
        int eq = c.sign == 0, lt = c.sign < 0, gt = c.sign > 0;
        EXPECT_EQ(TextEqual(c.a, c.b), eq);
        EXPECT_EQ(TextEqual(c.a, sb), eq);
        EXPECT_EQ(TextEqual(sa, c.b), eq);
        EXPECT_EQ(TextNotEqual(c.a, c.b), !eq);
        EXPECT_EQ(TextNotEqual(sa, sb), !eq);
        EXPECT_EQ(TextLess(c.a, c.b), lt);
        EXPECT_EQ(TextLess(c.a, sb), lt);
        EXPECT_EQ(TextLess(sa, c.b), lt);
        EXPECT_EQ(TextLess(sa, sb), lt);
        EXPECT_EQ(TextGreater(sa, sb), gt);
        EXPECT_EQ(TextGreater(c.a, sb), gt);
        EXPECT_EQ(TextLessEqual(sa, c.b), !gt);
        EXPECT_EQ(TextLessEqual(c.a, c.b), !gt);
        EXPECT_EQ(TextGreaterEqual(sa, sb), !lt);
        EXPECT_EQ(TextGreaterEqual(c.a, sb), !lt);
        // Only the sign of CompareText is fixed, not its size.
        int cmp = CompareText(sa, c.b);
        EXPECT_EQ((cmp > 0) - (cmp < 0), c.sign);
    }
}

// s.len is 4, but the comparisons read only up to the first NUL, so s compares as "ab".
TEST(StringOps, TextComparisonStopsAtNul)
{
    BasicString s("ab");
    s.AppendChar('\0');
    s.AppendChar('c');
    EXPECT_EQ(TextEqual(s, "ab"), 1);
    EXPECT_EQ(CompareText(s, "ab"), 0);
}

// The text side is read with the TextToNumber rules: "abc" and null both read as 0. Operand order
// sets the direction: NumberLess(1.0, price) asks whether 1.0 < 1.5.
TEST(StringOps, NumberComparisons)
{
    BasicString price("1.50");
    EXPECT_EQ(NumberEqual(price, 1.5), 1);
    EXPECT_EQ(NumberEqual(1.5f, price), 1);
    EXPECT_EQ(NumberEqual("abc", 0.0), 1);
    EXPECT_EQ(NumberLess(1.0, price), 1);  // the double on the left
    EXPECT_EQ(NumberLess(price, 1.0), 0);
    EXPECT_EQ(NumberGreater("2", 1.5f), 1);
    EXPECT_EQ(NumberGreater(1.5f, "2"), 0);
    EXPECT_EQ(NumberLessEqual(price, 1.5f), 1);
    EXPECT_EQ(NumberGreaterEqual(2.0, "2e0"), 1);
    EXPECT_EQ(NumberNotEqual(static_cast<const char*>(nullptr), 0.0), 0);
    // 0.1f widens to 0.10000000149..., which differs from the double read from "0.1".
    EXPECT_EQ(NumberEqual(BasicString("0.1"), 0.1f), 0);  // float widened exactly

    BasicString one("1");
    // Against NaN, every ordered or equal test gives 0 and NotEqual gives 1. The three-way compare
    // returns 0.
    EXPECT_EQ(NumberEqual(one, kNaN), 0);
    EXPECT_EQ(NumberLess(one, kNaN), 0);
    EXPECT_EQ(NumberGreater(kNaN, one), 0);
    EXPECT_EQ(NumberLessEqual(kNaN, "1"), 0);
    EXPECT_EQ(NumberGreaterEqual(one, kNaN), 0);
    EXPECT_EQ(NumberNotEqual(one, kNaN), 1);
    EXPECT_EQ(CompareTextNumber(one, kNaN), 0);
}

// The text side is read with the TextToInt rules: digits up to the first non-digit ("1.9" reads as
// 1), and text with no digits, or null, reads as 0.
TEST(StringOps, IntComparisons)
{
    EXPECT_EQ(IntEqual(BasicString("12abc"), 12), 1);
    EXPECT_EQ(IntEqual("1.9", 1), 1);
    EXPECT_EQ(IntLess(5, " 7"), 1);
    EXPECT_EQ(IntLess(5, BasicString(" 7")), 1);
    EXPECT_EQ(IntGreater("-1", -2), 1);
    EXPECT_EQ(IntNotEqual(0, "x"), 0);
    EXPECT_EQ(IntLessEqual(BasicString("3"), 3), 1);
    EXPECT_EQ(IntGreaterEqual(2, BasicString("3")), 0);
    EXPECT_EQ(IntEqual(static_cast<const char*>(nullptr), 0), 1);
}

// The three-way results are exactly -1, 0 or 1. "" reads as 0, which is greater than -7, giving 1.
TEST(StringOps, ThreeWayComparisons)
{
    double three = 3.0;
    EXPECT_EQ(CompareTextNumber(BasicString("2"), three), -1);
    EXPECT_EQ(CompareTextNumber(BasicString("4"), three), 1);
    EXPECT_EQ(CompareTextNumber(BasicString("3.0"), three), 0);
    int minusSeven = -7;
    EXPECT_EQ(CompareTextInt(BasicString("-7x"), minusSeven), 0);
    EXPECT_EQ(CompareTextInt(BasicString("-8"), minusSeven), -1);
    EXPECT_EQ(CompareTextInt(BasicString(""), minusSeven), 1);
}

// Only decimal text is read: an optional sign, digits, an optional fraction and exponent, after
// the six C whitespace bytes. Hex, inf and nan read as 0. A dangling exponent ("1e", "1e+") is
// ignored. Underflow gives 0, and overflow gives ±inf. "3,5" stops at the comma.
TEST(StringOps, TextToNumber)
{
    struct Case { const char* text; double value; };
    const Case cases[] = {
        {"", 0.0},           {"1.50", 1.5},        {" 7", 7.0},        {"\t\n\v\f\r 8", 8.0},
        {"+3", 3.0},         {"-.5", -0.5},        {"5.", 5.0},        {".", 0.0},
        {"-", 0.0},          {"- 5", 0.0},         {"1.5e3x", 1500.0}, {"2E-2", 0.02},
        {"1e", 1.0},         {"1e+", 1.0},         {"e5", 0.0},        {"12abc", 12.0},
        {"0x10", 0.0},       {"0X1p3", 0.0},       {"inf", 0.0},       {"-infinity", 0.0},
        {"nan", 0.0},        {"1e-999", 0.0},      {"abc", 0.0},       {"3,5", 3.0},
        {"00012.500", 12.5}, {"1e999", kInf},      {"-1e999", -kInf},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(TextToNumber(BasicString(c.text)), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(TextToNumber(static_cast<const char*>(nullptr)), 0.0);
    // EXPECT_EQ cannot tell -0 from 0, so the sign bit is checked directly.
    EXPECT_TRUE(std::signbit(TextToNumber("-0")));

    std::string longDigits = "1" + std::string(400, '0') + "e-400";  // past the stack buffer
    // 401 digits scaled by 1e-400 should give 1. EXPECT_DOUBLE_EQ allows a few ulps of rounding.
    EXPECT_DOUBLE_EQ(TextToNumber(longDigits.c_str()), 1.0);
}

// Reading stops at the first non-digit, so "1e5" reads as 1. Overflow clamps to INT_MAX or
// INT_MIN. Leading zeros don't count toward overflow: 24 digits ending in 12 read as 12.
TEST(StringOps, TextToInt)
{
    struct Case { const char* text; int value; };
    const Case cases[] = {
        {"", 0},
        {"-7x", -7},
        {" +42", 42},
        {"\t-0", 0},
        {"1.9", 1},
        {"1e5", 1},
        {"abc", 0},
        {"- 1", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999", INT_MIN},
        {"000000000000000000000012", 12},
        {"99999999999999999999999999999999", INT_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(TextToInt(BasicString(c.text)), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(TextToInt(static_cast<const char*>(nullptr)), 0);
}

}  // namespace
