// The runtime's double and int arrays (capacity steps of 8, exact storage, CopyFrom,
// AssignList, Redim by indices) and the partition sort of string ranges.
#include "core/number_arrays.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// ExitProgram returns, as a nested exit does.
using NumberArraysTest = ReturningExitTest;

// strcmp after ASCII case folding.
int FoldedCompare(const char* a, const char* b)
{
    // Each byte goes through unsigned char, as tolower needs; the loop stops at the first
    // difference or at the shared terminator and returns the difference of the folded bytes.
    for (;; ++a, ++b) {
        int ca = std::tolower(static_cast<unsigned char>(*a));
        int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

std::vector<BasicString> Texts(std::initializer_list<const char*> items)
{
    std::vector<BasicString> out;
    for (const char* t : items) out.emplace_back(t);
    return out;
}

std::vector<std::string> Plain(const std::vector<BasicString>& texts)
{
    std::vector<std::string> out;
    // c_str() ends each text at its first NUL; the texts in these tests have none.
    for (const BasicString& t : texts) out.emplace_back(t.c_str());
    return out;
}

void Sort(std::vector<BasicString>& v, StringComparator comparator = nullptr)
{
    // SortStringArray takes the first and the last element, both inclusive; every call here passes
    // at least one element.
    SortStringArray(v.data(), v.data() + v.size() - 1, comparator);
}

TEST_F(NumberArraysTest, DimThenAccess)
{
    DimArray<double> values;
    values.Dim(3, 0, 0, 0);
    values.At(2, 0, 0, 0) = 1.5;
    // Index -1 reads the last element, here index 2 of 3.
    EXPECT_EQ(values.At(-1, 0, 0, 0), 1.5);
    EXPECT_EQ(values.Bound(0), 3);
    EXPECT_EQ(exitCalls, 0);
}

TEST_F(NumberArraysTest, CapacityOfDimAndDimExact)
{
    struct Case {
        bool exact;
        int d[4];
        int capacity, size0, dimCount;
    };
    // Dim rounds the element count up to the next multiple of 8 above it: 5 gives 8, 8 gives 16,
    // 10 * 3 = 30 gives 32, 2^4 = 16 gives 24, and a count of 0 or a negative size still gets 8.
    // DimExact allocates the count itself, and a 0 between nonzero sizes does not empty the array:
    // 3, 0, 5 gives 15 elements over three dimensions.
    const Case cases[] = {
        {false, {0, 0, 0, 0}, 8, 0, 0},   {false, {-4, 0, 0, 0}, 8, 0, 0},
        {false, {5, 0, 0, 0}, 8, 5, 1},   {false, {8, 0, 0, 0}, 16, 8, 1},
        {false, {10, 3, 0, 0}, 32, 10, 2}, {false, {2, 2, 2, 2}, 24, 2, 4},
        {true, {4, 4, 0, 0}, 16, 4, 2},    {true, {0, 0, 0, 0}, 0, 0, 0},
        {true, {3, 0, 5, 0}, 15, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.exact << ": " << c.d[0] << "," << c.d[1] << ","
                                        << c.d[2] << "," << c.d[3]);
        DimArray<int> a;
        DimArray<double> b;
        if (c.exact) {
            a.DimExact(c.d[0], c.d[1], c.d[2], c.d[3]);
            b.DimExact(c.d[0], c.d[1], c.d[2], c.d[3]);
        } else {
            a.Dim(c.d[0], c.d[1], c.d[2], c.d[3]);
            b.Dim(c.d[0], c.d[1], c.d[2], c.d[3]);
        }
        EXPECT_EQ(a.capacity, c.capacity);
        EXPECT_EQ(b.capacity, c.capacity);
        EXPECT_NE(a.data, nullptr);  // also for no elements at all
        EXPECT_NE(b.data, nullptr);
        EXPECT_EQ(a.size0, c.size0);
        EXPECT_EQ(a.dimCount, c.dimCount);
        // Every slot up to the capacity is zero, not only the counted elements.
        for (int i = 0; i < a.capacity; ++i) EXPECT_EQ(a.data[i], 0);
    }
    EXPECT_EQ(exitCalls, 0);
}

TEST_F(NumberArraysTest, EmptyArrayHasStorageButNoElements)
{
    DimArray<int> a;
    a.Dim(0, 0, 0, 0);
    // Even index 0 fails on an array of no elements, after Dim and after DimExact alike.
    a.At(0, 0, 0, 0);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    a.DimExact(0, 0, 0, 0);
    a.At(0, 0, 0, 0);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
}

TEST_F(NumberArraysTest, DimZeroesOnlyTheCountOfReusedStorage)
{
    const int items[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (bool exact : {false, true}) {
        SCOPED_TRACE(exact);
        DimArray<int> a;
        a.DimExact(8, 0, 0, 0);
        std::copy(std::begin(items), std::end(items), a.data);
        int* storage = a.data;
        if (exact)
            a.DimExact(3, 0, 0, 0);
        else
            a.Dim(3, 0, 0, 0);
        // Three elements fit the 8 slots already held, so the storage is reused and only its first
        // 3 slots are zeroed; slots 3 to 7 keep 4 to 8.
        EXPECT_EQ(a.data, storage);
        EXPECT_EQ(a.capacity, 8);
        EXPECT_EQ(std::vector<int>(a.data, a.data + 8), (std::vector<int>{0, 0, 0, 4, 5, 6, 7, 8}));
    }
}

TEST_F(NumberArraysTest, RedimKeepsElementsByTheirIndices)
{
    DimArray<int> a;
    a.Dim(3, 4, 0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) a.At(i, j, 0, 0) = 10 * i + j + 1;
    // Elements move by their (i, j) indices, not by position: rows 0 to 2 keep columns 0 and 1,
    // rows 3 and 4 are new zeros, and 10 elements need a capacity of 16.
    a.Redim(5, 2, 0, 0);
    EXPECT_EQ(a.capacity, 16);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(a.At(i, j, 0, 0), i < 3 ? 10 * i + j + 1 : 0) << i << "," << j;

    DimArray<double> list;
    list.Dim(5, 0, 0, 0);
    for (int i = 0; i < 5; ++i) list.At(i, 0, 0, 0) = i + 0.5;
    list.Redim(5, 3, 0, 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list.At(i, 0, 0, 0), i + 0.5);
        EXPECT_EQ(list.At(i, 2, 0, 0), 0);
    }

    DimArray<int> cube;
    cube.Dim(2, 2, 2, 2);
    for (int i = 0; i < 16; ++i) cube.data[i] = i + 1;  // (i, j, k, l) holds 1 + i + 2j + 4k + 8l
    // The first index varies fastest; keeping i < 2, j = 0 and l = 0 leaves 1 + i + 4k, and row i
    // = 2 is new.
    cube.Redim(3, 1, 2, 1);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k) EXPECT_EQ(cube.At(i, 0, k, 0), i < 2 ? 1 + i + 4 * k : 0);

    list.Redim(0, 0, 0, 0);
    EXPECT_EQ(list.Bound(0), 0);
    EXPECT_EQ(list.dimCount, 0);
    // Shrinking to no elements leaves the 16 slots taken for 5 * 3 = 15.
    EXPECT_EQ(list.capacity, 16);
    EXPECT_EQ(exitCalls, 0);
}

TEST_F(NumberArraysTest, AssignListAndCopyFrom)
{
    const double values[] = {1.5, 2, 3};
    DimArray<double> a;
    // AssignList gives a single dimension of the count, with capacity by the Dim rule: 3 gives 8.
    a.AssignList(3, values);
    EXPECT_EQ(a.size0, 3);
    EXPECT_EQ(a.dimCount, 1);
    EXPECT_EQ(a.capacity, 8);
    EXPECT_EQ(a.At(0, 0, 0, 0), 1.5);
    EXPECT_EQ(a.At(2, 0, 0, 0), 3);

    DimArray<int> grid;
    grid.Dim(4, 3, 0, 0);
    for (int i = 0; i < 12; ++i) grid.data[i] = i * 7;
    DimArray<int> copy;
    // The temporary vector lives to the end of the statement, so its data stays valid for the
    // call.
    copy.AssignList(2, std::vector<int>{9, 9}.data());
    copy.CopyFrom(grid);
    EXPECT_EQ(copy.size0, 4);
    EXPECT_EQ(copy.size1, 3);
    // stride2 is expected to equal 4 * 3 = 12, the product of the first two sizes.
    EXPECT_EQ(copy.stride2, 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(copy.data[i], i * 7);

    // A count of 0 empties the array without needing a list.
    copy.AssignList(0, nullptr);
    EXPECT_EQ(copy.Bound(0), 0);
    EXPECT_EQ(exitCalls, 0);
}

TEST_F(NumberArraysTest, CopyFromItselfKeepsEveryValue)
{
    DimArray<double> a;
    a.Dim(6, 2, 0, 0);
    for (int i = 0; i < 12; ++i) a.data[i] = i - 0.25;
    a.CopyFrom(a);
    EXPECT_EQ(a.size0, 6);
    EXPECT_EQ(a.size1, 2);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(a.data[i], i - 0.25);
}

TEST_F(NumberArraysTest, PushGrowsByOne)
{
    DimArray<int> a;
    for (int i = 0; i < 10; ++i) a.Push(i);
    // The eleventh push takes its value from the array itself; 11 elements sit in 16 slots.
    a.Push(a.At(3, 0, 0, 0));
    EXPECT_EQ(a.Bound(0), 11);
    EXPECT_EQ(a.At(-1, 0, 0, 0), 3);
    EXPECT_EQ(a.capacity, 16);
}

TEST_F(NumberArraysTest, OverflowingCountIsOutOfMemoryAndLeavesTheArray)
{
    DimArray<int> a;
    a.AssignList(2, std::vector<int>{4, 5}.data());
    int* storage = a.data;
    // 65537 * 65537 = 4295098369 does not fit in 32 bits, so the count itself overflows.
    a.Dim(65537, 65537, 0, 0);
    ExpectFailed(RTERR_OUT_OF_MEMORY);
    a.DimExact(65537, 65537, 0, 0);
    ExpectFailed(RTERR_OUT_OF_MEMORY);
    // Rounding INT_MAX up to the next multiple of 8 above it gives 2147483648, past INT_MAX.
    a.Dim(INT_MAX, 0, 0, 0);  // count fits, capacity does not
    ExpectFailed(RTERR_OUT_OF_MEMORY);
    // 2 * INT_MAX * 2 overflows as well.
    a.Redim(2, INT_MAX, 2, 0);
    ExpectFailed(RTERR_OUT_OF_MEMORY);
    // After each failure the array keeps its old storage, size and values.
    EXPECT_EQ(a.data, storage);
    EXPECT_EQ(a.Bound(0), 2);
    EXPECT_EQ(a.At(1, 0, 0, 0), 5);
}

TEST_F(NumberArraysTest, FailedAccessAfterNestedExitGivesZero)
{
    DimArray<double> a;
    a.Dim(2, 0, 0, 0);
    // With the exit returning, an out-of-bounds At gives a scratch element, so the write of 8
    // lands there and not in the array.
    a.At(2, 0, 0, 0) = 8;
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    EXPECT_EQ(a.At(0, 1, 0, 0), 0);  // the scratch element is reset each time
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    // Element 1 was never written, so 0 also shows the 8 did not reach the array.
    EXPECT_EQ(a.At(1, 0, 0, 0), 0);
}

TEST(NumberArraysDeathTest, FatalErrorsEndTheProgram)
{
    // The threadsafe style runs each death test in a fresh run of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DimArray<int> a;
    a.Dim(0, 0, 0, 0);
    // Without the returning fixture, the same errors end the process with code 1.
    EXPECT_EXIT(a.At(0, 0, 0, 0), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(a.DimExact(65537, 65537, 0, 0), ::testing::ExitedWithCode(1), "");
}

// ---- Sort ----

TEST(SortStringArrayTest, SortsWithAndWithoutComparator)
{
    std::vector<BasicString> v = Texts({"b", "a", "c"});
    Sort(v);
    EXPECT_EQ(Plain(v), (std::vector<std::string>{"a", "b", "c"}));

    v = Texts({"B", "a", "C"});
    Sort(v);
    // Without a comparator the order is by bytes, which puts upper-case letters before lower-case
    // ones.
    EXPECT_EQ(Plain(v), (std::vector<std::string>{"B", "C", "a"}));

    v = Texts({"B", "a", "C"});
    // A comparator returns a double whose sign gives the order.
    Sort(v, [](BasicString* a, BasicString* b) { return double(FoldedCompare(a->c_str(), b->c_str())); });
    EXPECT_EQ(Plain(v), (std::vector<std::string>{"a", "B", "C"}));

    v = Texts({"only"});
    Sort(v);
    EXPECT_EQ(Plain(v), (std::vector<std::string>{"only"}));
}

TEST(SortStringArrayTest, ComparatorResultIsTruncated)
{
    BasicString a("a"), b("b");
    struct Case {
        StringComparator comparator;
        int result;
    };
    const Case cases[] = {
        {[](BasicString*, BasicString*) { return 0.5; }, 0},
        {[](BasicString*, BasicString*) { return -0.9; }, 0},
        {[](BasicString*, BasicString*) { return -1.5; }, -1},
        {[](BasicString*, BasicString*) { return 1e300; }, INT_MAX},
        {[](BasicString*, BasicString*) { return std::nan(""); }, 0},
    };
    // CallStringComparator truncates the result towards zero and saturates it: -1.5 gives -1, -0.9
    // gives 0, 1e300 gives INT_MAX and NaN gives 0.
    for (const Case& c : cases) EXPECT_EQ(CallStringComparator(&a, &b, c.comparator), c.result);

    // Results below 1 in size make every pair equal: the order is that of a constant 0.
    std::vector<BasicString> halves = Texts({"c", "a", "b"});
    Sort(halves, [](BasicString* x, BasicString* y) {
        return 0.5 * (std::strcmp(x->c_str(), y->c_str()) > 0 ? 1 : -1);
    });
    std::vector<BasicString> zeros = Texts({"c", "a", "b"});
    Sort(zeros, [](BasicString*, BasicString*) { return 0.0; });
    EXPECT_EQ(Plain(halves), Plain(zeros));
}

TEST(SortStringArrayTest, SwapExchangesRecordsWithoutCopying)
{
    BasicString a("first text"), b("second");
    const char* bufA = a.buf;
    const char* bufB = b.buf;
    // The swap exchanges buffers and lengths: each string ends up with the other's buf pointer,
    // and a's len is 6, the length of "second".
    SwapStringElements(&a, &b);
    EXPECT_EQ(a.buf, bufB);
    EXPECT_EQ(b.buf, bufA);
    EXPECT_EQ(a.len, 6u);
    EXPECT_STREQ(b.c_str(), "first text");
}

// Case-insensitive first, then bytes: no two different texts compare equal.
double TieFreeCompare(BasicString* a, BasicString* b)
{
    int c = FoldedCompare(a->c_str(), b->c_str());
    // Ties broken by strcmp give every different text its own place, so any correct sort matches
    // std::sort exactly, stable or not.
    return c != 0 ? c : std::strcmp(a->c_str(), b->c_str());
}

TEST(SortStringArrayTest, MatchesReferenceSortOnRandomInput)
{
    // A fixed seed makes every round repeatable.
    std::mt19937 rng(12345);
    for (int round = 0; round < 400; ++round) {
        int n = 1 + static_cast<int>(rng() % 60);
        std::vector<std::string> items;
        for (int i = 0; i < n; ++i) {
            // A small alphabet and short texts give many duplicates.
            std::string s(1 + rng() % 3, ' ');
            for (char& ch : s) ch = "aAbB"[rng() % 4];
            items.push_back(s);
        }
        std::vector<BasicString> bytes, folded;
        for (const std::string& s : items) {
            bytes.emplace_back(s.c_str());
            folded.emplace_back(s.c_str());
        }
        Sort(bytes);
        Sort(folded, TieFreeCompare);

        std::vector<std::string> byBytes = items;
        // std::string's operator< compares bytes, the same order as the default sort.
        std::sort(byBytes.begin(), byBytes.end());
        std::vector<std::string> byFolding = items;
        std::sort(byFolding.begin(), byFolding.end(), [](const std::string& a, const std::string& b) {
            int c = FoldedCompare(a.c_str(), b.c_str());
            // The same key as TieFreeCompare: folded text first, then bytes.
            return c != 0 ? c < 0 : a < b;
        });
        ASSERT_EQ(Plain(bytes), byBytes) << "round " << round;
        ASSERT_EQ(Plain(folded), byFolding) << "round " << round;
    }
}

// Deepest stack seen by the comparator, measured from the frame that started the sort.
uintptr_t gStackBase = 0;
uintptr_t gStackLowest = 0;
double MeasuringCompare(BasicString* a, BasicString* b)
{
    // __builtin_frame_address(0) is this call's frame; the test takes the stack to grow downwards,
    // so the smallest address seen is the deepest.
    gStackLowest = std::min(gStackLowest, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    return std::strcmp(a->c_str(), b->c_str());
}

TEST(SortStringArrayTest, OrderedInputFitsASmallStack)
{
    // A plain recursion would go 5,000 frames deep here.
    const int n = 5000;
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        std::vector<BasicString> names;
        for (int i = 0; i < n; ++i) {
            char text[16];
            // Names are zero-padded to five digits, so byte order equals numeric order.
            std::snprintf(text, sizeof text, "name%05d", reversed ? n - 1 - i : i);
            names.emplace_back(text);
        }
        // The base is taken right before the sort, so the difference measures only the sort and
        // its comparator calls.
        gStackBase = gStackLowest = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        Sort(names, MeasuringCompare);
        // The whole sort, comparator frames included, must stay within 64 KiB of stack.
        EXPECT_LT(gStackBase - gStackLowest, 64u * 1024u);
        for (int i = 0; i < n; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "name%05d", i);
            ASSERT_STREQ(names[i].c_str(), text);
        }
    }
}

TEST(SortStringArrayTest, SelfUnequalComparatorStaysInRange)
{
    // Such a comparator never stops a scan at the pivot; the range bound must.
    const StringComparator comparators[] = {
        [](BasicString*, BasicString*) { return -1.0; },
        [](BasicString*, BasicString*) { return 1.0; },
    };
    for (StringComparator comparator : comparators) {
        std::vector<BasicString> v = Texts({"d", "b", "a", "c", "b"});
        // Only the contents are checked: with such a comparator any order is acceptable, but every
        // element must survive exactly once.
        Sort(v, comparator);
        std::vector<std::string> got = Plain(v);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "b", "c", "d"}));
    }
}

}  // namespace
