// Last-error state, its texts, and the program's way out.
#include "core/last_error.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/test_seams.h"

namespace {

// The test double for the end of the program: records what it saw and returns,
// as a nested exit does.
struct ExitRecord {
    int calls = 0;
    int code = -1;
    int line = -1;
    bool failure = false;
};
// Filled by RecordExit and reset by each SetUp.
ExitRecord gExitSeen;

// Copies the error globals at the moment the exit step runs, so a test sees what FailProgram had
// set before ending, and then returns.
void RecordExit()
{
    ++gExitSeen.calls;
    gExitSeen.code = gLastErrorCode;
    gExitSeen.line = gLastErrorLine;
    gExitSeen.failure = gExitIsFailure;
}

class LastErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLastErrorCode = gLastErrorLine = gCurrentLine = 0;
        gExitIsFailure = false;
        gExitSeen = {};
        // SetUp clears the error globals and installs RecordExit; the previous step is kept so
        // that TearDown can put it back.
        previous_ = SwapExitProgram(RecordExit);
    }
    void TearDown() override
    {
        SwapExitProgram(previous_);
        gExitIsFailure = false;
    }
    ExitStep previous_ = nullptr;
};

TEST_F(LastErrorTest, SetThenRead)
{
    gCurrentLine = 42;
    SetLastErrorCode(RTERR_NO_SUCH_FILE);
    EXPECT_STREQ(LastErrorText().c_str(), "0003 no such file");
    EXPECT_EQ(gLastErrorLine, 42);
}

TEST_F(LastErrorTest, TextsOfEveryKindOfCode)
{
    struct Case { int code; const char* text; };
    // Codes print with at least four digits, zero-padded, with the minus sign before the padding
    // for negatives; 0 reads success, 3, 7, 9 and 20 have names, and every other code reads
    // unknown error.
    const Case cases[] = {
        {0, "0000 success"},          {3, "0003 no such file"},
        {7, "0007 out of memory"},    {8, "0008 unknown error"},
        {9, "0009 out of bounds"},    {20, "0020 out of data"},
        {21, "0021 unknown error"},   {25, "0025 unknown error"},
        {-1, "-0001 unknown error"},  {12345, "12345 unknown error"},
        {INT_MIN, "-2147483648 unknown error"},
    };
    for (const Case& c : cases) {
        SetLastErrorCode(c.code);
        EXPECT_STREQ(LastErrorText().c_str(), c.text) << c.code;
    }
}

TEST_F(LastErrorTest, StartsAsSuccess)
{
    EXPECT_STREQ(LastErrorText().c_str(), "0000 success");
}

TEST_F(LastErrorTest, ClearKeepsTheLineWhileSetZeroCopiesIt)
{
    gCurrentLine = 10;
    SetLastErrorCode(RTERR_OUT_OF_BOUNDS);
    gCurrentLine = 20;
    ClearLastErrorCode();
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(gLastErrorLine, 10);
    SetLastErrorCode(RTERR_SUCCESS);
    EXPECT_EQ(gLastErrorLine, 20);
}

TEST_F(LastErrorTest, FailProgramReachesTheHookWithCodeLineAndFailureMark)
{
    gCurrentLine = 77;
    FailProgram(RTERR_OUT_OF_DATA);
    EXPECT_EQ(gExitSeen.calls, 1);
    EXPECT_EQ(gExitSeen.code, RTERR_OUT_OF_DATA);
    EXPECT_EQ(gExitSeen.line, 77);
    EXPECT_TRUE(gExitSeen.failure);
}

TEST_F(LastErrorTest, PlainExitIsNoFailure)
{
    ExitProgram();
    EXPECT_EQ(gExitSeen.calls, 1);
    EXPECT_FALSE(gExitSeen.failure);
}

TEST_F(LastErrorTest, ExitStepSwapReturnsThePreviousOne)
{
    EXPECT_EQ(SwapExitProgram(nullptr), &RecordExit);
    EXPECT_EQ(SwapExitProgram(RecordExit), nullptr);  // unset: the minimal ending
}

using ExitDeathTest = LastErrorTest;

TEST_F(ExitDeathTest, BuiltInExitPrintsExitAndEndsWithZero)
{
    // With no step installed the built-in ending runs, so it is only tried inside a death-test
    // child.
    SwapExitProgram(nullptr);
    // The child sends stdout to this file so the parent can read what it printed before exiting;
    // the file is removed before and after the check.
    std::string out = ::testing::TempDir() + "ruckus_exit_stdout.txt";
    std::remove(out.c_str());
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "w", stdout)) std::abort();
            ExitProgram();
        },
        ::testing::ExitedWithCode(0), "");
    std::FILE* f = std::fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char text[32] = {};
    // Reads at most 31 bytes, leaving the zero-initialised last byte as a terminator.
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    std::remove(out.c_str());
    EXPECT_EQ(std::string(text, n), "exit\n");
}

TEST_F(ExitDeathTest, FatalErrorEndsWithOne)
{
    SwapExitProgram(nullptr);
    EXPECT_EXIT(FailProgram(RTERR_OUT_OF_BOUNDS), ::testing::ExitedWithCode(1), "");
}

TEST_F(ExitDeathTest, ReenteredExitReturnsAndTheFirstOneFinishes)
{
    SwapExitProgram(nullptr);
    // The at-exit handler re-enters; the nested call must return so the exit completes.
    EXPECT_EXIT(
        {
            std::atexit([] {
                ExitProgram();
                // Reached only if the nested ExitProgram returned; the death test matches this
                // text on stderr together with exit code 1.
                std::fputs("nested exit returned\n", stderr);
            });
            FailProgram(RTERR_ASSERTION);
        },
        ::testing::ExitedWithCode(1), "nested exit returned");
}

}  // namespace
