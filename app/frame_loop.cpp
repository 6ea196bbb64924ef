// The frame loop: ShowScreen, the message pump, the flip with its frame limiter, the waits
// and the screen-mode command.
#include "app/frame_loop.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/callbacks.h"
#include "app/clock.h"
#include "app/startup.h"
#include "app/window_proc.h"
#include "core/last_error.h"
#include "input_audio/input.h"
#include "input_audio/music.h"
#include "input_audio/sound.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/input.h"
#include "render3d/rainbows3d.h"

int gActivateRequest = 0;
MessageHook gWin32MessageHook = nullptr;
int gWin32MessageHookState = -1;

namespace {

constexpr int KEY_ESC = 1;
constexpr int KEY_ESC_ALT = 129;  // no device key maps here; kept as the loop tests it
constexpr int KEY_LEFT_ALT = 56;
constexpr int KEY_F4 = 62;
constexpr int HIBERNATE_PASSES = 15;
constexpr int HIBERNATE_SLEEP_MS = 5;
constexpr int PAUSE_SLEEP_MS = 200;
constexpr int JOYSTICK_BUTTONS = 32;
constexpr double JOYSTICK_THRESHOLD = 0.1;
constexpr double SPIN_LIMIT_MS = 7.0;
constexpr double DONE_LIMIT_MS = 1.0;
constexpr double WAKE_EARLY_MS = 3.0;
constexpr double NO_RATE_PERIOD_MS = 2.0;

CallbackFunction gWin32Callback = nullptr;
RendererFrameSteps gSteps{};
FrameInputHook gFrameInputHook = nullptr;
uint64_t gFrameCount = 0;
uint64_t gPumpCount = 0;

struct TimedEvent {
    double at;
    SourceEvent event;
};
std::vector<TimedEvent> gTestEvents;

// The pump hands the program's subroutine over as a plain procedure.
void CallWin32Callback()
{
    if (gWin32Callback) gWin32Callback();
}

void WriteLine(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void DeliverDueTestEvents()
{
    if (gTestEvents.empty()) return;
    double now = ClockMs();
    for (size_t i = 0; i < gTestEvents.size();) {
        if (gTestEvents[i].at <= now) {
            SourceEvent e = gTestEvents[i].event;
            gTestEvents.erase(gTestEvents.begin() + static_cast<std::ptrdiff_t>(i));
            QueueSourceEvent(e);
        } else {
            ++i;
        }
    }
}

void HandleMessage(const WindowMessage& m)
{
    if (m.message == WM_CHAR) AppendTypedChar(static_cast<signed char>(m.wParam & 0xFF));
    if (m.message == WM_KEYDOWN) TranslateKeyMessage(m);  // WM_SYSKEYDOWN gives no characters
    MainWindowProc(m.window, m.message, m.wParam, m.lParam);
}

// The key test of KeyDown on the state the last poll read, without polling again.
bool KeyIsDown(int code)
{
    if (!gInput) return false;
    if (gInput->keyboard) return (gInput->keyState[code & 0xFF] & 0x80) != 0;
    return ActiveInputSystem().IsVirtualKeyDown(gInput->keyMap[code & 0xFF]);
}

bool EscapeDown() { return gEscapeEndsProgram && (KeyIsDown(KEY_ESC_ALT) || KeyIsDown(KEY_ESC)); }

void PollInput()
{
    if (!gInput) return;
    gInput->PollKeyboard();
    gInput->mouseStale = 1;
}

void PumpMainWindow()
{
    if (gOpenGLRainbows) gOpenGLRainbows->PumpMessages(gWin32MessageHook);
}

void ActivateOnRequest()
{
    if (!gActivateRequest) return;
    WriteLine("activate");
    // No foreground-thread rules here: show, raise and focus through the window layer.
    WindowSystem& ws = ActiveWindowSystem();
    ws.ShowWindow(gMainWindow);
    ws.RaiseWindow(gMainWindow);
    WriteLine("ok");
    gActivateRequest = 0;
}

void ResetDrawingState()
{
    glEnable(GL_BLEND);
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    gOpenGLRainbows->alphaLevel = 1.0f;
    glColor4f(1, 1, 1, 1);
    gOpenGLRainbows->DrawBackdrop(0);
    gOpenGLRainbows->SetViewport(0, 0, 0, 0);
    SetMipFlag3D(0);
    if (gRainbows3D) gRainbows3D->UseShader(-1);
}

bool MouseMoved(int x0, int y0, int b10, int b20)
{
    int x, y, b1, b2;
    GetMouseStateInt(x, y, b1, b2);
    return x != x0 || y != y0 || b1 != b10 || b2 != b20;
}

bool JoystickActive()
{
    for (int j = static_cast<int>(JoystickCount()) - 1; j >= 0; --j) {
        for (int b = 0; b < JOYSTICK_BUTTONS; ++b) {
            if (JoystickButton(j, b) != 0) return true;
        }
        if (std::fabs(JoystickX(j)) > JOYSTICK_THRESHOLD || std::fabs(JoystickY(j)) > JOYSTICK_THRESHOLD ||
            std::fabs(JoystickZ(j)) > JOYSTICK_THRESHOLD) {
            return true;
        }
        if (JoystickPovX(j) != 0 || JoystickPovY(j) != 0) return true;
    }
    return false;
}

// The busy wait of the limiter: real time passes by itself; a fake clock is moved on.
void SpinStep()
{
    if (auto* fake = dynamic_cast<FakeClock*>(&ActiveClock())) fake->Advance(FAKE_CLOCK_SPIN_STEP_MS);
}

}  // namespace

// ---- shared steps ----

void KeepMusicLooping() { MusicLoopStep(); }

void LookUpWin32MessageHook()
{
    if (gWin32MessageHookState != -1) return;
    gWin32Callback = FindCallback(BasicString("PRX_WIN32_MSG"));
    gWin32MessageHookState = gWin32Callback ? 1 : 0;
    gWin32MessageHook = gWin32Callback ? CallWin32Callback : nullptr;
}

void ResetWin32MessageHook()
{
    gWin32MessageHookState = -1;
    gWin32Callback = nullptr;
    gWin32MessageHook = nullptr;
}

void SetRendererFrameSteps(const RendererFrameSteps& steps) { gSteps = steps; }

const RendererFrameSteps& RendererSteps() { return gSteps; }

// ---- renderer: pump, flip, period ----

int OpenGLRainbows::PumpMessages(MessageHook hook)
{
    ++gPumpCount;
    DeliverDueTestEvents();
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
        if (left > framePeriod + SPIN_LIMIT_MS) {
            nextFrameTime = now + framePeriod;
            left = nextFrameTime - now;
        }
        if (left > SPIN_LIMIT_MS) {
            SleepMs(static_cast<int>(left - WAKE_EARLY_MS));
        } else if (left > DONE_LIMIT_MS) {
            SpinStep();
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

// ---- frame end ----

void ShowScreen()
{
    ++gFrameCount;
    ActivateOnRequest();
    gPrevFrameStamp = gFrameStamp;
    gFrameStamp = ClockMs();
    while (gAppPaused) Hibernate();
    if (gFrameInputHook) gFrameInputHook(gFrameCount);
    PollInput();
    if (EscapeDown() || (KeyIsDown(KEY_LEFT_ALT) && KeyIsDown(KEY_F4))) {
        SetLastErrorCode(RTERR_SUCCESS);
        ExitProgram();
        return;
    }
    if (gRainbows3D) gRainbows3D->SetShadowPass(0);
    KeepMusicLooping();
    LookUpWin32MessageHook();
    if (!gOpenGLRainbows) return;
    gOpenGLRainbows->PumpMessages(gWin32MessageHook);
    gOpenGLRainbows->Flip(gWin32MessageHook);
    ResetDrawingState();
}

// ---- waits ----

void Hibernate()
{
    int x, y, b1, b2;
    GetMouseStateInt(x, y, b1, b2);
    for (int pass = 0; pass < HIBERNATE_PASSES; ++pass) {
        KeepMusicLooping();
        LookUpWin32MessageHook();
        PumpMainWindow();
        if (gAppPaused) {
            WriteLine("pause loop in showscreen/hibernate");
            while (gAppPaused && !gActivateRequest) {
                KeepMusicLooping();
                LookUpWin32MessageHook();
                PumpMainWindow();
                SleepMs(PAUSE_SLEEP_MS);
            }
            WriteLine("pause loop ended");
            return;
        }
        PollInput();
        if (EscapeDown()) ExitProgram();  // the error code stays as it is
        for (int k = 0; k < 255; ++k) {
            if (KeyDown(k)) return;
        }
        if (MouseMoved(x, y, b1, b2)) return;
        if (JoystickActive()) return;
        SleepMs(HIBERNATE_SLEEP_MS);
    }
}

void WaitForKey()
{
    if (!gInput) return;
    while (gInput->ConsumeTypedChar()) {
    }
    while (!gInput->ConsumeTypedChar()) {
        KeepMusicLooping();
        LookUpWin32MessageHook();
        PumpMainWindow();
        Hibernate();
        if (!gInput) return;  // shut down meanwhile
    }
    while (gInput->ConsumeTypedChar()) {
    }
}

void WaitForMouseButton()
{
    if (!gInput) return;
    while (gInput && gInput->AnyMouseButton() == 1) {
    }
    while (gInput && gInput->AnyMouseButton() == 0) Hibernate();
    while (gInput && gInput->AnyMouseButton() == 1) {
    }
}

void SetScreenMode(int width, int height, int fullscreen)
{
    gFullscreen = fullscreen;
    gScreenHeight = height;
    gScreenWidth = width;
    if (!gOpenGLRainbows) return;
    gOpenGLRainbows->ChangeMode(width, height, 0, fullscreen);
    if (gInput) {
        ShowSystemPointer(gInput->cursorVisible);
        gInput->window = gOpenGLRainbows->hwnd;
    }
    gMainWindow = gOpenGLRainbows->hwnd;
    if (gSoundDevice) gSoundDevice->SetWindow(gMainWindow);
    for (int i = 0; i < 5; ++i) ShowScreen();
}

// ---- test mode ----

void SetFrameInputHook(FrameInputHook hook) { gFrameInputHook = hook; }

uint64_t FrameCount() { return gFrameCount; }

uint64_t PumpCount() { return gPumpCount; }

void ScheduleTestEvent(double clockMs, const SourceEvent& event) { gTestEvents.push_back({clockMs, event}); }

void ClearTestEvents() { gTestEvents.clear(); }
