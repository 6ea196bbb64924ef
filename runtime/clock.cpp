// The millisecond clock over the platform clock, frame stamps, debugging aids and the
// command line and title strings.
#include "runtime/clock.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "core/debug_output.h"
#include "core/last_error.h"
#include "platform/clock.h"
#include "platform/debugger.h"
#include "runtime/callbacks.h"
#include "core/runtime_services.h"

int gClockUsesCounter = 0;
double gClockFrequency = 0.0;
double gClockBase = 0.0;
double gStartStamp = 0.0;
double gFrameStamp = 0.0;
double gPrevFrameStamp = 0.0;
int gDebugTag = 0;

namespace {

int64_t gCounterFrequency = 0;  // gClockFrequency as the integer the counter uses

// counter * 1000 / frequency without the 64-bit product, which overflows once the
// counter passes about 9.2e15 (106 days of nanoseconds).
double CounterToMs(int64_t counter)
{
    double whole = static_cast<double>(counter / gCounterFrequency) * 1000.0;
    double rest = static_cast<double>(counter % gCounterFrequency * 1000) / gClockFrequency;
    return whole + rest;
}

}  // namespace

// Clock

int InitClock()
{
    gClockUsesCounter = 0;
    int64_t frequency = ClockCounterFrequency();
    if (frequency > 0) {
        gClockUsesCounter = 1;
        gCounterFrequency = frequency;
        gClockFrequency = static_cast<double>(frequency);
    }
    return gClockUsesCounter;
}

double ClockMs()
{
    if (gClockUsesCounter) {
        double ms = CounterToMs(ClockCounter());
        if (gClockBase == 0.0) {
            gClockBase = ms;
            return 0.0;
        }
        return ms - gClockBase;
    }
    // Ticks are 64-bit milliseconds: no wrap, so the clock never runs backwards.
    if (gClockBase == 0.0) gClockBase = static_cast<double>(ClockTickMs());
    return static_cast<double>(ClockTickMs()) - gClockBase;
}

double MsSinceStart() { return ClockMs() - gStartStamp; }

double FrameTime()
{
    double d = gFrameStamp - gPrevFrameStamp;
    return d > 0 ? d : 1.0;
}

// Debugging aids

void CheckAssertion(int value)
{
    if (value != 0) return;
    DebugOutput(Concat(Concat("Assertion: Value = ", value), "\n"));
    FailProgram(RTERR_ASSERTION);
}

void DebugBreakpoint(int value)
{
    if (!IsDebuggerAttached()) return;
    char text[32];
    std::snprintf(text, sizeof text, "BP%x", static_cast<uint32_t>(value));
    const DebugBreakHooks& hooks = Services().debugBreak;
    if (hooks.releaseMouse) hooks.releaseMouse();
    // No SIGTRAP: under a tracer that is not a debugger (strace) it would end the process.
    WriteDebuggerText(text);
    if (hooks.clearPause) hooks.clearPause();
    if (hooks.refreshInput) hooks.refreshInput();
    if (hooks.requestActivate) hooks.requestActivate();
}

void SetDebugPosition(int tag, int line)
{
    gDebugTag = tag;
    gCurrentLine = line;
}

// Command line and title

BasicString& CommandLineRef()
{
    static BasicString gCommandLine;  // built empty on first use, destroyed at exit
    return gCommandLine;
}

BasicString& AppTitleRef()
{
    static BasicString gAppTitle;
    return gAppTitle;
}

void SetCommandLineText(const char* text)
{
    BasicString& line = CommandLineRef();
    BasicString fresh(text);
    std::swap(line.buf, fresh.buf);
    std::swap(line.cap, fresh.cap);
    std::swap(line.len, fresh.len);
}  // fresh now holds the old buffer and frees it

BasicString GetCommandLineText() { return BasicString(CommandLineRef()); }

void DestroyCommandLine() { CommandLineRef().Clear(); }

void DestroyAppTitle() { AppTitleRef().Clear(); }
