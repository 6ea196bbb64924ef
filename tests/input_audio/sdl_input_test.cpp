// The SDL input layer: its scancode table, and the paths without focus or controllers under
// the offscreen driver.
#include <gtest/gtest.h>

#include "input_audio/input.h"
#include "input_test_support.h"
#include "platform/input.h"

namespace {

TEST(ScancodeTable, GameKeysAndNeighbours)
{
    // SDL scancodes are USB usage ids.
    const struct {
        int scancode, code;
    } cases[] = {{41, 1},    {40, 28},   {224, 29},  {225, 42},  {27, 45},   {82, 200},  {75, 201},
                 {80, 203},  {79, 205},  {81, 208},  {78, 209},  {88, 156},  {230, 184}, {226, 56},
                 {61, 62},   {4, 30},    {30, 2},    {39, 11},   {49, 43},   {50, 43},   {100, 86},
                 {84, 181},  {103, 141}, {228, 157}, {72, 197},  {101, 221}, {76, 211},  {57, 58}};
    for (const auto& c : cases) EXPECT_EQ(KeyCodeFromScancode(c.scancode), c.code) << c.scancode;
}

TEST(ScancodeTable, CodesWithoutKeys)
{
    for (int code : {0, 84, 85, 129, 255}) EXPECT_EQ(ScancodeFromKeyCode(code), 0) << code;
    EXPECT_EQ(KeyCodeFromScancode(0), 0);
    EXPECT_EQ(ScancodeFromKeyCode(43), 49);  // the first of the two keys
    for (int code = 1; code < 256; ++code) {
        int scancode = ScancodeFromKeyCode(code);
        if (scancode) EXPECT_EQ(KeyCodeFromScancode(scancode), code) << code;
    }
}

// The real layer under SDL_VIDEODRIVER=offscreen; the fake window has no SDL window, so the
// input window never has the focus.
class SdlInputTest : public InputTestBase {
protected:
    void SetUp() override
    {
        InputTestBase::SetUp();
        UseSdlInputSystem();
        fake_ = nullptr;
    }
};

TEST_F(SdlInputTest, WithoutFocusOrControllersEverythingReadsNeutral)
{
    InputDevices& in = MakeInput();
    ASSERT_EQ(initResult_, 1) << "offscreen video did not start";
    EXPECT_EQ(in.keyboard, 1);
    in.keyState[1] = 0x80;
    EXPECT_EQ(KeyDown(1), 1);  // no focus: the last reading stands
    int n = in.JoystickCount();
    DIJOYSTATE s{};
    EXPECT_EQ(in.ReadJoystick(s, n < 2 ? 2 : n), 0);
    for (uint32_t pov : s.rgdwPOV) EXPECT_EQ(pov, POV_CENTRED);
    EXPECT_EQ(JoystickPovX(JOYSTICK_MAX - 1), 0);
    EXPECT_EQ(JoystickPovY(JOYSTICK_MAX - 1), 0);
    EXPECT_STREQ(JoystickName(n).c_str(), "");
    JoystickForce(n, 100, 1, 1);  // nothing to play on
    MouseState m{};
    EXPECT_EQ(in.ReadMouse(m), 1);
    EXPECT_EQ(m.wheel, 0);
}

TEST_F(SdlInputTest, HiddenPointerWithoutFocus)
{
    InputDevices& in = MakeInput(true);
    EXPECT_EQ(in.mouse, 1);
    MouseState m{};
    EXPECT_EQ(in.ReadMouse(m), 0);  // lost while another window has the focus
    EXPECT_EQ(m.dx, 0);
    DeleteInput();  // pointer shown again, relative mode off
}

}  // namespace
