// The platform clock: the fake stepped by hand, and the real one's basic promises.
#include "platform/clock.h"
#include "platform/testing/fakes.h"

#include <gtest/gtest.h>

namespace {

class FakeClockTest : public ::testing::Test {
protected:
    // Puts the real clock back, so no later test runs on a fake one.
    void TearDown() override { UseRealClock(); }
};

TEST_F(FakeClockTest, AdvancesOnlyWhenTold)
{
    FakeClock& clock = UseFakeClock();
    uint64_t start = ClockTickMs();
    // The fake starts at START_MS and moves only through Advance, sleeps or SetCounter.
    EXPECT_EQ(start, static_cast<uint64_t>(FakeClock::START_MS));
    EXPECT_EQ(ClockTickMs(), start);
    clock.Advance(25);
    EXPECT_EQ(ClockTickMs(), start + 25);
}

TEST_F(FakeClockTest, SleepAdvancesInsteadOfWaiting)
{
    FakeClock& clock = UseFakeClock();
    int64_t before = ClockCounter();
    SleepMs(3000);
    SleepMs(0);
    // Zero and negative sleeps add nothing, so only the 3000 ms count.
    SleepMs(-5);
    EXPECT_EQ(clock.SleptMs(), 3000);
    // The fake counter runs at a billion counts per second: 3000 ms is 3e12 counts.
    EXPECT_EQ(ClockCounter() - before, 3000LL * 1000000);
}

TEST_F(FakeClockTest, KeepsFractionsOnTheCounter)
{
    FakeClock& clock = UseFakeClock();
    int64_t before = ClockCounter();
    // Advance takes fractions of a millisecond, and half of one is 500000 counts.
    clock.Advance(0.5);
    EXPECT_EQ(ClockCounter() - before, 500000);
    EXPECT_EQ(ClockCounterFrequency(), 1000000000);
}

TEST_F(FakeClockTest, CanReportNoCounter)
{
    FakeClock& clock = UseFakeClock();
    // Without a counter both frequency and counter read 0, yet the millisecond tick still
    // advances.
    clock.SetHasCounter(false);
    EXPECT_EQ(ClockCounterFrequency(), 0);
    EXPECT_EQ(ClockCounter(), 0);
    clock.Advance(7);
    EXPECT_EQ(ClockTickMs(), static_cast<uint64_t>(FakeClock::START_MS + 7));
}

TEST_F(FakeClockTest, SelectingAgainResets)
{
    FakeClock& clock = UseFakeClock();
    clock.SetHasCounter(false);
    clock.SetFrequency(1000);
    clock.Advance(100);
    // Selecting the fake again drops the earlier frequency, counter setting and advance.
    UseFakeClock();
    EXPECT_EQ(ClockCounterFrequency(), 1000000000);
    EXPECT_EQ(ClockTickMs(), static_cast<uint64_t>(FakeClock::START_MS));
}

TEST_F(FakeClockTest, TicksOfAHugeCounterDoNotOverflow)
{
    FakeClock& clock = UseFakeClock();
    clock.SetCounter(int64_t{1} << 62);  // about 146 years of nanoseconds
    // Multiplying 2^62 counts by 1000 would overflow int64, so this checks the tick is computed
    // another way.
    EXPECT_EQ(ClockTickMs(), static_cast<uint64_t>((int64_t{1} << 62) / 1000000));
}

TEST(CountsToWholeMsTest, MatchesTheDirectFormulaWhereThatFits)
{
    struct Case { int64_t counts, frequency, ms; };
    const Case cases[] = {
        {0, 1000000000, 0},
        {999999, 1000000000, 0},
        {1000000, 1000000000, 1},
        {1234567890123, 1000000000, 1234567},
        {3579545, 3579545, 1000},
        {10, 3, 3333},
        {int64_t{1} << 62, 1000000000, (int64_t{1} << 62) / 1000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountsToWholeMs(c.counts, c.frequency), c.ms) << c.counts << " / " << c.frequency;
}

TEST(RealClockTest, IsMonotonicWithANanosecondCounter)
{
    UseRealClock();
    EXPECT_EQ(ClockCounterFrequency(), 1000000000);
    int64_t a = ClockCounter();
    uint64_t ta = ClockTickMs();
    SleepMs(2);
    // The real counter runs at nanoseconds, so a 2 ms sleep must raise it, while the tick may not
    // go back.
    EXPECT_GT(ClockCounter(), a);
    EXPECT_GE(ClockTickMs(), ta);
    EXPECT_GT(ta, 0u);
}

}  // namespace
