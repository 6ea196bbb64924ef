// GrowArray: growth rule, copies and element lifetimes (run under ASan for the latter).
#include "core/grow_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/basic_string.h"

namespace {

// Two strings, like an INI key-value pair; counts constructions to see reallocations.
struct Pair {
    BasicString key;
    BasicString value;
    // The counters are shared by every Pair and reset by the tests; the defaulted assignment
    // counts nothing, so only constructions and destructions show.
    static inline int constructed = 0;
    static inline int destroyed = 0;
    Pair() { ++constructed; }
    Pair(const char* k, const char* v) : key(k), value(v) { ++constructed; }
    Pair(const Pair& other) : key(other.key), value(other.value) { ++constructed; }
    Pair& operator=(const Pair&) = default;
    ~Pair() { ++destroyed; }
};

// Element i holds "key" and "value" followed by i, so expected contents can be rebuilt from the
// index alone.
Pair MakePair(int i)
{
    std::string k = "key" + std::to_string(i);
    std::string v = "value" + std::to_string(i);
    return Pair(k.c_str(), v.c_str());
}

void Fill(GrowArray<Pair>& array, int n)
{
    for (int i = 0; i < n; ++i) array.Append(MakePair(i));
}

void ExpectElements(const GrowArray<Pair>& array, int n)
{
    ASSERT_EQ(array.count, n);
    for (int i = 0; i < n; ++i) {
        Pair want = MakePair(i);
        ASSERT_STREQ(array[i].key.c_str(), want.key.c_str()) << "index " << i;
        ASSERT_STREQ(array[i].value.c_str(), want.value.c_str()) << "index " << i;
    }
}

}  // namespace

// A first append on a new array allocates minCapacity, 512 slots.
TEST(GrowArray, AppendAndRead)
{
    GrowArray<int> numbers;
    numbers.Append(10);
    numbers.Append(20);
    EXPECT_EQ(numbers.count, 2);
    EXPECT_EQ(numbers.capacity, 512);
    EXPECT_EQ(numbers[1], 20);
}

TEST(GrowArray, NewArrayIsEmptyWithDefaults)
{
    GrowArray<Pair> array;
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.capacity, 0);
    EXPECT_EQ(array.growStep, 128);
    EXPECT_EQ(array.minCapacity, 512);
    // Pins the object at 24 bytes.
    EXPECT_EQ(sizeof(GrowArray<Pair>), 24u);
}

// One row: a fresh array with the given growth settings is filled, then gets one Reserve or
// Append, and the capacity and whether it reallocated are checked.
struct GrowthCase {
    const char* name;
    int step, minimum;
    int filled;   // elements appended before the action
    int reserve;  // the action: Reserve(reserve), or Append when -1
    int capacity;
    bool reallocates;
};

TEST(GrowArray, GrowthTable)
{
    // An append asks for count + 1 slots and reallocates once that reaches the capacity, so the
    // 512th append asks for 512 and reallocates to 512 again. A request up to minCapacity gets
    // minCapacity; above it, the step rule gives request/step*step+step, so 513 gives 4*128+128 =
    // 640. From 4096 an append adds half: 4096 + 2048 = 6144, stepped to 6272. Reserve uses the
    // step rule alone: Reserve(4096) gives 4224 and Reserve(6272) gives 6400.
    const GrowthCase cases[] = {
        {"Reserve(0) on a new array", 128, 512, 0, 0, 512, true},
        {"512th append, request equals capacity", 128, 512, 511, -1, 512, true},
        {"513th append", 128, 512, 512, -1, 640, true},
        {"640th append", 128, 512, 639, -1, 768, true},
        {"Reserve equal to the minimum capacity", 128, 512, 512, 512, 512, true},
        {"Reserve equal to a stepped capacity", 128, 512, 513, 640, 768, true},
        {"Reserve below capacity", 128, 512, 513, 100, 640, false},
        {"Reserve one below capacity", 128, 512, 513, 639, 640, false},
        {"object table of 4096", 128, 512, 0, 4096, 4224, true},
        {"step 1: first append", 1, 1, 0, -1, 1, true},
        {"step 1: second append", 1, 1, 1, -1, 3, true},
        {"step 1: third append", 1, 1, 2, -1, 4, true},
        {"step 16 / 8: ninth append", 16, 8, 8, -1, 16, true},
        {"step 32 / 32: 33rd append", 32, 32, 32, -1, 64, true},
        {"3968th append, the last growth by the step", 128, 512, 3967, -1, 4096, true},
        {"4096th append, half as much again", 128, 512, 4095, -1, 6272, true},
        {"Reserve equal to a large capacity keeps the step", 128, 512, 4096, 6272, 6400, true},
        {"step 16 / 8: append at 4096 grows by half", 16, 8, 4095, -1, 6160, true},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        GrowArray<Pair> array;
        array.growStep = c.step;
        array.minCapacity = c.minimum;
        Fill(array, c.filled);
        // Counting restarts here, and again after the item is made, so only the reallocation's
        // constructions are counted; the exact match with capacity shows that elements reach the
        // new storage by assignment.
        Pair::constructed = 0;
        int countBefore = array.count;
        if (c.reserve < 0) {
            Pair item = MakePair(c.filled);
            Pair::constructed = 0;
            array.Append(item);
        } else {
            array.Reserve(c.reserve);
        }
        EXPECT_EQ(array.capacity, c.capacity);
        // A reallocation default-constructs the whole new storage.
        EXPECT_EQ(Pair::constructed, c.reallocates ? c.capacity : 0);
        ExpectElements(array, c.reserve < 0 ? countBefore + 1 : countBefore);
    }
}

namespace {

// A plain vertex-like record without padding: kept in uninitialised storage and moved byte
// for byte, so whole records compare by their bytes.
struct PlainVertex {
    float position[3];
    uint32_t colour;
    uint8_t flags[4];
};
// Twelve bytes of floats plus the colour and four flag bytes leave no padding, which the byte
// comparisons rely on.
static_assert(sizeof(PlainVertex) == 20);

PlainVertex MakePlain(int i)
{
    const uint8_t b = static_cast<uint8_t>(i);
    // Every field depends on i; the first flag byte keeps only the low eight bits of i.
    return PlainVertex{{float(i), float(-i), 0.5f * float(i)}, 0xFF000000u | uint32_t(i), {b, 1, 2, 3}};
}

}  // namespace

TEST(GrowArray, PlainRecordsKeepEveryValueThroughGrowth)
{
    // Every growth: the step rule below 4096 elements, half as much again from there on.
    GrowArray<PlainVertex> array;
    std::vector<int> capacities;
    for (int i = 0; i < 20000; ++i) {
        int before = array.capacity;
        if (i % 1000 == 999) {
            array.Append(array[i / 2]);  // an element of its own, also across a growth
        } else {
            array.Append(MakePlain(i));
        }
        if (array.capacity != before) capacities.push_back(array.capacity);
    }
    ASSERT_EQ(array.count, 20000);
    std::vector<int> expected = {512};  // the 512th append reallocates to 512 again, unseen here
    for (int c = 640; c <= 4096; c += 128) expected.push_back(c);
    // From 4096 each growth adds half and then steps up: 6272 * 1.5 = 9408, stepped to 9472; in
    // the same way 9472 gives 14336, and 14336 gives 21632.
    for (int c : {6272, 9472, 14336, 21632}) expected.push_back(c);
    EXPECT_EQ(capacities, expected);
    std::vector<PlainVertex> want;
    // The expected list applies the same self-copy rule, reading back from its own earlier
    // entries.
    for (int i = 0; i < 20000; ++i) want.push_back(i % 1000 == 999 ? want[i / 2] : MakePlain(i));
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(std::memcmp(&array[i], &want[i], sizeof(PlainVertex)), 0) << "index " << i;
    }
    GrowArray<PlainVertex> copy = array;  // copies read the same values
    EXPECT_EQ(copy.capacity, 21760);  // Reserve(21632) by the step rule
    EXPECT_EQ(std::memcmp(copy.data, array.data, 20000 * sizeof(PlainVertex)), 0);
}

// With step and minimum 1, the first append gets 1 slot and the second asks for 2, stepped to 3;
// from then on each append asks for exactly the capacity and grows it by one.
TEST(GrowArray, StepOneGrowsToCountPlusOne)
{
    GrowArray<Pair> array;
    array.growStep = 1;
    array.minCapacity = 1;
    std::vector<int> capacities;
    for (int i = 0; i < 6; ++i) {
        array.Append(MakePair(i));
        capacities.push_back(array.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 3, 4, 5, 6, 7}));
    ExpectElements(array, 6);
}

TEST(GrowArray, CopyReservesSourceCapacity)
{
    struct CopyCase {
        int sourceCount;
        int targetStep, targetMin;
        int capacity;
    };
    // The target reserves the source's capacity under its own settings: 512 stays at the 512
    // minimum, 640 steps to 768, and with step 16 and minimum 8 it becomes 640/16*16+16 = 656.
    const CopyCase cases[] = {
        {100, 128, 512, 512},  // source capacity 512
        {600, 128, 512, 768},  // source capacity 640
        {600, 16, 8, 656},     // the target grows by its own step
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.sourceCount);
        GrowArray<Pair> source;
        Fill(source, c.sourceCount);
        GrowArray<Pair> target;
        target.growStep = c.targetStep;
        target.minCapacity = c.targetMin;
        target = source;
        EXPECT_EQ(target.capacity, c.capacity);
        // Assignment copies the elements only; the target keeps its own growth settings.
        EXPECT_EQ(target.growStep, c.targetStep);
        EXPECT_EQ(target.minCapacity, c.targetMin);
        ExpectElements(target, c.sourceCount);
        EXPECT_NE(target.data, source.data);
        // Copies are deep: changing the source leaves the target alone.
        source[0].key = "changed";
        EXPECT_STREQ(target[0].key.c_str(), "key0");
    }
}

TEST(GrowArray, CopyConstructionAndSelfAssignment)
{
    GrowArray<Pair> source;
    Fill(source, 5);
    GrowArray<Pair> copy(source);
    ExpectElements(copy, 5);
    EXPECT_EQ(copy.capacity, 512);
    // *&copy assigns the array to itself, which must leave its five elements intact.
    copy = *&copy;
    ExpectElements(copy, 5);
}

TEST(GrowArray, MoveTakesTheStorage)
{
    GrowArray<Pair> source;
    Fill(source, 3);
    Pair* storage = source.data;
    // The moved-from array is left empty with no storage, so the two never share the pointer.
    GrowArray<Pair> moved(static_cast<GrowArray<Pair>&&>(source));
    EXPECT_EQ(moved.data, storage);
    EXPECT_EQ(source.data, nullptr);
    EXPECT_EQ(source.capacity, 0);
    EXPECT_EQ(source.count, 0);
    ExpectElements(moved, 3);
}

TEST(GrowArray, ClearKeepsStorageReleaseFreesIt)
{
    GrowArray<Pair> array;
    Fill(array, 600);
    Pair* storage = array.data;
    // Clear drops the count but keeps the 640 slots, so the next append writes into the same
    // storage.
    array.Clear();
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.capacity, 640);
    EXPECT_EQ(array.data, storage);
    array.Append(MakePair(0));
    EXPECT_EQ(array.data, storage);
    ExpectElements(array, 1);

    // Release frees the storage and resets count and capacity.
    array.Release();
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.capacity, 0);
    EXPECT_EQ(array.count, 0);
    Fill(array, 2);  // usable again after a release
    ExpectElements(array, 2);
}

TEST(GrowArray, EveryConstructedElementIsDestroyed)
{
    Pair::constructed = 0;
    Pair::destroyed = 0;
    {
        // Growth past 512, a copy, a Release and a refill all construct and destroy Pairs; the two
        // counts must match once everything is gone.
        GrowArray<Pair> array;
        Fill(array, 700);
        GrowArray<Pair> copy = array;
        copy.Release();
        Fill(copy, 3);
    }
    EXPECT_EQ(Pair::constructed, Pair::destroyed);
}

TEST(GrowArray, AppendOfOwnElementSurvivesRegrowth)
{
    GrowArray<Pair> array;
    Fill(array, 512);  // full: the next append reallocates
    // The array is full at 512, so this append reallocates to 640 while its argument still refers
    // into the old storage; the copy must still read key3.
    array.Append(array[3]);
    ASSERT_EQ(array.count, 513);
    EXPECT_EQ(array.capacity, 640);
    EXPECT_STREQ(array[512].key.c_str(), "key3");
    EXPECT_STREQ(array[512].value.c_str(), "value3");
    array.Append(array[0]);  // no regrowth this time
    EXPECT_STREQ(array[513].key.c_str(), "key0");
}

TEST(GrowArray, CapacityBeyondIntRangeFailsAsAllocation)
{
    GrowArray<Pair> array;
    // INT_MAX stepped up by 128 no longer fits an int, so Reserve throws std::bad_alloc and leaves
    // the array empty.
    EXPECT_THROW(array.Reserve(INT_MAX), std::bad_alloc);
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.capacity, 0);
}

namespace {

// Owns a name that must be given back exactly once, like a GPU object name.
struct OwnedName {
    // Every name given back lands here, from the destructor or from a move assignment that
    // overwrites a held name; a moved-from object holds 0 and records nothing.
    static inline std::vector<int> released;
    int name = 0;
    OwnedName() = default;
    explicit OwnedName(int n) : name(n) {}
    OwnedName(const OwnedName&) = delete;
    OwnedName& operator=(const OwnedName&) = delete;
    OwnedName(OwnedName&& other) noexcept : name(other.name) { other.name = 0; }
    OwnedName& operator=(OwnedName&& other) noexcept
    {
        if (this != &other) {
            if (name) released.push_back(name);
            name = other.name;
            other.name = 0;
        }
        return *this;
    }
    ~OwnedName()
    {
        if (name) released.push_back(name);
    }
};

}  // namespace

TEST(GrowArray, MoveOnlyElementsMoveOnGrowthAndAreReleasedOnce)
{
    OwnedName::released.clear();
    {
        GrowArray<OwnedName> parts;
        parts.growStep = 1;
        parts.minCapacity = 1;
        for (int n = 1; n <= 3; ++n) parts.Append(OwnedName(n * 10));  // regrows at every append
        // Names moved out of old storage leave zeros behind, so growth gives nothing back.
        EXPECT_TRUE(OwnedName::released.empty());
        ASSERT_EQ(parts.count, 3);
        EXPECT_EQ(parts[0].name, 10);
        EXPECT_EQ(parts[2].name, 30);
        parts.Append(std::move(parts[1]));  // its own element, moved through a regrowth
        EXPECT_EQ(parts[3].name, 20);
        // The moved-from slot holds 0 and gives nothing back when destroyed.
        EXPECT_EQ(parts[1].name, 0);
    }
    // Sorted because the check covers which names come back and how often, not their order.
    std::sort(OwnedName::released.begin(), OwnedName::released.end());
    EXPECT_EQ(OwnedName::released, (std::vector<int>{10, 20, 30}));
}
