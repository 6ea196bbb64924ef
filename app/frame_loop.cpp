// The frame loop: ShowScreen, the message pump, the flip with its frame limiter, the waits
// and the screen-mode command.
#include "app/frame_loop.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "runtime/callbacks.h"
#include "runtime/clock.h"
#include "app/startup.h"
#include "runtime/window_proc.h"
#include "core/last_error.h"
#include "input_audio/input.h"
#include "input_audio/music.h"
#include "input_audio/sound.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/input.h"
#include "render3d/rainbows3d.h"

// Nonzero asks the next ShowScreen to show and raise the main window. ActivateOnRequest clears it,
// and while it is set Hibernate's pause loop stops waiting.
int gActivateRequest = 0;

namespace {

// These are key codes as KeyIsDown takes them: only the low byte is used, as an index into the
// keyboard state or into keyMap.
constexpr int KEY_ESC = 1;
constexpr int KEY_ESC_ALT = 129;  // no device key maps here; kept as the loop tests it
constexpr int KEY_LEFT_ALT = 56;
constexpr int KEY_F4 = 62;
// With no input, Hibernate makes at most 15 passes of one 5 ms sleep each, plus the time spent
// pumping music and messages.
constexpr int HIBERNATE_PASSES = 15;
constexpr int HIBERNATE_SLEEP_MS = 5;
// While paused, the program still pumps music and messages, about five times a second.
constexpr int PAUSE_SLEEP_MS = 200;
constexpr int JOYSTICK_BUTTONS = 32;
// An axis counts as active only beyond this magnitude in either direction, so a stick resting near
// 0 does not end Hibernate.
constexpr double JOYSTICK_THRESHOLD = 0.1;

// Incremented first thing in each ShowScreen, so frameStart sees 1 on the first frame.
uint64_t gFrameCount = 0;

// Flushed at once so each progress line is already written if the process ends right after.
void WriteLine(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The key test of KeyDown on the state the last poll read, without polling again.
bool KeyIsDown(int code)
{
    // Before input exists, no key is down. With a keyboard device, the high bit of the state byte
    // marks a pressed key; otherwise the code is mapped through keyMap to a virtual key.
    if (!gInput) return false;
    if (gInput->keyboard) return (gInput->keyState[code & 0xFF] & 0x80) != 0;
    return ActiveInputSystem().IsVirtualKeyDown(gInput->keyMap[code & 0xFF]);
}

// Esc ends the program only while gEscapeEndsProgram is set.
bool EscapeDown() { return gEscapeEndsProgram && (KeyIsDown(KEY_ESC_ALT) || KeyIsDown(KEY_ESC)); }

void PollInput()
{
    if (!gInput) return;
    gInput->PollKeyboard();
    // Only the keyboard is read here; the mouse is just flagged with mouseStale.
    gInput->mouseStale = 1;
}

void PumpMainWindow()
{
    // Without a renderer there is no window to pump, so nothing happens.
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
    // Cleared after raising, so one request raises the window once.
    gActivateRequest = 0;
}

// Dereferences gOpenGLRainbows without a test, so it relies on ShowScreen having returned early
// when there is no renderer. It resets alpha to 1, colour to white, backdrop 0, a zeroed viewport,
// no mipmaps and no 3D shader.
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

// Compares against the snapshot Hibernate took on entry; any change of position or of either
// button counts.
bool MouseMoved(int x0, int y0, int b10, int b20)
{
    int x, y, b1, b2;
    GetMouseStateInt(x, y, b1, b2);
    return x != x0 || y != y0 || b1 != b10 || b2 != b20;
}

bool JoystickActive()
{
    // Joysticks are checked from last to first. Any pressed button, any axis beyond the threshold,
    // or a POV hat off centre counts: X = -0.15 counts, while 0.1 does not.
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

}  // namespace

// ---- shared steps ----

void KeepMusicLooping() { MusicLoopStep(); }

// ---- frame end ----

void ShowScreen()
{
    ++gFrameCount;
    ActivateOnRequest();
    // Both stamps are taken before any pause wait, so time spent paused falls inside the next
    // frame.
    gPrevFrameStamp = gFrameStamp;
    gFrameStamp = ClockMs();
    while (gAppPaused) Hibernate();
    if (Program().frameStart) Program().frameStart(gFrameCount);
    PollInput();
    // The frame ends with a success code when Esc is down (if enabled) or Left Alt and F4 are held
    // together. The return keeps the rest of the frame from running if ExitProgram comes back.
    if (EscapeDown() || (KeyIsDown(KEY_LEFT_ALT) && KeyIsDown(KEY_F4))) {
        SetLastErrorCode(RTERR_SUCCESS);
        ExitProgram();
        return;
    }
    if (gRainbows3D) gRainbows3D->SetShadowPass(0);
    KeepMusicLooping();
    // The hook is refreshed before both the pump and Flip use it.
    LookUpWin32MessageHook();
    if (!gOpenGLRainbows) return;
    gOpenGLRainbows->PumpMessages(gWin32MessageHook);
    gOpenGLRainbows->Flip(gWin32MessageHook);
    ResetDrawingState();
}

// ---- waits ----

void Hibernate()
{
    // Snapshot of the mouse, used to detect movement or clicks during the wait.
    int x, y, b1, b2;
    GetMouseStateInt(x, y, b1, b2);
    for (int pass = 0; pass < HIBERNATE_PASSES; ++pass) {
        KeepMusicLooping();
        LookUpWin32MessageHook();
        PumpMainWindow();
        if (gAppPaused) {
            WriteLine("pause loop in showscreen/hibernate");
            // The pause loop wakes every 200 ms until the pause is cleared or an activation is
            // requested. It then returns without polling input.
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
        // Any key code from 0 to 254 that is down ends the wait at once.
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
    // Characters already queued are discarded first so that only a new one counts. After one
    // arrives, the queue is emptied again so the keystroke does not feed a later read.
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
    // A button already held is first waited out, then a press, then its release: one whole click.
    while (gInput && gInput->AnyMouseButton() == 1) {
    }
    while (gInput && gInput->AnyMouseButton() == 0) Hibernate();
    while (gInput && gInput->AnyMouseButton() == 1) {
    }
}

void SetScreenMode(int width, int height, int fullscreen)
{
    // The settings are stored even without a renderer, so InitRuntime uses them when it creates
    // the window.
    gFullscreen = fullscreen;
    gScreenHeight = height;
    gScreenWidth = width;
    if (!gOpenGLRainbows) return;
    gOpenGLRainbows->ChangeMode(width, height, 0, fullscreen);
    if (gInput) {
        ShowSystemPointer(gInput->cursorVisible);
        // hwnd is read after ChangeMode, so input, the main handle and the sound device follow
        // whatever window the mode change leaves.
        gInput->window = gOpenGLRainbows->hwnd;
    }
    gMainWindow = gOpenGLRainbows->hwnd;
    if (gSoundDevice) gSoundDevice->SetWindow(gMainWindow);
    // Five ShowScreen calls present, pump and reset state in the new mode before control returns.
    for (int i = 0; i < 5; ++i) ShowScreen();
}

// ---- frame count ----

uint64_t FrameCount() { return gFrameCount; }
