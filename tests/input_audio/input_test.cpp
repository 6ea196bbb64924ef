// The input object over the scripted input device: keys, typed characters, mouse, controllers.
#include "input_audio/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input_test_support.h"
#include "platform/testing/fakes.h"

namespace {

using InputDevicesTest = InputTestBase;

TEST_F(InputDevicesTest, PollReadsHeldKeys)
{
    InputDevices& in = MakeInput();
    // A held key reads as 0x80 in keyState after one poll; key 1, never set, stays 0.
    fake_->SetKey(28, true);
    in.PollKeyboard();
    EXPECT_EQ(in.keyState[28], 0x80);
    EXPECT_EQ(in.keyState[1], 0);
}

TEST_F(InputDevicesTest, InitOpensKeyboardAndShowsPointer)
{
    // The pointer's position is taken relative to the window: cursor 130,90 less window origin
    // 100,50 gives mouseX 30 and mouseY 40.
    fake_->cursorX = 130;
    fake_->cursorY = 90;
    fake_->windowX = 100;
    fake_->windowY = 50;
    InputDevices& in = MakeInput();
    EXPECT_EQ(initResult_, 1);
    EXPECT_EQ(in.directInput, 1);
    EXPECT_EQ(in.keyboard, 1);
    EXPECT_EQ(in.mouse, 0);
    EXPECT_EQ(in.window, TEST_WINDOW);
    EXPECT_EQ(in.mouseX, 30);
    EXPECT_EQ(in.mouseY, 40);
    EXPECT_EQ(in.cursorVisible, 1);
    // With the device layer and a keyboard, keyMap is the identity, checked at both ends and in
    // the middle of 0..255.
    for (int n : {0, 28, 129, 255}) EXPECT_EQ(in.keyMap[n], n);
    ASSERT_GE(fake_->calls.size(), 3u);
    // Calls[1] is the warp to the window-relative position just computed, and calls[2] sets the
    // arrow pointer; Init's log is checked whole.
    EXPECT_EQ(fake_->calls[1], "warp in window 30,40");
    EXPECT_EQ(fake_->calls[2], "arrow");
    EXPECT_EQ(Log(), "Start new log...\nc'tor\nsprpix\ndone\nok\nabout fine\n");
}

TEST_F(InputDevicesTest, ConstructorDefaults)
{
    InputDevices in;
    // The mouse starts at 100,100 and is marked stale, so the first read of a frame is due.
    EXPECT_EQ(in.mouseX, 100);
    EXPECT_EQ(in.mouseY, 100);
    EXPECT_EQ(in.mouseStale, 1);
    EXPECT_EQ(in.cursorVisible, 0);
    EXPECT_EQ(in.typedChars.count, 0);
    EXPECT_EQ(in.typedChars.growStep, 128);
    EXPECT_EQ(in.typedChars.minCapacity, 512);
    // Constructing hooks this object's queue up as the one TypedCharQueue returns, which is where
    // AppendTypedChar writes.
    EXPECT_EQ(TypedCharQueue(), &in.typedChars);
}

TEST_F(InputDevicesTest, WithoutDeviceLayerFallsBack)
{
    fake_->available = false;
    InputDevices& in = MakeInput();
    // Without the device layer Init still gives a usable object: no keyboard, no controllers, and
    // the fallback key map (scan code 28 gives 13).
    EXPECT_EQ(initResult_, INPUT_NO_DEVICE_LAYER);
    EXPECT_NE(Log().find("No DX_Input\n"), std::string::npos);
    EXPECT_EQ(in.keyboard, 0);
    EXPECT_EQ(in.joystickCount, 0);
    EXPECT_EQ(in.keyMap[28], 13);
}

TEST_F(InputDevicesTest, FallbackKeyMapKeepsItsQuirks)
{
    fake_->keyboard = false;
    InputDevices& in = MakeInput();
    EXPECT_EQ(in.keyboard, 0);
    const struct {
        int code, virtualKey;
    } cases[] = {{0, 13},  {1, 27},   {2, 49},   {11, 48},  {21, 90},  {44, 89},  {28, 13},  {42, 16},
                 {54, 16}, {58, 0},   {59, 112}, {68, 121}, {83, 110}, {84, 255}, {156, 28}, {184, 18},
                 {200, 38}, {203, 37}, {205, 39}, {208, 40}, {221, 93}, {255, 255}};
    // The table keeps the fallback map's odd entries as they stand: codes 0 and 28 both give 13,
    // 58 gives 0, 84 and 255 give 255, and 156 gives 28.
    for (const auto& c : cases) EXPECT_EQ(in.keyMap[c.code], c.virtualKey) << "code " << c.code;
    // The path reads the keyboard in virtual-key order.
    fake_->virtualKeys[13] = 0x80;
    in.PollKeyboard();
    // The value lands in slot 13 of keyState, the virtual-key slot the fake set, not a scan-code
    // slot.
    EXPECT_EQ(in.keyState[13], 0x80);
}

TEST_F(InputDevicesTest, RefusedRelativeModeIsAFailedMouse)
{
    fake_->relativeAllowed = false;
    InputDevices& in = MakeInput(true);
    // Hiding the pointer needs relative mode; when that is refused, Init reports INPUT_NO_MOUSE
    // even though the mouse device was opened and set to level 5.
    EXPECT_EQ(initResult_, INPUT_NO_MOUSE);
    EXPECT_EQ(in.mouse, 1);
    EXPECT_EQ(in.mouseCoopLevel, 5);
    EXPECT_NE(Log().find("can't aquire mouse - first try\nNo DX_Mouse\n"), std::string::npos);
    MouseState m{};
    EXPECT_EQ(in.ReadMouse(m), 0);  // still refused: read as lost
}

TEST_F(InputDevicesTest, KeyStateSurvivesFocusLoss)
{
    InputDevices& in = MakeInput();
    fake_->SetKey(200, true);
    in.PollKeyboard();
    fake_->focus = false;
    fake_->SetKey(200, false);
    // A poll without focus leaves keyState as it was, so the key still reads held although it was
    // released.
    in.PollKeyboard();
    EXPECT_EQ(in.keyState[200], 0x80);
    fake_->focus = true;
    EXPECT_EQ(in.keyState[200], 0x80);  // until a poll runs
    in.PollKeyboard();
    // Only the first poll after focus returns reads the release.
    EXPECT_EQ(in.keyState[200], 0);
}

TEST_F(InputDevicesTest, PollPumpsTheDevice)
{
    InputDevices& in = MakeInput();
    int before = fake_->pumps;
    in.PollKeyboard();
    // Each PollKeyboard pumps the device exactly once.
    EXPECT_EQ(fake_->pumps, before + 1);
}

// ---- typed characters ----

TEST_F(InputDevicesTest, QueueKeepsTheFirstSixteen)
{
    InputDevices& in = MakeInput();
    // Twenty characters go in, but the queue stops at TYPED_CHARS_MAX, dropping the later ones
    // rather than the oldest.
    for (int i = 0; i < 20; ++i) AppendTypedChar('a' + i);
    EXPECT_EQ(in.typedChars.count, TYPED_CHARS_MAX);
    // Pops come out in the order typed; an empty queue pops 0.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(in.PopTypedChar(), 'a' + i);
    EXPECT_EQ(in.PopTypedChar(), 0);
}

TEST_F(InputDevicesTest, PopTurnsReturnIntoLineFeedAndBytesSigned)
{
    InputDevices& in = MakeInput();
    AppendTypedChar(13);
    AppendTypedChar(200);
    AppendTypedChar(0);  // never queued
    // 13 is queued but pops as 10, and byte 200 pops sign-extended as 200 - 256 = -56; the 0
    // appended was never queued, so the third pop finds the queue empty.
    EXPECT_EQ(in.PopTypedChar(), 10);
    EXPECT_EQ(in.PopTypedChar(), 200 - 256);
    EXPECT_EQ(in.PopTypedChar(), 0);
}

TEST_F(InputDevicesTest, ConsumeTypedChar)
{
    InputDevices& in = MakeInput();
    AppendTypedChar('x');
    // ConsumeTypedChar reports 1 when it took a character and 0 when there was none.
    EXPECT_EQ(in.ConsumeTypedChar(), 1);
    EXPECT_EQ(in.ConsumeTypedChar(), 0);
}

TEST_F(InputDevicesTest, PumpedEventsBecomeTypedCharacters)
{
    InputDevices& in = MakeInput();
    PushScriptedEvent({.kind = SourceEvent::Text, .text = "h\xC3\xA9"});  // h, e acute
    PushScriptedEvent({.kind = SourceEvent::KeyDown, .key = KEY_BACKSPACE});
    PushScriptedEvent({.kind = SourceEvent::KeyDown, .key = 'A', .ctrl = true});
    PushScriptedEvent({.kind = SourceEvent::KeyDown, .key = KEY_LEFT});  // arrows type nothing
    PushScriptedEvent({.kind = SourceEvent::Text, .leftAlt = true, .text = "q"});
    PushScriptedEvent({.kind = SourceEvent::KeyDown, .key = KEY_RETURN});
    // One Frame pumps the scripted events into the queue.
    Frame();
    // Text yields its characters as bytes, the two-byte sequence giving 0xE9 as -23; backspace
    // gives 8, ctrl+A gives 1, Return gives 10, and neither the arrow nor the text typed with left
    // Alt yields anything.
    const int expected[] = {'h', 0xE9 - 256, 8, 1, 10};
    for (int c : expected) EXPECT_EQ(in.PopTypedChar(), c);
    EXPECT_EQ(in.PopTypedChar(), 0);
}

TEST_F(InputDevicesTest, DestructorUnhooksTheQueue)
{
    MakeInput();
    DeleteInput();
    // Deleting the object unhooks the queue, so later appends have nowhere to go.
    EXPECT_EQ(TypedCharQueue(), nullptr);
    AppendTypedChar('a');  // dropped, nothing to write into
}

// ---- mouse ----

TEST_F(InputDevicesTest, ReadsInOneFrameShareTheMovement)
{
    InputDevices& in = MakeInput(true);
    int x0 = in.mouseX, y0 = in.mouseY;
    fake_->motionX = 5;
    fake_->motionY = -3;
    fake_->wheel = 2;
    MouseState a{}, b{};
    // The first read of a frame takes the device's motion and turns wheel 2 into its sign, 1.
    EXPECT_EQ(in.ReadMouse(a), 1);
    fake_->motionX = 7;  // taken by the second read and lost
    fake_->wheel = -1;
    // A second read in the same frame repeats the first reading; the 7 the device now holds is
    // consumed and never reported.
    EXPECT_EQ(in.ReadMouse(b), 1);
    EXPECT_EQ(a.dx, 5);
    EXPECT_EQ(a.dy, -3);
    EXPECT_EQ(a.wheel, 1);
    EXPECT_EQ(b.dx, a.dx);
    EXPECT_EQ(b.dy, a.dy);
    EXPECT_EQ(b.wheel, a.wheel);
    EXPECT_EQ(in.mouseX, x0 + 5);
    // mouseX and mouseY move once per frame, by 5 and -3, not once per read.
    EXPECT_EQ(in.mouseY, y0 - 3);
    Frame();
    MouseState c{};
    in.ReadMouse(c);
    // After Frame the next read is fresh, and the device has nothing left to give.
    EXPECT_EQ(c.dx, 0);
    EXPECT_EQ(c.wheel, 0);
}

TEST_F(InputDevicesTest, WheelGivesItsSign)
{
    InputDevices& in = MakeInput(true);
    const struct {
        int steps, sign;
    } cases[] = {{-3, -1}, {0, 0}, {1, 1}, {40, 1}};
    for (const auto& c : cases) {
        // Frame makes each read due, so every case is a fresh reading.
        Frame();
        fake_->wheel = c.steps;
        MouseState m{};
        in.ReadMouse(m);
        // Only the sign of the wheel is kept: -3 gives -1 and 40 gives 1.
        EXPECT_EQ(m.wheel, c.sign) << c.steps;
    }
}

TEST_F(InputDevicesTest, MovementIsSixteenBit)
{
    InputDevices& in = MakeInput(true);
    fake_->motionX = 70000;
    MouseState m{};
    in.ReadMouse(m);
    // Movement is truncated to 16 bits: 70000 - 65536 = 4464, and lastDx keeps the same truncated
    // value.
    EXPECT_EQ(m.dx, static_cast<int16_t>(70000));
    EXPECT_EQ(in.lastDx, m.dx);
}

TEST_F(InputDevicesTest, MouseButtonsAreReadEveryTime)
{
    InputDevices& in = MakeInput(true);
    MouseState m{};
    fake_->buttons = MOUSE_RIGHT;
    // Buttons are read again on every call, even within one frame: right maps to button2, left to
    // button1, middle to button3.
    in.ReadMouse(m);
    EXPECT_EQ(m.button1, 0);
    EXPECT_EQ(m.button2, 1);
    fake_->buttons = MOUSE_LEFT | MOUSE_MIDDLE;
    in.ReadMouse(m);
    EXPECT_EQ(m.button1, 1);
    EXPECT_EQ(m.button2, 0);
    EXPECT_EQ(m.button3, 1);
    EXPECT_EQ(in.AnyMouseButton(), 1);
    fake_->buttons = 0;
    // AnyMouseButton looks at the device's current buttons, with no ReadMouse in between.
    EXPECT_EQ(in.AnyMouseButton(), 0);
}

TEST_F(InputDevicesTest, LostMouseReadsZero)
{
    InputDevices& in = MakeInput(true);
    fake_->focus = false;
    fake_->motionX = 4;
    fake_->buttons = MOUSE_LEFT;
    MouseState m{};
    m.dx = 9;
    // A mouse that cannot be read returns 0 and clears the whole state, so the 9 already in dx and
    // the held button are both lost.
    EXPECT_EQ(in.ReadMouse(m), 0);
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.button1, 0);
    // Because mouseStale stays 1, the next read retries the device.
    EXPECT_EQ(in.mouseStale, 1);  // the reading stays due
}

TEST_F(InputDevicesTest, HiddenPointerWithoutDeviceIsParked)
{
    InputDevices& in = MakeInput();
    in.SetPointerVisible(false);
    int x0 = in.mouseX, y0 = in.mouseY;
    fake_->cursorX = 210;
    fake_->cursorY = 190;
    MouseState m{};
    in.ReadMouse(m);
    // Without a mouse device, a hidden pointer's movement is the cursor less the park point
    // 200,200: 210,190 gives dx 10 and dy -10.
    EXPECT_EQ(m.dx, 10);
    EXPECT_EQ(m.dy, -10);
    EXPECT_EQ(m.wheel, 0);
    EXPECT_EQ(in.mouseX, x0 + 10);
    EXPECT_EQ(in.mouseY, y0 - 10);
    // After reading, the pointer is warped back to 200,200, so the next reading starts from the
    // park point.
    EXPECT_EQ(fake_->calls.back(), "warp 200,200");
    Frame();
    fake_->wheel = 3;  // no wheel without a device
    in.ReadMouse(m);
    // The cursor now sits at the park point, so the next frame reads no movement; the wheel is
    // always 0 on this path.
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.wheel, 0);
    EXPECT_EQ(fake_->calls.back(), "warp 200,200");
}

TEST_F(InputDevicesTest, ShownPointerFollowsTheCursor)
{
    InputDevices& in = MakeInput();
    fake_->cursorX = in.mouseX + 12;
    fake_->cursorY = in.mouseY + 4;
    MouseState m{};
    in.ReadMouse(m);
    // A shown pointer reports the cursor less the last mouseX and mouseY, and then takes the
    // cursor's position as its own.
    EXPECT_EQ(m.dx, 12);
    EXPECT_EQ(m.dy, 4);
    EXPECT_EQ(in.mouseX, fake_->cursorX);
}

TEST_F(InputDevicesTest, PointerSwitchesRelativeMode)
{
    InputDevices& in = MakeInput(true);
    EXPECT_TRUE(fake_->relativeMode);
    in.SetPointerVisible(true);
    EXPECT_FALSE(fake_->relativeMode);
    // Showing the pointer leaves relative mode and uses level 6; hiding it returns to relative
    // mode and level 5.
    EXPECT_EQ(in.mouseCoopLevel, 6);
    EXPECT_EQ(in.cursorVisible, 1);
    EXPECT_TRUE(fake_->cursorShown);
    in.SetPointerVisible(false);
    EXPECT_TRUE(fake_->relativeMode);
    EXPECT_EQ(in.mouseCoopLevel, 5);
    EXPECT_FALSE(fake_->cursorShown);
    ReleaseInputMouse();
    // ReleaseInputMouse drops relative mode; the next ReadMouse takes the mouse again and
    // succeeds.
    EXPECT_FALSE(fake_->relativeMode);
    MouseState m{};
    EXPECT_EQ(in.ReadMouse(m), 1);  // taken again
    EXPECT_TRUE(fake_->relativeMode);
}

TEST_F(InputDevicesTest, SelectMouseKeepsOnlyNegatives)
{
    InputDevices& in = MakeInput();
    in.SelectMouse(-4);
    EXPECT_EQ(in.selectedMouse, -4);
    in.SelectMouse(3);
    // Negative selections are kept as given, while positive ones become 0.
    EXPECT_EQ(in.selectedMouse, 0);
}

TEST_F(InputDevicesTest, DestructorShowsPointerAndClosesDevices)
{
    fake_->AddJoystick("Pad");
    MakeInput(true);
    DeleteInput();
    // Deleting the object leaves relative mode, shows the pointer and closes every controller it
    // opened.
    EXPECT_FALSE(fake_->relativeMode);
    EXPECT_TRUE(fake_->cursorShown);
    EXPECT_EQ(fake_->openedJoysticks, 0);
}

// ---- controllers ----

void ExpectZeroed(const DIJOYSTATE& s)
{
    EXPECT_EQ(s.lX, 0);
    EXPECT_EQ(s.lY, 0);
    EXPECT_EQ(s.rgbButtons[0], 0);
    // Every POV slot must read centred, not just the first one.
    for (uint32_t pov : s.rgdwPOV) EXPECT_EQ(pov, POV_CENTRED);
}

TEST_F(InputDevicesTest, MissingControllersReadZeroedAndCentred)
{
    InputDevices& in = MakeInput();
    const struct {
        int n, result;
    } cases[] = {{-1, 0}, {0, 1}, {1, 1}, {2, 0}, {9, 0}, {10, 0}};
    for (const auto& c : cases) {
        DIJOYSTATE s;
        // The 0x55 fill shows that the call overwrites every field checked, whatever the result.
        std::memset(&s, 0x55, sizeof s);
        // With no controllers attached, indices 0 and 1 still return 1, while -1, 2, 9 and 10
        // return 0; all of them give a zeroed, centred state.
        EXPECT_EQ(in.ReadJoystick(s, c.n), c.result) << c.n;
        ExpectZeroed(s);
    }
}

TEST_F(InputDevicesTest, ControllerReading)
{
    FakeInputSystem::Joystick& pad = fake_->AddJoystick("Pad");
    pad.state.axes[0] = 1234;
    pad.state.axes[5] = -77;
    pad.state.axes[7] = 9;
    pad.state.hats[0] = 9000;
    pad.state.buttons[3] = 0x80;
    InputDevices& in = MakeInput();
    ASSERT_EQ(in.JoystickCount(), 1);
    DIJOYSTATE s{};
    EXPECT_EQ(in.ReadJoystick(s, 0), 1);
    EXPECT_EQ(s.lX, 1234);
    EXPECT_EQ(s.lRz, -77);
    EXPECT_EQ(s.rglSlider[1], 9);
    // Axes 0, 5 and 7 map to lX, lRz and rglSlider[1]; hat 0 is copied as given, hats that are not
    // set read centred, and buttons are copied byte for byte.
    EXPECT_EQ(s.rgdwPOV[0], 9000u);
    EXPECT_EQ(s.rgdwPOV[1], POV_CENTRED);
    EXPECT_EQ(s.rgbButtons[3], 0x80);
    fake_->focus = false;  // foreground device
    EXPECT_EQ(in.ReadJoystick(s, 0), 1);
    // Without focus, and below with an unreadable pad, the read still returns 1 but gives the
    // zeroed state.
    ExpectZeroed(s);
    fake_->focus = true;
    fake_->joysticks[0].readable = false;
    EXPECT_EQ(in.ReadJoystick(s, 0), 1);
    ExpectZeroed(s);
}

TEST_F(InputDevicesTest, AtMostTenControllers)
{
    for (int i = 0; i < 12; ++i) fake_->AddJoystick("Pad " + std::to_string(i));
    InputDevices& in = MakeInput();
    // Of 12 pads only the first JOYSTICK_MAX are kept.
    EXPECT_EQ(in.JoystickCount(), JOYSTICK_MAX);
    char name[JOYSTICK_NAME_SIZE];
    in.JoystickName(name, 9);
    // The name comes back as the device name twice, joined by ", ".
    EXPECT_STREQ(name, "Pad 9, Pad 9");
}

TEST_F(InputDevicesTest, JoystickNames)
{
    fake_->AddJoystick("Pad");
    fake_->AddJoystick(std::string(600, 'n'));
    InputDevices& in = MakeInput();
    char name[JOYSTICK_NAME_SIZE];
    in.JoystickName(name, 0);
    EXPECT_STREQ(name, "Pad, Pad");
    in.JoystickName(name, 1);
    // A 600-character name comes back as 521 characters, inside JOYSTICK_NAME_SIZE.
    EXPECT_EQ(std::strlen(name), 521u);
    EXPECT_EQ(std::string(name), std::string(521, 'n'));
    for (int n : {-1, 2, 10, 1000}) {
        in.JoystickName(name, n);
        // An index outside the opened pads yields an empty string rather than leaving the buffer
        // as it was.
        EXPECT_STREQ(name, "") << n;
    }
}

TEST_F(InputDevicesTest, ForceEffect)
{
    fake_->AddJoystick("Wheel").constantForce = true;
    InputDevices& in = MakeInput();
    in.PlayForceEffect(0, 3, 250.0f, 0.5f, -0.25f);
    const FakeInputSystem::Joystick& j = fake_->joysticks[0];
    float x = 0.5f, y = -0.25f;
    // Here the magnitude is (0.25 + 0.0625) * 10000 * 0.5 = 1562, so the level is 1562 * 32767 /
    // 10000 = 5118.
    int magnitude = static_cast<int>((x * x + y * y) * 10000 * 0.5);
    EXPECT_EQ(j.lastForce.lengthMs, 250u);
    // The direction is each component times 32767, truncated: 16383 and -8191.
    EXPECT_EQ(j.lastForce.directionX, static_cast<int>(x * 32767));
    EXPECT_EQ(j.lastForce.directionY, static_cast<int>(y * 32767));
    EXPECT_EQ(j.lastForce.level, magnitude * 32767 / 10000);
    EXPECT_EQ(j.lastIterations, 3);
}

TEST_F(InputDevicesTest, ForceClampsAndNeverPilesUpEffects)
{
    fake_->AddJoystick("Wheel").constantForce = true;
    InputDevices& in = MakeInput();
    for (int i = 0; i < 50; ++i) in.PlayForceEffect(0, 1, 100.0f, 3.0f, -9.0f);
    const FakeInputSystem::Joystick& j = fake_->joysticks[0];
    EXPECT_EQ(j.effectsMade, 50);
    // Fifty plays create fifty effects, but only one is live at a time, so each new effect
    // replaces the one before it.
    EXPECT_EQ(j.liveEffects, 1);
    EXPECT_EQ(j.lastForce.directionX, 32767);
    EXPECT_EQ(j.lastForce.directionY, -32767);
    // Components 3 and -9 are clamped to ±32767, and the level to 32767.
    EXPECT_EQ(j.lastForce.level, 32767);
    in.PlayForceEffect(0, 1, -5.0f, 0.0f, 0.0f);
    // A negative length gives 0 ms, and a zero direction gives level 0.
    EXPECT_EQ(j.lastForce.lengthMs, 0u);
    EXPECT_EQ(j.lastForce.level, 0);
}

TEST_F(InputDevicesTest, ForceNeedsTheCapability)
{
    fake_->AddJoystick("Pad");
    InputDevices& in = MakeInput();
    in.PlayForceEffect(0, 1, 100.0f, 1.0f, 0.0f);
    in.PlayForceEffect(7, 1, 100.0f, 1.0f, 0.0f);
    in.PlayForceEffect(-1, 1, 100.0f, 1.0f, 0.0f);
    // Without the constant-force capability nothing is made, and neither is anything made for
    // index 7 or -1.
    EXPECT_EQ(fake_->joysticks[0].effectsMade, 0);
}

// ---- characters of keys ----

TEST_F(InputDevicesTest, ScanCodeToChar)
{
    MakeInput();
    fake_->keyCharacters[30] = 'a';
    fake_->keyCharacters[2] = '1';
    // A layout character below the printable range counts as none, so scan code 59 gives 0.
    fake_->keyCharacters[59] = 5;  // a control character
    const struct {
        int code;
        char c;
    } cases[] = {{14, 8}, {28, 10}, {156, 10}, {29, 0}, {42, 0}, {58, 0}, {221, 0}, {30, 'a'}, {2, '1'}, {59, 0}, {300, 0}};
    // Codes 14, 28 and 156 give fixed characters, and 29, 42, 58 and 221 give 0 whatever the
    // layout; code 300 is out of range and gives 0.
    for (const auto& c : cases) EXPECT_EQ(ScanCodeToChar(c.code), c.c) << c.code;
}

}  // namespace
