// The scripted input device of tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input.h"

// States set per frame by a test; every call is recorded in calls.
class FakeInputSystem final : public InputSystem {
public:
    struct Joystick {
        std::string name;
        JoystickSnapshot state{};
        bool readable = true;
        bool constantForce = false;
        int liveEffects = 0;    // created and not yet freed
        int effectsMade = 0;
        ConstantForce lastForce;
        int lastIterations = 0;
    };

    bool Open() override;
    bool HasKeyboard() override;
    void PumpEvents() override;
    bool HasFocus(WindowId window) override;
    void ReadKeys(uint8_t state[256]) override;
    bool ReadVirtualKeys(uint8_t state[256]) override;
    bool IsVirtualKeyDown(int virtualKey) override;
    int KeyCharacter(int code) override;
    bool SetRelativeMode(bool on) override;
    void TakeRelativeMotion(int* dx, int* dy) override;
    int TakeWheel() override;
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

    // Presses (0x80) or releases a key by code.
    void SetKey(int code, bool down);
    // A centred controller with the given name.
    Joystick& AddJoystick(const std::string& name);

    // Settings a test may change.
    bool available = true;        // Open succeeds
    bool keyboard = true;         // a keyboard device exists
    bool focus = true;            // the window has the focus
    bool relativeAllowed = true;  // relative mode can be switched on
    uint8_t keys[256] = {};       // by key code
    uint8_t virtualKeys[256] = {};
    int motionX = 0, motionY = 0; // relative motion waiting to be taken
    int wheel = 0;                // wheel steps waiting to be taken
    uint32_t buttons = 0;
    int cursorX = 0, cursorY = 0; // desktop position
    int windowX = 0, windowY = 0; // client origin on the desktop
    std::vector<int> keyCharacters = std::vector<int>(256, 0);
    std::vector<Joystick> joysticks;

    // State the calls leave.
    bool relativeMode = false;
    bool cursorShown = true;
    bool opened = false;
    int openedJoysticks = 0;
    int pumps = 0;
    std::vector<std::string> calls;  // "warp 200,200", "arrow", "hide", "relative 1", ...
};

// Selects a fresh fake; valid until UseSdlInputSystem.
FakeInputSystem& UseFakeInputSystem();
