// The test mode's switch and the scripted events: an event feed that the main window's pump
// asks before every pass.
#include "tests/support/runtime_test_mode.h"

#include <cstddef>
#include <vector>

#include "app/startup.h"
#include "runtime/clock.h"

namespace {

bool gTestMode = false;

class TimedEventFeed final : public EventFeed {
public:
    void BeforePump() override
    {
        ++pumps;
        if (events.empty()) return;
        double now = ClockMs();
        for (size_t i = 0; i < events.size();) {
            if (events[i].at <= now) {
                SourceEvent e = events[i].event;
                events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
                QueueSourceEvent(e);
            } else {
                ++i;
            }
        }
    }

    struct TimedEvent {
        double at;
        SourceEvent event;
    };
    std::vector<TimedEvent> events;
    uint64_t pumps = 0;
};

TimedEventFeed gFeed;
// Installed with the first test program that links this file, before any test runs.
const bool gFeedInstalled = (SetEventFeed(&gFeed), true);

}  // namespace

void SetTestMode(bool on)
{
    gTestMode = on;
    SetFixedStartupSeed(on);
    if (on) {
        UseFakeClock();
        UseFakeInputSystem();
    } else {
        UseRealClock();
        UseSdlInputSystem();
    }
}

bool TestModeOn() { return gTestMode; }

void ScheduleTestEvent(double clockMs, const SourceEvent& event) { gFeed.events.push_back({clockMs, event}); }

void ClearTestEvents() { gFeed.events.clear(); }

uint64_t PumpCount() { return gFeed.pumps; }
