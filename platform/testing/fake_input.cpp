// The scripted input device: key, mouse and controller states that tests set per frame.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/testing/fake_input.h"

namespace {

// An index is usable only below both openedJoysticks and the list size, so joysticks added after
// OpenJoysticks stay invisible until it runs again.
bool ValidJoystick(const FakeInputSystem& f, int index)
{
    return index >= 0 && index < f.openedJoysticks && index < static_cast<int>(f.joysticks.size());
}

}  // namespace

bool FakeInputSystem::Open()
{
    // Recorded calls let tests check what was done and in which order.
    calls.push_back("open");
    // opened follows available, so a test makes Open fail by clearing available.
    opened = available;
    return available;
}

bool FakeInputSystem::HasKeyboard() { return keyboard; }

void FakeInputSystem::PumpEvents() { ++pumps; }

bool FakeInputSystem::HasFocus(WindowId) { return focus; }

void FakeInputSystem::ReadKeys(uint8_t state[256])
{
    // Any nonzero entry in keys reads as pressed 0x80, while virtual keys below are copied as
    // stored.
    for (int i = 0; i < 256; ++i) state[i] = keys[i] ? 0x80 : 0;
}

bool FakeInputSystem::ReadVirtualKeys(uint8_t state[256])
{
    for (int i = 0; i < 256; ++i) state[i] = virtualKeys[i];
    return true;
}

bool FakeInputSystem::IsVirtualKeyDown(int virtualKey)
{
    return virtualKey >= 0 && virtualKey < 256 && virtualKeys[virtualKey] != 0;
}

int FakeInputSystem::KeyCharacter(int code)
{
    return code >= 0 && code < 256 ? keyCharacters[code] : 0;
}

bool FakeInputSystem::SetRelativeMode(bool on)
{
    // The request is recorded even when it is refused; a refused on leaves relativeMode unchanged,
    // while off always succeeds.
    calls.push_back(on ? "relative 1" : "relative 0");
    if (on && !relativeAllowed) return false;
    relativeMode = on;
    return true;
}

void FakeInputSystem::TakeRelativeMotion(int* dx, int* dy)
{
    *dx = motionX;
    *dy = motionY;
    // Motion is consumed: a second take before the test sets new values gives 0, 0, and the wheel
    // works the same way.
    motionX = motionY = 0;
}

int FakeInputSystem::TakeWheel()
{
    int w = wheel;
    wheel = 0;
    return w;
}

uint32_t FakeInputSystem::MouseButtons() { return buttons; }

// Global buttons answer the same bitmask as the in-window buttons.
uint32_t FakeInputSystem::GlobalMouseButtons() { return buttons; }

void FakeInputSystem::GetGlobalCursor(int* x, int* y)
{
    *x = cursorX;
    *y = cursorY;
}

void FakeInputSystem::GetWindowOrigin(WindowId, int* x, int* y)
{
    *x = windowX;
    *y = windowY;
}

void FakeInputSystem::WarpGlobal(int x, int y)
{
    calls.push_back("warp " + std::to_string(x) + "," + std::to_string(y));
    cursorX = x;
    cursorY = y;
}

void FakeInputSystem::WarpInWindow(WindowId, int x, int y)
{
    calls.push_back("warp in window " + std::to_string(x) + "," + std::to_string(y));
    // The window point becomes a global one by adding the window origin: origin (100, 50) and
    // point (10, 20) put the cursor at (110, 70).
    cursorX = windowX + x;
    cursorY = windowY + y;
}

void FakeInputSystem::ShowArrowCursor()
{
    calls.push_back("arrow");
    cursorShown = true;
}

void FakeInputSystem::HideCursor()
{
    calls.push_back("hide");
    cursorShown = false;
}

int FakeInputSystem::OpenJoysticks(int limit)
{
    int n = static_cast<int>(joysticks.size());
    // openedJoysticks is the smaller of the list size and limit: three joysticks with limit 2 open
    // two.
    openedJoysticks = n < limit ? n : limit;
    return openedJoysticks;
}

std::string FakeInputSystem::JoystickName(int index)
{
    return ValidJoystick(*this, index) ? joysticks[index].name : std::string();
}

bool FakeInputSystem::ReadJoystick(int index, JoystickSnapshot* out)
{
    // An unreadable joystick fails and leaves out untouched.
    if (!ValidJoystick(*this, index) || !joysticks[index].readable) return false;
    *out = joysticks[index].state;
    return true;
}

bool FakeInputSystem::HasConstantForce(int index)
{
    return ValidJoystick(*this, index) && joysticks[index].constantForce;
}

void FakeInputSystem::ResetForce(int index)
{
    if (!ValidJoystick(*this, index)) return;
    calls.push_back("reset force " + std::to_string(index));
    // Only the live count is cleared; effectsMade keeps its total for tests.
    joysticks[index].liveEffects = 0;
}

bool FakeInputSystem::PlayConstantForce(int index, const ConstantForce& force, int iterations)
{
    // An invalid index or a joystick without constant force fails here without touching any
    // counter.
    if (!HasConstantForce(index)) return false;
    Joystick& j = joysticks[index];
    ++j.liveEffects;
    ++j.effectsMade;
    j.lastForce = force;
    j.lastIterations = iterations;
    return true;
}

void FakeInputSystem::CloseJoysticks()
{
    calls.push_back("close joysticks");
    // Live effects are cleared on every joystick in the list, and every index becomes invalid
    // until the next OpenJoysticks.
    for (Joystick& j : joysticks) j.liveEffects = 0;
    openedJoysticks = 0;
}

void FakeInputSystem::SetKey(int code, bool down)
{
    if (code >= 0 && code < 256) keys[code] = down ? 0x80 : 0;
}

FakeInputSystem::Joystick& FakeInputSystem::AddJoystick(const std::string& name)
{
    Joystick j;
    j.name = name;
    // A new joystick starts with every hat centred.
    for (uint32_t& h : j.state.hats) h = HAT_CENTRED;
    joysticks.push_back(j);
    // The reference is good only until the next AddJoystick, because push_back may move the
    // elements.
    return joysticks.back();
}

namespace {

std::unique_ptr<FakeInputSystem> gFakeInputs;

}  // namespace

FakeInputSystem& UseFakeInputSystem()
{
    // Each call builds a fresh object with default state, so references from an earlier call no
    // longer point at a live object.
    gFakeInputs = std::make_unique<FakeInputSystem>();
    SetActiveInputSystem(gFakeInputs.get());
    return *gFakeInputs;
}
