// Keyboard, mouse, joysticks and force feedback as the input object reads them: key codes are
// the runtime's scan codes 0..255 (the scancode table stays in the backend); no SDL type leaves.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

inline constexpr int INPUT_JOYSTICK_LIMIT = 10;
inline constexpr uint32_t HAT_CENTRED = 0xFFFFFFFFu;
// Mouse button bits of MouseButtons and GlobalMouseButtons.
inline constexpr uint32_t MOUSE_LEFT = 1;
inline constexpr uint32_t MOUSE_RIGHT = 2;
inline constexpr uint32_t MOUSE_MIDDLE = 4;

// One controller reading.
struct JoystickSnapshot {
    int32_t axes[8];      // 0..5: X, Y, Z, Rx, Ry, Rz; 6, 7: sliders
    uint32_t hats[4];     // hundredths of a degree clockwise from up; HAT_CENTRED
    uint8_t buttons[32];  // 0x80 down, 0 up
};

// A constant force: direction in -32767..32767 per axis, level 0..32767.
struct ConstantForce {
    uint32_t lengthMs = 0;
    int16_t directionX = 0;
    int16_t directionY = 0;
    int16_t level = 0;
};

// The input device. Every call with an index that names no open joystick does nothing (or
// returns 0 / false).
class InputSystem {
public:
    virtual ~InputSystem() = default;

    // Brings the device layer up (idempotent); false when it is unavailable.
    virtual bool Open() = 0;
    // Whether a keyboard device exists (SDL always has one).
    virtual bool HasKeyboard() = 0;
    // Moves pending system events into the device state (the messages stay queued).
    virtual void PumpEvents() = 0;
    // Whether the window has the keyboard focus.
    virtual bool HasFocus(WindowId window) = 0;
    // 0x80 or 0 per key code.
    virtual void ReadKeys(uint8_t state[256]) = 0;
    // Keyboard state by virtual-key code, and the asynchronous test of one virtual key: the
    // path without a keyboard device. False / zeros where the layer has none.
    virtual bool ReadVirtualKeys(uint8_t state[256]) = 0;
    virtual bool IsVirtualKeyDown(int virtualKey) = 0;
    // The ASCII character of a key in the current layout, letters upper-cased under Shift
    // xor Caps Lock; 0 for keys without one.
    virtual int KeyCharacter(int code) = 0;

    // Relative mode stands in for the exclusive mouse; false when refused.
    virtual bool SetRelativeMode(bool on) = 0;
    // Motion since the last call, then zeroed.
    virtual void TakeRelativeMotion(int* dx, int* dy) = 0;
    // Wheel steps counted since the last call (up positive), then zeroed.
    virtual int TakeWheel() = 0;
    virtual uint32_t MouseButtons() = 0;
    // Cursor and buttons of the whole desktop (valid without focus).
    virtual uint32_t GlobalMouseButtons() = 0;
    virtual void GetGlobalCursor(int* x, int* y) = 0;
    virtual void GetWindowOrigin(WindowId window, int* x, int* y) = 0;
    virtual void WarpGlobal(int x, int y) = 0;
    virtual void WarpInWindow(WindowId window, int x, int y) = 0;
    virtual void ShowArrowCursor() = 0;
    virtual void HideCursor() = 0;

    // Opens the first controllers, at most limit; they are numbered 0..count-1.
    virtual int OpenJoysticks(int limit) = 0;
    virtual std::string JoystickName(int index) = 0;
    // False when the controller cannot be read.
    virtual bool ReadJoystick(int index, JoystickSnapshot* out) = 0;
    virtual bool HasConstantForce(int index) = 0;
    // Stops every effect and frees the one kept from the previous PlayConstantForce.
    virtual void ResetForce(int index) = 0;
    // Creates the device's one effect and runs it; false when that fails.
    virtual bool PlayConstantForce(int index, const ConstantForce& force, int iterations) = 0;
    // Frees effects and closes haptics and controllers.
    virtual void CloseJoysticks() = 0;
};

// The input layer in use (the SDL one unless a test chose the fake).
InputSystem& ActiveInputSystem();
// Selects an input layer (null: the SDL one). The layer must outlive its use.
void SetActiveInputSystem(InputSystem* system);
void UseSdlInputSystem();

// The backend's table: SDL scancode (a USB usage id) to key code, 0 for none; and the key's
// scancode, 0 for none.
int KeyCodeFromScancode(int scancode);
int ScancodeFromKeyCode(int code);

// Test seams of the SDL layer. SDL's virtual controllers: attached with the given name and
// counts, centred; they count among the controllers the next OpenJoysticks finds. A handle,
// or -1 when SDL cannot attach one.
int AttachVirtualJoystick(const char* name, int axes, int buttons, int hats);
// Axis values -32768..32767 (clamped); hat angles as JoystickSnapshot gives them (HAT_CENTRED
// or a multiple of 4500 below 36000). False for a bad handle, index or angle.
bool SetVirtualJoystickAxis(int handle, int axis, int value);
bool SetVirtualJoystickButton(int handle, int button, bool down);
bool SetVirtualJoystickHat(int handle, int hat, uint32_t angle);
void DetachVirtualJoystick(int handle);
// The offscreen driver never gives a window the keyboard focus: while on, the SDL layer
// reports the focus for every window.
void SetInputFocusOverride(bool on);
