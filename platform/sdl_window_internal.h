// The SDL window layer's class, shared by its window and event files.
#pragma once
#include <SDL.h>

#include <map>

#include "platform/window.h"

class SdlWindowSystem final : public WindowSystem {
public:
    bool InitVideo() override;
    WindowId CreateWindow(const char* title, int x, int y, int w, int h, int samples) override;
    void DestroyWindow(WindowId window) override;
    bool IsWindow(WindowId window) override;
    int ProbeSampleCount(int samples) override;
    void ShowWindow(WindowId window) override;
    void HideWindow(WindowId window) override;
    void RestoreWindow(WindowId window) override;
    void RaiseWindow(WindowId window) override;
    void SetWindowLook(WindowId window, WindowLook look) override;
    void SetWindowTitle(WindowId window, const char* title) override;
    std::string GetWindowTitle(WindowId window) override;
    void SetWindowPlace(WindowId window, int x, int y, int w, int h) override;
    WindowRect GetWindowPlace(WindowId window) override;
    bool IsWindowVisible(WindowId window) override;
    DesktopMode GetDesktopMode() override;
    WindowRect GetUsableBounds() override;
    bool EnterDisplayMode(WindowId window, int w, int h, int bitsPerPixel) override;
    void LeaveDisplayMode(WindowId window) override;
    GlContextId CreateGlContext(WindowId window) override;
    bool MakeGlCurrent(WindowId window, GlContextId context) override;
    void DeleteGlContext(GlContextId context) override;
    GlContextId CurrentGlContext() override { return current_; }
    void SwapWindow(WindowId window) override;
    void* GetGlProcAddress(const char* name) override;
    std::string GetGlExtensions() override;
    void ShowMessageBox(const char* caption, const char* text) override;
    void AllowScreenSaver(bool allow) override;
    void PumpEvents() override;  // sdl_events.cpp

    // The SDL window behind an id; null when the id names no live window.
    SDL_Window* Native(WindowId window) const { return window && window == id_ ? window_ : nullptr; }
    // SDL is going away at exit: drop the window and contexts without touching them.
    void ForgetNativeObjects();

private:
    bool videoUp_ = false;
    bool glLoaded_ = false;  // the process's own hold on the GL library
    SDL_Window* window_ = nullptr;
    WindowId id_ = 0;  // the process's one window id, kept across re-creation
    std::map<GlContextId, SDL_GLContext> contexts_;
    GlContextId nextContext_ = 1;
    GlContextId current_ = 0;
    // Left Alt as the last key event taken from SDL's queue left it (its modifiers include the
    // key's own change), across pumps: the state text events are typed with.
    bool typingLeftAlt_ = false;
};

// Registers, once per process and after a subsystem has started, the release of SDL at exit.
// It runs after the at-exit handlers registered later (the runtime's write-backs) and after
// the shutdown has released the GL objects; a forked child leaves its parent's SDL alone.
void QuitSdlAtExit();
// The input layer's part of that release: its controllers, haptics and cursor are forgotten.
void ForgetSdlInputDevices();
