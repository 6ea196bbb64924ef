// Tests of the string record: ownership, growth, the writer protocol, substring, wide text.
#include "core/basic_string.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace {

void ExpectSharedEmpty(const BasicString& s)
{
    EXPECT_EQ(s.buf, gSharedEmptyText);
    EXPECT_EQ(s.cap, 0u);
    EXPECT_EQ(s.len, 0u);
}

TEST(BasicString, HoldsItsText)
{
    BasicString s("hello");
    EXPECT_STREQ(s.c_str(), "hello");
    EXPECT_EQ(s.len, 5u);
    // Five bytes plus the terminator round up to the first 16-byte step, so the capacity is 16 and
    // not 6.
    EXPECT_EQ(s.cap, 16u);
}

TEST(BasicString, EmptyAndNullStayOnSharedText)
{
    BasicString a;
    BasicString b("");
    BasicString c(static_cast<const char*>(nullptr));
    // Copying an empty string also stays on the shared text instead of allocating.
    BasicString d(a);
    ExpectSharedEmpty(a);
    ExpectSharedEmpty(b);
    ExpectSharedEmpty(c);
    ExpectSharedEmpty(d);
    EXPECT_STREQ(gSharedEmptyText, "");
    // Clear on a string that is already on the shared text leaves it there.
    a.Clear();
    ExpectSharedEmpty(a);
}

TEST(BasicString, ReserveFollowsSixteenByteSteps)
{
    struct Case { uint32_t need; uint32_t cap; };
    // Capacity is (floor((need + 1) / 16) + 1) * 16, so there is always room for need plus at
    // least one more byte; for need 15 that is 16 / 16 = 1, plus one step, giving 32. A need of 0
    // keeps the shared text.
    const Case cases[] = {{0, 0}, {1, 16}, {14, 16}, {15, 32}, {30, 32}, {31, 48}, {63, 80}, {1024, 1040}};
    for (const Case& c : cases) {
        BasicString s;
        s.Reserve(c.need, false);
        EXPECT_EQ(s.cap, c.cap) << "need " << c.need;
        char* before = s.buf;
        // Reserving the same size, or a smaller one, never reallocates: the buffer pointer and
        // capacity stay as they were.
        s.Reserve(c.need, true);
        s.Reserve(c.need / 2, false);
        EXPECT_EQ(s.buf, before) << "need " << c.need;
        EXPECT_EQ(s.cap, c.cap);
    }
}

TEST(BasicString, ReserveWithoutKeep)
{
    BasicString s("abc");
    s.Reserve(10, false);  // capacity suffices: text untouched
    EXPECT_STREQ(s.buf, "abc");
    s.Reserve(40, false);  // new buffer reads empty, len is the caller's to set
    EXPECT_EQ(s.cap, 48u);
    EXPECT_STREQ(s.buf, "");
    EXPECT_EQ(s.len, 3u);
    // The fresh buffer reads empty, so the length is set back to match it.
    s.len = 0;

    BasicString k("abc");
    // With keep set, the larger buffer receives the old text and the old length.
    k.Reserve(40, true);
    EXPECT_STREQ(k.buf, "abc");
    EXPECT_EQ(k.len, 3u);
}

TEST(BasicString, CapacityBeyond32BitsIsAllocationFailure)
{
    // Each of these needs rounds past what a 32-bit capacity holds; for example 0xFFFFFFEF + 1 =
    // 0xFFFFFFF0, whose next step is 2^32. Reserve must throw bad_alloc and leave the string
    // untouched.
    for (uint32_t need : {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFEFu}) {
        BasicString s("keep");
        char* before = s.buf;
        EXPECT_THROW(s.Reserve(need, true), std::bad_alloc) << need;
        EXPECT_EQ(s.buf, before);
        EXPECT_EQ(s.cap, 16u);
        EXPECT_STREQ(s.buf, "keep");
    }
}

TEST(BasicString, WritableBufferAndSyncLength)
{
    BasicString s("ab");
    // A request of 1024 is rounded like Reserve(1024), giving 1040, and the existing text is kept.
    char* out = s.WritableBuffer(1024);
    EXPECT_EQ(s.cap, 1040u);
    EXPECT_STREQ(out, "ab");  // the current text stays
    std::strcpy(out, "/usr/local/bin");
    // The writer bypassed len, so SyncLength recomputes it from the terminator the writer left.
    s.SyncLength();
    EXPECT_EQ(Str(s), "/usr/local/bin");

    out[0] = '\0';  // a writer that wrote an empty text
    s.SyncLength();
    EXPECT_EQ(s.len, 0u);
}

TEST(BasicString, WritableBufferBelowOneStillOwnsABuffer)
{
    // Sizes of zero or below still get an owned 16-byte buffer and never the shared empty text.
    // Writing into the shared text would change every empty string.
    for (int n : {0, -1, INT_MIN}) {
        BasicString s;
        char* out = s.WritableBuffer(n);
        EXPECT_NE(out, gSharedEmptyText) << n;
        EXPECT_EQ(s.cap, 16u);
        out[0] = 'x';
        out[1] = '\0';
        s.SyncLength();
        EXPECT_EQ(Str(s), "x");
    }
}

TEST(BasicString, SyncLengthOnFullBufferDropsLastByte)
{
    BasicString s;
    char* out = s.WritableBuffer(10);
    // Filling all cap bytes leaves no terminator, so SyncLength forces one into the last byte;
    // with cap 16, len ends at 15.
    std::memset(out, 'z', s.cap);
    s.SyncLength();
    EXPECT_EQ(s.len, s.cap - 1);
    EXPECT_EQ(s.buf[s.cap - 1], '\0');

    BasicString empty;
    // SyncLength on the shared text leaves it as it is.
    empty.SyncLength();
    ExpectSharedEmpty(empty);
}

TEST(BasicString, CopiesAreDeep)
{
    BasicString a("text");
    BasicString b(a);
    EXPECT_NE(a.buf, b.buf);
    b.buf[0] = 'n';
    EXPECT_STREQ(a.buf, "text");
    EXPECT_STREQ(b.buf, "next");
}

TEST(BasicString, MoveLeavesSharedEmpty)
{
    BasicString a("moving text");
    char* held = a.buf;
    BasicString b(std::move(a));
    EXPECT_EQ(b.buf, held);
    ExpectSharedEmpty(a);

    BasicString c;
    c = std::move(b);  // c holds no buffer: it takes b's
    EXPECT_EQ(c.buf, held);
    ExpectSharedEmpty(b);
    // Moving a string into itself keeps its text and does not empty it.
    c = std::move(c);
    EXPECT_STREQ(c.buf, "moving text");

    // A buffer that suffices is kept, as a copy keeps it; the source still ends empty.
    BasicString d("a text of more than sixteen bytes");
    char* kept = d.buf;
    // The 33-byte text sits in a 48-byte buffer. A temporary that fits is copied into that buffer,
    // so the pointer is unchanged.
    d = BasicString("short");
    EXPECT_EQ(d.buf, kept);
    EXPECT_EQ(Str(d), "short");
    BasicString src("xy");
    d = std::move(src);
    EXPECT_EQ(d.buf, kept);
    EXPECT_EQ(Str(d), "xy");
    ExpectSharedEmpty(src);
    // Assigning an empty temporary keeps the owned buffer with length 0 and does not go back to
    // the shared text.
    d = BasicString();
    EXPECT_EQ(d.buf, kept);
    EXPECT_EQ(d.len, 0u);
}

TEST(BasicString, AssignStringKeepsBuffer)
{
    BasicString s;
    s.Reserve(40, false);
    s.len = 0;
    ASSERT_EQ(s.cap, 48u);
    char* held = s.buf;
    BasicString abc("abc"), none;
    s = abc;
    EXPECT_EQ(s.buf, held);
    EXPECT_EQ(Str(s), "abc");
    // Assigning an empty string into an owned buffer writes a terminator and keeps the 48 bytes.
    s = none;
    EXPECT_EQ(s.buf, held);
    EXPECT_EQ(s.cap, 48u);
    EXPECT_EQ(s.len, 0u);
    EXPECT_EQ(s.buf[0], '\0');

    BasicString t("self");
    // Self-assignment has to keep the text and its length.
    t = t;
    EXPECT_STREQ(t.buf, "self");
    EXPECT_EQ(t.len, 4u);

    BasicString e;
    e = none;
    ExpectSharedEmpty(e);
}

TEST(BasicString, AssignRawTextReplacesBuffer)
{
    BasicString s("a long text that takes 48 bytes.");
    ASSERT_EQ(s.cap, 48u);
    // Raw text always gets a freshly sized buffer, so the capacity drops from 48 to the 16 that
    // "short" needs.
    s = "short";
    EXPECT_EQ(s.cap, 16u);
    EXPECT_EQ(Str(s), "short");
    // Empty raw text releases the buffer and returns the string to the shared text.
    s = "";
    ExpectSharedEmpty(s);
    s = "x";
    s = static_cast<const char*>(nullptr);
    ExpectSharedEmpty(s);
}

TEST(BasicString, AssignFromOwnBuffer)
{
    BasicString s("hello world");
    // The source points into the string's own buffer; the result shows the text was read before
    // the buffer was replaced.
    s = s.buf + 2;
    EXPECT_EQ(Str(s), "llo world");

    BasicString e("exact text");
    // Four bytes plus a terminator give exactly 5, because AssignExact skips the 16-byte steps.
    e.AssignExact(e.buf + 6);
    EXPECT_EQ(Str(e), "text");
    EXPECT_EQ(e.cap, 5u);
}

TEST(BasicString, AssignExactTakesExactSize)
{
    BasicString s("something longer than sixteen");
    // The capacity is the length plus one (3 + 1 = 4), whatever the string held before.
    s.AssignExact("abc");
    EXPECT_EQ(s.cap, 4u);
    EXPECT_EQ(Str(s), "abc");
    s.AssignExact("");
    ExpectSharedEmpty(s);
    s.AssignExact(nullptr);
    ExpectSharedEmpty(s);
}

TEST(BasicString, AppendCharCountsNul)
{
    BasicString s("ab");
    s.AppendChar('c');
    EXPECT_EQ(Str(s), "abc");
    // An appended NUL counts in len (4), while TextLength stops at the first NUL (3); a terminator
    // still follows at buf[len].
    s.AppendChar('\0');
    EXPECT_EQ(s.len, 4u);
    EXPECT_EQ(s.TextLength(), 3);
    EXPECT_EQ(s.buf[4], '\0');

    BasicString e;
    // The first append to the shared text allocates the first 16-byte step.
    e.AppendChar('q');
    EXPECT_EQ(e.cap, 16u);
    EXPECT_EQ(Str(e), "q");
}

TEST(BasicString, EqualBytes)
{
    BasicString small("abc");
    BasicString big;
    big.Reserve(40, false);
    big.len = 0;
    // big has capacity 48 and small has 16; EqualBytes compares only the lengths and the bytes.
    big += "abc";
    ASSERT_EQ(big.cap, 48u);
    EXPECT_TRUE(BasicString::EqualBytes(small, big));
    EXPECT_FALSE(BasicString::EqualBytes(small, BasicString("abd")));
    EXPECT_FALSE(BasicString::EqualBytes(small, BasicString("ab")));
    EXPECT_TRUE(BasicString::EqualBytes(BasicString(), BasicString("")));

    BasicString n1("a"), n2("a");
    n1.AppendChar('\0');
    n2.AppendChar('\0');
    n1.AppendChar('x');
    n2.AppendChar('y');
    EXPECT_FALSE(BasicString::EqualBytes(n1, n2));  // bytes past a NUL count
}

TEST(BasicString, Truncate)
{
    BasicString s("hello");
    uint32_t cap = s.cap;
    // A negative count, or one at or beyond the length, leaves the text whole.
    for (int n : {-1, 5, 6, INT_MAX}) {
        s.Truncate(n);
        EXPECT_EQ(Str(s), "hello") << n;
    }
    s.Truncate(2);
    EXPECT_EQ(Str(s), "he");
    // Truncating to zero keeps the owned buffer and its capacity.
    s.Truncate(0);
    EXPECT_EQ(s.len, 0u);
    EXPECT_STREQ(s.buf, "");
    EXPECT_EQ(s.cap, cap);

    BasicString e;
    e.Truncate(0);
    ExpectSharedEmpty(e);
}

TEST(BasicString, SubstringTable)
{
    struct Case { int start; int count; const char* result; };
    // Start and count rules: a negative start or one at the length gives empty; a negative count,
    // including INT_MIN, means to the end; a count is clipped to what remains, so INT_MAX must not
    // overflow start + count.
    const Case cases[] = {
        {1, 3, "ell"},   {2, -1, "llo"},       {3, 10, "lo"},     {0, 5, "hello"},
        {5, 1, ""},      {0, 0, ""},           {-1, 3, ""},       {4, 1, "o"},
        {1, INT_MAX, "ello"}, {INT_MAX, 5, ""}, {-1, INT_MAX, ""}, {INT_MIN, INT_MAX, ""},
        {INT_MAX, INT_MAX, ""}, {0, INT_MIN, "hello"},
    };
    BasicString s("hello");
    for (const Case& c : cases) {
        BasicString r = Substring(s, c.start, c.count);
        EXPECT_EQ(Str(r), c.result) << c.start << ", " << c.count;
        // Empty results share the shared text; non-empty ones carry their own terminator at len.
        if (r.len == 0) {
            EXPECT_EQ(r.buf, gSharedEmptyText);
        } else {
            EXPECT_EQ(r.buf[r.len], '\0');
        }
    }
    EXPECT_EQ(Substring(BasicString(), 0, -1).len, 0u);
}

TEST(BasicString, WideTextIsLatin1)
{
    BasicString s(L"abc");
    EXPECT_EQ(s.len, 3u);
    EXPECT_EQ(Str(s), "abc");

    s = L"\u00e9t\u00e9 \u20ac\U0001F600";  // beyond 0xFF becomes '?'
    // é is 0xE9 and stays one Latin-1 byte. Each character above 0xFF becomes a single '?', so the
    // euro sign and the emoji give two.
    EXPECT_EQ(Str(s), "\xe9t\xe9 ??");
    EXPECT_EQ(s.buf[s.len], '\0');

    // A null wide pointer gives an empty string.
    s = static_cast<const wchar_t*>(nullptr);
    EXPECT_EQ(s.len, 0u);
    EXPECT_STREQ(s.buf, "");
}

TEST(BasicString, ToWideStatic)
{
    BasicString s("a\xe9\xff");
    wchar_t* w = s.ToWideStatic();
    // The result is the one global scratch buffer, so each call overwrites the previous result.
    EXPECT_EQ(w, gWideScratch);
    EXPECT_EQ(std::wstring(w), std::wstring(L"a\u00e9\u00ff"));
    // The empty string's call returns the same buffer and leaves w holding empty text.
    EXPECT_EQ(BasicString().ToWideStatic(), w);
    EXPECT_EQ(w[0], L'\0');
}

TEST(BasicString, ToWideStaticIsBounded)
{
    BasicString fits(std::string(511, 'x').c_str());
    wchar_t* w = fits.ToWideStatic();
    EXPECT_EQ(std::wcslen(w), 511u);
    EXPECT_EQ(w[511], L'\0');

    BasicString longer(std::string(600, 'y').c_str());
    w = longer.ToWideStatic();
    // Longer text is cut to 511 characters, and the last slot of the scratch buffer holds the
    // terminator.
    EXPECT_EQ(std::wcslen(w), 511u);
    EXPECT_EQ(w[510], L'y');
    EXPECT_EQ(w[WIDE_SCRATCH_CHARS - 1], L'\0');
}

TEST(BasicString, CopyBytes)
{
    char dst[8] = "-------";
    // Exactly count bytes are copied with no terminator added; the rest of dst is untouched and
    // dst is returned.
    EXPECT_EQ(CopyBytes(dst, "abc", 3), dst);
    EXPECT_STREQ(dst, "abc----");
    EXPECT_EQ(CopyBytes(dst, nullptr, 0), dst);
}

TEST(BasicString, RecordIsSixteenBytes)
{
    // The record's size is pinned at 16 bytes, so any change to its layout fails here.
    EXPECT_EQ(sizeof(BasicString), 16u);
}

}  // namespace
