// Splitting texts into string arrays, URL percent-encoding, hexadecimal digits and UTF-8.
#include "core/string_split.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/last_error.h"

namespace {


// Copies the first Bound(0) elements into std::strings, so whole results compare with one
// EXPECT_EQ.
std::vector<std::string> Segments(DimArray<BasicString>& a)
{
    std::vector<std::string> v;
    for (int i = 0; i < a.Bound(0); ++i) v.push_back(Str(a.At(i, 0, 0, 0)));
    return v;
}

using List = std::vector<std::string>;

// SplitString returns the segment count and puts the segments in out in order.
TEST(StringSplit, SplitAtCommas)
{
    DimArray<BasicString> parts;
    EXPECT_EQ(SplitString("red,green,blue", parts, ",", 0), 3);
    EXPECT_STREQ(parts.At(1, 0, 0, 0).c_str(), "green");
}

// Any one byte of the delimiter set ends a segment. dropEmpty removes empty segments, and a
// trailing delimiter adds none. An empty result leaves out with no dimensions.
TEST(StringSplit, SegmentsByTable)
{
    struct Case {
        std::string text;
        const char* delimiters;
        int dropEmpty;
        List segments;
    };
    const Case cases[] = {
        {"a,b,,c", ",", 0, {"a", "b", "", "c"}},
        {"a,b,,c", ",", 1, {"a", "b", "c"}},
        {",a", ",", 0, {"", "a"}},
        {",a", ",", 1, {"a"}},
        {"a,b,", ",", 0, {"a", "b"}},  // a final delimiter opens no segment
        {"a,b,", ",", 1, {"a", "b"}},
        {"", ",", 0, {}},
        {"", ",", 1, {}},
        {",,,", ",", 0, {"", "", ""}},
        {",,,", ",", 1, {}},
        {"a b;c", " ;", 0, {"a", "b", "c"}},
        {"abc", "", 0, {"abc"}},  // no delimiters: one segment
        {",,a,,b,,", ",", 1, {"a", "b"}},
        {"one", ",", 0, {"one"}},
        {std::string("a,b\0,c", 6), ",", 0, {"a", "b"}},  // the text ends at its first NUL
        {std::string("\0a", 2), ",", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " drop " + std::to_string(c.dropEmpty));
        DimArray<BasicString> out;
        int n = SplitString(Bytes(c.text), out, c.delimiters, c.dropEmpty);
        EXPECT_EQ(n, static_cast<int>(c.segments.size()));
        EXPECT_EQ(Segments(out), c.segments);
        // out is one-dimensional when there is at least one segment and has no dimensions when
        // there are none.
        EXPECT_EQ(out.dimCount, c.segments.empty() ? 0 : 1);
    }
}

// The segments between delimiters, as the splitter defines them (no NUL in the text).
List SplitByScan(const std::string& text, char delimiter, bool dropEmpty)
{
    // This is the reference model. For "a,b," it yields "a" from 0 and "b" from 2. It then stops
    // because from reaches the size, 4, so there is no trailing empty segment.
    List out;
    size_t from = 0;
    while (from < text.size()) {
        size_t at = text.find(delimiter, from);
        std::string segment = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (!segment.empty() || !dropEmpty) out.push_back(segment);
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

TEST(StringSplit, ManyFieldsIntoAnArrayThatHeldMore)
{
    // Fields of every length from 0 to 12, some empty, into an array whose storage is reused.
    std::string text;
    // Field i has length i % 13, so 693 of the 9000 fields are empty. Without dropping, "last"
    // makes 9001 segments. With dropping, there are 9001 - 693 = 8308.
    for (int i = 0; i < 9000; ++i) text += std::string(static_cast<size_t>(i % 13), char('a' + i % 26)) + ",";
    text += "last";
    DimArray<BasicString> out;
    // 5000 "stale" elements must not leak into the result. The second pass also splits into the
    // array the first pass filled.
    out.Dim(5000, 0, 0, 0);
    for (int i = 0; i < 5000; ++i) out.At(i, 0, 0, 0) = "stale";
    for (int dropEmpty : {0, 1}) {
        SCOPED_TRACE(dropEmpty);
        const List expected = SplitByScan(text, ',', dropEmpty);
        EXPECT_EQ(SplitString(Bytes(text), out, ",", dropEmpty), static_cast<int>(expected.size()));
        EXPECT_EQ(Segments(out), expected);
        EXPECT_EQ(out.dimCount, 1);
    }
}

// Splitting "" empties out but keeps its storage pointer and capacity of 64, and it clears the
// second dimension.
TEST(StringSplit, OutIsEmptiedFirstAndKeepsItsStorage)
{
    DimArray<BasicString> out;
    out.Dim(5, 2, 0, 0);
    out.At(4, 1, 0, 0) = "old";
    BasicString* storage = out.data;
    EXPECT_EQ(SplitString("", out, ",", 0), 0);
    EXPECT_EQ(out.data, storage);
    EXPECT_EQ(out.capacity, 64);
    EXPECT_EQ(out.size1, 0);
    EXPECT_EQ(out.dimCount, 0);

    // A two-dimensional array becomes a list: Push would refuse one with a second dimension.
    out.Dim(5, 2, 0, 0);
    // After the split, size1 is 0, so the former 5 × 2 array is now a plain list.
    EXPECT_EQ(SplitString("x;y", out, ";", 0), 2);
    EXPECT_EQ(Segments(out), (List{"x", "y"}));
    EXPECT_EQ(out.size1, 0);
}

// The text is element 0 of the array being refilled. It must still split correctly into 4 segments
// even though out is emptied first.
TEST(StringSplit, TextMayBeAnElementOfOut)
{
    DimArray<BasicString> out;
    SplitString("p q r", out, " ", 0);
    out.At(0, 0, 0, 0) = "s-t-u-v";
    EXPECT_EQ(SplitString(out.At(0, 0, 0, 0), out, "-", 0), 4);
    EXPECT_EQ(Segments(out), (List{"s", "t", "u", "v"}));
}

// Filling b must not change the segments already in a.
TEST(StringSplit, SegmentsAreIndependentCopies)
{
    DimArray<BasicString> a, b;
    SplitString("one two", a, " ", 0);
    SplitString("three four", b, " ", 0);
    EXPECT_EQ(Segments(a), (List{"one", "two"}));
    EXPECT_EQ(Segments(b), (List{"three", "four"}));
}

// Letters and digits stay as they are. Every other byte becomes lowercase %xx. Bytes 0x80–0xFF are
// first turned into their two-byte UTF-8 form, so 0xE9 becomes %c3%a9 and 0xC0 becomes %c3%80. A
// NUL inside the text becomes %00.
TEST(UrlEncoding, EncodeByTable)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a b", "a%20b"},
        {"\xE9", "%c3%a9"},
        {"AZaz09", "AZaz09"},
        {"-._~", "%2d%2e%5f%7e"},  // no byte is kept but letters and digits
        {"\x80", "%c2%80"},
        {"\xBF", "%c2%bf"},
        {"\xC0", "%c3%80"},
        {"\xFF", "%c3%bf"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(Str(UrlEncode(Bytes(text))), encoded) << text;
}

// '+' becomes a space, and hex digits may be either case. A '%' without two hex digits drops
// itself and the next byte: "%zz" gives "z". The decoded bytes are then read as UTF-8, and a code
// point above 255, such as the one from raw 0xE9 with "!!", becomes one space.
TEST(UrlEncoding, DecodeByTable)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a%20b+c", "a b c"},
        {"%C3%A9", "\xE9"},
        {"%c3%a9", "\xE9"},
        {"50%off", "50ff"},  // '%' without two digits drops itself and the next byte
        {"100%", "100"},
        {"%", ""},
        {"%4", ""},
        {"ab%4", "ab"},
        {"%zz", "z"},
        {"%C0%AE", "."},  // overlong forms decode: filter after decoding
        {"\xE9!!", " "},  // a raw lead byte swallows what follows
        {"%E2%82%AC", " "},
        {"", ""},
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(Str(UrlDecode(Bytes(text))), decoded) << text;
}

// Each buffer has cap == len with no NUL. The decoded length can never exceed the input length.
TEST(UrlEncoding, DecodeReadsNothingPastTheText)
{
    // Buffers of exactly the text's bytes, without a NUL, so a read past them is caught.
    for (const char* text : {"%", "%4", "ab%", "x%4", "%C3"}) {
        size_t n = std::strlen(text);
        BasicString s;
        s.buf = new char[n];
        std::memcpy(s.buf, text, n);
        s.cap = static_cast<uint32_t>(n);
        s.len = static_cast<uint32_t>(n);
        BasicString decoded = UrlDecode(s);
        EXPECT_LE(decoded.len, n);
    }
}

// Bytes 1–255 encoded and then decoded come back unchanged, high bytes included, through their
// UTF-8 form.
TEST(UrlEncoding, EveryByteSurvivesEncodeThenDecode)
{
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    BasicString encoded = UrlEncode(Bytes(all));
    EXPECT_EQ(Str(UrlDecode(encoded)), all);
}

// The third argument picks upper-case digits. Each byte gives two digits, and a count of zero or
// less gives an empty string.
TEST(HexEncoding, DigitsByTable)
{
    const unsigned char bytes[] = {0x01, 0xAB, 0x00, 0xFF};
    EXPECT_EQ(Str(HexEncode(bytes, 2, 0)), "01ab");
    EXPECT_EQ(Str(HexEncode(bytes, 2, 1)), "01AB");
    EXPECT_EQ(Str(HexEncode(bytes, 4, 0)), "01ab00ff");
    EXPECT_EQ(HexEncode(bytes, 0, 0).len, 0u);
    EXPECT_EQ(HexEncode(bytes, -3, 1).len, 0u);
}

// Two-byte forms map to one byte, and code points above 255 become a space. Lone continuation
// bytes, four-byte forms and sequences cut off by the end are dropped. Overlong forms decode. For
// "\xC3" "A": (3 << 6) | (0x41 & 0x3F) = 0xC1. Decoding stops at a NUL.
TEST(Utf8Decoding, DecodeByTable)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\xE2\x82\xAC", " "},  // above 255
        {"\x80", ""},
        {"\xC3\xA9", "\xE9"},
        {"plain", "plain"},
        {"\xF0\x9F\x98\x80", ""},  // four-byte forms are dropped, byte by byte
        {"a\xC3", "a"},             // cut off by the end
        {"\xE2\x82", ""},
        {"\xC3" "A", "\xC1"},  // continuation bits are not checked
        {"\xC0\xAE", "."},
        {"\xE0\x80\xAE", "."},
        {std::string("a\0b", 3), "a"},
    };
    for (const auto& [text, decoded] : cases) {
        BasicString s = Bytes(text);
        DecodeUtf8InPlace(s);
        EXPECT_EQ(Str(s), decoded) << testing::PrintToString(text);
    }
}

// The output is never longer than the input, so decoding rewrites the same buffer and capacity. An
// empty string stays on the shared empty text.
TEST(Utf8Decoding, DecodesInItsOwnBuffer)
{
    BasicString s("caf\xC3\xA9 \xC3\xA0 la carte");
    char* buffer = s.buf;
    uint32_t cap = s.cap;
    DecodeUtf8InPlace(s);
    EXPECT_STREQ(s.c_str(), "caf\xE9 \xE0 la carte");
    EXPECT_EQ(s.buf, buffer);
    EXPECT_EQ(s.cap, cap);
    BasicString empty;
    DecodeUtf8InPlace(empty);
    EXPECT_EQ(empty.buf, gSharedEmptyText);
}

}  // namespace
