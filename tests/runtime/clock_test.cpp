// The millisecond clock on the fake platform clock, and the debugging aids.
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include "core/runtime_services.h"

#include "core/last_error.h"
#include "platform/clock.h"
#include "platform/debugger.h"
#include "platform/testing/fakes.h"
#include "tests/support/test_support.h"

namespace {

// The debugger break's steps as the only entries of the services record but the exit step.
void UseBreakHooks(const DebugBreakHooks& hooks)
{
    // The record starts value-initialized, so every entry but the two set here is empty. Copying
    // exitProgram keeps the exit hook of the current setup.
    RuntimeServices services{};
    services.exitProgram = Services().exitProgram;
    services.debugBreak = hooks;
    RegisterRuntimeServices(services);
}

// Fresh clock state on the fake clock; the real clock and exit hook come back afterwards.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_ = &UseFakeClock();
        // With the base at zero, the first ClockMs reading in each test becomes the base and reads
        // 0, as the tests below expect.
        gClockBase = 0.0;
        gStartStamp = gFrameStamp = gPrevFrameStamp = 0.0;
    }
    void TearDown() override
    {
        gClockBase = 0.0;
        UseRealClock();
    }
    FakeClock* fake_ = nullptr;
};

TEST_F(ClockTest, FirstReadingIsZeroThenGrows)
{
    // InitClock returns 1 when the platform has a counter.
    EXPECT_EQ(InitClock(), 1);
    EXPECT_EQ(ClockMs(), 0.0);
    fake_->Advance(16.5);
    EXPECT_DOUBLE_EQ(ClockMs(), 16.5);
    fake_->Advance(0.25);
    EXPECT_DOUBLE_EQ(ClockMs(), 16.75);
}

TEST_F(ClockTest, CounterFrequencyIsKept)
{
    fake_->SetFrequency(3579545);
    InitClock();
    EXPECT_EQ(gClockUsesCounter, 1);
    EXPECT_EQ(gClockFrequency, 3579545.0);
    EXPECT_EQ(ClockMs(), 0.0);
    // Advancing the counter by one frequency's worth of counts is one second: 3579545 / 3579545 ×
    // 1000 = 1000 ms.
    fake_->SetCounter(fake_->Counter() + 3579545);
    EXPECT_NEAR(ClockMs(), 1000.0, 1e-9);
}

TEST_F(ClockTest, WithoutCounterReadsWholeTicks)
{
    fake_->SetHasCounter(false);
    EXPECT_EQ(InitClock(), 0);
    EXPECT_EQ(gClockUsesCounter, 0);
    EXPECT_EQ(ClockMs(), 0.0);
    fake_->Advance(10.75);
    // Without a counter, readings drop to whole milliseconds: 10.75 reads 10, and 11.0 reads 11.
    EXPECT_EQ(ClockMs(), 10.0);
    fake_->Advance(0.25);
    EXPECT_EQ(ClockMs(), 11.0);
}

TEST_F(ClockTest, HugeCounterDoesNotOverflow)
{
    // Near 2^62 counts the product counter * 1000 no longer fits 64 bits.
    fake_->SetCounter(int64_t{1} << 62);
    InitClock();
    EXPECT_EQ(ClockMs(), 0.0);
    fake_->Advance(5);
    double ms = ClockMs();
    // The readings are relative to the huge starting count, so 5 and 1005 come back within 0.01
    // ms.
    EXPECT_NEAR(ms, 5.0, 1e-2);
    fake_->Advance(1000);
    EXPECT_NEAR(ClockMs(), 1005.0, 1e-2);
}

TEST_F(ClockTest, MsSinceStartCountsFromTheStartStamp)
{
    InitClock();
    // The start stamp is 0 and this is the first reading, so it sets the base and returns 0.
    EXPECT_EQ(MsSinceStart(), 0.0);  // takes the base as well
    fake_->Advance(100);
    // Stamping the start at the 100 ms mark makes the next reading 40 ms later count as 40.
    gStartStamp = ClockMs();
    fake_->Advance(40);
    EXPECT_DOUBLE_EQ(MsSinceStart(), 40.0);
}

TEST_F(ClockTest, SleepMovesTheFakeClock)
{
    InitClock();
    ClockMs();
    // SleepMs advances the fake clock rather than waiting.
    SleepMs(13);
    EXPECT_DOUBLE_EQ(ClockMs(), 13.0);
}

TEST(FrameTimeTest, DifferenceOrOne)
{
    struct Case { double frame, prev, expected; };
    // A positive difference is returned as is; an equal, negative or zero difference gives 1.0.
    const Case cases[] = {
        {116.5, 100.0, 16.5},
        {100.0, 100.0, 1.0},
        {90.0, 100.0, 1.0},
        {0.0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        gFrameStamp = c.frame;
        gPrevFrameStamp = c.prev;
        EXPECT_EQ(FrameTime(), c.expected) << c.frame << " - " << c.prev;
    }
    // These are globals with no fixture to reset them, so they are zeroed here.
    gFrameStamp = gPrevFrameStamp = 0.0;
}

// Records which break steps ran, in order.
std::string gBreakSteps;

// Debugging aids, with an ExitProgram that records and returns.
class DebugAidTest : public ReturningExitTest {
protected:
    void SetUp() override
    {
        // The base setup makes ExitProgram record its call and return, so a failed assertion is
        // observable here.
        ReturningExitTest::SetUp();
        gLastErrorLine = gCurrentLine = 0;
        gBreakSteps.clear();
    }
    void TearDown() override
    {
        ReturningExitTest::TearDown();
        ForceDebuggerAttached(false);
        // An empty hook record removes the hooks this test installed.
        UseBreakHooks({});
        gCurrentLine = 0;
    }
};

TEST_F(DebugAidTest, AssertionOfNonZeroDoesNothing)
{
    ForceDebuggerAttached(true);
    CheckAssertion(5);
    // Any non-zero value, negative included, passes.
    CheckAssertion(-1);
    EXPECT_EQ(exitCalls, 0);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_TRUE(CapturedDebuggerTexts().empty());
}

TEST_F(DebugAidTest, FailedAssertionReportsAndExitsAsFailure)
{
    ForceDebuggerAttached(true);
    gCurrentLine = 314;
    CheckAssertion(0);
    ASSERT_EQ(CapturedDebuggerTexts().size(), 1u);
    EXPECT_EQ(CapturedDebuggerTexts()[0], "TXAssertion: Value = 0\n");
    EXPECT_EQ(exitCalls, 1);
    EXPECT_EQ(exitCode, RTERR_ASSERTION);
    // The failing assertion copies gCurrentLine (314) into gLastErrorLine before exiting with
    // RTERR_ASSERTION.
    EXPECT_EQ(gLastErrorLine, 314);
    EXPECT_TRUE(gExitIsFailure);
}

TEST_F(DebugAidTest, FailedAssertionWithoutDebuggerStillExits)
{
    ForceDebuggerAttached(false);
    CheckAssertion(0);
    EXPECT_EQ(exitCalls, 1);
    EXPECT_EQ(exitCode, RTERR_ASSERTION);
}

using DebugAidDeathTest = DebugAidTest;

TEST_F(DebugAidDeathTest, FailedAssertionEndsTheProcessWithOne)
{
    // With the recording exit removed, the real exit runs inside EXPECT_EXIT's child process and
    // must end it with code 1.
    SwapExitProgram(nullptr);
    EXPECT_EXIT(CheckAssertion(0), ::testing::ExitedWithCode(1), "");
}

TEST_F(DebugAidTest, BreakpointTextsInHex)
{
    ForceDebuggerAttached(true);
    struct Case { int value; const char* text; };
    const Case cases[] = {
        {255, "BPff"}, {-1, "BPffffffff"}, {0, "BP0"}, {INT_MIN, "BP80000000"}, {0x1234abcd, "BP1234abcd"},
    };
    for (const Case& c : cases) DebugBreakpoint(c.value);
    ASSERT_EQ(CapturedDebuggerTexts().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(CapturedDebuggerTexts()[i], cases[i].text);
}

TEST_F(DebugAidTest, BreakpointRunsTheResumeStepsInOrder)
{
    UseBreakHooks({
        [] { gBreakSteps += "mouse "; },
        [] { gBreakSteps += "pause "; },
        [] { gBreakSteps += "input "; },
        [] { gBreakSteps += "activate"; },
    });
    ForceDebuggerAttached(true);
    DebugBreakpoint(7);
    // All four hooks run in record order, after one breakpoint text.
    EXPECT_EQ(gBreakSteps, "mouse pause input activate");
    EXPECT_EQ(CapturedDebuggerTexts().size(), 1u);
}

TEST_F(DebugAidTest, BreakpointWithoutDebuggerChangesNothing)
{
    UseBreakHooks({[] { gBreakSteps += "mouse "; }, nullptr, nullptr, [] { gBreakSteps += "activate"; }});
    ForceDebuggerAttached(false);
    if (IsDebuggerAttached()) GTEST_SKIP() << "a tracer is attached";
    testing::internal::CaptureStderr();
    DebugBreakpoint(255);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Without a debugger, neither the hooks nor any output run.
    EXPECT_EQ(gBreakSteps, "");
}

TEST_F(DebugAidTest, BreakpointWithMissingHooksIsSafe)
{
    UseBreakHooks({nullptr, [] { gBreakSteps += "pause"; }, nullptr, nullptr});
    ForceDebuggerAttached(true);
    DebugBreakpoint(1);
    // Null hooks are skipped, and the rest still run.
    EXPECT_EQ(gBreakSteps, "pause");
}

TEST_F(DebugAidTest, DebugPositionSetsTagAndTheErrorLine)
{
    SetDebugPosition(3, 120);
    EXPECT_EQ(gDebugTag, 3);
    EXPECT_EQ(gCurrentLine, 120);
    SetLastErrorCode(RTERR_NO_SUCH_FILE);
    // SetLastErrorCode takes its line from the gCurrentLine set just above.
    EXPECT_EQ(gLastErrorLine, 120);
    SetDebugPosition(0, 0);
}

TEST(CommandLineTest, EmptyBeforeAnythingIsStored)
{
    DestroyCommandLine();
    BasicString text = GetCommandLineText();
    EXPECT_EQ(text.len, 0u);
    // An empty command line points at the shared empty buffer rather than its own.
    EXPECT_EQ(CommandLineRef().buf, gSharedEmptyText);
}

TEST(CommandLineTest, SetGetAndDestroy)
{
    SetCommandLineText("ruckus_ace -window");
    EXPECT_STREQ(GetCommandLineText().c_str(), "ruckus_ace -window");
    SetCommandLineText("second");
    EXPECT_STREQ(CommandLineRef().c_str(), "second");
    EXPECT_EQ(CommandLineRef().len, 6u);
    BasicString copy = GetCommandLineText();
    // GetCommandLineText returns a copy with its own buffer, not the stored text.
    EXPECT_NE(copy.buf, CommandLineRef().buf);
    // A null text leaves the command line empty.
    SetCommandLineText(nullptr);
    EXPECT_STREQ(GetCommandLineText().c_str(), "");
    SetCommandLineText("again");
    DestroyCommandLine();
    EXPECT_EQ(CommandLineRef().buf, gSharedEmptyText);
    // Destroying releases the buffer and goes back to the shared empty text, with capacity and
    // length both 0.
    EXPECT_EQ(CommandLineRef().cap, 0u);
    EXPECT_EQ(CommandLineRef().len, 0u);
}

TEST(AppTitleTest, WrittenThroughTheReference)
{
    // The title is written straight through the reference; DestroyAppTitle then returns it to the
    // shared empty text.
    AppTitleRef() = "Ruckus_ace";
    EXPECT_STREQ(AppTitleRef().c_str(), "Ruckus_ace");
    DestroyAppTitle();
    EXPECT_EQ(AppTitleRef().buf, gSharedEmptyText);
    EXPECT_EQ(AppTitleRef().len, 0u);
}

}  // namespace
