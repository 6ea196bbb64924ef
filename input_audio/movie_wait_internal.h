// A movie's threads waiting on one another, as long as the caller chooses by the runtime's
// millisecond clock.
#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime/clock.h"

// ms a wait sleeps at most before it looks at the clock again.
inline constexpr int MOVIE_WAIT_SLICE_MS = 5;

// Waits on changed until done() holds or ClockMs reaches untilMs (infinity: until done() holds),
// looking at the clock at least every MOVIE_WAIT_SLICE_MS; true when done() holds.
template <typename Done>
bool WaitUntilMs(std::condition_variable& changed, std::unique_lock<std::mutex>& hold, double untilMs, Done done)
{
    while (!done()) {
        const double left = untilMs - ClockMs();
        if (!(left > 0)) return false;
        changed.wait_for(hold, std::chrono::milliseconds(static_cast<int>(std::min<double>(left, MOVIE_WAIT_SLICE_MS)) + 1));
    }
    return true;
}
