// The input object (keyboard, mouse, up to ten controllers with force feedback, the typed-character
// queue) and the input commands a program calls. Key codes are scan codes 0..255 (1 Esc, 28 Return).
#pragma once
#include <cstdint>

#include "runtime/window_proc.h"
#include "core/basic_string.h"
#include "core/grow_array.h"
#include "platform/window.h"

inline constexpr int JOYSTICK_MAX = 10;
inline constexpr int JOYSTICK_NAME_SIZE = 522;
// The window procedure's queue limit: one constant for both sides.
inline constexpr int TYPED_CHARS_MAX = TYPED_CHAR_QUEUE_MAX;
inline constexpr int JOYSTICK_AXIS_MIN = -32768;
inline constexpr int JOYSTICK_AXIS_MAX = 32768;
inline constexpr uint32_t POV_CENTRED = 0xFFFFFFFFu;
// Negative results of InputDevices::Init.
inline constexpr int INPUT_NO_DEVICE_LAYER = -1;
inline constexpr int INPUT_NO_MOUSE = -2;

// One mouse reading; buttons non-zero when down, wheel -1, 0 or 1.
struct MouseState {
    int16_t button1, button2, button3;  // left, right, middle
    int16_t dx, dy, wheel;
};

// A controller reading (80 bytes): axes, sliders, four hats in hundredths of a degree
// (POV_CENTRED when centred or missing), buttons 0x80 when down.
struct DIJOYSTATE {
    int32_t lX, lY, lZ;
    int32_t lRx, lRy, lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[4];
    uint8_t rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80);

class InputDevices {
public:
    // Queue empty, mouse at 100, 100, no devices, a fresh mouse reading due. The window
    // procedure's typed characters go to this object's queue from now on.
    InputDevices();
    // Pointer shown and relative mode off, controllers and effects closed, queue freed.
    ~InputDevices();
    InputDevices(const InputDevices&) = delete;
    InputDevices& operator=(const InputDevices&) = delete;

    // Opens the devices for the window: 1, or INPUT_NO_DEVICE_LAYER / INPUT_NO_MOUSE (logged).
    // instance has no meaning here.
    int Init(WindowId window, uintptr_t instance, bool hidePointer);
    // identity: key code n reads keyState[n]; otherwise the virtual-key table of the path
    // without a keyboard device (and keyboard := 0).
    void BuildKeyMap(bool identity);
    // Refreshes keyState while the window has the focus; keeps it otherwise.
    void PollKeyboard();
    // 1, or 0 (all values 0) when the mouse device is lost.
    int ReadMouse(MouseState& out);
    int AnyMouseButton();
    int MouseCount() { return 1; }
    void SelectMouse(int n);
    void SetPointerVisible(bool visible);
    // Lets the mouse go (relative mode off) for a debugger; the next read takes it again.
    void ReleaseMouse();
    // 1; 0 for a missing controller n outside 0, 1. A missing or unreadable one reads zeroed,
    // hats centred.
    int ReadJoystick(DIJOYSTATE& out, int n);
    void PlayForceEffect(int n, int iterations, float durationMs, float x, float y);
    // Name n into out (JOYSTICK_NAME_SIZE bytes), "" for no controller n.
    void JoystickName(char* out, int n);
    int JoystickCount() { return joystickCount; }
    // The oldest character as a signed byte, 13 as 10; 0 when none. Removes it.
    int PopTypedChar();
    // 1 when a character was removed, else 0.
    int ConsumeTypedChar();

    // Fields, in the record's order.
    GrowArray<char> typedChars;
    int mouseX = 100;
    int mouseY = 100;
    int selectedMouse = 0;
    uint8_t directInput = 0;  // the device layer is up
    uint8_t keyboard = 0;     // 0: the virtual-key path
    uint8_t mouse = 0;        // 0: the cursor path
    uint8_t joysticks[JOYSTICK_MAX] = {};
    char joystickNames[JOYSTICK_MAX][JOYSTICK_NAME_SIZE] = {};
    uint8_t keyState[256] = {};
    WindowId window = 0;
    uint8_t cursorVisible = 0;
    int mouseCoopLevel = 0;  // 5: relative mode (exclusive), 6: free pointer
    int joystickCount = 0;
    uint8_t mouseStale = 1;
    int16_t lastDx = 0;
    int16_t lastDy = 0;
    int16_t lastWheel = 0;
    uint16_t keyMap[256] = {};

private:
    bool AcquireMouse();
    void ClientCursor(int* x, int* y);
    void TakeFreshMotion(MouseState& out, int relX, int relY, int wheel);

    bool mouseAcquired_ = false;
};

extern InputDevices* gInput;  // set by start-up, deleted by shutdown

// Character of a key in the current layout (no caller in the runtime; kept for programs).
char ScanCodeToChar(int code);
// The frame's input step: keyboard polled, the mouse reading made due. Nothing without gInput.
void RefreshInput();
// The debugger break's step: the mouse let go. Nothing without gInput.
void ReleaseInputMouse();

// ---- commands (no error codes; without gInput every reading is 0 or "") ----

int KeyDown(int code);
int KeyDown(double code);  // saturating, then as the int form
BasicString GetTypedChar();
int JoystickButton(int n, int b);
double JoystickPovX(int n);
double JoystickPovY(int n);
double JoystickX(int n);
double JoystickY(int n);
double JoystickZ(int n);
double JoystickRX(int n);
double JoystickRY(int n);
double JoystickRZ(int n);
void ReadJoystick0Int(int& x, int& y, int& b1, int& b2);
void ReadJoystick0Number(double& x, double& y, double& b1, double& b2);
BasicString JoystickName(int n);
double JoystickCount();
void JoystickForce(int n, double durationMs, double x, double y);
int MouseCount();
void SelectMouse(int n);
int MouseAxis(int k);
void GetMouseStateInt(int& x, int& y, int& b1, int& b2);
void GetMouseStateNumber(double& x, double& y, double& b1, double& b2);
void ShowSystemPointer(double flag);
void SetMousePosition(int x, int y);
