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
};

// Virtual time that only moves when a test says so; sleeping advances it instead of waiting.
class FakeClock final : public Clock {
public:
    // Starts at 1000 ms so that a first reading is not mistaken for "no reading yet".
    static constexpr int64_t START_MS = 1000;

    uint64_t TickMs() override;
    int64_t CounterFrequency() override;
    int64_t Counter() override;
    void Sleep(int ms) override;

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

// The clock in use (the real one unless a test selected the fake).
Clock& ActiveClock();
// Selects the fake clock, reset to its start state; the same object until UseRealClock.
FakeClock& UseFakeClock();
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
