// The fake window layer of tests.
#pragma once
#include <string>
#include <vector>

#include "platform/window.h"

// Records every call and refuses on demand; no GL behind it (the GL table keeps its defaults).
class FakeWindowSystem final : public WindowSystem {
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
    void Beep() override;
    void AllowScreenSaver(bool allow) override;
    void PumpEvents() override;

    // Settings a test may change.
    bool refuseVideo = false;
    bool refuseWindow = false;
    bool refuseContext = false;
    int maxSamples = 0;                   // ProbeSampleCount finds counts up to this
    DesktopMode desktop{1024, 768, 24};
    WindowRect usable{0, 0, 1024, 768};
    std::vector<DesktopMode> modes{{1024, 768, 24}};
    std::string extensions;               // what GetGlExtensions answers

    // What happened, one line per call ("create 640x480", "title Pelorix", ...).
    std::vector<std::string> calls;
    // The window's state.
    WindowId window = 0;
    std::string title;
    WindowRect place;
    bool visible = false;
    bool inDisplayMode = false;
    WindowLook look = WindowLook::Created;
    std::vector<std::string> messageBoxes;  // caption + "|" + text

private:
    GlContextId nextContext_ = 1;
    GlContextId current_ = 0;  // as SDL: made current by its creation, detached with its window
    WindowId lastId_ = 0;
};

// Selects a fresh fake and resets the GL table to its defaults; valid until UseSdlWindowSystem.
FakeWindowSystem& UseFakeWindowSystem();

// For its lifetime a fake layer of its own is the active one, with a window and, when asked, a
// current context; the layer active before comes back afterwards. The GL table is left alone.
class ScopedFakeContext {
public:
    explicit ScopedFakeContext(bool current = true);
    ~ScopedFakeContext();
    ScopedFakeContext(const ScopedFakeContext&) = delete;
    ScopedFakeContext& operator=(const ScopedFakeContext&) = delete;

    FakeWindowSystem fake;

private:
    WindowSystem* saved_;
};
