// Fog and the lights, read back through OpenGL's queries.
#include "scene3d_fixture.h"

namespace {

class LightsTest : public gltest::Scene3DTest {
protected:
    void SetUp() override
    {
        Scene3DTest::SetUp();
        if (HasFatalFailure()) return;
        Start3D(2, 500, 45);  // camera at the origin: light coordinates are eye coordinates
    }
    // Fills four floats with -99 before the query so that any value OpenGL does not write shows up
    // as -99, then cuts the result to count; GL_SPOT_CUTOFF writes one value, so count 1 keeps
    // just that.
    static std::vector<float> Light(int n, GLenum what, int count)
    {
        std::vector<float> v(4, -99.0f);
        glGetLightfv(GL_LIGHT0 + n, what, v.data());
        v.resize(count);
        return v;
    }
};

using V = std::vector<float>;

}  // namespace

TEST_F(LightsTest, KindsOfLight)
{
    struct Case {
        const char* what;
        float p[3], d[3], cutOff;
        V position, spotCutOff, specular;
    };
    const int colour = 0x0080FF;  // r 1, g 0.5, b 0
    // Green of colour is 0x80, which reads back as 128/255 in the diffuse and in the specular of
    // the lit cases.
    const float g = 128.0f / 255;
    // Expected results: a zero cut-off-free light becomes the default (0, 0, 1, 0); cut-off 180
    // makes a directional light whose position is the reversed unit direction, e.g. (0, -2, 0)
    // gives (0, 1, 0, 0), with no specular; 179 keeps a point light at cut-off 180; 90 makes a
    // spot.
    const Case cases[] = {
        {"all zero", {0, 0, 0}, {0, 0, 0}, 45, {0, 0, 1, 0}, {180}, {0, 0, 0, 1}},
        {"directional", {1, 2, 3}, {0, -2, 0}, 180, {0, 1, 0, 0}, {180}, {0, 0, 0, 1}},
        {"point", {1, 2, 3}, {0, -2, 0}, 179, {1, 2, 3, 1}, {180}, {1, g, 0, 1}},
        {"spot", {1, 2, 3}, {0, 0, -4}, 90, {1, 2, 3, 1}, {90}, {1, g, 0, 1}},
    };
    for (const Case& c : cases) {
        // Light number 9 lands on GL_LIGHT1 (9 & 7 = 1), so the mask expected below is bit 1, that
        // is 2.
        r3_->SetLight(9, colour, c.p[0], c.p[1], c.p[2], c.d[0], c.d[1], c.d[2], c.cutOff, false);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.what;
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + 1)) << c.what;
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << c.what;
        EXPECT_EQ(r3_->lightMask, 2) << c.what;
        V pos = Light(1, GL_POSITION, 4);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(pos[k], c.position[k], 1e-6) << c.what << " " << k;
        EXPECT_EQ(Light(1, GL_SPOT_CUTOFF, 1), c.spotCutOff) << c.what;
        V spec = Light(1, GL_SPECULAR, 4);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(spec[k], c.specular[k], 1e-6) << c.what;
        V diff = Light(1, GL_DIFFUSE, 4);
        EXPECT_NEAR(diff[1], g, 1e-6) << c.what;
    }
    // Only the last case's direction survives the loop: (0, 0, -4) read back at unit length.
    V dir = Light(1, GL_SPOT_DIRECTION, 3);
    EXPECT_EQ(dir, (V{0, 0, -1}));
    GLint mode = 0;
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &mode);
    EXPECT_EQ(mode, GL_DIFFUSE);
    // Light 0 was never set, so it must still be off.
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

TEST_F(LightsTest, NegativeCutOffIsRefusedByOpenGL)
{
    // The first call sets a valid cut-off of 30, so the refused -5 can be seen to leave it and the
    // light's switch as they were.
    r3_->SetLight(2, 0xFFFFFF, 0, 1, 0, 0, -1, 0, 30, false);
    r3_->SetLight(2, 0xFFFFFF, 0, 1, 0, 0, -1, 0, -5, false);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(Light(2, GL_SPOT_CUTOFF, 1), V{30});
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + 2));
}

TEST_F(LightsTest, SwitchingOffTheLastLightEndsLighting)
{
    r3_->SetLight(0, 0xFFFFFF, 0, 0, 5, 0, 0, 0, 120, false);
    r3_->SetLight(3, 0xFFFFFF, 0, 0, 5, 0, 0, 0, 120, false);
    r3_->SetLight(5, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 0, false);  // never lit
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    // Colour 0 switches light 0 off, but light 3 is still lit, so GL_LIGHTING must stay on.
    r3_->SetLight(0, 0, 0, 0, 0, 0, 0, 0, 0, false);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    r3_->SetLight(11, 0, 0, 0, 0, 0, 0, 0, 0, false);  // 11 & 7 = 3
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(r3_->lightMask, 0);
    // Start3D clears the mask but not the lights' own switches.
    r3_->SetLight(4, 0xFFFFFF, 0, 0, 5, 0, 0, 0, 120, false);
    Start3D(2, 500, 45);
    EXPECT_EQ(r3_->lightMask, 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + 4));
}

TEST_F(LightsTest, SpecialLights)
{
    struct Case {
        int id;
        float cutOff;
        int on, mode;
    };
    // Each case gives id, cut-off, the expected on flag and mode: for -2 the on flag flips between
    // cut-offs 0.000005 and 0.00001, -1 is on even with a negative cut-off, -9 gets mode 2, and
    // only -3 sets the shadow pass, and only while on.
    for (Case c : {Case{-2, 0.000005f, 0, 2}, Case{-2, 0.00001f, 1, 2}, Case{-1, -7, 1, 1}, Case{-9, 1, 1, 2},
                   Case{-3, 45, 1, 3}, Case{-3, 0, 0, 3}}) {
        r3_->SetLight(c.id, 0x00FF00, 1, 2, 3, 4, 5, 6, c.cutOff, true);
        EXPECT_EQ(r3_->specialLightOn, c.on) << c.id << " " << c.cutOff;
        EXPECT_EQ(r3_->specialLightMode, c.mode) << c.id;
        EXPECT_EQ(r3_->shadowPassActive, c.id == -3 ? c.on : 0) << c.id;
        EXPECT_EQ(r3_->specialLightPos[2], 3.0f);
        EXPECT_EQ(r3_->specialLightColour[1], 1.0f);
    }
    // Special lights never touch the numbered lights' mask or GL_LIGHTING.
    EXPECT_EQ(r3_->lightMask, 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(LightsTest, CameraLightAfterStartComesFromPlusZ)
{
    r3_->SetCameraLight(0, 0xFFFFFF);
    // With the camera still as Start3D left it, the camera light is directional along +z.
    EXPECT_EQ(Light(0, GL_POSITION, 4), (V{0, 0, 1, 0}));
    r3_->SetCamera(0, 0, 10, 0, 0, 0);
    r3_->SetCameraLight(1, 0xFFFFFF);
    // Direction -eye, so the light shines from the camera: position (eye, 0) normalised, in
    // the view's coordinates (the view maps +z to +z here).
    V pos = Light(1, GL_POSITION, 4);
    EXPECT_NEAR(pos[2], 1.0f, 1e-6);
    EXPECT_EQ(pos[3], 0.0f);
}

TEST_F(LightsTest, DrawnLightsLeaveTheStateAsItWas)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r3_->SetLight(1, 0xFFFFFF, 0, 0, -50, 0, 1, 0, 30, true);
    // The point of size 40 at the screen centre in 0x80C8FF; the spot's line goes up from it.
    EXPECT_TRUE(gltest::PixelNear(320, 240, 0x80C8FF, 8));
    // The spot's line is checked with a wide tolerance of 40 against its blended colour.
    EXPECT_TRUE(gltest::PixelNear(320, 150, 0x6CAAE1, 40));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
}

TEST_F(LightsTest, Fog)
{
    // Mode 1 gives GL_EXP with density 0.25; the colour's low byte becomes red and its high byte
    // blue, so 0x204080 reads back as red 128/255 and blue 32/255, with alpha 0.
    r3_->SetFog(0x204080, 1, 0.25f, 9);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_EXP);
    float v[4] = {};
    glGetFloatv(GL_FOG_DENSITY, v);
    EXPECT_EQ(v[0], 0.25f);
    glGetFloatv(GL_FOG_COLOR, v);
    EXPECT_NEAR(v[0], 128.0f / 255, 1e-6);
    EXPECT_NEAR(v[2], 32.0f / 255, 1e-6);
    EXPECT_EQ(v[3], 0.0f);

    r3_->SetFog(-1, 0, 5, 6);  // off, nothing else changes
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_EXP);

    r3_->SetFog(0, 0, 0, 0);  // linear from the near to the far plane of Start3D
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_LINEAR);
    glGetFloatv(GL_FOG_START, v);
    EXPECT_EQ(v[0], 2.0f);
    glGetFloatv(GL_FOG_END, v);
    EXPECT_EQ(v[0], 500.0f);
    // A nonzero last argument leaves the linear fog starting at 0 rather than at the near plane 2.
    r3_->SetFog(0, 0, 0, 7);
    glGetFloatv(GL_FOG_START, v);
    EXPECT_EQ(v[0], 0.0f);
}
