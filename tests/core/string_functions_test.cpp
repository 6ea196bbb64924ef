// Tests of the string functions: search, replace, sets, case, trimming, codes, formatting.
#include "core/string_functions.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/mman.h>

namespace {

// What the unbounded "%<w>.<d>f" format prints, cut at 143 characters.
std::string PrintfFixed(int width, int decimals, double value)
{
    char format[32];
    // For width 6 and 2 decimals the format is %6.2f.
    std::snprintf(format, sizeof format, "%%%d.%df", width, decimals);
    // 4096 bytes hold the longest case, width 1300 with 1200 decimals.
    std::string out(4096, '\0');
    const int n = std::snprintf(out.data(), out.size(), format, value);
    // snprintf returns the full length, which is cut to 143 as FormatFixed cuts.
    out.resize(static_cast<size_t>(std::min(n, 143)));
    return out;
}

TEST(StringFunctions, FindAndReplace)
{
    EXPECT_EQ(FindFrom("banana", "a", 2), 3);
    EXPECT_EQ(Str(ReplaceAll("banana", "an", "XY")), "bXYXYa");
}

TEST(StringFunctions, FindBytesTable)
{
    struct Case { const char* hay; const char* needle; int expected; };
    // The result is the first index of the needle; an empty needle or one longer than the text
    // gives -1.
    const Case cases[] = {
        {"xxabcxx", "abc", 2}, {"abc", "abc", 0}, {"ab", "abc", -1}, {"", "a", -1},
        {"abc", "", -1},       {"abd", "abc", -1}, {"aaab", "ab", 2}, {"abcabc", "cab", 2},
        {"xyzxyz", "z", 2},    {"hello world", "world", 6}, {"aXbXc", "Xc", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindBytes(c.hay, static_cast<uint32_t>(std::strlen(c.hay)), c.needle,
                            static_cast<uint32_t>(std::strlen(c.needle))),
                  c.expected)
            << c.needle << " in " << c.hay;
    }
    // A null text or a null needle gives -1, whatever the length.
    EXPECT_EQ(FindBytes(nullptr, 5, "a", 1), -1);
    EXPECT_EQ(FindBytes("abc", 3, nullptr, 1), -1);
    // Bytes are compared unsigned and NULs inside the lengths count.
    EXPECT_EQ(FindBytes("a\0\xE9z", 4, "\xE9z", 2), 2);
    EXPECT_EQ(FindBytes("ab\0cd\0c", 7, "\0c", 2), 2);
}

TEST(StringFunctions, FindFromTable)
{
    struct Case { int start; int expected; };
    // A start past the last index gives -1, while start 5, the last index, still finds the final
    // a.
    const Case cases[] = {{0, 1}, {2, 3}, {4, 5}, {5, 5}, {6, -1}, {100, -1},
                          {-3, 1}, {INT_MIN, 1}};  // a negative start searches from 0
    const BasicString hay("banana");
    const BasicString needle("a");
    // All four combinations of string and raw-text operands must agree.
    for (const Case& c : cases) {
        EXPECT_EQ(FindFrom("banana", "a", c.start), c.expected) << c.start;
        EXPECT_EQ(FindFrom("banana", needle, c.start), c.expected) << c.start;
        EXPECT_EQ(FindFrom(hay, "a", c.start), c.expected) << c.start;
        EXPECT_EQ(FindFrom(hay, needle, c.start), c.expected) << c.start;
    }
    EXPECT_EQ(FindFrom(static_cast<const char*>(nullptr), "a", 0), -1);
    EXPECT_EQ(FindFrom("banana", static_cast<const char*>(nullptr), 0), -1);
}

TEST(StringFunctions, FindFromLengthsByOperandKind)
{
    // A string's length is len, a raw text's ends at its NUL.
    const BasicString hay = Bytes(std::string("ab\0ab", 5));
    // Counting len, the b after the embedded NUL is found at 4; as raw text hay.buf ends after
    // "ab", so from 2 nothing is left.
    EXPECT_EQ(FindFrom(hay, "b", 2), 4);
    EXPECT_EQ(FindFrom(hay.buf, "b", 2), -1);
    const BasicString needle = Bytes(std::string("b\0", 2));
    EXPECT_EQ(FindFrom(hay, needle, 0), 1);
    // The needle's NUL counts: hay has b then NUL at index 1, while the raw text abab holds no NUL
    // within it.
    EXPECT_EQ(FindFrom("abab", needle, 0), -1);
}

TEST(StringFunctions, FindLastUpToTable)
{
    struct Case { const char* hay; const char* needle; int index; int expected; };
    // The result is the last occurrence starting at or before index, with -1 meaning no limit: up
    // to 4 in banana gives 3, up to 0 gives nothing, and in aaa the last place aa can start is 1.
    const Case cases[] = {
        {"banana", "a", -1, 5},  {"banana", "a", 4, 3},  {"banana", "a", 100, 5},
        {"banana", "na", -1, 4}, {"banana", "x", -1, -1}, {"banana", "a", 0, -1},
        {"banana", "a", 1, 1},   {"aaa", "aa", 5, 1},     {"aaa", "aa", -1, 1},
        {"ab", "abc", -1, -1},   {"", "a", 3, -1},        {"abc", "", 2, -1},
    };
    for (const Case& c : cases) {
        const BasicString hay(c.hay);
        const BasicString needle(c.needle);
        SCOPED_TRACE(std::string(c.needle) + " in " + c.hay + " up to " + std::to_string(c.index));
        EXPECT_EQ(FindLastUpTo(c.hay, c.needle, c.index), c.expected);
        EXPECT_EQ(FindLastUpTo(c.hay, needle, c.index), c.expected);
        EXPECT_EQ(FindLastUpTo(hay, c.needle, c.index), c.expected);
        EXPECT_EQ(FindLastUpTo(hay, needle, c.index), c.expected);
    }
}

TEST(StringFunctions, ReplaceAllTable)
{
    struct Case { const char* text; const char* find; const char* replacement; const char* expected; };
    // Matches do not overlap and replacements are not searched again: aaaa with aa becomes two
    // aaa, and aa with a becomes aaaa.
    const Case cases[] = {
        {"banana", "a", "b", "bbnbnb"},  {"banana", "an", "XY", "bXYXYa"}, {"banana", "an", "", "ba"},
        {"aa", "a", "aa", "aaaa"},       {"aaaa", "aa", "aaa", "aaaaaa"},  {"banana", "", "x", "banana"},
        {"", "a", "b", ""},              {"banana", "x", "y", "banana"},   {"abc", "abc", "", ""},
        {"a\\b\\c", "\\", "/", "a/b/c"}, {"xabx", "ab", "ba", "xbax"},     {"aaa", "a", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.find + " -> " + c.replacement);
        EXPECT_EQ(Str(ReplaceAll(c.text, c.find, c.replacement)), c.expected);
        // Replace and ReplaceAll must give the same text for every row.
        EXPECT_EQ(Str(Replace(c.text, c.find, c.replacement)), c.expected);
    }
}

TEST(StringFunctions, ReplaceAllLeavesSourceAndHandlesNulBytes)
{
    const BasicString text = Bytes(std::string("a\0a", 3));
    const BasicString result = ReplaceAll(text, "a", "bc");
    EXPECT_EQ(Str(result), std::string("bc\0bc", 5));
    // The source keeps its bytes, and the NUL inside its len is copied like any other byte.
    EXPECT_EQ(Str(text), std::string("a\0a", 3));
}

// Every occurrence from left to right, none overlapping, the replacement never searched again.
std::string ReplacedByScan(const std::string& text, const std::string& find, const std::string& replacement)
{
    // An empty find leaves the text as it is, as the banana row of the table expects.
    if (find.empty()) return text;
    std::string out;
    size_t from = 0;
    // Searching resumes after the whole match, so overlapping runs count once.
    for (size_t at; (at = text.find(find, from)) != std::string::npos; from = at + find.size())
        out.append(text, from, at - from).append(replacement);
    // The tail after the last match is appended unchanged.
    return out.append(text, from, std::string::npos);
}

TEST(StringFunctions, ReplaceAllOnLongerTexts)
{
    // 20,000 bytes of fields ", "-separated, with NULs, high bytes, and runs that overlap.
    std::string text;
    // Every seventh field is five bytes with a NUL and a byte above 127 in place of the number.
    for (int i = 0; i < 2000; ++i) text += (i % 7 == 0 ? std::string("aaa\0\xE9", 5) : std::to_string(i)) + ", ";
    struct Case {
        std::string find, replacement;
    };
    // The whole text as find gives a single match; the text plus x is longer than the text and
    // never matches.
    const Case cases[] = {
        {", ", ";"},  {", ", ", "}, {", ", ""},   {",", ",,"},     {"aa", "a"},  {"aa", "aaa"},
        {std::string("\0", 1), "NUL"},  {"\xE9", "e"}, {"1", "one"},  {text, "all"},
        {text + "x", "y"},  {"9, ", ""},  {"x", "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.find) + " -> " + testing::PrintToString(c.replacement));
        const BasicString result = ReplaceAll(Bytes(text), Bytes(c.find), Bytes(c.replacement));
        EXPECT_EQ(Str(result), ReplacedByScan(text, c.find, c.replacement));
        // The result stays NUL-terminated one byte past its len.
        EXPECT_EQ(result.buf[result.len], '\0');
    }
}

// A text past 2 GiB without the memory: a private anonymous mapping costs only the pages
// that are written or read. The needle goes in past 2 GiB; the zeros before it are read only
// where a search looks.
class TextPastTwoGiB {
public:
    // 2^31 + 8 = 2147483656 is past INT32_MAX, so positions need 64-bit results.
    static constexpr uint32_t AT = (1u << 31) + 8;  // where the one occurrence begins

    // The text ends 8 bytes after the needle.
    explicit TextPastTwoGiB(const std::string& needle) : size_(AT + needle.size() + 8)
    {
        // One byte more than size_ holds the terminator, which reads as zero like every anonymous
        // page; MAP_NORESERVE keeps the kernel from reserving swap for the whole range.
        void* p = mmap(nullptr, size_ + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // On failure bytes_ stays null and the test skips itself.
        if (p == MAP_FAILED) return;
        bytes_ = static_cast<char*>(p);
        std::memcpy(bytes_ + AT, needle.data(), needle.size());
        view.buf = bytes_;  // borrowed: cap stays 0, and the destructor hands it back first
        view.len = static_cast<uint32_t>(size_);
    }
    ~TextPastTwoGiB()
    {
        // Members are destroyed after this body, so view's own destructor then finds the shared
        // empty text rather than the mapped bytes.
        view.buf = gSharedEmptyText;
        view.len = 0;
        if (bytes_) munmap(bytes_, size_ + 1);
    }
    bool Mapped() const { return bytes_ != nullptr; }

    BasicString view;

private:
    size_t size_;
    char* bytes_ = nullptr;
};

TEST(StringFunctions, SearchesReachPastTwoGiB)
{
    // A needle of 1 MiB without a zero byte: the search steps over the zeros before it a whole
    // needle at a time, so it reads one byte in every 1 MiB of them (and so few pages).
    std::string needle(1 << 20, '\0');
    // Values cycle through 1 to 251, so the needle holds no zero byte.
    for (size_t i = 0; i < needle.size(); ++i) needle[i] = static_cast<char>(1 + i % 251);
    TextPastTwoGiB text(needle);
    if (!text.Mapped()) GTEST_SKIP() << "no room for a 2 GiB mapping here";
    const BasicString find = Bytes(needle);
    const int64_t at = TextPastTwoGiB::AT;

    EXPECT_EQ(FindBytes(text.view.buf, text.view.len, find.buf, find.len), at);
    // Starting one before the match finds it, one after does not, and a start at the length gives
    // -1.
    EXPECT_EQ(FindFrom(text.view, find, at - 1), at);
    EXPECT_EQ(FindFrom(text.view, find, at + 1), -1);
    EXPECT_EQ(FindFrom(text.view, find, int64_t{text.view.len}), -1);
    EXPECT_EQ(FindLastUpTo(text.view, find, -1), at);
    EXPECT_EQ(FindLastUpTo(text.view, find, at), at);
    // The last occurrence must start at or before the limit, so one short of it finds nothing.
    EXPECT_EQ(FindLastUpTo(text.view, find, at - 1), -1);
}

TEST(StringFunctions, CharacterSets)
{
    const char* text = "hello, world";
    // FirstCharInSet returns a pointer into the text at the first byte in the set, or null when
    // there is none.
    EXPECT_EQ(FirstCharInSet(text, ",!"), text + 5);
    EXPECT_EQ(FirstCharInSet(text, "xyz"), nullptr);
    EXPECT_EQ(FirstCharInSet(text, ""), nullptr);  // an empty set contains nothing
    EXPECT_EQ(FirstCharNotInSet(text, "ehl"), text + 4);
    EXPECT_EQ(FirstCharNotInSet(text, ""), text);
    // When every byte is in the set, and for an empty text, FirstCharNotInSet returns null.
    EXPECT_EQ(FirstCharNotInSet("aaa", "a"), nullptr);
    EXPECT_EQ(FirstCharNotInSet("", ""), nullptr);
    const char* latin = "caf\xE9";
    EXPECT_EQ(FirstCharInSet(latin, "\xE9"), latin + 3);
    EXPECT_EQ(FirstCharInSet(nullptr, "a"), nullptr);
    EXPECT_EQ(FirstCharNotInSet(nullptr, "a"), nullptr);
}

TEST(StringFunctions, CaseTouchesOnlyAsciiLetters)
{
    // @ and { sit just outside A to Z and a to z, and bytes above 127 and the embedded NUL must
    // stay as they are.
    const std::string mixed("abcXYZ09\xE9\xC9\0q{@", 14);
    BasicString s = Bytes(mixed);
    ToUpperInPlace(s);
    EXPECT_EQ(Str(s), std::string("ABCXYZ09\xE9\xC9\0Q{@", 14));
    ToLowerInPlace(s);
    EXPECT_EQ(Str(s), std::string("abcxyz09\xE9\xC9\0q{@", 14));

    const BasicString source("MiXeD");
    EXPECT_EQ(Str(ToUpperCopy(source)), "MIXED");
    EXPECT_EQ(Str(ToLowerCopy(source)), "mixed");
    // The copying forms leave their source unchanged.
    EXPECT_EQ(Str(source), "MiXeD");

    BasicString empty;
    ToUpperInPlace(empty);
    // An empty string still points at the shared empty text afterwards.
    EXPECT_EQ(empty.buf, gSharedEmptyText);
}

TEST(StringFunctions, TrimSetTable)
{
    struct Case { const char* text; const char* set; const char* left; const char* right; };
    // Each side strips only bytes in the set, from its own end: with set x, xxab loses xx on the
    // left and keeps it on the right. An empty set strips nothing; a text wholly in the set
    // becomes empty.
    const Case cases[] = {
        {"abc  ", " ", "abc  ", "abc"},   {"abc  ", "abc ", "", ""},  {"xxab", "x", "ab", "xxab"},
        {"  a b  ", " ", "a b  ", "  a b"}, {"", " ", "", ""},        {"abc", "", "abc", "abc"},
        {"xyx", "xy", "", ""},           {"-a-", "-", "a-", "-a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' set '" + c.set + "'");
        EXPECT_EQ(Str(TrimLeftSet(c.text, c.set)), c.left);
        EXPECT_EQ(Str(TrimRightSet(c.text, c.set)), c.right);
    }
    // The set's NUL bytes within its len count as members.
    const BasicString nulSet = Bytes(std::string("\0", 1));
    EXPECT_EQ(Str(TrimRightSet(Bytes(std::string("ab\0\0", 4)), nulSet)), "ab");
}

TEST(StringFunctions, TrimControlTail)
{
    BasicString s("ab\r\n");
    TrimControlTail(s);
    EXPECT_EQ(s.len, 2u);
    EXPECT_STREQ(s.buf, "ab");

    BasicString latin("ab\xA0");
    // The high byte 0xA0 is not stripped.
    TrimControlTail(latin);
    EXPECT_EQ(Str(latin), "ab\xA0");

    BasicString nuls = Bytes(std::string("x\x1F\0\t", 4));
    TrimControlTail(nuls);
    // Tab, 0x1F and NUL are all stripped from the end, the NUL inside len included.
    EXPECT_EQ(Str(nuls), "x");

    BasicString controls("\x01\x02");
    TrimControlTail(controls);
    // A text of nothing but control bytes becomes empty.
    EXPECT_EQ(controls.len, 0u);

    BasicString empty;
    TrimControlTail(empty);
    EXPECT_EQ(empty.buf, gSharedEmptyText);
}

TEST(StringFunctions, HexPairToByteTable)
{
    struct Case { char high; char low; int expected; };
    // The result is high * 16 + low, each hex digit taken at its value: f and F both count 15, so
    // ff gives 255.
    const Case cases[] = {
        {'4', '1', 0x41}, {'f', 'F', 255}, {'0', 'a', 10}, {'A', '0', 160}, {'9', '9', 153},
        {'g', '0', 'g' * 16},            // a non-hex character counts with its own code
        {'1', 'z', 16 + 'z'},
        {'\xFF', '0', -16},              // read as signed 8-bit
        {'0', '\x80', -128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexPairToByte(c.high, c.low), c.expected) << c.high << c.low;
}

TEST(StringFunctions, CharCodes)
{
    // CharCode reads the first byte as unsigned, so 0xE9 gives 233, and an empty text gives 0.
    EXPECT_EQ(CharCode("A"), 65);
    EXPECT_EQ(CharCode("\xE9tude"), 233);
    EXPECT_EQ(CharCode(""), 0);

    // CharFromCode keeps the code modulo 256: 321 = 256 + 65 gives A, and -1 gives 0xFF.
    EXPECT_EQ(Str(CharFromCode(321)), "A");
    EXPECT_EQ(Str(CharFromCode(233)), "\xE9");
    EXPECT_EQ(Str(CharFromCode(-1)), "\xFF");
    for (int code : {0, 256}) {
        const BasicString nul = CharFromCode(code);
        // Codes 0 and 256 give a one-byte string holding a NUL, not an empty one.
        EXPECT_EQ(nul.len, 1u) << code;
        EXPECT_EQ(nul.buf[0], '\0') << code;
    }
    // Each result is a copy: later calls leave it alone.
    const BasicString first = CharFromCode('x');
    const BasicString second = CharFromCode('y');
    EXPECT_EQ(Str(first), "x");
    EXPECT_EQ(Str(second), "y");
}

TEST(StringFunctions, FormatFixedBasics)
{
    EXPECT_EQ(Str(FormatFixed(6, 2, 3.14159)), "  3.14");
    EXPECT_EQ(Str(FormatFixed(4, 0, 7)), "   7");
    EXPECT_EQ(Str(FormatFixed(-5, 2, 3.14159)), "3.14 ");  // negative width: left-aligned
    // Width 4.9 and 1.9 decimals become 4 and 1; 2.25 is exact in binary and prints as 2.2.
    EXPECT_EQ(Str(FormatFixed(4.9, 1.9, 2.25)), " 2.2");   // truncated towards zero
    const BasicString first = FormatFixed(4, 0, 1);
    const BasicString second = FormatFixed(4, 0, 2);
    EXPECT_EQ(Str(first), "   1");
    EXPECT_EQ(Str(second), "   2");
}

TEST(StringFunctions, FormatFixedMatchesPrintfTable)
{
    const int widths[] = {-12, -5, -1, 0, 1, 5, 12, 150};
    const int places[] = {0, 1, 3, 20, 200};
    // 8 widths, 5 decimal counts and 11 values give 440 combinations, infinities and NaN included.
    const double values[] = {0.0, -0.0, 7.0, -1.5, 3.14159, 1e20, -123456.789, 0.000123,
                             INFINITY, -INFINITY, NAN};
    for (int w : widths)
        for (int d : places)
            for (double v : values)
                EXPECT_EQ(Str(FormatFixed(w, d, v)), PrintfFixed(w, d, v)) << w << " " << d << " " << v;
}

TEST(StringFunctions, FormatFixedNegativeDecimalsCountAsZero)
{
    EXPECT_EQ(Str(FormatFixed(4, -3, 7)), "   7");
    // -1 decimals counts as 0, and -1e300 saturates to INT_MIN before counting as 0.
    EXPECT_EQ(Str(FormatFixed(0, -1, 2.5)), "2");  // rounds half to even, like "%.0f"
    EXPECT_EQ(Str(FormatFixed(3, -1e300, 12.75)), " 13");
}

TEST(StringFunctions, FormatFixedCutsAt143)
{
    const BasicString big = FormatFixed(4, 0, 1e300);
    // 1e300 prints as 301 digits; the result keeps the first 143, and TextLength agrees with len.
    EXPECT_EQ(big.len, 143u);
    EXPECT_EQ(Str(big), PrintfFixed(4, 0, 1e300));
    EXPECT_EQ(Str(big).substr(0, 20), "10000000000000000525");
    EXPECT_EQ(big.TextLength(), 143);
}

TEST(StringFunctions, FormatFixedHugeArgumentsStayBounded)
{
    // Widths and decimals saturate to the int range.
    EXPECT_EQ(Str(FormatFixed(1e12, 0, 7)), std::string(143, ' '));
    // 1e12 saturates to INT_MAX, so 143 spaces come before the 7 and the cut removes it; the
    // negative width pads on the right instead.
    EXPECT_EQ(Str(FormatFixed(-1e12, 0, 7)), "7" + std::string(142, ' '));
    // With 1e9 decimals only the first 140 zeros survive the cut.
    EXPECT_EQ(Str(FormatFixed(2, 1e9, 0.5)), "0.5" + std::string(140, '0'));
    // NaN counts as 0 for both width and decimals.
    EXPECT_EQ(Str(FormatFixed(NAN, NAN, 7)), "7");
    // Padding follows the full length even past the printed decimals.
    EXPECT_EQ(Str(FormatFixed(1300, 1200, 1)), PrintfFixed(1300, 1200, 1));
    // The full text is 1300 characters: 98 spaces, then 1. and 1200 zeros, of which 43 fit before
    // the cut at 143.
    EXPECT_EQ(Str(FormatFixed(1300, 1200, 1)), std::string(98, ' ') + "1." + std::string(43, '0'));
}

}  // namespace
