// The SDL input layer: its scancode table, the paths without focus or controllers under the
// offscreen driver, and SDL's virtual controllers read through the input commands.
#include <gtest/gtest.h>

#include <string>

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
        if (scancode) {
            EXPECT_EQ(KeyCodeFromScancode(scancode), code) << code;
        }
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

// A virtual controller (2 axes, 4 buttons, 1 hat) read with the window's focus granted.
class VirtualJoystickTest : public SdlInputTest {
protected:
    void SetUp() override
    {
        SdlInputTest::SetUp();
        SetInputFocusOverride(true);
    }
    void TearDown() override
    {
        DeleteInput();
        for (int h : handles_) DetachVirtualJoystick(h);
        SetInputFocusOverride(false);
        SdlInputTest::TearDown();
    }
    // Attaches a controller, opens the input object and gives the controller's number.
    int Attach(const std::string& name)
    {
        int h = AttachVirtualJoystick(name.c_str(), 2, 4, 1);
        if (h < 0) return -1;
        handles_.push_back(h);
        InputDevices& in = MakeInput();
        std::string expected = (name + ", " + name).substr(0, JOYSTICK_NAME_SIZE - 1);
        for (int n = 0; n < in.JoystickCount(); ++n) {
            if (JoystickName(n).c_str() == expected) return n;
        }
        return -1;
    }
    std::vector<int> handles_;
};

TEST_F(VirtualJoystickTest, CentredHatReadsZeroInBothDirections)
{
    int n = Attach("Virtual Pad");
    ASSERT_GE(n, 0) << "SDL could not attach a virtual controller";
    ASSERT_TRUE(SetVirtualJoystickAxis(handles_[0], 1, 1234));
    DIJOYSTATE s{};
    EXPECT_EQ(gInput->ReadJoystick(s, n), 1);
    EXPECT_EQ(s.lY, 1234);  // a real reading, not the zeroed state
    EXPECT_EQ(s.rgdwPOV[0], POV_CENTRED);
    EXPECT_EQ(s.rgdwPOV[1], POV_CENTRED);  // hats the controller lacks
    EXPECT_EQ(JoystickPovX(n), 0);
    EXPECT_EQ(JoystickPovY(n), 0);

    const struct {
        uint32_t angle;
        double x, y;
    } cases[] = {{0, 0, -1}, {4500, 1, -1}, {9000, 1, 0}, {18000, 0, 1}, {27000, -1, 0}, {31500, -1, -1},
                 {HAT_CENTRED, 0, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SetVirtualJoystickHat(handles_[0], 0, c.angle));
        EXPECT_EQ(JoystickPovX(n), c.x) << c.angle;
        EXPECT_EQ(JoystickPovY(n), c.y) << c.angle;
    }
    EXPECT_FALSE(SetVirtualJoystickHat(handles_[0], 0, 4501));  // no hat position has it
}

TEST_F(VirtualJoystickTest, DigitalReadingNeedsThirtyThousand)
{
    int n = Attach("Virtual Stick");
    ASSERT_EQ(n, 0) << "controller 0 is the one the digital reading takes";
    const struct {
        int lX, lY, x, y;
    } cases[] = {{29999, -29999, 0, 0}, {30000, -30000, 1, -1}, {32767, -32768, 1, -1}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SetVirtualJoystickAxis(handles_[0], 0, c.lX));
        ASSERT_TRUE(SetVirtualJoystickAxis(handles_[0], 1, c.lY));
        ASSERT_TRUE(SetVirtualJoystickButton(handles_[0], 1, true));
        int x = 9, y = 9, b1 = 9, b2 = 9;
        ReadJoystick0Int(x, y, b1, b2);
        EXPECT_EQ(x, c.x) << c.lX;
        EXPECT_EQ(y, c.y) << c.lY;
        EXPECT_EQ(b1, 0);
        EXPECT_EQ(b2, 0x80);
    }
    SetInputFocusOverride(false);  // no focus: the zeroed state, hat centred
    ASSERT_TRUE(SetVirtualJoystickAxis(handles_[0], 0, 32767));
    int x = 9, y = 9, b1 = 9, b2 = 9;
    ReadJoystick0Int(x, y, b1, b2);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(b2, 0);
    EXPECT_EQ(JoystickPovY(n), 0);
}

TEST_F(VirtualJoystickTest, LongNameIsCutToTheNameBuffer)
{
    std::string name(600, 'n');
    int n = Attach(name);
    ASSERT_GE(n, 0);
    BasicString got = JoystickName(n);
    EXPECT_EQ(got.len, static_cast<uint32_t>(JOYSTICK_NAME_SIZE - 1));
    EXPECT_EQ(std::string(got.c_str()), name.substr(0, JOYSTICK_NAME_SIZE - 1));
}

TEST_F(VirtualJoystickTest, BadHandlesAndIndexesAreRefused)
{
    EXPECT_FALSE(SetVirtualJoystickAxis(-1, 0, 0));
    EXPECT_FALSE(SetVirtualJoystickHat(99, 0, HAT_CENTRED));
    DetachVirtualJoystick(42);  // nothing
    int n = Attach("Pad");
    ASSERT_GE(n, 0);
    EXPECT_FALSE(SetVirtualJoystickAxis(handles_[0], 2, 0));  // two axes only
    EXPECT_FALSE(SetVirtualJoystickHat(handles_[0], 1, HAT_CENTRED));
}

}  // namespace
