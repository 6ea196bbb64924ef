// The renderer's frame end: the message pump of the main window, the flip with its frame
// limiter, and the frame period.
#include "platform/clock.h"
#include "platform/events.h"
#include "render2d/renderer.h"
#include "runtime/clock.h"
#include "runtime/window_proc.h"

namespace {

constexpr double SLICE_LIMIT_MS = 7.0;
constexpr double DONE_LIMIT_MS = 1.0;
constexpr double WAKE_EARLY_MS = 3.0;
constexpr double NO_RATE_PERIOD_MS = 2.0;

void HandleMessage(const WindowMessage& m)
{
    if (m.message == WM_CHAR) AppendTypedChar(static_cast<signed char>(m.wParam & 0xFF));
    if (m.message == WM_KEYDOWN) TranslateKeyMessage(m);  // WM_SYSKEYDOWN gives no characters
    MainWindowProc(m.window, m.message, m.wParam, m.lParam);
}

}  // namespace

int OpenGLRainbows::PumpMessages(MessageHook hook)
{
    FeedEvents();
    WindowMessage m;
    if (!hook) {
        while (PeekWindowMessage(hwnd, &m, true)) HandleMessage(m);
        return 1;
    }
    while (PeekWindowMessage(hwnd, &m, false)) {
        hook();  // the message is still queued: the hook may look at it
        // The hook may have pumped meanwhile: handle only what this call really took.
        if (PeekWindowMessage(hwnd, &m, true)) HandleMessage(m);
    }
    return 1;
}

int OpenGLRainbows::Flip(MessageHook hook)
{
    LeaveScreen();
    ActiveWindowSystem().SwapWindow(hwnd);
    GLbitfield mask = clearEachFrame ? GL_COLOR_BUFFER_BIT : 0;
    if (depthDirty) {
        mask |= GL_DEPTH_BUFFER_BIT;
        depthDirty = 0;
    }
    if (mask) glClear(mask);
    PumpMessages(hook);
    double now;
    for (;;) {
        now = ClockMs();
        double left = nextFrameTime - now;
        // A deadline further ahead than one period (the clock jumped back, or the rate went
        // up) is pulled in to one period: the sleep below is never unbounded.
        if (left > framePeriod + SLICE_LIMIT_MS) {
            nextFrameTime = now + framePeriod;
            left = nextFrameTime - now;
        }
        if (left > SLICE_LIMIT_MS) {
            SleepMs(static_cast<int>(left - WAKE_EARLY_MS));
        } else if (left > DONE_LIMIT_MS) {
            ActiveClock().WaitStep();  // a short sleep between two pumps
        } else {
            break;
        }
        PumpMessages(hook);
    }
    if (framePeriod > 0) {
        nextFrameTime += framePeriod;
        if (now > nextFrameTime) nextFrameTime += framePeriod;
        if (now > nextFrameTime) nextFrameTime = now + framePeriod;
    }
    return 1;
}

void OpenGLRainbows::SetFramePeriod(int framesPerSecond)
{
    framePeriod = framesPerSecond > 0 ? 1000.0 / framesPerSecond : NO_RATE_PERIOD_MS;
}
