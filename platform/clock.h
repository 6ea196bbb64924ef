// Monotonic time for the runtime: whole milliseconds, a high-resolution counter and sleep,
// read from the real clock or from a fake one that tests step by hand.
#pragma once
#include <cstdint>

// The clock device. Milliseconds and counter share one monotonic time line.
class Clock {
public:
    virtual ~Clock() = default;
    // Whole milliseconds of the monotonic clock (64-bit: never wraps).
    virtual uint64_t TickMs() = 0;
    // Counts per second of the high-resolution counter; 0 when there is no counter.
    virtual int64_t CounterFrequency() = 0;
    // The high-resolution counter; 0 when there is none.
    virtual int64_t Counter() = 0;
    // Blocks for ms milliseconds (ms <= 0 returns at once).
    virtual void Sleep(int ms) = 0;
    // One short wait of the frame limiter between two message pumps: the real clock sleeps
    // for at most WAIT_STEP_MS (a sleep that short is precise here, so nothing spins).
    virtual void WaitStep() = 0;
    static constexpr double WAIT_STEP_MS = 0.5;
};

// The clock in use (the real one unless a test selected the fake).
Clock& ActiveClock();
// Selects a clock (null: the real one). The clock must outlive its use.
void SetActiveClock(Clock* clock);
// Selects the real monotonic clock again.
void UseRealClock();

// Shorthands for the active clock.
inline uint64_t ClockTickMs() { return ActiveClock().TickMs(); }
inline int64_t ClockCounterFrequency() { return ActiveClock().CounterFrequency(); }
inline int64_t ClockCounter() { return ActiveClock().Counter(); }
inline void SleepMs(int ms) { ActiveClock().Sleep(ms); }

// counts * 1000 / frequency without overflowing 64 bits (frequency > 0, counts >= 0).
inline int64_t CountsToWholeMs(int64_t counts, int64_t frequency)
{
    return counts / frequency * 1000 + counts % frequency * 1000 / frequency;
}
