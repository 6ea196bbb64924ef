// The fake window layer: records the calls, keeps the window's state, refuses on demand.
#include <memory>
#include <string>

#include "platform/events.h"
#include "platform/gl.h"
#include "platform/testing/fake_window.h"

namespace {

// Formats a size as "640x480", the form the call records use for widths and heights.
std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

bool FakeWindowSystem::InitVideo()
{
    // The call is recorded even when refused, so a test can count attempts.
    calls.push_back("init video");
    return !refuseVideo;
}

WindowId FakeWindowSystem::CreateWindow(const char* title_, int x, int y, int w, int h, int samples)
{
    // Recorded before the refusal check; a sample count of 0 adds no suffix, so a plain 640x480
    // window reads "create 640x480".
    calls.push_back("create " + Size(w, h) + (samples ? " samples " + std::to_string(samples) : ""));
    if (refuseWindow) return 0;
    // An existing window keeps its id; a new one takes the next id, so an id from before a
    // DestroyWindow never names the new window.
    if (!window) window = ++lastId_;
    // Source events queued with window 0 are aimed at this window.
    SetMainWindowForEvents(window);
    title = title_ ? title_ : "";
    place = WindowRect{x, y, w, h};
    visible = false;
    look = WindowLook::Created;
    return window;
}

void FakeWindowSystem::DestroyWindow(WindowId id)
{
    if (!id || id != window) return;
    calls.push_back("destroy");
    // The context is not deleted but is no longer current, so CurrentGlContext answers 0.
    current_ = 0;
    window = 0;
    visible = false;
}

bool FakeWindowSystem::IsWindow(WindowId id) { return id && id == window; }

int FakeWindowSystem::ProbeSampleCount(int samples)
{
    calls.push_back("probe samples " + std::to_string(samples));
    // Halves until the count fits maxSamples: with samples 6 and maxSamples 2 it tries 6 and 3,
    // then returns 1; with maxSamples 0 it returns 0.
    for (int n = samples; n > 0; n /= 2) {
        if (n <= maxSamples) return n;
    }
    return 0;
}

void FakeWindowSystem::ShowWindow(WindowId id)
{
    if (!IsWindow(id)) return;
    calls.push_back("show");
    visible = true;
}

void FakeWindowSystem::HideWindow(WindowId id)
{
    if (!IsWindow(id)) return;
    calls.push_back("hide");
    visible = false;
}

void FakeWindowSystem::RestoreWindow(WindowId id)
{
    if (!IsWindow(id)) return;
    calls.push_back("restore");
    visible = true;
}

void FakeWindowSystem::RaiseWindow(WindowId id)
{
    if (IsWindow(id)) calls.push_back("raise");
}

void FakeWindowSystem::SetWindowLook(WindowId id, WindowLook look_)
{
    if (!IsWindow(id)) return;
    // Indexed by the enum's value, so the names must follow the order of WindowLook.
    static const char* const NAMES[] = {"created", "windowed", "fullscreen", "hidden"};
    calls.push_back(std::string("look ") + NAMES[static_cast<int>(look_)]);
    look = look_;
    // Only Hidden changes visibility; the other looks leave it as it was.
    if (look_ == WindowLook::Hidden) visible = false;
}

void FakeWindowSystem::SetWindowTitle(WindowId id, const char* text)
{
    if (!IsWindow(id)) return;
    title = text ? text : "";
    calls.push_back("title " + title);
}

std::string FakeWindowSystem::GetWindowTitle(WindowId id) { return IsWindow(id) ? title : ""; }

void FakeWindowSystem::SetWindowPlace(WindowId id, int x, int y, int w, int h)
{
    if (!IsWindow(id)) return;
    calls.push_back("place " + std::to_string(x) + "," + std::to_string(y) + " " + Size(w, h));
    place = WindowRect{x, y, w, h};
}

WindowRect FakeWindowSystem::GetWindowPlace(WindowId id) { return IsWindow(id) ? place : WindowRect{}; }

bool FakeWindowSystem::IsWindowVisible(WindowId id) { return IsWindow(id) && visible; }

DesktopMode FakeWindowSystem::GetDesktopMode() { return desktop; }

WindowRect FakeWindowSystem::GetUsableBounds() { return usable; }

bool FakeWindowSystem::EnterDisplayMode(WindowId id, int w, int h, int bitsPerPixel)
{
    // Recorded before the id check. Sizes must match exactly and bitsPerPixel 0 accepts any depth:
    // with the default modes, 1024x768 at 0 or 24 succeeds, at 16 fails and leaves inDisplayMode
    // unchanged.
    calls.push_back("display mode " + Size(w, h) + " " + std::to_string(bitsPerPixel));
    if (!IsWindow(id)) return false;
    for (const DesktopMode& m : modes) {
        if (m.w == w && m.h == h && (bitsPerPixel == 0 || m.bitsPerPixel == bitsPerPixel)) {
            inDisplayMode = true;
            return true;
        }
    }
    return false;
}

void FakeWindowSystem::LeaveDisplayMode(WindowId id)
{
    calls.push_back("leave display mode");
    if (IsWindow(id)) inDisplayMode = false;
}

GlContextId FakeWindowSystem::CreateGlContext(WindowId id)
{
    calls.push_back("create context");
    if (refuseContext || !IsWindow(id)) return 0;
    // The new context becomes current at once; ids start at 1, so a made context is never 0.
    current_ = nextContext_++;
    return current_;
}

bool FakeWindowSystem::MakeGlCurrent(WindowId id, GlContextId context)
{
    // A zero window or context detaches and succeeds even while refuseContext is set.
    calls.push_back(context && id ? "make current" : "detach context");
    if (!context || !id) {
        current_ = 0;
        return true;
    }
    if (refuseContext || !IsWindow(id)) return false;
    current_ = context;
    return true;
}

void FakeWindowSystem::DeleteGlContext(GlContextId context)
{
    if (context) calls.push_back("delete context");
    // Deleting the current context leaves none current; deleting another leaves current_ alone.
    if (context == current_) current_ = 0;
}

void FakeWindowSystem::SwapWindow(WindowId id)
{
    if (IsWindow(id)) calls.push_back("swap");
}

// With no entry points, every LookUpGlEntry gives null.
void* FakeWindowSystem::GetGlProcAddress(const char*) { return nullptr; }

// Answers the configured text through the same hidden-group filter as the SDL layer, whether or
// not a context exists.
std::string FakeWindowSystem::GetGlExtensions() { return FilterGlExtensions(extensions.c_str(), HiddenGlExtensions()); }

void FakeWindowSystem::ShowMessageBox(const char* caption, const char* text)
{
    calls.push_back("message box");
    messageBoxes.push_back(std::string(caption ? caption : "") + "|" + (text ? text : ""));
}

void FakeWindowSystem::Beep() { calls.push_back("beep"); }

void FakeWindowSystem::AllowScreenSaver(bool allow) { calls.push_back(allow ? "screen saver on" : "screen saver off"); }

// Nothing to pump: messages reach the queue through PushScriptedEvent or PostWindowMessage.
void FakeWindowSystem::PumpEvents() {}

namespace {

std::unique_ptr<FakeWindowSystem> gFakeWindows;

}  // namespace

FakeWindowSystem& UseFakeWindowSystem()
{
    // Replaces the previous fake, destroying it, so a reference returned by an earlier call must
    // not be used afterwards.
    gFakeWindows = std::make_unique<FakeWindowSystem>();
    SetActiveWindowSystem(gFakeWindows.get());
    ResetGlFunctions();
    return *gFakeWindows;
}

// saved_ is read in the initializer, before the fake becomes active.
ScopedFakeContext::ScopedFakeContext(bool current) : saved_(&ActiveWindowSystem())
{
    SetActiveWindowSystem(&fake);
    fake.InitVideo();
    fake.CreateGlContext(fake.CreateWindow("", 0, 0, 64, 64, 0));  // current once made, as SDL's
    // The context stays current from its creation unless asked otherwise; detaching records
    // "detach context".
    if (!current) fake.MakeGlCurrent(0, 0);
}

// The member fake is destroyed after this body, so the saved layer is active again before the fake
// goes away.
ScopedFakeContext::~ScopedFakeContext() { SetActiveWindowSystem(saved_); }
