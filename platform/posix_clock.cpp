// The real clock on CLOCK_MONOTONIC (nanosecond counter) and the selection of real or fake.
#include "platform/clock.h"

#include <cerrno>
#include <time.h>

namespace {

constexpr int64_t NS_PER_SECOND = 1000000000;

int64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NS_PER_SECOND + ts.tv_nsec;
}

class PosixClock final : public Clock {
public:
    uint64_t TickMs() override { return static_cast<uint64_t>(MonotonicNs() / 1000000); }
    int64_t CounterFrequency() override { return NS_PER_SECOND; }
    int64_t Counter() override { return MonotonicNs(); }
    void Sleep(int ms) override
    {
        if (ms <= 0) return;
        timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    void WaitStep() override
    {
        // An interrupted step is simply shorter: the limiter reads the clock after each one.
        timespec step{0, static_cast<long>(WAIT_STEP_MS * 1e6)};
        nanosleep(&step, nullptr);
    }
};

PosixClock gPosixClock;
Clock* gActiveClock = &gPosixClock;

}  // namespace

Clock& ActiveClock() { return *gActiveClock; }

void SetActiveClock(Clock* clock) { gActiveClock = clock ? clock : &gPosixClock; }

void UseRealClock() { gActiveClock = &gPosixClock; }
