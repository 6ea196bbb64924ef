// The picking and projection commands on the shared window: screen-world conversion under a
// perspective camera (with its one-pixel round trip), the window rows handed to the
// unprojection, failures that leave the references alone, and the debug shapes of debug mode.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/basic_string.h"
#include "render3d/object_commands.h"
#include "render3d/picking_commands.h"
#include "scene3d_fixture.h"

namespace gltest {

namespace {

class PickingCommandsTest : public Scene3DTest {
protected:
    // Pixels of the screen whose red, green and blue are each near 0 or 255 as rgb says.
    static int CountColour(uint32_t rgb)
    {
        std::vector<uint8_t> p = ReadScreen(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
        int count = 0;
        for (size_t i = 0; i < p.size(); i += 4) {
            bool match = true;
            for (int k = 0; k < 3; ++k) {
                int want = static_cast<int>(rgb >> (8 * k) & 0xFF);
                match = match && std::abs(p[i + k] - want) < 60;
            }
            count += match ? 1 : 0;
        }
        return count;
    }
    // Clears, runs the command, and counts the pixels of the three debug colours.
    struct Drawn {
        int red, green, yellow;
    };
    Drawn DrawnBy(const std::function<void()>& command)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        command();
        return {CountColour(0x0000FF), CountColour(0x00FF00), CountColour(0x00FFFF)};
    }
    // Pixels of the colour in one screen column: the width of a line that crosses it.
    static int ColumnCount(int x, uint32_t rgb)
    {
        std::vector<uint8_t> p = ReadScreen(x, 0, 1, SCREEN_HEIGHT);
        int count = 0;
        for (size_t i = 0; i < p.size(); i += 4) {
            bool match = true;
            for (int k = 0; k < 3; ++k) match = match && std::abs(p[i + k] - static_cast<int>(rgb >> (8 * k) & 0xFF)) < 60;
            count += match ? 1 : 0;
        }
        return count;
    }
    // A square of two triangles in the plane z = 0, 2 wide, around the origin.
    static void BuildSquare(int object)
    {
        StartObject3D(object);
        for (int i = 0; i < 4; ++i) AddVertex3D(i % 2 * 2 - 1, i / 2 * 2 - 1, 0, 0, 0, 0xFFFFFF);
        EndObject3D();
    }
};

}  // namespace

TEST_F(PickingCommandsTest, RoundTripAtTheScreenCentreEndsOnePixelLower)
{
    StartScene(100);
    double sx = 0, sy = 0, depth = 0;
    ASSERT_EQ(WorldToScreen3D(0, 0, 0, sx, sy, depth), 1);
    EXPECT_NEAR(sx, 320, 1e-3);
    EXPECT_NEAR(sy, 240, 1e-3);
    EXPECT_GT(depth, 0.5);
    EXPECT_LT(depth, 1.0);
    double x = 9, y = 9, z = 9;
    ASSERT_EQ(ScreenToWorld3D(sx, sy, depth, x, y, z), 1);
    // One pixel at distance 100 under a 45-degree view 480 pixels high.
    const double pixel = 2 * 100 * std::tan(22.5 * M_PI / 180) / SCREEN_HEIGHT;
    EXPECT_NEAR(x, 0, 1e-3);
    EXPECT_NEAR(y, -pixel, 2e-3);
    EXPECT_NEAR(z, 0, 0.05);
    ASSERT_EQ(WorldToScreen3D(x, y, z, sx, sy, depth), 1);
    EXPECT_NEAR(sx, 320, 1e-2);
    EXPECT_NEAR(sy, 241, 1e-2);
}

// With a render screen current, ScreenToWorld3D counts rows from the screen's top. So does
// WorldToScreen3D through a framebuffer object, whose viewport starts at GL's row 0; an
// emulated screen's viewport sits higher on the window, where its formula gives other rows.
TEST_F(PickingCommandsTest, RoundTripInARenderScreenCountsItsRows)
{
    const double pixel = 2 * 100 * std::tan(22.5 * M_PI / 180) / 64;
    for (unsigned hidden : {0u, GL_HIDE_FRAMEBUFFER_OBJECTS}) {
        SCOPED_TRACE(hidden ? "emulated" : "framebuffer object");
        SelectNewScreen(hidden, 1, 20, 128, 64);
        StartScene(100);
        double sx = 0, sy = 0, depth = 0;
        ASSERT_EQ(WorldToScreen3D(0, 0, 0, sx, sy, depth), 1);
        EXPECT_NEAR(sx, 64, 1e-3);
        if (!hidden) {
            EXPECT_NEAR(sy, 32, 1e-3);
        }
        double x = 9, y = 9, z = 9;
        ASSERT_EQ(ScreenToWorld3D(64, 32, depth, x, y, z), 1);
        EXPECT_NEAR(x, 0, 1e-3);
        EXPECT_NEAR(y, -pixel, 2e-3);
        EXPECT_NEAR(z, 0, 0.05);
        r_->LeaveScreen();
    }
}

TEST_F(PickingCommandsTest, TopRowAndFailures)
{
    StartScene(100);
    r3_->projection = IDENTITY_MATRIX;
    r3_->view = IDENTITY_MATRIX;
    // The top row is window row 479 from the bottom; the bottom row is row 0.
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(ScreenToWorld3D(0, 0, 0.5, x, y, z), 1);
    EXPECT_DOUBLE_EQ(x, -1.0);
    EXPECT_NEAR(y, 479.0 / 480 * 2 - 1, 1e-6);
    EXPECT_DOUBLE_EQ(z, 0.0);
    ASSERT_EQ(ScreenToWorld3D(640, 479, 1, x, y, z), 1);
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(y, -1.0);
    EXPECT_DOUBLE_EQ(z, 1.0);

    // w = 0 either way: the references keep what they held.
    double a = 7, b = 8, c = 9;
    r3_->projection = Matrix4{};
    EXPECT_EQ(WorldToScreen3D(1, 2, 3, a, b, c), 0);
    // A projection whose inverse gives w = z + 1, which is 0 at depth 0.
    r3_->projection = IDENTITY_MATRIX;
    r3_->projection.m[11] = -1;
    EXPECT_EQ(ScreenToWorld3D(10, 10, 0, a, b, c), 0);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(c, 9);
    EXPECT_EQ(ScreenToWorld3D(10, 10, 0.5, a, b, c), 1);
}

TEST_F(PickingCommandsTest, DebugShapesOnlyInDebugMode)
{
    StartScene(10);
    BuildSquare(3);
    gDebugMode = 0;
    Drawn none = DrawnBy([] { HitSphere3D(3, 0, 0.5, 0, 0, 0); });
    EXPECT_EQ(none.red + none.green, 0);

    gDebugMode = 1;
    Drawn hit = DrawnBy([] { EXPECT_EQ(HitSphere3D(3, 0, 0.5, 0, 0, 0), 1); });
    Drawn miss = DrawnBy([] { EXPECT_EQ(HitSphere3D(3, 0, 0.5, 2.5, 0, 0), 0); });
    EXPECT_GT(hit.red, 0);
    EXPECT_EQ(hit.green, 0);
    EXPECT_GT(miss.green, 0);
    EXPECT_EQ(miss.red, 0);
    EXPECT_GT(hit.red, 2 * miss.green);  // 5 wide against 1

    Drawn boxHit = DrawnBy([] { EXPECT_EQ(HitBox3D(3, 0, 0, 0, 0, 1, 1, 1), 1); });
    Drawn boxMiss = DrawnBy([] { EXPECT_EQ(HitBox3D(3, 0, 2.5, 0, 0, 1, 1, 1), 0); });
    EXPECT_GT(boxHit.red, 2 * boxMiss.green);
    EXPECT_EQ(boxHit.green + boxMiss.red, 0);

    // Rays in the plane y = 0 lie on the screen's middle row; the miss runs along row 124.
    Drawn front = DrawnBy([] { EXPECT_FLOAT_EQ(RayDistance3D(3, 0, -1, 0, 1, 1, 0, -1), std::sqrt(2.0f)); });
    int frontWidth = ColumnCount(290, 0x00FF00);
    Drawn behind = DrawnBy([] { EXPECT_FLOAT_EQ(RayDistance3D(3, 0, 1, 0, -1, 1, 0, -1), -std::sqrt(2.0f)); });
    Drawn nothing = DrawnBy([] { EXPECT_EQ(RayDistance3D(3, 0, -3, 2, 0, 1, 0, 0), 0); });
    int missWidth = ColumnCount(290, 0x0000FF);
    EXPECT_GT(front.green, 0);
    EXPECT_EQ(front.red + front.yellow, 0);
    EXPECT_GT(behind.yellow, 0);
    EXPECT_EQ(behind.red + behind.green, 0);
    EXPECT_GT(nothing.red, 0);
    EXPECT_EQ(nothing.green + nothing.yellow, 0);
    EXPECT_GE(frontWidth, 4);
    EXPECT_GE(missWidth, 1);
    EXPECT_LE(missWidth, 2);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace gltest
