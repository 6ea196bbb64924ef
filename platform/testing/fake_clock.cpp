// The fake clock: virtual time held as counter counts, moved only by tests and by Sleep.
#include "platform/testing/fake_clock.h"

#include <cmath>

uint64_t FakeClock::TickMs() { return static_cast<uint64_t>(CountsToWholeMs(counts_, frequency_)); }

// Without a counter, both counter queries answer 0, while TickMs still reads the same counts.
int64_t FakeClock::CounterFrequency() { return hasCounter_ ? frequency_ : 0; }

int64_t FakeClock::Counter() { return hasCounter_ ? counts_ : 0; }

void FakeClock::Sleep(int ms)
{
    if (ms <= 0) return;
    // slept_ records the milliseconds asked for, and virtual time moves on by the same amount
    // without real waiting.
    slept_ += ms;
    Advance(ms);
}

void FakeClock::Advance(double ms)
{
    // The negated test also rejects NaN, which a plain ms <= 0 would let through.
    if (!(ms > 0)) return;
    // Milliseconds turn into counts at the current frequency, rounded to the nearest count: 2.5 ms
    // at 1e9 per second adds 2,500,000 counts, while 0.4 ms at 1000 per second rounds to 0 and is
    // lost.
    counts_ += static_cast<int64_t>(std::llround(ms * static_cast<double>(frequency_) / 1000.0));
}

void FakeClock::WaitStep() { Advance(FAKE_CLOCK_WAIT_STEP_MS); }

// A negative value clamps to 0.
void FakeClock::SetCounter(int64_t counts) { counts_ = counts < 0 ? 0 : counts; }

void FakeClock::SetFrequency(int64_t countsPerSecond)
{
    if (countsPerSecond > 0) frequency_ = countsPerSecond;
}

void FakeClock::SetHasCounter(bool has) { hasCounter_ = has; }

// Assigning a default-constructed clock restores every field's initializer, including a zero for
// slept_.
void FakeClock::Reset() { *this = FakeClock(); }

namespace {

FakeClock gFakeClock;

}  // namespace

FakeClock& UseFakeClock()
{
    gFakeClock.Reset();
    SetActiveClock(&gFakeClock);
    return gFakeClock;
}
