// The input commands: thin forwarders to the input object that turn its readings into the
// dialect's values. None of them sets an error code.
#include "render2d/renderer.h"
#include "core/maths.h"
#include "core/saturate.h"
#include "input_audio/input.h"
#include "platform/input.h"

namespace {

// Divides by 32767, so a full reading of 32767 gives exactly 1 and -32768 gives slightly below -1,
// which the clamp brings back to -1; 16384 gives about 0.5.
double ClampAxis(int32_t v) { return Max(-1.0, Min(1.0, v / 32767.0)); }

// Without the renderer object the pointer test fails, so every reading is taken as unrotated.
bool ScreenRotated() { return gOpenGLRainbows && gOpenGLRainbows->screenRotated; }

// A fresh reading of controller n; zeroed, hats centred, without the input object.
DIJOYSTATE ReadState(int n)
{
    // Zero-initialised, so a missing input object reads as all axes and buttons 0; its hats are
    // then set centred, because a zero hat means 0 degrees and PovY would report -1 for it.
    DIJOYSTATE s{};
    if (gInput) {
        gInput->ReadJoystick(s, n);
    } else {
        for (uint32_t& pov : s.rgdwPOV) pov = POV_CENTRED;
    }
    return s;
}

// Only the eight exact multiples of 4500 count.
double PovX(uint32_t pov)
{
    // Values are hundredths of a degree: 45, 90 and 135 degrees give 1, and 225, 270 and 315 give
    // -1. 0, 18000, POV_CENTRED and any in-between angle give 0.
    if (pov == 4500 || pov == 9000 || pov == 13500) return 1;
    if (pov == 22500 || pov == 27000 || pov == 31500) return -1;
    return 0;
}

double PovY(uint32_t pov)
{
    // 315, 0 and 45 degrees give -1, and 135, 180 and 225 give 1; 9000, 27000 and POV_CENTRED give
    // 0.
    if (pov == 0 || pov == 4500 || pov == 31500) return -1;
    if (pov == 13500 || pov == 18000 || pov == 22500) return 1;
    return 0;
}

// Doubles beyond the float range become the largest float, as a saturated conversion.
float ToFloat(double v)
{
    // The largest finite float as a double.
    constexpr double LIMIT = 3.4028234663852886e38;
    if (v > LIMIT) return static_cast<float>(LIMIT);
    if (v < -LIMIT) return static_cast<float>(-LIMIT);
    return static_cast<float>(v);
}

}  // namespace

// ---- keys and typed characters ----

int KeyDown(int code)
{
    if (!gInput) return 0;
    // Polls on every call, so each KeyDown sees the state as of now, not the state from the
    // frame's RefreshInput.
    gInput->PollKeyboard();
    // Only the low byte is used: 257 reads key 1, and -1 reads key 255.
    int k = code & 0xFF;
    // With a keyboard device, bit 0x80 of the polled state means down; otherwise the scan code
    // goes through keyMap to a virtual key.
    if (gInput->keyboard) return (gInput->keyState[k] & 0x80) ? 1 : 0;
    return ActiveInputSystem().IsVirtualKeyDown(gInput->keyMap[k]) ? 1 : 0;
}

// Saturated first, then masked: 1e12 becomes INT_MAX, whose low byte reads key 255.
int KeyDown(double code) { return KeyDown(SaturateToInt(code)); }

BasicString GetTypedChar()
{
    // 0 means the queue was empty, which gives the empty string.
    int c = gInput ? gInput->PopTypedChar() : 0;
    if (c == 0) return BasicString();
    char text[2] = {static_cast<char>(c), 0};
    return BasicString(text);
}

// ---- joysticks ----

int JoystickButton(int n, int b)
{
    // The unsigned cast also rejects negative b, which becomes a value far above 31.
    if (static_cast<unsigned>(b) > 31) return 0;
    // Returns the raw button byte: 0x80 (128) when down, not 1.
    return ReadState(n).rgbButtons[b];
}

// Only the first of the four hats is read.
double JoystickPovX(int n) { return PovX(ReadState(n).rgdwPOV[0]); }

double JoystickPovY(int n) { return PovY(ReadState(n).rgdwPOV[0]); }

double JoystickX(int n)
{
    DIJOYSTATE s = ReadState(n);
    // On a rotated screen the controller's Y axis, negated, serves as X, and its X axis serves as
    // Y.
    return ScreenRotated() ? -ClampAxis(s.lY) : ClampAxis(s.lX);
}

double JoystickY(int n)
{
    DIJOYSTATE s = ReadState(n);
    return ScreenRotated() ? ClampAxis(s.lX) : ClampAxis(s.lY);
}

double JoystickZ(int n) { return ClampAxis(ReadState(n).lZ); }

double JoystickRX(int n) { return ClampAxis(ReadState(n).lRx); }

double JoystickRY(int n) { return ClampAxis(ReadState(n).lRy); }

double JoystickRZ(int n) { return ClampAxis(ReadState(n).lRz); }

void ReadJoystick0Int(int& x, int& y, int& b1, int& b2)
{
    DIJOYSTATE s = ReadState(0);
    // Integer division truncates toward zero: |lX| below 30000 gives 0, 32767 gives 1, and -32768
    // gives -1.
    x = s.lX / 30000;  // a digital reading: full deflection only
    y = s.lY / 30000;
    // Raw button bytes, 0 or 0x80.
    b1 = s.rgbButtons[0];
    b2 = s.rgbButtons[1];
}

void ReadJoystick0Number(double& x, double& y, double& b1, double& b2)
{
    int ix, iy, ib1, ib2;
    ReadJoystick0Int(ix, iy, ib1, ib2);
    x = ix;
    y = iy;
    b1 = ib1;
    b2 = ib2;
}

BasicString JoystickName(int n)
{
    char name[JOYSTICK_NAME_SIZE];
    // Set to empty first, so without the input object, or for no controller n, the result is "".
    name[0] = 0;
    if (gInput) gInput->JoystickName(name, n);
    return BasicString(name);
}

double JoystickCount() { return gInput ? gInput->JoystickCount() : 0; }

void JoystickForce(int n, double durationMs, double x, double y)
{
    // Always one iteration; each double is saturated to the float range.
    if (gInput) gInput->PlayForceEffect(n, 1, ToFloat(durationMs), ToFloat(x), ToFloat(y));
}

// ---- mouse ----

int MouseCount() { return gInput ? gInput->MouseCount() : 1; }

void SelectMouse(int n)
{
    // Any n not below MouseCount (1) becomes 0: 3 selects mouse 0. A negative n is passed
    // unchanged.
    if (gInput) gInput->SelectMouse(n < MouseCount() ? n : 0);
}

int MouseAxis(int k)
{
    if (!gInput) return 0;
    MouseState m{};
    // The unsigned cast rejects negative k. A lost mouse gives 0 for every axis.
    if (!gInput->ReadMouse(m) || static_cast<unsigned>(k) > 5) return 0;
    bool turned = ScreenRotated();
    switch (k) {
    // On a rotated screen the axes swap, and the second is negated to match the turned position in
    // GetMouseStateInt.
    case 0: return turned ? m.dy : m.dx;
    case 1: return turned ? -m.dx : m.dy;  // the movement form of the turned position
    case 2: return m.wheel;
    case 3: return m.button1 ? 1 : 0;
    case 4: return m.button2 ? 1 : 0;
    default: return m.button3 ? 1 : 0;
    }
}

void GetMouseStateInt(int& x, int& y, int& b1, int& b2)
{
    // Cleared first, so a missing input object returns all zeros.
    x = y = b1 = b2 = 0;
    if (!gInput) return;
    MouseState m{};
    gInput->ReadMouse(m);
    // Without the renderer both sizes are 0, so the clamps below pin the position to 0, 0.
    int width = gOpenGLRainbows ? gOpenGLRainbows->screenWidth : 0;
    int height = gOpenGLRainbows ? gOpenGLRainbows->screenHeight : 0;
    // The clamp to 0..width-1 and 0..height-1 is written back into the input object: with width
    // 640, a mouseX of 700 is stored and returned as 639.
    int mx = Min(gInput->mouseX, width - 1);
    int my = Min(gInput->mouseY, height - 1);
    mx = Max(mx, 0);
    my = Max(my, 0);
    gInput->mouseX = mx;
    gInput->mouseY = my;
    b1 = m.button1 ? 1 : 0;
    b2 = m.button2 ? 1 : 0;
    // On a rotated screen, with width 640, mx 0 and my 10 give x 10 and y 639.
    if (ScreenRotated()) {
        x = my;
        y = width - 1 - mx;
    } else {
        x = mx;
        y = my;
    }
}

void GetMouseStateNumber(double& x, double& y, double& b1, double& b2)
{
    int ix, iy, ib1, ib2;
    GetMouseStateInt(ix, iy, ib1, ib2);
    x = ix;
    y = iy;
    b1 = ib1;
    b2 = ib2;
}

void ShowSystemPointer(double flag)
{
    // Any non-zero flag, negative ones included, shows the pointer.
    if (gInput) gInput->SetPointerVisible(flag != 0);
}

void SetMousePosition(int x, int y)
{
    if (!gInput) return;
    // Stored unclamped and in unrotated coordinates; GetMouseStateInt clamps it on the next read.
    gInput->mouseX = x;
    gInput->mouseY = y;
}
