// The fake clock of tests: virtual milliseconds that the test advances; sleeping advances them
// instead of waiting.
#pragma once
#include <cstdint>

#include "platform/clock.h"

// A wait step (the frame limiter's) moves the fake clock on by this much per pass, so that
// its wait ends without real time passing.
inline constexpr double FAKE_CLOCK_WAIT_STEP_MS = Clock::WAIT_STEP_MS;

// Virtual time that only moves when a test says so; sleeping advances it instead of waiting.
class FakeClock final : public Clock {
public:
    // Starts at 1000 ms so that a first reading is not mistaken for "no reading yet".
    static constexpr int64_t START_MS = 1000;

    uint64_t TickMs() override;
    int64_t CounterFrequency() override;
    int64_t Counter() override;
    void Sleep(int ms) override;
    // Moves virtual time on by FAKE_CLOCK_WAIT_STEP_MS, so that the limiter's wait ends.
    void WaitStep() override;

    // Moves virtual time forward by ms (fractions kept to the counter's resolution).
    void Advance(double ms);
    // Sets the counter directly (keeps the frequency).
    void SetCounter(int64_t counts);
    // Counts per second (default 1e9, as the real counter); the counts stay as they are.
    // Values <= 0 are ignored.
    void SetFrequency(int64_t countsPerSecond);
    // false: the clock reports no high-resolution counter, leaving only TickMs.
    void SetHasCounter(bool has);
    // Back to START_MS, frequency 1e9, with a counter, no sleeps recorded.
    void Reset();
    // Total milliseconds asked of Sleep since the last Reset.
    int64_t SleptMs() const { return slept_; }

private:
    int64_t counts_ = START_MS * 1000000;
    int64_t frequency_ = 1000000000;
    bool hasCounter_ = true;
    int64_t slept_ = 0;
};

// Selects the fake clock, reset to its start state; the same object until UseRealClock.
FakeClock& UseFakeClock();
