// The input commands over the scripted input device.
#include <gtest/gtest.h>

#include <string>

#include "core/basic_string.h"
#include "input_audio/input.h"
#include "input_test_support.h"
#include "platform/testing/fakes.h"

namespace {

using InputCommandsTest = InputTestBase;

// Pressing key 1 on the fake reads 1 from KeyDown, and a key that was never set reads 0.
TEST_F(InputCommandsTest, KeyDown)
{
    MakeInput();
    fake_->SetKey(1, true);
    EXPECT_EQ(KeyDown(1), 1);
    EXPECT_EQ(KeyDown(28), 0);
}

TEST_F(InputCommandsTest, KeyDownUsesTheLowByteAndPollsEachCall)
{
    MakeInput();
    // Each code sets only its low byte on the fake, so 284 presses key 28. Releasing the key
    // between the two reads shows that each KeyDown call reads the device again instead of keeping
    // an earlier result.
    for (int code : {28, 284, 45, 200, 201, 203, 205, 208, 209}) {
        fake_->SetKey(code & 0xFF, true);
        EXPECT_EQ(KeyDown(code), 1) << code;
        fake_->SetKey(code & 0xFF, false);
        EXPECT_EQ(KeyDown(code), 0) << code;
    }
    fake_->SetKey(28, true);
    // A fractional code is truncated, so 28.9 reads key 28. A huge double gives the same reading
    // as the largest int, so out-of-range values saturate rather than wrap.
    EXPECT_EQ(KeyDown(28.9), 1);
    EXPECT_EQ(KeyDown(1e300), KeyDown(static_cast<int>(0x7FFFFFFF)));
}

TEST_F(InputCommandsTest, KeyDownWithoutKeyboardDevice)
{
    // The keyboard is switched off before MakeInput, so the input object is built without one and
    // KeyDown reads the fake's virtual-key table instead.
    fake_->keyboard = false;
    MakeInput();
    fake_->virtualKeys[13] = 1;  // Return, as a virtual key
    EXPECT_EQ(KeyDown(28), 1);
    EXPECT_EQ(KeyDown(0), 1);  // entry 0 reads Return too
    // Code 156 does not read the Return virtual key, even though that key is down.
    EXPECT_EQ(KeyDown(156), 0);
    fake_->virtualKeys[0] = 1;
    EXPECT_EQ(KeyDown(58), 1);  // Caps Lock maps to virtual key 0
}

// MakeInput is not called here, so every query must return zero or empty and the void commands
// must simply return.
TEST_F(InputCommandsTest, NothingWithoutTheInputObject)
{
    // The outputs start at 9, so the zero sum proves GetMouseStateInt overwrote all four.
    int x = 9, y = 9, b1 = 9, b2 = 9;
    EXPECT_EQ(KeyDown(1), 0);
    EXPECT_EQ(GetTypedChar().len, 0u);
    EXPECT_EQ(JoystickPovY(0), 0);
    EXPECT_EQ(JoystickCount(), 0);
    EXPECT_EQ(MouseAxis(0), 0);
    GetMouseStateInt(x, y, b1, b2);
    EXPECT_EQ(x + y + b1 + b2, 0);
    EXPECT_STREQ(JoystickName(0).c_str(), "");
    ShowSystemPointer(1);
    SetMousePosition(1, 1);
    JoystickForce(0, 1, 1, 1);
}

TEST_F(InputCommandsTest, GetTypedChar)
{
    MakeInput();
    AppendTypedChar('q');
    // Code 13 comes back as "\n". Characters come out in the order they were appended, and the
    // queue reads empty once drained.
    AppendTypedChar(13);
    EXPECT_STREQ(GetTypedChar().c_str(), "q");
    EXPECT_STREQ(GetTypedChar().c_str(), "\n");
    EXPECT_EQ(GetTypedChar().len, 0u);
}

TEST_F(InputCommandsTest, JoystickButtons)
{
    // Button bytes come back raw (0x80 reads 128). Index 32, index -1 and joystick 4, which was
    // never added, all read 0.
    fake_->AddJoystick("Pad").state.buttons[31] = 0x80;
    MakeInput();
    EXPECT_EQ(JoystickButton(0, 31), 128);
    EXPECT_EQ(JoystickButton(0, 30), 0);
    EXPECT_EQ(JoystickButton(0, 32), 0);
    EXPECT_EQ(JoystickButton(0, -1), 0);
    EXPECT_EQ(JoystickButton(4, 0), 0);
}

TEST_F(InputCommandsTest, PointOfView)
{
    fake_->AddJoystick("Pad");
    MakeInput();
    // Point-of-view values are in hundredths of a degree. Only exact multiples of 4500 below 36000
    // give a direction, so 4501 and 36000 both read as centred.
    const struct {
        uint32_t pov;
        double x, y;
    } cases[] = {{0, 0, -1},     {4500, 1, -1},   {9000, 1, 0},   {13500, 1, 1},  {18000, 0, 1},
                 {22500, -1, 1}, {27000, -1, 0},  {31500, -1, -1}, {4501, 0, 0},  {POV_CENTRED, 0, 0},
                 {36000, 0, 0}};
    for (const auto& c : cases) {
        fake_->joysticks[0].state.hats[0] = c.pov;
        EXPECT_EQ(JoystickPovX(0), c.x) << c.pov;
        EXPECT_EQ(JoystickPovY(0), c.y) << c.pov;
    }
    EXPECT_EQ(JoystickPovX(5), 0);  // no controller: centred, not "up"
    EXPECT_EQ(JoystickPovY(5), 0);
}

TEST_F(InputCommandsTest, Axes)
{
    FakeInputSystem::Joystick& pad = fake_->AddJoystick("Pad");
    pad.state.axes[0] = 16384;
    pad.state.axes[1] = -32768;
    pad.state.axes[2] = 32767;
    pad.state.axes[3] = -100;
    pad.state.axes[4] = 1;
    pad.state.axes[5] = 0;
    MakeInput();
    // Axes are divided by 32767, and -32768 reads as exactly -1.0.
    EXPECT_EQ(JoystickX(0), 16384 / 32767.0);
    EXPECT_EQ(JoystickY(0), -1.0);
    EXPECT_EQ(JoystickZ(0), 1.0);
    EXPECT_EQ(JoystickRX(0), -100 / 32767.0);
    EXPECT_EQ(JoystickRY(0), 1 / 32767.0);
    EXPECT_EQ(JoystickRZ(0), 0.0);
    // With the screen rotated, X reads axis 1 negated (-1.0 becomes 1.0) and Y reads axis 0.
    gOpenGLRainbows->screenRotated = 1;
    EXPECT_EQ(JoystickX(0), 1.0);
    EXPECT_EQ(JoystickY(0), 16384 / 32767.0);
}

TEST_F(InputCommandsTest, DigitalReadingOfControllerZero)
{
    fake_->AddJoystick("Pad");
    MakeInput();
    const struct {
        int32_t axis;
        int digital;
    } cases[] = {{29999, 0}, {30000, 1}, {32767, 1}, {-29999, 0}, {-30000, -1}, {-32768, -1}};
    for (const auto& c : cases) {
        fake_->joysticks[0].state.axes[0] = c.axis;
        fake_->joysticks[0].state.axes[1] = -c.axis;
        fake_->joysticks[0].state.buttons[1] = 0x80;
        int x, y, b1, b2;
        ReadJoystick0Int(x, y, b1, b2);
        EXPECT_EQ(x, c.digital) << c.axis;
        EXPECT_EQ(y, -c.digital) << c.axis;
        EXPECT_EQ(b1, 0);
        EXPECT_EQ(b2, 128);
        double dx, dy, db1, db2;
        ReadJoystick0Number(dx, dy, db1, db2);
        EXPECT_EQ(dx, c.digital);
        EXPECT_EQ(db2, 128);
    }
}

TEST_F(InputCommandsTest, JoystickNameAndCount)
{
    fake_->AddJoystick("Stick");
    MakeInput();
    EXPECT_EQ(JoystickCount(), 1);
    // The expected name is the joystick's name twice, joined by ", ".
    EXPECT_STREQ(JoystickName(0).c_str(), "Stick, Stick");
    EXPECT_STREQ(JoystickName(-1).c_str(), "");
    EXPECT_STREQ(JoystickName(1).c_str(), "");
}

TEST_F(InputCommandsTest, JoystickForcePassesFloatsOnce)
{
    fake_->AddJoystick("Wheel").constantForce = true;
    MakeInput();
    // Length 1500.7 goes through float, times 1000 truncated to int, then divided by 1000, giving
    // 1500. The level comes from (x² + y²) × 10000 × 0.5, about 1250, scaled by 32767/10000 to
    // about 4095.
    JoystickForce(0, 1500.7, 0.3, 0.4);
    const FakeInputSystem::Joystick& j = fake_->joysticks[0];
    float x = static_cast<float>(0.3), y = static_cast<float>(0.4);
    EXPECT_EQ(j.lastIterations, 1);
    EXPECT_EQ(j.lastForce.lengthMs, static_cast<uint32_t>(static_cast<int>(1500.7f * 1000) / 1000));
    EXPECT_EQ(j.lastForce.directionX, static_cast<int>(x * 32767));
    EXPECT_EQ(j.lastForce.level, static_cast<int>((x * x + y * y) * 10000 * 0.5) * 32767 / 10000);
    // The direction saturates to -32767, and the length to 2147483, which is the int maximum
    // divided by 1000.
    JoystickForce(0, 1e300, -1e300, 1e300);  // saturated, clamped
    EXPECT_EQ(j.lastForce.directionX, -32767);
    EXPECT_EQ(j.lastForce.lengthMs, 2147483u);
}

TEST_F(InputCommandsTest, MouseAxes)
{
    MakeInput(true);
    fake_->motionX = -6;
    fake_->motionY = 8;
    fake_->wheel = -2;
    fake_->buttons = MOUSE_MIDDLE;
    // A wheel of -2 reads -1, so only its sign is kept. Axes 3 to 5 are buttons, and the middle
    // button shows at index 5.
    const int expected[] = {-6, 8, -1, 0, 0, 1};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(MouseAxis(k), expected[k]) << k;
    EXPECT_EQ(MouseAxis(6), 0);
    EXPECT_EQ(MouseAxis(-1), 0);
    gOpenGLRainbows->screenRotated = 1;
    // When rotated, axis 0 reads the Y motion and axis 1 reads the X motion negated.
    EXPECT_EQ(MouseAxis(0), 8);
    EXPECT_EQ(MouseAxis(1), 6);
}

TEST_F(InputCommandsTest, MouseAxisConsumesTheFreshReadingEvenOutOfRange)
{
    InputDevices& in = MakeInput(true);
    fake_->motionX = 3;
    // An out-of-range axis still clears mouseStale, so the next read returns 3 from that same
    // reading.
    EXPECT_EQ(MouseAxis(6), 0);
    EXPECT_EQ(in.mouseStale, 0);
    EXPECT_EQ(MouseAxis(0), 3);
}

TEST_F(InputCommandsTest, MouseStateIsClampedAndWrittenBack)
{
    InputDevices& in = MakeInput();
    MouseAxis(0);  // the frame's fresh reading taken
    // The position is clamped to 0..639 and 0..479, which is why the later reads give 0 and 479.
    SetMousePosition(-5, 10000);
    EXPECT_EQ(fake_->calls.back(), "arrow");  // the cursor did not move
    int x, y, b1, b2;
    fake_->buttons = MOUSE_LEFT;
    GetMouseStateInt(x, y, b1, b2);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 479);
    EXPECT_EQ(b1, 1);
    EXPECT_EQ(b2, 0);
    EXPECT_EQ(in.mouseX, 0);
    EXPECT_EQ(in.mouseY, 479);
    SetMousePosition(700, 20);
    gOpenGLRainbows->screenRotated = 1;
    double dx, dy, db1, db2;
    GetMouseStateNumber(dx, dy, db1, db2);
    // With the screen rotated, x 700 is clamped to 639 and read back as 640 - 1 - 639.
    EXPECT_EQ(dx, 20);
    EXPECT_EQ(dy, 0);  // 640 - 1 - 639
}

TEST_F(InputCommandsTest, PointerAndMouseSelection)
{
    InputDevices& in = MakeInput();
    EXPECT_EQ(MouseCount(), 1);
    ShowSystemPointer(0);
    EXPECT_EQ(in.cursorVisible, 0);
    EXPECT_FALSE(fake_->cursorShown);
    // Any nonzero argument, 0.5 here, makes the pointer visible.
    ShowSystemPointer(0.5);
    EXPECT_EQ(in.cursorVisible, 1);
    SelectMouse(-3);
    EXPECT_EQ(in.selectedMouse, -3);
    // A negative index is stored as given, but 5, which is past the single mouse, falls back to 0.
    SelectMouse(5);
    EXPECT_EQ(in.selectedMouse, 0);
}

}  // namespace
