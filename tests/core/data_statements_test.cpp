// Data statements: reading items in order, their conversions, restarting, and running out.
#include "core/data_statements.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <climits>
#include <cmath>

#include "core/last_error.h"

namespace {

// The fixture clears the current block before and after each test, because blocks are locals of a
// single test and must not stay selected.
class DataStatements : public ReturningExitTest {
protected:
    void SetUp() override
    {
        ReturningExitTest::SetUp();
        gCurrentDataBlock = nullptr;
    }
    void TearDown() override
    {
        ReturningExitTest::TearDown();
        gCurrentDataBlock = nullptr;
    }
};

TEST_F(DataStatements, ReadItemsInOrder)
{
    // An item with null text is a number; otherwise the item is its text.
    DataItem items[] = {{3.5, nullptr}, {0, "abc"}, {7, nullptr}};
    DataBlock block = {items, 3, 0};
    // RestoreData selects the block and rewinds it to its first item.
    RestoreData(&block);

    int i = 0;
    BasicString s;
    double d = 0;
    // The number 3.5 read as an int truncates to 3.
    ReadDataInt(&i);
    ReadDataString(s);
    ReadDataNumber(&d);
    EXPECT_EQ(i, 3);
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_EQ(d, 7.0);
    EXPECT_EQ(exitCalls, 0);

    // A fourth read is out of data: code 20, and out stays as it was.
    d = -1;
    ReadDataNumber(&d);
    EXPECT_EQ(exitCalls, 1);
    EXPECT_EQ(gLastErrorCode, RTERR_OUT_OF_DATA);
    EXPECT_TRUE(gExitIsFailure);
    EXPECT_EQ(d, -1);
}

TEST_F(DataStatements, ReadingPastTheEndEndsTheProgramWithCodeOne)
{
    static DataItem items[] = {{3.5, nullptr}, {0, "abc"}, {7, nullptr}};
    static DataBlock block = {items, 3, 0};
    // In the death-test child the exit hook is swapped for nullptr, so the fourth read's
    // out-of-data error ends the process with code 1.
    EXPECT_EXIT(
        {
            SwapExitProgram(nullptr);
            RestoreData(&block);
            double d;
            for (int k = 0; k < 4; ++k) ReadDataNumber(&d);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(DataStatements, ConversionsOfEachKindOfItem)
{
    DataItem items[] = {
        {2.0, nullptr}, {0.0, nullptr}, {0, "12abc"}, {0, "x"}, {-2.7, nullptr},
        {NAN, nullptr}, {1e12, nullptr}, {-1e12, nullptr}, {0, "99999999999"}, {0.1, nullptr},
    };
    DataBlock block = {items, 10, 0};
    struct Expect {
        const char* text;
        double number;
        int integer;
    };
    // Text gives the number of its leading numeric part ("12abc" is 12, "x" is 0). Ints truncate
    // toward zero (-2.7 gives -2), saturate at INT_MIN or INT_MAX, and NaN gives 0.
    const Expect expected[] = {
        {"2", 2.0, 2}, {"0", 0.0, 0}, {"12abc", 12.0, 12}, {"x", 0.0, 0}, {"-2.7", -2.7, -2},
        {nullptr, NAN, 0}, {nullptr, 1e12, INT_MAX}, {nullptr, -1e12, INT_MIN},
        {"99999999999", 99999999999.0, INT_MAX}, {"0.1", 0.1, 0},
    };
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const Expect& e = expected[k];
        BasicString s;
        double d = 0;
        int i = -99;
        RestoreData(&block);
        // Setting next directly makes each kind of read take item k.
        block.next = k;
        ReadDataString(s);
        if (e.text) {
            EXPECT_STREQ(s.c_str(), e.text);
        }
        // A number item's text must match BasicString's own conversion of that double.
        if (!items[k].text) {
            EXPECT_STREQ(s.c_str(), BasicString(items[k].value).c_str());
        }
        block.next = k;
        ReadDataNumber(&d);
        if (std::isnan(e.number))
            EXPECT_TRUE(std::isnan(d));
        else
            EXPECT_EQ(d, e.number);
        block.next = k;
        ReadDataInt(&i);
        EXPECT_EQ(i, e.integer);
    }
    EXPECT_EQ(exitCalls, 0);
}

TEST_F(DataStatements, RestoreStartsABlockOver)
{
    DataItem first[] = {{1, nullptr}, {2, nullptr}, {3, nullptr}};
    DataItem second[] = {{0, "other"}};
    DataBlock a = {first, 3, 0};
    DataBlock b = {second, 1, 0};
    EXPECT_EQ(RestoreData(&a), &a);
    int i = 0;
    ReadDataInt(&i);
    ReadDataInt(&i);
    EXPECT_EQ(i, 2);

    // Selecting another block leaves a's position behind.
    RestoreData(&b);
    BasicString s;
    ReadDataString(s);
    EXPECT_STREQ(s.c_str(), "other");

    RestoreData(&a);  // partly read: back to its first item
    ReadDataInt(&i);
    EXPECT_EQ(i, 1);
    // next counts the items read so far from the block.
    EXPECT_EQ(a.next, 1);
    EXPECT_EQ(exitCalls, 0);
    EXPECT_STREQ(first[0].text, nullptr);  // items are never changed
}

TEST_F(DataStatements, NoBlockSelectedIsOutOfData)
{
    BasicString s("kept");
    double d = 4.5;
    int i = 9;
    ReadDataString(s);
    ReadDataNumber(&d);
    ReadDataInt(&i);
    // With no block selected, each read fails on its own and leaves its output unchanged.
    EXPECT_EQ(exitCalls, 3);
    EXPECT_EQ(gLastErrorCode, RTERR_OUT_OF_DATA);
    EXPECT_STREQ(s.c_str(), "kept");
    EXPECT_EQ(d, 4.5);
    EXPECT_EQ(i, 9);

    // A block with no items is out of data on its first read.
    DataBlock empty = {nullptr, 0, 0};
    EXPECT_EQ(RestoreData(&empty), &empty);
    ReadDataInt(&i);
    EXPECT_EQ(exitCalls, 4);
    EXPECT_EQ(i, 9);
    // Restoring null returns null and leaves no block selected.
    EXPECT_EQ(RestoreData(nullptr), nullptr);
    EXPECT_EQ(gCurrentDataBlock, nullptr);
}

}  // namespace
