// The array template: extents and storage, default elements, Redim, Push, DeleteAt,
// checked access with its bounds report, and the fatal paths.
#include "core/dim_array.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <climits>
#include <string>
#include <vector>

#include "platform/debugger.h"

namespace {

// Records of the same shape as the game's: a background piece and a shot.
struct Piece {
    double x = 0.0;
    // The non-zero default lets tests tell a constructed element from zero-filled storage, and a
    // scratch element from a stored one.
    double y = 120.0;
};
// Nine doubles, all zero by default; NewElementsHoldTheirDefaults reads them as nine consecutive
// doubles starting at x.
struct Shot {
    double x = 0.0, y = 0.0, angle = 0.0, animTimer = 0.0, frame = 0.0;
    double kind = 0.0, speed = 0.0, mode = 0.0, dir = 0.0;
};

// ExitProgram returns (the nested-exit case) and the debugger counts as attached.
class DimArrayTest : public ReturningExitTest {
protected:
    // The base SetUp runs first so its exit behaviour is in place before any array operation;
    // forcing the debugger makes bounds reports land in CapturedDebuggerTexts.
    void SetUp() override
    {
        ReturningExitTest::SetUp();
        ForceDebuggerAttached(true);
    }
    // Reverses SetUp: the debugger state is reset before the base fixture is torn down.
    void TearDown() override
    {
        ForceDebuggerAttached(false);
        ReturningExitTest::TearDown();
    }
};

std::vector<std::string> Captured() { return CapturedDebuggerTexts(); }

// Push on a never-dimensioned array makes a one-element list, so index 0 and index -1 name the
// same element.
TEST_F(DimArrayTest, PushThenRead)
{
    DimArray<Shot> shots;
    Shot s;
    s.x = 3;
    shots.Push(s);
    shots.At(0).y = 4;
    EXPECT_EQ(shots.Bound(0), 1);
    EXPECT_EQ(shots.At(-1).x, 3);
    EXPECT_EQ(shots.At(0).y, 4);
    ExpectNoFailure();
}

TEST_F(DimArrayTest, HeaderAfterDim)
{
    struct Case {
        int d[4];
        int capacity, size[4], stride[3], dimCount;
    };
    // Capacity is the count rounded past the next multiple of 64: 1 and 63 give 64, 64 gives
    // 64/64*64+64 = 128, 200 gives 256, and no elements give 0 with no storage. A negative first
    // extent is stored as 0. Each stride is the product of the extents before it, so 2,3,4 give
    // strides 2, 6, 24. dimCount is one past the last non-zero extent, so 4,0,2 gives 3. The last
    // row's 65600 equals 65536/64*64+64.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 0, 0}, 0},
        {{0, 5, 0, 0}, 0, {0, 5, 0, 0}, {0, 0, 0}, 2},
        {{-3, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 0, 0}, 0},
        {{1, 0, 0, 0}, 64, {1, 0, 0, 0}, {1, 0, 0}, 1},
        {{63, 0, 0, 0}, 64, {63, 0, 0, 0}, {63, 0, 0}, 1},
        {{64, 0, 0, 0}, 128, {64, 0, 0, 0}, {64, 0, 0}, 1},
        {{200, 0, 0, 0}, 256, {200, 0, 0, 0}, {200, 0, 0}, 1},
        {{10, 3, 0, 0}, 64, {10, 3, 0, 0}, {10, 30, 0}, 2},
        {{4, 0, 2, 0}, 64, {4, 0, 2, 0}, {4, 0, 0}, 3},
        {{2, 3, 4, 5}, 128, {2, 3, 4, 5}, {2, 6, 24}, 4},
        {{3, -2, 0, 0}, 64, {3, -2, 0, 0}, {3, -6, 0}, 2},
        // Strides beyond the int range arise only with negative extents; they are clamped.
        {{65536, -65536, -2, 0}, 65600, {65536, -65536, -2, 0}, {65536, INT_MIN, INT_MAX}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d[0] << "," << c.d[1] << "," << c.d[2] << "," << c.d[3]);
        DimArray<unsigned char> a;
        a.Dim(c.d[0], c.d[1], c.d[2], c.d[3]);
        EXPECT_EQ(a.capacity, c.capacity);
        // Storage exists exactly when capacity is non-zero.
        EXPECT_EQ(a.data == nullptr, c.capacity == 0);
        EXPECT_EQ(a.size0, c.size[0]);
        EXPECT_EQ(a.size1, c.size[1]);
        EXPECT_EQ(a.size2, c.size[2]);
        EXPECT_EQ(a.size3, c.size[3]);
        EXPECT_EQ(a.stride1, c.stride[0]);
        EXPECT_EQ(a.stride2, c.stride[1]);
        EXPECT_EQ(a.stride3, c.stride[2]);
        EXPECT_EQ(a.dimCount, c.dimCount);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a.Bound(k), c.size[k]);
    }
    DimArray<unsigned char> a;
    a.Dim(3, 0, 0, 0);
    // Bound takes only dimensions 0 to 3; any other number returns 0 instead of failing.
    EXPECT_EQ(a.Bound(4), 0);
    EXPECT_EQ(a.Bound(-1), 0);
    ExpectNoFailure();
}

TEST_F(DimArrayTest, NewElementsHoldTheirDefaults)
{
    DimArray<Piece> pieces;
    pieces.Dim(3, 0, 0, 0);
    DimArray<Shot> shots;
    shots.Dim(2, 0, 0, 0);
    DimArray<BasicString> texts;
    texts.Dim(2, 0, 0, 0);
    DimArray<unsigned char> bytes;
    bytes.Dim(5, 0, 0, 0);
    // The whole storage is constructed, not only the elements in use.
    for (int i = 0; i < pieces.capacity; ++i) {
        EXPECT_EQ(pieces.data[i].x, 0);
        EXPECT_EQ(pieces.data[i].y, 120);
    }
    for (int i = 0; i < shots.capacity; ++i) {
        // Walks the nine doubles from x onward, so every field of every slot up to capacity is
        // checked, not only the slots in use.
        const double* n = &shots.data[i].x;
        for (int k = 0; k < 9; ++k) EXPECT_EQ(n[k], 0);
    }
    for (int i = 0; i < texts.capacity; ++i) {
        // A default BasicString points at the shared empty text with length 0 rather than owning a
        // buffer.
        EXPECT_EQ(texts.data[i].buf, gSharedEmptyText);
        EXPECT_EQ(texts.data[i].len, 0u);
    }
    for (int i = 0; i < bytes.capacity; ++i) EXPECT_EQ(bytes.data[i], 0);
}

TEST_F(DimArrayTest, DimReusesLargeEnoughStorage)
{
    DimArray<unsigned char> a;
    a.Dim(10, 0, 0, 0);
    for (int i = 0; i < 10; ++i) a.At(i, 0, 0, 0) = static_cast<unsigned char>(i + 1);
    unsigned char* storage = a.data;
    // Capacity 64 already holds 5 elements, so Dim keeps the storage and resets only elements 0 to
    // 4 to their default.
    a.Dim(5, 0, 0, 0);
    EXPECT_EQ(a.data, storage);
    EXPECT_EQ(a.capacity, 64);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.data[i], 0);
    for (int i = 5; i < 10; ++i) EXPECT_EQ(a.data[i], i + 1);  // beyond the count: untouched
    // 100 exceeds 64, so new storage of 100/64*64+64 = 128 slots is made.
    a.Dim(100, 0, 0, 0);
    EXPECT_EQ(a.capacity, 128);
    // A count of zero releases the storage outright, unlike Redim to zero.
    a.Dim(0, 0, 0, 0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0);
}

TEST_F(DimArrayTest, ReusedStringElementKeepsItsBuffer)
{
    DimArray<BasicString> a;
    a.Dim(3, 0, 0, 0);
    a.At(1, 0, 0, 0) = "some text";
    char* buffer = a.At(1, 0, 0, 0).buf;
    // Dim reuses the storage and resets element 1 in place: its length drops to 0, but the buffer
    // that held the text stays.
    a.Dim(2, 0, 0, 0);
    EXPECT_EQ(a.At(1, 0, 0, 0).buf, buffer);
    EXPECT_EQ(a.At(1, 0, 0, 0).len, 0u);
    EXPECT_STREQ(a.At(1, 0, 0, 0).c_str(), "");
}

TEST_F(DimArrayTest, RedimOfRecordListKeepsStorageOrder)
{
    struct Case {
        int d0;
        int size0;
        std::vector<double> x;  // x of every element afterwards
        double lastY;
    };
    // Every case starts from five pieces with x = i+1 and y = i. Shrinking to 3 keeps x 1 to 3,
    // and the last y is 2. Growing to 8 adds three default pieces, so x ends 0, 0, 0 and the last
    // y is 120.
    const Case cases[] = {
        {3, 3, {1, 2, 3}, 2},
        {5, 5, {1, 2, 3, 4, 5}, 4},
        {8, 8, {1, 2, 3, 4, 5, 0, 0, 0}, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d0);
        DimArray<Piece> list;
        list.Dim(5, 0, 0, 0);
        for (int i = 0; i < 5; ++i) list.At(i) = {double(i + 1), double(i)};
        Piece* old = list.data;
        list.Redim(c.d0, 0, 0, 0);
        EXPECT_NE(list.data, old);  // always new storage, even when shrinking
        EXPECT_EQ(list.Bound(0), c.size0);
        EXPECT_EQ(list.capacity, 64);
        for (int i = 0; i < c.size0; ++i) EXPECT_EQ(list.At(i).x, c.x[i]);
        EXPECT_EQ(list.At(-1).y, c.lastY);
    }
    ExpectNoFailure();
}

TEST_F(DimArrayTest, RedimToZeroKeepsStorageForReuse)
{
    // Unlike Dim(0), Redim to zero keeps the 64-slot storage and clears dimCount, so the next Push
    // reuses it in place.
    DimArray<Piece> list;
    list.Dim(7, 0, 0, 0);
    Piece* storage = list.data;
    list.Redim(0, 0, 0, 0);
    EXPECT_EQ(list.Bound(0), 0);
    EXPECT_EQ(list.dimCount, 0);
    EXPECT_EQ(list.capacity, 64);
    EXPECT_EQ(list.data, storage);
    list.Push({5, 6});
    EXPECT_EQ(list.Bound(0), 1);
    EXPECT_EQ(list.At(0).x, 5);
    EXPECT_EQ(list.At(0).y, 6);
}

TEST_F(DimArrayTest, RedimOfStringArrayKeepsFirstTwoIndices)
{
    DimArray<BasicString> a;
    a.Dim(4, 3, 0, 0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) a.At(i, j, 0, 0) = BasicString(i * 10 + j);
    // Elements move by their index pair, not by flat position: stride1 changes from 4 to 2, yet
    // (1,2) still reads "12", and the new columns 3 and 4 hold empty text.
    a.Redim(2, 5, 0, 0);
    EXPECT_EQ(a.Bound(0), 2);
    EXPECT_EQ(a.Bound(1), 5);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 5; ++j) {
            std::string expected = j < 3 ? std::to_string(i * 10 + j) : "";
            EXPECT_EQ(a.At(i, j, 0, 0).c_str(), expected) << i << "," << j;
        }
    ExpectNoFailure();
}

TEST_F(DimArrayTest, PushOntoNeverDimensionedArray)
{
    // Push on an array never given extents makes it one-dimensional and allocates 64 slots for the
    // first element.
    DimArray<BasicString> a;
    a.Push("one");
    EXPECT_EQ(a.size0, 1);
    EXPECT_EQ(a.dimCount, 1);
    EXPECT_EQ(a.capacity, 64);
    a.Push("two");
    EXPECT_STREQ(a.At(1, 0, 0, 0).c_str(), "two");
}

// The null pointer argument only selects the overload for T; element i's value is made from i
// alone, so it can be rebuilt for checking.
Piece PushedValue(Piece*, int i) { return Piece{double(i), -double(i)}; }
BasicString PushedValue(BasicString*, int i) { return BasicString(i); }
double PushedValue(double*, int i) { return i * 0.5; }
int PushedValue(int*, int i) { return -i; }
bool SameValue(const Piece& a, const Piece& b) { return a.x == b.x && a.y == b.y; }
bool SameValue(const BasicString& a, const BasicString& b) { return BasicString::EqualBytes(a, b); }
bool SameValue(double a, double b) { return a == b; }

// Pushes count values onto a never-dimensioned array: storage is replaced only when the list
// reaches its capacity, with Redim's capacity while it is small, half as much again later.
template <typename T>
void ExpectLinearPushes(int count, int step)
{
    DimArray<T> list;
    for (int i = 0; i < count; ++i) {
        T* storage = list.data;
        int before = list.capacity;
        list.Push(PushedValue(static_cast<T*>(nullptr), i));
        const int n = i + 1;
        // While the new count stays below the capacity held before the push, neither storage nor
        // capacity may change.
        if (storage != nullptr && n < before) {
            ASSERT_EQ(list.data, storage) << "push " << n;
            ASSERT_EQ(list.capacity, before);
        } else if (before < 4096) {
            // Below 4096 the new capacity is the count rounded past the next step: with step 64,
            // count 64 gives 64/64*64+64 = 128; with step 8, count 1 gives 8.
            ASSERT_EQ(list.capacity, n / step * step + step) << "push " << n;
        } else {
            // From 4096 on, growth is at least half as much again and still a multiple of the
            // step.
            ASSERT_GE(list.capacity, before + before / 2) << "push " << n;
            ASSERT_EQ(list.capacity % step, 0);
        }
    }
    ASSERT_EQ(list.Bound(0), count);
    EXPECT_EQ(list.dimCount, count > 0 ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        // kGeneralElement<T> decides whether T is read through the four-index At or the one-index
        // At.
        const T& got = kGeneralElement<T> ? list.At(i, 0, 0, 0) : list.At(i);
        ASSERT_TRUE(SameValue(got, PushedValue(static_cast<T*>(nullptr), i))) << "element " << i;
    }
}

TEST_F(DimArrayTest, PushesReplaceStorageOnlyWhenFull)
{
    // Pieces and texts grow by 64 slots, doubles and ints by 8; the int runs cover a single push
    // and exactly 64 pushes, the last of which finds 64 slots full.
    ExpectLinearPushes<Piece>(20000, 64);
    ExpectLinearPushes<BasicString>(10000, 64);
    ExpectLinearPushes<double>(20000, 8);
    ExpectLinearPushes<int>(1, 8);
    ExpectLinearPushes<int>(64, 8);
    ExpectNoFailure();
}

TEST_F(DimArrayTest, PushOntoExtentsBeyondTheSecondKeepsRedimsElements)
{
    DimArray<BasicString> a;
    a.Dim(3, 0, 2, 0);  // no second extent, so Push is allowed; element i sits at i
    for (int i = 0; i < 3; ++i) a.At(i, 0, 0, 0) = BasicString(i);
    // Push drops the unused third extent: the result is a plain list of four, Bound(2) is zero,
    // and the first three texts stay in place.
    a.Push("new");
    EXPECT_EQ(a.Bound(0), 4);
    EXPECT_EQ(a.dimCount, 1);
    EXPECT_EQ(a.Bound(2), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Str(a.At(i, 0, 0, 0)), std::to_string(i));
    EXPECT_EQ(Str(a.At(3, 0, 0, 0)), "new");

    DimArray<double> exact;
    exact.DimExact(0, 0, 0, 0);  // storage of no element: the first push makes some
    // DimExact(0) leaves no storage, so this push allocates the step for doubles, 0/8*8+8 = 8.
    exact.Push(2.5);
    EXPECT_EQ(exact.capacity, 8);
    EXPECT_EQ(exact.At(0, 0, 0, 0), 2.5);
    ExpectNoFailure();
}

TEST_F(DimArrayTest, PushOfAnOwnElement)
{
    // Redim releases the old storage; the pushed value must not be read from it.
    DimArray<Shot> shots;
    Shot s;
    s.x = 9;
    s.dir = -1;
    shots.Push(s);
    // Each push copies element 0, which lives in the storage that a growing push replaces.
    for (int n = 0; n < 70; ++n) shots.Push(shots.At(0));
    EXPECT_EQ(shots.Bound(0), 71);
    EXPECT_EQ(shots.At(-1).x, 9);
    EXPECT_EQ(shots.At(-1).dir, -1);

    DimArray<BasicString> texts;
    texts.Push("a text longer than sixteen bytes");
    // Each text push copies from an element of the same array, first the front one and then the
    // last.
    texts.Push(texts.At(0, 0, 0, 0));
    texts.Push(texts.At(-1, 0, 0, 0));
    EXPECT_EQ(texts.Bound(0), 3);
    EXPECT_STREQ(texts.At(2, 0, 0, 0).c_str(), "a text longer than sixteen bytes");
    ExpectNoFailure();
}

TEST_F(DimArrayTest, DeleteAt)
{
    struct Case {
        int index;
        std::vector<double> left;
    };
    const Case cases[] = {
        {0, {2, 3, 4, 5}}, {2, {1, 2, 4, 5}}, {4, {1, 2, 3, 4}}, {-1, {1, 2, 3, 4}}, {-5, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        DimArray<Piece> list;
        for (int i = 1; i <= 5; ++i) list.Push({double(i), 0});
        list.DeleteAt(c.index);
        ASSERT_EQ(list.Bound(0), 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(list.At(i).x, c.left[i]);
    }
    // Removing the only element leaves an empty list that keeps its 64-slot storage.
    DimArray<Piece> one;
    one.Push({1, 1});
    Piece* storage = one.data;
    one.DeleteAt(0);
    EXPECT_EQ(one.Bound(0), 0);
    EXPECT_EQ(one.data, storage);
    EXPECT_EQ(one.capacity, 64);
    ExpectNoFailure();
}

TEST_F(DimArrayTest, MoveElement)
{
    DimArray<Piece> list;
    for (int i = 1; i <= 3; ++i) list.Push({double(i), 0});
    // Afterwards element 0 holds the last element's x, 3, so -1 counts from the end here just as
    // in At.
    list.MoveElement(0, -1, CopyElement<Piece>);
    EXPECT_EQ(list.At(0).x, 3);
    // Index 3 is one past the three elements and -4 reaches before the first; both fail without
    // changing element 1.
    list.MoveElement(3, 0, CopyElement<Piece>);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    list.MoveElement(1, -4, CopyElement<Piece>);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    EXPECT_EQ(list.At(1).x, 2);
}

TEST_F(DimArrayTest, NegativeFirstIndexCountsFromTheEnd)
{
    DimArray<unsigned char> a;
    // Extents 4 by 2: index -1 in the first dimension is 3, while -5 would be 4 - 5 = -1, out of
    // range.
    a.Dim(4, 2, 0, 0);
    a.At(3, 1, 0, 0) = 7;
    EXPECT_EQ(a.At(-1, 1, 0, 0), 7);
    ExpectNoFailure();
    a.At(-5, 0, 0, 0);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    a.At(0, -1, 0, 0);  // only the first index counts from the end
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
}

TEST_F(DimArrayTest, StrideZeroAfterUnusedDimension)
{
    DimArray<unsigned char> a;
    // The second extent is 0, so stride2 and stride3 are 0 and the third index adds nothing to the
    // position: (2,0,1) and (2,0,0) are one element.
    a.Dim(4, 0, 2, 0);
    a.At(2, 0, 1, 0) = 5;
    EXPECT_EQ(a.At(2, 0, 0, 0), 5);
    ExpectNoFailure();
}

TEST_F(DimArrayTest, IndexInUnusedDimensionMustBeZero)
{
    // Each row puts a non-zero index where the list has no extent, or an index past an extent,
    // such as 5 against the holes array's third extent of 2.
    const int bad[][4] = {{0, 100, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 3}, {4, 0, 5, 0}};
    DimArray<BasicString> list;
    list.Dim(5, 0, 0, 0);
    DimArray<unsigned char> holes;
    holes.Dim(5, 0, 2, 0);
    for (const auto& i : bad) {
        SCOPED_TRACE(testing::Message() << i[0] << "," << i[1] << "," << i[2] << "," << i[3]);
        list.At(i[0], i[1], i[2], i[3]);
        ExpectFailed(RTERR_OUT_OF_BOUNDS);
        // Only the row with third index 5 is tried on the holes array, which accepts indices 0 and
        // 1 there.
        if (i[2] != 5) continue;
        holes.At(i[0], i[1], i[2], i[3]);
        ExpectFailed(RTERR_OUT_OF_BOUNDS);
    }
    // Its second extent is 0, so index 1 there fails even though a third extent exists.
    holes.At(4, 1, 0, 0);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
}

TEST_F(DimArrayTest, AccessFailsOnEmptyOrNegativeExtents)
{
    DimArray<unsigned char> none;
    // Neither an array dimensioned to no elements nor one never dimensioned has any valid index.
    none.Dim(0, 0, 0, 0);
    none.At(0, 0, 0, 0);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    DimArray<Piece> never;
    never.At(0);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);

    DimArray<unsigned char> negative;
    negative.Dim(3, -2, 0, 0);
    // With a negative second extent every second index fails, 0 included.
    for (int j : {-1, 0, 1}) {
        negative.At(0, j, 0, 0);
        ExpectFailed(RTERR_OUT_OF_BOUNDS);
    }
    // Push needs the second extent to be zero; -2 makes it a bad array operation rather than a
    // bounds failure.
    negative.Push(1);
    ExpectFailed(RTERR_BAD_ARRAY_OP);
}

TEST_F(DimArrayTest, BoundsReportOfOneIndex)
{
    DimArray<Piece> list;
    list.Dim(5, 0, 0, 0);
    // The report lists each used extent, then each index, right-aligned in four places between
    // brackets; every line goes through DebugOutput and so starts with TX.
    list.At(7);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    EXPECT_EQ(Captured(), (std::vector<std::string>{"TXbounds: [   5]\n", "TXaccess: [   7]\n"}));
}

TEST_F(DimArrayTest, BoundsReportOfFourIndicesComesThreeTimes)
{
    DimArray<unsigned char> a;
    a.Dim(3, 2, 4, 0);
    // One four-index access gives three report pairs: the first access line shows the third index
    // as 0 and the next two show 9, with -1 shown resolved to 2.
    a.At(-1, 1, 9, 0);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    const std::string sizes = "TXbounds: [   3][   2][   4]\n";
    EXPECT_EQ(Captured(), (std::vector<std::string>{sizes, "TXaccess: [   2][   1][   0]\n",
                                                    sizes, "TXaccess: [   2][   1][   9]\n",
                                                    sizes, "TXaccess: [   2][   1][   9]\n"}));
}

TEST_F(DimArrayTest, NoReportWithoutDebugger)
{
    // The failure is still raised; only the report depends on the debugger.
    ForceDebuggerAttached(false);
    DimArray<Piece> list;
    list.At(3);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    EXPECT_TRUE(Captured().empty());
}

TEST_F(DimArrayTest, OverflowingCountIsOutOfMemory)
{
    // 65537 * 65537 and 2 * 2 * 2^30 exceed the int range, and INT_MAX alone overflows once
    // rounded past the next multiple of 64.
    const int cases[][4] = {
        {65537, 65537, 0, 0},
        {INT_MAX, 0, 0, 0},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {2, 2, 1 << 30, 0},
    };
    for (const auto& d : cases) {
        SCOPED_TRACE(testing::Message() << d[0] << "," << d[1] << "," << d[2] << "," << d[3]);
        DimArray<Piece> list;
        list.Push({1, 2});
        Piece* storage = list.data;
        // Both Dim and Redim report running out of memory and leave the one pushed piece as it
        // was.
        list.Dim(d[0], d[1], d[2], d[3]);
        ExpectFailed(RTERR_OUT_OF_MEMORY);
        list.Redim(d[0], d[1], d[2], d[3]);
        ExpectFailed(RTERR_OUT_OF_MEMORY);
        // The failed operations left the array as it was.
        EXPECT_EQ(list.data, storage);
        EXPECT_EQ(list.Bound(0), 1);
        EXPECT_EQ(list.Bound(1), 0);
        EXPECT_EQ(list.At(0).y, 2);
    }
}

TEST_F(DimArrayTest, AfterNestedExitFailedAccessGivesFreshScratch)
{
    DimArray<Piece> list;
    list.Dim(2, 0, 0, 0);
    // With the exit returning, a failed access hands back a scratch Piece instead of a stored
    // element; it holds the default y of 120.
    Piece& scratch = list.At(5);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    EXPECT_EQ(scratch.y, 120);
    scratch.y = -1;
    EXPECT_EQ(list.At(-3).y, 120);  // reset for every failure
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    EXPECT_EQ(list.At(0).y, 120);   // the stored elements never saw the writes

    DimArray<BasicString> texts;
    // On a never-dimensioned text array the assignment goes to the scratch element, and the next
    // failed access shows it reset to empty.
    texts.At(0, 0, 0, 0) = "written";
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    EXPECT_STREQ(texts.At(1, 0, 0, 0).c_str(), "");
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
}

TEST_F(DimArrayTest, AfterNestedExitFailedOperationsLeaveTheArray)
{
    DimArray<BasicString> grid;
    grid.Dim(5, 2, 0, 0);
    grid.At(4, 1, 0, 0) = "kept";
    BasicString* storage = grid.data;
    grid.Push("more");
    ExpectFailed(RTERR_BAD_ARRAY_OP);
    EXPECT_EQ(grid.data, storage);
    EXPECT_EQ(grid.Bound(0), 5);

    DimArray<Piece> list;
    for (int i = 1; i <= 5; ++i) list.Push({double(i), 0});
    // Index 5 is one past five pieces and -6 one before the first; DeleteAt reports these as bad
    // array operations, while MoveElement reports bounds failures.
    for (int i : {5, -6, 100}) {
        list.DeleteAt(i);
        ExpectFailed(RTERR_BAD_ARRAY_OP);
    }
    list.MoveElement(0, 5, CopyElement<Piece>);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    list.MoveElement(9, 0, CopyElement<Piece>);
    ExpectFailed(RTERR_OUT_OF_BOUNDS);
    // None of the failed calls changed the list or the grid.
    ASSERT_EQ(list.Bound(0), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list.At(i).x, i + 1);
    EXPECT_STREQ(grid.At(4, 1, 0, 0).c_str(), "kept");
}

// The fatal paths end the process with exit code 1.
TEST(DimArrayDeathTest, FatalErrorsEndTheProgram)
{
    // The threadsafe style runs each death statement in a freshly started copy of the test binary;
    // no fixture makes the exit return here, so each failure ends that process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DimArray<Piece> list;
    list.Dim(5, 0, 0, 0);
    DimArray<unsigned char> grid;
    grid.Dim(5, 2, 0, 0);
    EXPECT_EXIT(list.At(7), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(grid.At(0, 2, 0, 0), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(grid.Push(1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(list.DeleteAt(5), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(list.MoveElement(0, -6, CopyElement<Piece>), ::testing::ExitedWithCode(1), "");
    // An overflowing Dim is fatal in the same way as the bounds and array-operation failures
    // above.
    EXPECT_EXIT(list.Dim(65537, 65537, 0, 0), ::testing::ExitedWithCode(1), "");
}

}  // namespace
