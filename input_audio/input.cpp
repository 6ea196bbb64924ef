// The input object: devices opened with their fallbacks, polled once per frame, and the queue
// of typed characters that the window procedure fills.
#include "input_audio/input.h"

#include <cstdio>
#include <cstring>

#include "files/error_log.h"
#include "core/saturate.h"
#include "platform/input.h"

InputDevices* gInput = nullptr;

namespace {

constexpr int POINTER_PARK = 200;  // where the hidden pointer is put back without a mouse device
constexpr int COOP_EXCLUSIVE = 5;
constexpr int COOP_SHARED = 6;

struct KeyMapEntry {
    uint8_t code;
    uint16_t virtualKey;
};

// Key code to virtual key for the path without a keyboard device. The letter rows follow a
// German layout (21 gives Z, 44 gives Y); entry 0 reads Return and Caps Lock never reads down.
constexpr KeyMapEntry FALLBACK_KEY_MAP[] = {
    {0, 13}, {1, 27},
    {2, 49}, {3, 50}, {4, 51}, {5, 52}, {6, 53}, {7, 54}, {8, 55}, {9, 56}, {10, 57}, {11, 48},
    {12, 219}, {13, 221}, {14, 8}, {15, 9},
    {16, 81}, {17, 87}, {18, 69}, {19, 82}, {20, 84}, {21, 90}, {22, 85}, {23, 73}, {24, 79}, {25, 80},
    {26, 186}, {27, 187}, {28, 13}, {29, 17},
    {30, 65}, {31, 83}, {32, 68}, {33, 70}, {34, 71}, {35, 72}, {36, 74}, {37, 75}, {38, 76},
    {39, 192}, {40, 222}, {41, 220}, {42, 16}, {43, 191},
    {44, 89}, {45, 88}, {46, 67}, {47, 86}, {48, 66}, {49, 78}, {50, 77},
    {51, 188}, {52, 190}, {53, 189}, {54, 16}, {55, 106}, {56, 18}, {57, 32}, {58, 0},
    {59, 112}, {60, 113}, {61, 114}, {62, 115}, {63, 116}, {64, 117}, {65, 118}, {66, 119},
    {67, 120}, {68, 121},
    {69, 144}, {70, 145}, {71, 103}, {72, 104}, {73, 105}, {74, 109}, {75, 100}, {76, 101},
    {77, 102}, {78, 107}, {79, 97}, {80, 98}, {81, 99}, {82, 96}, {83, 110},
    {86, 226}, {87, 122}, {88, 123},
    {156, 28}, {157, 17}, {181, 111}, {184, 18},
    {199, 36}, {200, 38}, {201, 33}, {203, 37}, {205, 39},
    {207, 35}, {208, 40}, {209, 34}, {210, 45}, {211, 46},
    {219, 91}, {220, 92}, {221, 93},
};

int16_t Sign(int v) { return static_cast<int16_t>(v > 0 ? 1 : v < 0 ? -1 : 0); }

void ZeroJoystickState(DIJOYSTATE& out)
{
    std::memset(&out, 0, sizeof out);
    for (uint32_t& pov : out.rgdwPOV) pov = POV_CENTRED;  // POV 0 would read as "up"
}

float ClampUnit(float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }

}  // namespace

// ---- life cycle ----

InputDevices::InputDevices() { SetTypedCharQueue(&typedChars); }

InputDevices::~InputDevices()
{
    SetPointerVisible(true);
    InputSystem& in = ActiveInputSystem();
    if (mouse) in.SetRelativeMode(false);
    if (directInput) in.CloseJoysticks();
    if (TypedCharQueue() == &typedChars) SetTypedCharQueue(nullptr);
    typedChars.Release();
}

int InputDevices::Init(WindowId window_, uintptr_t, bool hidePointer)
{
    InputSystem& in = ActiveInputSystem();
    selectedMouse = 0;
    int result = 1;
    directInput = in.Open() ? 1 : 0;
    if (!directInput) {
        AppendErrorLog("No DX_Input\n");
        result = INPUT_NO_DEVICE_LAYER;
    }
    window = window_;
    ClientCursor(&mouseX, &mouseY);
    std::memset(keyState, 0, sizeof keyState);
    if (!directInput) {
        joystickCount = 0;  // no second joystick API on this platform
        BuildKeyMap(false);
        return result;
    }

    keyboard = in.HasKeyboard() ? 1 : 0;
    BuildKeyMap(keyboard != 0);

    cursorVisible = 0;
    if (hidePointer) {
        mouse = 1;
        mouseCoopLevel = COOP_EXCLUSIVE;
        if (!AcquireMouse()) {
            AppendErrorLog("can't aquire mouse - first try\n");
            AppendErrorLog("No DX_Mouse\n");
            result = INPUT_NO_MOUSE;
        }
    } else {
        SetPointerVisible(true);
    }

    joystickCount = in.OpenJoysticks(JOYSTICK_MAX);
    for (int i = 0; i < joystickCount; ++i) {
        joysticks[i] = 1;
        std::string name = in.JoystickName(i);
        // The platform gives one name; it stands for instance and product alike.
        std::snprintf(joystickNames[i], JOYSTICK_NAME_SIZE, "%s, %s", name.c_str(), name.c_str());
    }
    return result;
}

void InputDevices::BuildKeyMap(bool identity)
{
    if (identity) {
        for (int n = 0; n < 256; ++n) keyMap[n] = static_cast<uint16_t>(n);
        return;
    }
    keyboard = 0;
    for (uint16_t& k : keyMap) k = 255;
    for (const KeyMapEntry& e : FALLBACK_KEY_MAP) keyMap[e.code] = e.virtualKey;
}

// ---- keyboard ----

void InputDevices::PollKeyboard()
{
    InputSystem& in = ActiveInputSystem();
    in.PumpEvents();  // so that loops which poll without pumping messages see key changes
    // Without the focus the last reading stands: the layer's cleared state is never copied.
    if (!in.HasFocus(window)) return;
    if (!keyboard) {
        in.ReadVirtualKeys(keyState);
        return;
    }
    in.ReadKeys(keyState);
}

// ---- mouse ----

bool InputDevices::AcquireMouse()
{
    mouseAcquired_ = ActiveInputSystem().SetRelativeMode(mouseCoopLevel == COOP_EXCLUSIVE);
    return mouseAcquired_;
}

void InputDevices::ReleaseMouse()
{
    if (!mouse) return;
    ActiveInputSystem().SetRelativeMode(false);
    mouseAcquired_ = false;
}

void InputDevices::ClientCursor(int* x, int* y)
{
    InputSystem& in = ActiveInputSystem();
    int ox = 0, oy = 0;
    in.GetGlobalCursor(x, y);
    in.GetWindowOrigin(window, &ox, &oy);
    *x -= ox;
    *y -= oy;
}

// The movement of a fresh reading: from the pointer while it is shown, else from the device
// (relX, relY). Movement is 16-bit and wraps.
void InputDevices::TakeFreshMotion(MouseState& out, int relX, int relY, int wheel)
{
    mouseStale = 0;
    int16_t dx, dy;
    if (cursorVisible) {
        int px, py;
        ClientCursor(&px, &py);
        dx = static_cast<int16_t>(px - mouseX);
        dy = static_cast<int16_t>(py - mouseY);
        mouseX = px;
        mouseY = py;
    } else {
        dx = static_cast<int16_t>(relX);
        dy = static_cast<int16_t>(relY);
        mouseX += dx;
        mouseY += dy;
    }
    lastDx = out.dx = dx;
    lastDy = out.dy = dy;
    lastWheel = out.wheel = Sign(wheel);
}

int InputDevices::ReadMouse(MouseState& out)
{
    InputSystem& in = ActiveInputSystem();
    bool fresh = mouseStale != 0;
    if (fresh) in.PumpEvents();  // wait loops that read the mouse must see new state
    if (!fresh) {
        out.dx = lastDx;
        out.dy = lastDy;
        out.wheel = lastWheel;
    }
    if (mouse) {
        if (!in.HasFocus(window) || (!mouseAcquired_ && !AcquireMouse())) {
            out = MouseState{};  // lost: the next reading starts from a re-acquired device
            return 0;
        }
        int relX = 0, relY = 0;
        in.TakeRelativeMotion(&relX, &relY);  // every read consumes what came since the last
        int wheel = in.TakeWheel();
        if (fresh) TakeFreshMotion(out, relX, relY, wheel);
        uint32_t b = in.MouseButtons();
        out.button1 = (b & MOUSE_LEFT) ? 1 : 0;
        out.button2 = (b & MOUSE_RIGHT) ? 1 : 0;
        out.button3 = (b & MOUSE_MIDDLE) ? 1 : 0;
        return 1;
    }
    if (fresh) {
        if (cursorVisible) {
            TakeFreshMotion(out, 0, 0, 0);
        } else {
            int px, py;
            in.GetGlobalCursor(&px, &py);
            in.WarpGlobal(POINTER_PARK, POINTER_PARK);
            TakeFreshMotion(out, px - POINTER_PARK, py - POINTER_PARK, 0);
        }
    }
    uint32_t b = in.GlobalMouseButtons();
    out.button1 = (b & MOUSE_LEFT) ? 1 : 0;
    out.button2 = (b & MOUSE_RIGHT) ? 1 : 0;
    out.button3 = (b & MOUSE_MIDDLE) ? 1 : 0;
    return 1;
}

int InputDevices::AnyMouseButton()
{
    mouseStale = 1;
    MouseState s{};
    ReadMouse(s);
    return s.button1 || s.button2 || s.button3 ? 1 : 0;
}

void InputDevices::SelectMouse(int n) { selectedMouse = n < 0 ? n : 0; }

void InputDevices::SetPointerVisible(bool visible)
{
    InputSystem& in = ActiveInputSystem();
    if (mouse) {
        in.SetRelativeMode(false);
        mouseCoopLevel = visible ? COOP_SHARED : COOP_EXCLUSIVE;
        AcquireMouse();
    }
    if (visible) {
        if (!cursorVisible) in.WarpInWindow(window, mouseX, mouseY);
        in.ShowArrowCursor();
    } else {
        in.HideCursor();
    }
    cursorVisible = visible ? 1 : 0;
}

// ---- joysticks ----

int InputDevices::ReadJoystick(DIJOYSTATE& out, int n)
{
    InputSystem& in = ActiveInputSystem();
    if (n >= 0 && n < JOYSTICK_MAX && joysticks[n]) {
        JoystickSnapshot s{};
        // Foreground devices read nothing while another window has the focus.
        if (!in.HasFocus(window) || !in.ReadJoystick(n, &s)) {
            ZeroJoystickState(out);
            return 1;
        }
        out.lX = s.axes[0];
        out.lY = s.axes[1];
        out.lZ = s.axes[2];
        out.lRx = s.axes[3];
        out.lRy = s.axes[4];
        out.lRz = s.axes[5];
        out.rglSlider[0] = s.axes[6];
        out.rglSlider[1] = s.axes[7];
        std::memcpy(out.rgdwPOV, s.hats, sizeof out.rgdwPOV);
        std::memcpy(out.rgbButtons, s.buttons, sizeof out.rgbButtons);
        return 1;
    }
    ZeroJoystickState(out);
    // Controllers 0 and 1 had a second API whose failed reading still answered 1.
    return n == 0 || n == 1 ? 1 : 0;
}

void InputDevices::PlayForceEffect(int n, int iterations, float durationMs, float x, float y)
{
    if (n < 0 || n >= JOYSTICK_MAX || !joysticks[n]) return;
    InputSystem& in = ActiveInputSystem();
    if (!in.HasConstantForce(n)) return;
    in.ResetForce(n);
    x = ClampUnit(x);
    y = ClampUnit(y);
    int micros = SaturateToInt(durationMs * 1000);
    int magnitude = SaturateToInt((x * x + y * y) * 10000 * 0.5);
    ConstantForce f;
    f.lengthMs = micros > 0 ? static_cast<uint32_t>(micros / 1000) : 0;
    f.directionX = static_cast<int16_t>(SaturateToInt(x * 32767));
    f.directionY = static_cast<int16_t>(SaturateToInt(y * 32767));
    f.level = static_cast<int16_t>(magnitude * 32767 / 10000);
    in.PlayConstantForce(n, f, iterations);
}

void InputDevices::JoystickName(char* out, int n)
{
    const char* name = n >= 0 && n < joystickCount && n < JOYSTICK_MAX ? joystickNames[n] : "";
    std::snprintf(out, JOYSTICK_NAME_SIZE, "%s", name);
}

// ---- typed characters ----

int InputDevices::PopTypedChar()
{
    if (typedChars.count <= 0) return 0;
    int c = static_cast<signed char>(typedChars[0]);
    ConsumeTypedChar();
    return c == 13 ? 10 : c;
}

int InputDevices::ConsumeTypedChar()
{
    if (typedChars.count <= 0) return 0;
    std::memmove(typedChars.data, typedChars.data + 1, static_cast<size_t>(typedChars.count - 1));
    --typedChars.count;
    return 1;
}

// ---- free functions ----

char ScanCodeToChar(int code)
{
    switch (code) {
    case 14: return 8;
    case 28:
    case 156: return 10;
    case 29:
    case 42:
    case 54:
    case 56:
    case 58:
    case 69:
    case 221: return 0;
    default: break;
    }
    int c = ActiveInputSystem().KeyCharacter(code);
    if (c >= 1 && c <= 31 && c != 8 && c != 10) return 0;
    return static_cast<char>(c);
}

void RefreshInput()
{
    if (!gInput) return;
    gInput->PollKeyboard();
    gInput->mouseStale = 1;
}

void ReleaseInputMouse()
{
    if (gInput) gInput->ReleaseMouse();
}
