// The main window and its OpenGL context on SDL2, and the choice between it and the fake.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "platform/events.h"
#include "platform/gl.h"
#include "platform/sdl_window_internal.h"

namespace {

// The visual the runtime draws into; alpha only when the test switch asks for it.
void SetVisualAttributes(int samples)
{
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, RequestAlphaBits() ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Immediate mode and the one-string GL_EXTENSIONS need the compatibility profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 0 ? samples : 0);
}

void* LookUpGl(const char* name) { return SDL_GL_GetProcAddress(name); }

SdlWindowSystem gSdl;
WindowSystem* gActive = &gSdl;

pid_t gSdlOwner = 0;  // the process that registered the release; 0 before

void QuitSdl()
{
    // A forked child has its parent's devices but none of the driver's threads: tearing the
    // GL driver or the sound device down there could wait for threads that are not there.
    if (getpid() != gSdlOwner) return;
    gSdl.ForgetNativeObjects();
    ForgetSdlInputDevices();
    SDL_Quit();
}

}  // namespace

void QuitSdlAtExit()
{
    if (gSdlOwner) return;
    gSdlOwner = getpid();
    std::atexit(QuitSdl);
}

// ---- video and the window ----

bool SdlWindowSystem::InitVideo()
{
    if (videoUp_) return true;
    videoUp_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!videoUp_) return false;
    QuitSdlAtExit();
    // The GL library stays loaded for the process, not just while a window exists.
    glLoaded_ = SDL_GL_LoadLibrary(nullptr) == 0;
    return true;
}

void SdlWindowSystem::ForgetNativeObjects()
{
    // SDL unloads the library with its last window only when this load is given back.
    if (glLoaded_) SDL_GL_UnloadLibrary();
    glLoaded_ = false;
    window_ = nullptr;
    contexts_.clear();
    current_ = 0;
    videoUp_ = false;
    ResetGlFunctions();
}

WindowId SdlWindowSystem::CreateWindow(const char* title, int x, int y, int w, int h, int samples)
{
    if (!videoUp_) return 0;
    w = w > 0 ? w : 1;
    h = h > 0 ? h : 1;
    std::string utf8 = Cp1252ToUtf8(title);
    if (window_) {  // one window per process: reconfigure it, visual and id unchanged
        SDL_SetWindowTitle(window_, utf8.c_str());
        if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) {
            SDL_SetWindowSize(window_, w, h);
            SDL_SetWindowPosition(window_, x, y);
        }
        SDL_HideWindow(window_);
        return id_;
    }
    SetVisualAttributes(samples);
    window_ = SDL_CreateWindow(utf8.c_str(), x, y, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SetVisualAttributes(0);
    if (!window_) return 0;
    if (!id_) id_ = 1;
    SetMainWindowForEvents(id_);
    return id_;
}

void SdlWindowSystem::DestroyWindow(WindowId window)
{
    SDL_Window* native = Native(window);
    if (!native) return;
    if (current_) {  // the context outlives the window, detached
        SDL_GL_MakeCurrent(native, nullptr);
        current_ = 0;
        ResetGlFunctions();
    }
    SDL_DestroyWindow(native);
    window_ = nullptr;
}

bool SdlWindowSystem::IsWindow(WindowId window) { return Native(window) != nullptr; }

int SdlWindowSystem::ProbeSampleCount(int samples)
{
    if (!videoUp_) return 0;
    int found = 0;
    for (int n = samples; n > 0 && !found; n /= 2) {
        SetVisualAttributes(n);
        if (SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) {
            SDL_DestroyWindow(probe);
            found = n;
        }
    }
    SetVisualAttributes(0);
    return found;
}

void SdlWindowSystem::ShowWindow(WindowId window)
{
    if (SDL_Window* w = Native(window)) SDL_ShowWindow(w);
}

void SdlWindowSystem::HideWindow(WindowId window)
{
    if (SDL_Window* w = Native(window)) SDL_HideWindow(w);
}

void SdlWindowSystem::RestoreWindow(WindowId window)
{
    if (SDL_Window* w = Native(window)) {
        SDL_ShowWindow(w);
        SDL_RestoreWindow(w);
    }
}

void SdlWindowSystem::RaiseWindow(WindowId window)
{
    if (SDL_Window* w = Native(window)) {
        SDL_RaiseWindow(w);
        // Without a window manager (Xvfb) only this gives the keyboard focus.
        SDL_SetWindowInputFocus(w);
    }
}

void SdlWindowSystem::SetWindowLook(WindowId window, WindowLook look)
{
    SDL_Window* w = Native(window);
    if (!w) return;
    switch (look) {
    case WindowLook::Created:
    case WindowLook::Windowed:
        SDL_SetWindowBordered(w, SDL_TRUE);
        SDL_SetWindowResizable(w, SDL_FALSE);
        SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
        break;
    case WindowLook::Fullscreen:
        SDL_SetWindowBordered(w, SDL_FALSE);
        SDL_SetWindowAlwaysOnTop(w, SDL_TRUE);
        break;
    case WindowLook::Hidden:
        SDL_HideWindow(w);
        break;
    }
}

void SdlWindowSystem::SetWindowTitle(WindowId window, const char* title)
{
    if (SDL_Window* w = Native(window)) SDL_SetWindowTitle(w, Cp1252ToUtf8(title).c_str());
}

std::string SdlWindowSystem::GetWindowTitle(WindowId window)
{
    SDL_Window* w = Native(window);
    return w ? Utf8ToCp1252(SDL_GetWindowTitle(w)) : std::string();
}

void SdlWindowSystem::SetWindowPlace(WindowId window, int x, int y, int w, int h)
{
    SDL_Window* native = Native(window);
    if (!native || w <= 0 || h <= 0) return;
    SDL_SetWindowSize(native, w, h);
    SDL_SetWindowPosition(native, x, y);
}

WindowRect SdlWindowSystem::GetWindowPlace(WindowId window)
{
    WindowRect r;
    if (SDL_Window* w = Native(window)) {
        SDL_GetWindowPosition(w, &r.x, &r.y);
        SDL_GetWindowSize(w, &r.w, &r.h);
    }
    return r;
}

bool SdlWindowSystem::IsWindowVisible(WindowId window)
{
    SDL_Window* w = Native(window);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN);
}

// ---- the desktop and display modes ----

DesktopMode SdlWindowSystem::GetDesktopMode()
{
    SDL_DisplayMode m;
    if (!videoUp_ || SDL_GetDesktopDisplayMode(0, &m) != 0) return DesktopMode{};
    return DesktopMode{m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format))};
}

WindowRect SdlWindowSystem::GetUsableBounds()
{
    SDL_Rect r;
    if (!videoUp_ || SDL_GetDisplayUsableBounds(0, &r) != 0) return WindowRect{};
    return WindowRect{r.x, r.y, r.w, r.h};
}

bool SdlWindowSystem::EnterDisplayMode(WindowId window, int w, int h, int bitsPerPixel)
{
    SDL_Window* native = Native(window);
    if (!native) return false;
    int display = SDL_GetWindowDisplayIndex(native);
    if (display < 0) display = 0;
    // SDL silently takes the closest mode; only an exact one counts. The desktop's own mode
    // always does, even where the driver lists none (offscreen).
    int n = SDL_GetNumDisplayModes(display);
    for (int i = -1; i < n; ++i) {
        SDL_DisplayMode m;
        int got = i < 0 ? SDL_GetDesktopDisplayMode(display, &m) : SDL_GetDisplayMode(display, i, &m);
        if (got != 0 || m.w != w || m.h != h) continue;
        if (bitsPerPixel && static_cast<int>(SDL_BITSPERPIXEL(m.format)) != bitsPerPixel) continue;
        if (SDL_SetWindowDisplayMode(native, &m) == 0 &&
            SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN) == 0) {
            return true;
        }
        SDL_SetWindowFullscreen(native, 0);
        return false;
    }
    return false;
}

void SdlWindowSystem::LeaveDisplayMode(WindowId window)
{
    if (SDL_Window* w = Native(window)) SDL_SetWindowFullscreen(w, 0);
}

// ---- the OpenGL context ----

GlContextId SdlWindowSystem::CreateGlContext(WindowId window)
{
    SDL_Window* w = Native(window);
    if (!w) return 0;
    SDL_GLContext c = SDL_GL_CreateContext(w);  // also makes it current
    if (!c) return 0;
    GlContextId id = nextContext_++;
    contexts_[id] = c;
    current_ = id;
    LoadGlFunctions(LookUpGl);
    // The runtime's frame limiter paces frames; vsync would add a second wait.
    SDL_GL_SetSwapInterval(0);
    return id;
}

bool SdlWindowSystem::MakeGlCurrent(WindowId window, GlContextId context)
{
    auto it = contexts_.find(context);
    SDL_Window* w = Native(window);
    if (!w || it == contexts_.end()) {
        if (current_) SDL_GL_MakeCurrent(window_, nullptr);
        current_ = 0;
        ResetGlFunctions();
        return true;
    }
    if (SDL_GL_MakeCurrent(w, it->second) != 0) return false;
    current_ = context;
    LoadGlFunctions(LookUpGl);
    SDL_GL_SetSwapInterval(0);
    return true;
}

void SdlWindowSystem::DeleteGlContext(GlContextId context)
{
    auto it = contexts_.find(context);
    if (it == contexts_.end()) return;
    if (current_ == context) {
        SDL_GL_MakeCurrent(window_, nullptr);
        current_ = 0;
        ResetGlFunctions();
    }
    SDL_GL_DeleteContext(it->second);
    contexts_.erase(it);
}

void SdlWindowSystem::SwapWindow(WindowId window)
{
    if (SDL_Window* w = Native(window)) SDL_GL_SwapWindow(w);
}

void* SdlWindowSystem::GetGlProcAddress(const char* name)
{
    if (!current_ || !name || IsGlEntryHidden(name, HiddenGlExtensions())) return nullptr;
    return SDL_GL_GetProcAddress(name);
}

std::string SdlWindowSystem::GetGlExtensions()
{
    if (!current_) return std::string();
    const GLubyte* text = glGetString(GL_EXTENSIONS);
    return FilterGlExtensions(reinterpret_cast<const char*>(text), HiddenGlExtensions());
}

// ---- message box and screen saver ----

void SdlWindowSystem::ShowMessageBox(const char* caption, const char* text)
{
    std::string c = Cp1252ToUtf8(caption), t = Cp1252ToUtf8(text);
    if (IsHeadlessRun()) {
        std::fprintf(stderr, "%s\n%s\n", c.c_str(), t.c_str());
        return;
    }
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, c.c_str(), t.c_str(), nullptr);
}

void SdlWindowSystem::AllowScreenSaver(bool allow)
{
    if (!videoUp_) return;
    if (allow) {
        SDL_EnableScreenSaver();
    } else {
        SDL_DisableScreenSaver();
    }
}

// ---- selection ----

bool IsHeadlessRun()
{
    const char* forced = std::getenv("RUCKUS_HEADLESS");
    if (forced && *forced && std::strcmp(forced, "0") != 0) return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
    return !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
}

WindowSystem& ActiveWindowSystem() { return *gActive; }

void SetActiveWindowSystem(WindowSystem* system) { gActive = system ? system : &gSdl; }

void UseSdlWindowSystem() { gActive = &gSdl; }
