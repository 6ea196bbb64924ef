// Axes, points, lines, wire spheres and boxes: the state each leaves and a few pixels.
#include "scene3d_fixture.h"

namespace {

class DebugShapesTest : public gltest::Scene3DTest {
protected:
    void SetUp() override
    {
        Scene3DTest::SetUp();
        if (HasFatalFailure()) return;
        StartScene(100);  // 20 units at the origin span about 116 pixels
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Any pixel in the w x h box around (x, y) that is mostly the given channel.
    static bool Finds(int x, int y, int w, int h, int channel)
    {
        std::vector<uint8_t> p = gltest::ReadScreen(x - w / 2, y - h / 2, w, h);
        for (size_t i = 0; i < p.size(); i += 4) {
            int c[3] = {p[i], p[i + 1], p[i + 2]};
            if (c[channel] > 100 && c[(channel + 1) % 3] < 60 && c[(channel + 2) % 3] < 60) return true;
        }
        return false;
    }

    // The state every shape leaves: colour (1, 1, 1, alpha), widths back at 1, lighting as
    // the light mask says.
    void ExpectRestored(const char* shape, bool lit)
    {
        float c[4] = {};
        glGetFloatv(GL_CURRENT_COLOR, c);
        EXPECT_EQ(c[0], 1.0f) << shape;
        EXPECT_EQ(c[2], 1.0f) << shape;
        EXPECT_NEAR(c[3], r_->alphaLevel, 1e-6) << shape;
        float w = 0;
        glGetFloatv(GL_LINE_WIDTH, &w);
        EXPECT_EQ(w, 1.0f) << shape;
        glGetFloatv(GL_POINT_SIZE, &w);
        EXPECT_EQ(w, 1.0f) << shape;
        EXPECT_EQ(glIsEnabled(GL_LIGHTING) != 0, lit) << shape;
        EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL)) << shape;
        EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH)) << shape;
        EXPECT_FALSE(glIsEnabled(GL_POINT_SMOOTH)) << shape;
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, 1) << shape;
    }
};

}  // namespace

TEST_F(DebugShapesTest, AxesStandInTheWorldWhateverTheTransform)
{
    r3_->Move(-40, -30, 0);
    r3_->ApplyModelMatrix();  // also OpenGL's matrix moves: the axes ignore both
    r_->alphaLevel = 0.5f;
    r3_->DrawAxes(0, 0, 0);
    EXPECT_TRUE(Finds(320 + 80, 240, 9, 9, 0));   // x: red to the right
    EXPECT_TRUE(Finds(320, 240 - 80, 9, 9, 1));   // y: green upwards
    EXPECT_FALSE(Finds(320 + 140, 240, 9, 9, 0));  // 20 units long: about 116 pixels
    glLoadMatrixf(r3_->view.m);
    ExpectRestored("axes", false);
}

TEST_F(DebugShapesTest, AxesKeepTheBoundTextureAndTheLighting)
{
    r3_->SetLight(0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 90, false);
    r_->BindSpriteTextures(7, -1, false, nullptr);
    r3_->DrawAxes(0, 0, 0);
    EXPECT_EQ(r_->boundSprite, 7);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    ExpectRestored("axes lit", true);
}

TEST_F(DebugShapesTest, PointsAndLines)
{
    r3_->SetLight(0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 90, false);
    r_->BindSpriteTextures(3, -1, false, nullptr);
    r3_->DrawPoint(Vector3{0, 0, 0}, 0xFF0000, 12);  // blue
    EXPECT_TRUE(gltest::PixelNear(320, 240, 0xFF0000));
    EXPECT_TRUE(gltest::PixelNear(320 + 12, 240, 0));
    EXPECT_EQ(r_->boundSprite, -1);
    ExpectRestored("point", true);

    glDisable(GL_ALPHA_TEST);
    r3_->DrawLine(Vector3{-30, 20, 0}, Vector3{30, 20, 0}, 0x0000FF, 5);  // red, above the centre
    EXPECT_TRUE(Finds(320, 240 - 116, 5, 9, 0));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));  // on afterwards, whatever it was
    EXPECT_EQ(r_->boundSprite, -1);
    ExpectRestored("line", true);
}

TEST_F(DebugShapesTest, SpheresAndBoxesSwitchBlendingOff)
{
    struct Case {
        const char* shape;
        float radius;
    };
    for (Case c : {Case{"sphere", 20}, Case{"point sphere", 0}, Case{"mirrored sphere", -20}}) {
        glEnable(GL_BLEND);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        r3_->DrawDebugSphere(Vector3{0, 0, 0}, c.radius, 0x00FF00, 2);
        EXPECT_FALSE(glIsEnabled(GL_BLEND)) << c.shape;
        EXPECT_EQ(r_->boundSprite, -1);
        ExpectRestored(c.shape, false);
        if (c.radius != 0) {
            EXPECT_TRUE(Finds(320 + 116, 240, 9, 9, 1)) << c.shape;  // the outline's right side
        }
    }
    glEnable(GL_BLEND);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r3_->DrawDebugBox(Vector3{0, 0, 0}, Vector3{20, 0, 0}, Vector3{0, 10, 0}, Vector3{0, 0, 5}, 0xFF0000, 3);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    ExpectRestored("box", false);
    // The front face's edges: x = +-20 at z = 5 lies a little beyond 116 pixels.
    EXPECT_TRUE(Finds(320 + 122, 240, 9, 9, 2));
    EXPECT_TRUE(gltest::PixelNear(320, 240, 0));
}
