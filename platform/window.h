// The main window and its OpenGL context: one window and one context per process, reached
// through opaque ids. Texts crossing this interface are 8-bit (CP1252); the layer speaks UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using WindowId = uint32_t;     // 0: no window
using GlContextId = uint32_t;  // 0: no context

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The looks a window can take.
enum class WindowLook {
    Created,     // bordered, not yet placed by a mode
    Windowed,    // bordered, not resizable, not on top
    Fullscreen,  // borderless, on top
    Hidden,
};

struct DesktopMode {
    int w = 0, h = 0, bitsPerPixel = 0;
};

// Extension groups the test switch can hide (bit flags).
inline constexpr unsigned GL_HIDE_FRAMEBUFFER_OBJECTS = 1;
inline constexpr unsigned GL_HIDE_MULTITEXTURE = 2;
inline constexpr unsigned GL_HIDE_BGRA = 4;
inline constexpr unsigned GL_HIDE_SHADER_OBJECTS = 8;

// The window device. Every call with an id that names no live window does nothing (or
// returns 0 / false / an empty result).
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Starts the video subsystem once; false when it cannot (the next call tries again).
    virtual bool InitVideo() = 0;
    // Creates the process's window, hidden, with a GL visual (depth 24, stencil 8, double
    // buffer, samples when not 0). When the window already exists it is reconfigured and keeps
    // its id and visual. 0 when the window cannot be made.
    virtual WindowId CreateWindow(const char* title, int x, int y, int w, int h, int samples) = 0;
    // Destroys the window; its context survives, detached.
    virtual void DestroyWindow(WindowId window) = 0;
    virtual bool IsWindow(WindowId window) = 0;
    // The first of samples, samples / 2, ... 1 for which a window can be made; 0 for none.
    virtual int ProbeSampleCount(int samples) = 0;

    virtual void ShowWindow(WindowId window) = 0;
    virtual void HideWindow(WindowId window) = 0;
    virtual void RestoreWindow(WindowId window) = 0;
    // Raises the window and gives it the keyboard focus.
    virtual void RaiseWindow(WindowId window) = 0;
    virtual void SetWindowLook(WindowId window, WindowLook look) = 0;
    virtual void SetWindowTitle(WindowId window, const char* title) = 0;
    virtual std::string GetWindowTitle(WindowId window) = 0;
    // Position of the client area and its size.
    virtual void SetWindowPlace(WindowId window, int x, int y, int w, int h) = 0;
    virtual WindowRect GetWindowPlace(WindowId window) = 0;
    virtual bool IsWindowVisible(WindowId window) = 0;

    virtual DesktopMode GetDesktopMode() = 0;
    // The desktop without panels and docks.
    virtual WindowRect GetUsableBounds() = 0;
    // Full screen at exactly w x h (and that depth when bitsPerPixel is not 0); false when no
    // such mode exists or the switch fails, the desktop mode then unchanged.
    virtual bool EnterDisplayMode(WindowId window, int w, int h, int bitsPerPixel) = 0;
    // Back to the desktop mode.
    virtual void LeaveDisplayMode(WindowId window) = 0;

    // A compatibility-profile context for the window; 0 on failure.
    virtual GlContextId CreateGlContext(WindowId window) = 0;
    // window 0 or context 0 detaches the current context. False on failure.
    virtual bool MakeGlCurrent(WindowId window, GlContextId context) = 0;
    virtual void DeleteGlContext(GlContextId context) = 0;
    // The current context; 0 when none is (none made yet, detached, deleted, its window
    // destroyed, or the layer released at exit). GL calls reach a context only while it is not 0.
    virtual GlContextId CurrentGlContext() = 0;
    virtual void SwapWindow(WindowId window) = 0;
    // Entry point of the current context; null when absent or hidden by the switch.
    virtual void* GetGlProcAddress(const char* name) = 0;
    // GL_EXTENSIONS of the current context with the hidden groups removed; "" with no context.
    virtual std::string GetGlExtensions() = 0;

    // A warning box; headless runs write caption and text to standard error and return.
    virtual void ShowMessageBox(const char* caption, const char* text) = 0;
    virtual void Beep() {}
    // The screen saver is held off while the window is active.
    virtual void AllowScreenSaver(bool allow) = 0;
    // Turns pending device events into window messages (see platform/events.h).
    virtual void PumpEvents() = 0;
};

// The window layer in use (the SDL one unless a test chose the fake).
WindowSystem& ActiveWindowSystem();

// entry becomes the current context's entry point of that name, null when there is none.
template <typename F>
void LookUpGlEntry(F& entry, const char* name)
{
    entry = reinterpret_cast<F>(ActiveWindowSystem().GetGlProcAddress(name));
}

// Selects a window layer (null: the SDL one). The layer must outlive its use.
void SetActiveWindowSystem(WindowSystem* system);
void UseSdlWindowSystem();

// Test switches of the SDL layer. Both are read at window creation; the environment gives
// their start values: RUCKUS_GL_ALPHA=8 and RUCKUS_GL_HIDE=fbo,multitexture,bgra,shader.
void SetRequestAlphaBits(bool on);
bool RequestAlphaBits();
void SetHiddenGlExtensions(unsigned groups);
unsigned HiddenGlExtensions();
// The extension text with the words of the hidden groups removed (pure; used by both layers).
std::string FilterGlExtensions(const char* text, unsigned hidden);
// Whether an entry point belongs to a hidden group.
bool IsGlEntryHidden(const char* name, unsigned hidden);
// True when message boxes must not wait for a user: offscreen or dummy video driver, or
// RUCKUS_HEADLESS set.
bool IsHeadlessRun();
