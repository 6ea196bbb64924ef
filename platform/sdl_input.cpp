// Keyboard, mouse, joysticks and haptics on SDL2, with the scancode table behind the key codes.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/input.h"
#include "platform/sdl_window_internal.h"

namespace {

struct ScancodeEntry {
    SDL_Scancode scancode;
    uint8_t code;
};

// By physical position; BACKSLASH and NONUSHASH share a key code, the first one wins backwards.
constexpr ScancodeEntry SCANCODE_TABLE[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2}, {SDL_SCANCODE_2, 3}, {SDL_SCANCODE_3, 4}, {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6}, {SDL_SCANCODE_6, 7}, {SDL_SCANCODE_7, 8}, {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10}, {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12}, {SDL_SCANCODE_EQUALS, 13}, {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16}, {SDL_SCANCODE_W, 17}, {SDL_SCANCODE_E, 18}, {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20}, {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_U, 22}, {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24}, {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30}, {SDL_SCANCODE_S, 31}, {SDL_SCANCODE_D, 32}, {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34}, {SDL_SCANCODE_H, 35}, {SDL_SCANCODE_J, 36}, {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39}, {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42}, {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_NONUSHASH, 43},
    {SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_X, 45}, {SDL_SCANCODE_C, 46}, {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48}, {SDL_SCANCODE_N, 49}, {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51}, {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_SLASH, 53}, {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_LALT, 56}, {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_F2, 60}, {SDL_SCANCODE_F3, 61}, {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63}, {SDL_SCANCODE_F6, 64}, {SDL_SCANCODE_F7, 65}, {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67}, {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_KP_7, 71}, {SDL_SCANCODE_KP_8, 72}, {SDL_SCANCODE_KP_9, 73}, {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75}, {SDL_SCANCODE_KP_5, 76}, {SDL_SCANCODE_KP_6, 77}, {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79}, {SDL_SCANCODE_KP_2, 80}, {SDL_SCANCODE_KP_3, 81}, {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_NONUSBACKSLASH, 86}, {SDL_SCANCODE_F11, 87}, {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_F13, 100}, {SDL_SCANCODE_F14, 101}, {SDL_SCANCODE_F15, 102},
    {SDL_SCANCODE_KP_EQUALS, 141},
    {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_RCTRL, 157},
    {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_RALT, 184},
    {SDL_SCANCODE_PAUSE, 197},
    {SDL_SCANCODE_HOME, 199}, {SDL_SCANCODE_UP, 200}, {SDL_SCANCODE_PAGEUP, 201},
    {SDL_SCANCODE_LEFT, 203}, {SDL_SCANCODE_RIGHT, 205},
    {SDL_SCANCODE_END, 207}, {SDL_SCANCODE_DOWN, 208}, {SDL_SCANCODE_PAGEDOWN, 209},
    {SDL_SCANCODE_INSERT, 210}, {SDL_SCANCODE_DELETE, 211},
    {SDL_SCANCODE_LGUI, 219}, {SDL_SCANCODE_RGUI, 220}, {SDL_SCANCODE_APPLICATION, 221},
};

struct SdlJoystick {
    SDL_Joystick* joystick = nullptr;
    SDL_Haptic* haptic = nullptr;
    int effect = -1;  // the one effect kept per device
};

class SdlInputSystem final : public InputSystem {
public:
    bool Open() override;
    bool HasKeyboard() override { return true; }
    void PumpEvents() override;
    bool HasFocus(WindowId window) override;
    void ReadKeys(uint8_t state[256]) override;
    bool ReadVirtualKeys(uint8_t state[256]) override;
    bool IsVirtualKeyDown(int) override { return false; }  // SDL always has a keyboard device
    int KeyCharacter(int code) override;
    bool SetRelativeMode(bool on) override;
    void TakeRelativeMotion(int* dx, int* dy) override;
    int TakeWheel() override { return wheel_.exchange(0); }
    uint32_t MouseButtons() override;
    uint32_t GlobalMouseButtons() override;
    void GetGlobalCursor(int* x, int* y) override;
    void GetWindowOrigin(WindowId window, int* x, int* y) override;
    void WarpGlobal(int x, int y) override;
    void WarpInWindow(WindowId window, int x, int y) override;
    void ShowArrowCursor() override;
    void HideCursor() override;
    int OpenJoysticks(int limit) override;
    std::string JoystickName(int index) override;
    bool ReadJoystick(int index, JoystickSnapshot* out) override;
    bool HasConstantForce(int index) override;
    void ResetForce(int index) override;
    bool PlayConstantForce(int index, const ConstantForce& force, int iterations) override;
    void CloseJoysticks() override;

    // SDL has gone at exit: drop every native object without touching it.
    void Forget();
    bool focusOverride = false;

private:
    static int CountWheel(void* self, SDL_Event* event);
    SdlJoystick* Joystick(int index);

    bool open_ = false;
    bool joysticksUp_ = false;
    bool hapticsUp_ = false;
    std::atomic<int> wheel_{0};  // the event watch may run on another thread
    SDL_Cursor* arrow_ = nullptr;
    SdlJoystick joysticks_[INPUT_JOYSTICK_LIMIT];
    int joystickCount_ = 0;
};

SDL_Window* NativeWindow(WindowId window)
{
    auto* sdl = dynamic_cast<SdlWindowSystem*>(&ActiveWindowSystem());
    return sdl ? sdl->Native(window) : nullptr;
}

uint32_t ButtonBits(Uint32 mask)
{
    return ((mask & SDL_BUTTON_LMASK) ? MOUSE_LEFT : 0) | ((mask & SDL_BUTTON_RMASK) ? MOUSE_RIGHT : 0) |
           ((mask & SDL_BUTTON_MMASK) ? MOUSE_MIDDLE : 0);
}

uint32_t HatAngle(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return HAT_CENTRED;
    }
}

SdlInputSystem gSdlInput;
InputSystem* gActiveInput = &gSdlInput;

// A virtual controller of the test seam: the seam's own open handle keeps it attached.
struct VirtualJoystick {
    SDL_JoystickID instance = -1;
    SDL_Joystick* joystick = nullptr;
};
std::vector<VirtualJoystick> gVirtualJoysticks;

SDL_Joystick* VirtualHandle(int handle)
{
    if (handle < 0 || handle >= static_cast<int>(gVirtualJoysticks.size())) return nullptr;
    return gVirtualJoysticks[static_cast<size_t>(handle)].joystick;
}

// The angle's SDL hat bits; false for an angle no hat position has.
bool HatBits(uint32_t angle, Uint8* bits)
{
    static constexpr Uint8 BY_ANGLE[] = {SDL_HAT_UP,   SDL_HAT_RIGHTUP,  SDL_HAT_RIGHT, SDL_HAT_RIGHTDOWN,
                                         SDL_HAT_DOWN, SDL_HAT_LEFTDOWN, SDL_HAT_LEFT,  SDL_HAT_LEFTUP};
    if (angle == HAT_CENTRED) {
        *bits = SDL_HAT_CENTERED;
        return true;
    }
    if (angle % 4500 != 0 || angle >= 36000) return false;
    *bits = BY_ANGLE[angle / 4500];
    return true;
}

}  // namespace

// ---- keyboard ----

bool SdlInputSystem::Open()
{
    if (open_) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    QuitSdlAtExit();
    SDL_AddEventWatch(CountWheel, this);
    open_ = true;
    return true;
}

int SdlInputSystem::CountWheel(void* self, SDL_Event* event)
{
    if (event->type == SDL_MOUSEWHEEL) {
        int y = event->wheel.y;
        if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        static_cast<SdlInputSystem*>(self)->wheel_ += y;
    }
    return 1;
}

void SdlInputSystem::PumpEvents()
{
    if (open_) SDL_PumpEvents();
}

bool SdlInputSystem::HasFocus(WindowId window)
{
    if (focusOverride) return open_;
    SDL_Window* native = NativeWindow(window);
    return open_ && native && SDL_GetKeyboardFocus() == native;
}

void SdlInputSystem::ReadKeys(uint8_t state[256])
{
    for (int i = 0; i < 256; ++i) state[i] = 0;
    if (!open_) return;
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    for (const ScancodeEntry& e : SCANCODE_TABLE) {
        if (e.scancode < count && keys[e.scancode]) state[e.code] = 0x80;
    }
}

bool SdlInputSystem::ReadVirtualKeys(uint8_t state[256])
{
    for (int i = 0; i < 256; ++i) state[i] = 0;
    return false;
}

int SdlInputSystem::KeyCharacter(int code)
{
    int scancode = ScancodeFromKeyCode(code);
    if (!open_ || scancode == 0) return 0;
    SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
    if (key <= 0 || key >= 128) return 0;
    SDL_Keymod mod = SDL_GetModState();
    bool upper = ((mod & KMOD_SHIFT) != 0) != ((mod & KMOD_CAPS) != 0);
    if (upper && key >= 'a' && key <= 'z') key -= 'a' - 'A';
    return static_cast<int>(key);
}

// ---- mouse ----

bool SdlInputSystem::SetRelativeMode(bool on)
{
    return open_ && SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

void SdlInputSystem::TakeRelativeMotion(int* dx, int* dy)
{
    *dx = *dy = 0;
    if (open_) SDL_GetRelativeMouseState(dx, dy);
}

uint32_t SdlInputSystem::MouseButtons() { return open_ ? ButtonBits(SDL_GetMouseState(nullptr, nullptr)) : 0; }

uint32_t SdlInputSystem::GlobalMouseButtons()
{
    return open_ ? ButtonBits(SDL_GetGlobalMouseState(nullptr, nullptr)) : 0;
}

void SdlInputSystem::GetGlobalCursor(int* x, int* y)
{
    *x = *y = 0;
    if (open_) SDL_GetGlobalMouseState(x, y);
}

void SdlInputSystem::GetWindowOrigin(WindowId window, int* x, int* y)
{
    *x = *y = 0;
    if (SDL_Window* native = NativeWindow(window)) SDL_GetWindowPosition(native, x, y);
}

void SdlInputSystem::WarpGlobal(int x, int y)
{
    if (open_) SDL_WarpMouseGlobal(x, y);  // refused on Wayland: the position then stays
}

void SdlInputSystem::WarpInWindow(WindowId window, int x, int y)
{
    if (SDL_Window* native = NativeWindow(window)) SDL_WarpMouseInWindow(native, x, y);
}

void SdlInputSystem::ShowArrowCursor()
{
    if (!open_) return;
    if (!arrow_) arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (arrow_) SDL_SetCursor(arrow_);
    SDL_ShowCursor(SDL_ENABLE);
}

void SdlInputSystem::HideCursor()
{
    if (open_) SDL_ShowCursor(SDL_DISABLE);
}

// ---- joysticks and haptics ----

int SdlInputSystem::OpenJoysticks(int limit)
{
    CloseJoysticks();
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
    QuitSdlAtExit();
    joysticksUp_ = true;
    hapticsUp_ = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;  // no haptics: controllers without force
    if (limit > INPUT_JOYSTICK_LIMIT) limit = INPUT_JOYSTICK_LIMIT;
    int found = SDL_NumJoysticks();
    for (int i = 0; i < found && joystickCount_ < limit; ++i) {
        SDL_Joystick* j = SDL_JoystickOpen(i);
        if (!j) continue;  // not counted, as a device that cannot be created
        SdlJoystick& slot = joysticks_[joystickCount_++];
        slot.joystick = j;
        if (hapticsUp_ && SDL_JoystickIsHaptic(j) == 1) slot.haptic = SDL_HapticOpenFromJoystick(j);
    }
    return joystickCount_;
}

SdlJoystick* SdlInputSystem::Joystick(int index)
{
    return index >= 0 && index < joystickCount_ ? &joysticks_[index] : nullptr;
}

std::string SdlInputSystem::JoystickName(int index)
{
    SdlJoystick* j = Joystick(index);
    const char* name = j ? SDL_JoystickName(j->joystick) : nullptr;
    return name ? name : "";
}

bool SdlInputSystem::ReadJoystick(int index, JoystickSnapshot* out)
{
    SdlJoystick* j = Joystick(index);
    if (!j || !SDL_JoystickGetAttached(j->joystick)) return false;
    SDL_JoystickUpdate();
    *out = JoystickSnapshot{};
    int axes = SDL_JoystickNumAxes(j->joystick);
    for (int a = 0; a < 8 && a < axes; ++a) out->axes[a] = SDL_JoystickGetAxis(j->joystick, a);
    int buttons = SDL_JoystickNumButtons(j->joystick);
    for (int b = 0; b < 32 && b < buttons; ++b) out->buttons[b] = SDL_JoystickGetButton(j->joystick, b) ? 0x80 : 0;
    int hats = SDL_JoystickNumHats(j->joystick);
    for (int h = 0; h < 4; ++h) out->hats[h] = h < hats ? HatAngle(SDL_JoystickGetHat(j->joystick, h)) : HAT_CENTRED;
    return true;
}

bool SdlInputSystem::HasConstantForce(int index)
{
    SdlJoystick* j = Joystick(index);
    return j && j->haptic && (SDL_HapticQuery(j->haptic) & SDL_HAPTIC_CONSTANT) != 0;
}

void SdlInputSystem::ResetForce(int index)
{
    SdlJoystick* j = Joystick(index);
    if (!j || !j->haptic) return;
    SDL_HapticStopAll(j->haptic);
    if (j->effect >= 0) SDL_HapticDestroyEffect(j->haptic, j->effect);
    j->effect = -1;
}

bool SdlInputSystem::PlayConstantForce(int index, const ConstantForce& force, int iterations)
{
    if (!HasConstantForce(index)) return false;
    SdlJoystick* j = Joystick(index);
    if (j->effect >= 0) SDL_HapticDestroyEffect(j->haptic, j->effect);  // one effect per device
    j->effect = -1;
    SDL_HapticEffect e{};
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    e.constant.direction.dir[0] = force.directionX;
    e.constant.direction.dir[1] = force.directionY;
    e.constant.length = force.lengthMs;
    e.constant.level = force.level;
    int id = SDL_HapticNewEffect(j->haptic, &e);
    if (id < 0) return false;
    j->effect = id;
    return SDL_HapticRunEffect(j->haptic, id, static_cast<Uint32>(iterations)) == 0;
}

void SdlInputSystem::CloseJoysticks()
{
    for (int i = 0; i < joystickCount_; ++i) {
        SdlJoystick& j = joysticks_[i];
        if (j.haptic) {
            if (j.effect >= 0) SDL_HapticDestroyEffect(j.haptic, j.effect);
            SDL_HapticClose(j.haptic);
        }
        if (j.joystick) SDL_JoystickClose(j.joystick);
        j = SdlJoystick{};
    }
    joystickCount_ = 0;
    if (hapticsUp_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    if (joysticksUp_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    hapticsUp_ = joysticksUp_ = false;
}

void SdlInputSystem::Forget()
{
    for (SdlJoystick& j : joysticks_) j = SdlJoystick{};
    joystickCount_ = 0;
    hapticsUp_ = joysticksUp_ = false;
    arrow_ = nullptr;
    open_ = false;
}

void ForgetSdlInputDevices()
{
    gSdlInput.Forget();
    gVirtualJoysticks.clear();
}

// ---- virtual controllers ----

int AttachVirtualJoystick(const char* name, int axes, int buttons, int hats)
{
    // The runtime gates controller reads on its own window's focus; SDL's gate would drop
    // the values set while no window has it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return -1;
    QuitSdlAtExit();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = static_cast<Uint16>(std::clamp(axes, 0, 16));
    desc.nbuttons = static_cast<Uint16>(std::clamp(buttons, 0, 32));
    desc.nhats = static_cast<Uint16>(std::clamp(hats, 0, 4));
    desc.name = name;
    int device = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* j = device >= 0 ? SDL_JoystickOpen(device) : nullptr;
    if (!j) {
        if (device >= 0) SDL_JoystickDetachVirtual(device);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        return -1;
    }
    gVirtualJoysticks.push_back(VirtualJoystick{SDL_JoystickInstanceID(j), j});
    return static_cast<int>(gVirtualJoysticks.size()) - 1;
}

bool SetVirtualJoystickAxis(int handle, int axis, int value)
{
    SDL_Joystick* j = VirtualHandle(handle);
    return j && SDL_JoystickSetVirtualAxis(j, axis, static_cast<Sint16>(std::clamp(value, -32768, 32767))) == 0;
}

bool SetVirtualJoystickButton(int handle, int button, bool down)
{
    SDL_Joystick* j = VirtualHandle(handle);
    return j && SDL_JoystickSetVirtualButton(j, button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

bool SetVirtualJoystickHat(int handle, int hat, uint32_t angle)
{
    SDL_Joystick* j = VirtualHandle(handle);
    Uint8 bits = 0;
    return j && HatBits(angle, &bits) && SDL_JoystickSetVirtualHat(j, hat, bits) == 0;
}

void DetachVirtualJoystick(int handle)
{
    SDL_Joystick* j = VirtualHandle(handle);
    if (!j) return;
    VirtualJoystick& v = gVirtualJoysticks[static_cast<size_t>(handle)];
    SDL_JoystickClose(j);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == v.instance) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    v = VirtualJoystick{};
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void SetInputFocusOverride(bool on) { gSdlInput.focusOverride = on; }

// ---- the table and the selection ----

int KeyCodeFromScancode(int scancode)
{
    for (const ScancodeEntry& e : SCANCODE_TABLE) {
        if (e.scancode == scancode) return e.code;
    }
    return 0;
}

int ScancodeFromKeyCode(int code)
{
    for (const ScancodeEntry& e : SCANCODE_TABLE) {
        if (e.code == code) return e.scancode;
    }
    return 0;
}

InputSystem& ActiveInputSystem() { return *gActiveInput; }

void SetActiveInputSystem(InputSystem* system) { gActiveInput = system ? system : &gSdlInput; }

void UseSdlInputSystem() { gActiveInput = &gSdlInput; }
