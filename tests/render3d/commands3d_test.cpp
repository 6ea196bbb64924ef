// The 3D command layer: argument conversion, clamps and the order of forwarded calls.
#include <cstring>
#include <limits>

#include "scene3d_fixture.h"

namespace {

std::vector<float> gLineWidths;
void (*gRealLineWidth)(GLfloat) = nullptr;
void RecordLineWidth(GLfloat w)
{
    gLineWidths.push_back(w);
    gRealLineWidth(w);
}
std::vector<float> gPointSizes;
void (*gRealPointSize)(GLfloat) = nullptr;
void RecordPointSize(GLfloat s)
{
    gPointSizes.push_back(s);
    gRealPointSize(s);
}

class Commands3DTest : public gltest::Scene3DTest {
protected:
    void TearDown() override
    {
        if (gRealLineWidth) gGl.LineWidth = gRealLineWidth;
        if (gRealPointSize) gGl.PointSize = gRealPointSize;
        gRealLineWidth = nullptr;
        gRealPointSize = nullptr;
        Scene3DTest::TearDown();
    }
    void RecordWidths()
    {
        gLineWidths.clear();
        gPointSizes.clear();
        gRealLineWidth = gGl.LineWidth;
        gGl.LineWidth = RecordLineWidth;
        gRealPointSize = gGl.PointSize;
        gGl.PointSize = RecordPointSize;
    }
};

}  // namespace

TEST_F(Commands3DTest, StartAndEnd)
{
    SetTextures3D(3, 4);
    EXPECT_EQ(r_->boundSprite, 3);
    SetCullMode3D(1);
    r3_->SetLight(0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 90, false);
    r3_->specialLightOn = 1;
    r3_->SetShadowPass(1);
    Start3D(1, 1000, 45);
    EXPECT_EQ(g3DTexture1, -1);
    EXPECT_EQ(g3DTexture2, -1);
    EXPECT_EQ(r_->boundSprite, -1);
    EXPECT_EQ(g3DCullMode, 0);
    EXPECT_EQ(r3_->cullMode, 0);
    EXPECT_EQ(r3_->lightMask, 0);
    EXPECT_EQ(r3_->specialLightOn, 0);
    EXPECT_EQ(r3_->shadowPassActive, 0);
    r3_->SetShadowPass(1);
    End3D();
    EXPECT_EQ(r3_->shadowPassActive, 0);
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[2], 640);
    EXPECT_EQ(v[3], 480);
    // ClearDepth3D ends the pass and clears depth only.
    Start3D(1, 1000, 45);
    glClearColor(0.5f, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    r3_->SetShadowPass(1);
    ClearDepth3D();
    EXPECT_EQ(r3_->shadowPassActive, 0);
    EXPECT_TRUE(gltest::PixelNear(10, 10, 0x80, 1));
}

TEST_F(Commands3DTest, CullModeSignsAndBillboards)
{
    Start3D(1, 1000, 45);
    struct Case {
        int mode, want;
    };
    for (Case c : {Case{7, 1}, Case{0, 0}, Case{-3, -1}, Case{INT32_MIN, -1}, Case{1, 1}}) {
        SetCullMode3D(c.mode);
        EXPECT_EQ(g3DCullMode, c.want) << c.mode;
        EXPECT_EQ(r3_->cullMode, c.want) << c.mode;
    }
    // After a billboard the program's choice returns, not the renderer's mode as it was.
    r3_->SetCullMode(0);
    MakeSprite(5, 255, 255, 255);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawSprite3D(5, 0, 0, -10, 4);
    EXPECT_EQ(r3_->cullMode, 1);
    EXPECT_TRUE(gltest::PixelNear(320, 200, 0xFFFFFF));  // the quad stands on its point
    // 16 bits of 65541 would be 5: numbers outside 0..32767 draw nothing and change nothing.
    for (int sprite : {65541, -1, 32768}) {
        r3_->SetCullMode(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawSprite3D(sprite, 0, 0, -10, 4);
        EXPECT_EQ(r3_->cullMode, 0) << sprite;
        EXPECT_TRUE(gltest::PixelNear(320, 200, 0)) << sprite;
    }
}

TEST_F(Commands3DTest, WidthsAndSizesAreClamped)
{
    Start3D(1, 1000, 45);
    RecordWidths();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double w : {0.0, 1000.0, 7.5, nan, -1e300}) DrawLine3D(0, 0, -5, 1, 1, -5, 0xFFFFFF, w);
    EXPECT_EQ(gLineWidths, (std::vector<float>{1, 1, 512, 1, 7.5f, 1, 1, 1, 1, 1}));
    for (double s : {0.0, 1e300, 3.0}) DrawDot3D(0, 0, -5, s, 0xFFFFFF);
    EXPECT_EQ(gPointSizes, (std::vector<float>{1, 1, 512, 1, 3, 1}));
}

TEST_F(Commands3DTest, FogColourKeepsTheLow32Bits)
{
    Start3D(1, 1000, 45);
    SetFog3D(0x102030, 0, 1, 2);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    SetFog3D(4294967295.0, 0, 1, 2);  // -1 in its low 32 bits
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    SetFog3D(0x1000000FF, 1.9, 0.5, 0);  // red, exponential (1.9 truncates to 1)
    float c[4];
    glGetFloatv(GL_FOG_COLOR, c);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 0.0f);
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_EXP);
}

TEST_F(Commands3DTest, HostileNumbersThroughEveryCommand)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {nan, inf, -inf, 1e300, -1e300}) {
        Start3D(x, x, x);
        SetCamera3D(x, x, x, x, x, x);
        SetCameraUp3D(x, x, x);
        SetLight3D(1, 0xFFFFFF, x, x, x, x, x, x, x);
        SetCameraLight3D(2, 0xFFFFFF);
        SetFog3D(x, x, x, x);
        SetTextureOffset3D(x, x);
        DrawSprite3D(0, x, x, x, x);
        PrintText3D("x", x, x, x, x);
        DrawAxes3D(x, x, x);
        DrawLine3D(x, x, x, x, x, x, x, x);
        DrawDot3D(x, x, x, x, 0);
        SetShaderFloat3D("v", x);
        // Nothing stays pushed on the matrix stack, and the billboard put the program's cull mode back.
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, 1) << x;
        EXPECT_EQ(r3_->cullMode, 0) << x;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    // Once the program sets sound values again, a scene draws as it would have: a white dot in
    // the middle of the window.
    StartScene(10);
    SetCameraUp3D(0, 1, 0);
    SetFog3D(4294967295.0, 0, 1, 2);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawDot3D(0, 0, 0, 9, 0xFFFFFF);
    EXPECT_TRUE(gltest::PixelNear(320, 240, 0xFFFFFF));
}

TEST_F(Commands3DTest, TexturesSphereMapAndOffset)
{
    Start3D(1, 1000, 45);
    SetMipFlag3D(1);
    SetTextures3D(9, -1);
    EXPECT_EQ(g3DTexture1, 9);
    EXPECT_EQ(r_->boundSprite, 9);
    EXPECT_EQ(r_->boundMipmapped, 1);
    SetSphereMap3D(5);
    EXPECT_EQ(r3_->sphereMap, 1);
    SetSphereMap3D(0);
    EXPECT_EQ(r3_->sphereMap, 0);
    SetTextureOffset3D(0.25, -0.5);
    EXPECT_EQ(r3_->textureOffsetU, 0.25f);
    EXPECT_EQ(r3_->textureOffsetV, -0.5f);
    Start3D(1, 1000, 45);
    EXPECT_EQ(r3_->textureOffsetU, 0.0f);
}
