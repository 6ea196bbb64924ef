// Starting 3D mode, the camera, the projection matrices, the frustum planes and culling.
#include "render3d/object_commands.h"
#include "scene3d_fixture.h"

using gltest::MatrixNear;

namespace {

// tan(e) by the same polynomial the renderer uses, in float.
float PolyTan(float e)
{
    float e2 = e * e;
    return e * (1 + e2 * (0.3333314f + e2 * (0.1333924f + e2 * (0.05337406f + e2 * (0.02456509f +
                                                                                   e2 * (0.002900525f + e2 * 0.009516809f))))));
}

class CameraTest : public gltest::Scene3DTest {};

}  // namespace

TEST(CameraMatrices, FrustumOrthoAndLookAtAreOpenGLs)
{
    Matrix4 f = FrustumMatrix(-2, 2, -1, 1, 1, 9);
    Matrix4 wantF = {{0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -10.0f / 8, -1, 0, 0, -18.0f / 8, 0}};
    EXPECT_TRUE(MatrixNear(f, wantF));
    Matrix4 o = OrthoMatrix(-2, 4, -1, 3, 1, 9);
    Matrix4 wantO = {{2.0f / 6, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -0.25f, 0, -2.0f / 6, -0.5f, -10.0f / 8, 1}};
    EXPECT_TRUE(MatrixNear(o, wantO));
    // Eye on +x looking at the origin, up +y: the view's rows are (0, 0, -1), (0, 1, 0), (1, 0, 0).
    Matrix4 v = LookAtMatrix(5, 0, 0, 0, 0, 0, 0, 1, 0);
    Matrix4 wantV = {{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -5, 1}};
    EXPECT_TRUE(MatrixNear(v, wantV));
    // Eye = target: a zero third row; a zero up vector leaves the first two rows zero too.
    Matrix4 same = LookAtMatrix(1, 2, 3, 1, 2, 3, 0, 1, 0);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(same.m[4 * c + 2], 0.0f) << c;
    Matrix4 noUp = LookAtMatrix(0, 0, 5, 0, 0, 0, 0, 0, 0);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(noUp.m[4 * c + 0], 0.0f);
        EXPECT_EQ(noUp.m[4 * c + 1], 0.0f);
    }
}

TEST_F(CameraTest, Begin3DSetsProjectionViewAndState)
{
    r3_->Move(3, 4, 5);
    r_->depthDirty = 0;
    r3_->Begin3D(1, 1000, 45);
    float top = PolyTan(45 * 3.1415927f / 360);
    Matrix4 want = FrustumMatrix(-top * 640.0f / 480, top * 640.0f / 480, -top, top, 1, 1000);
    EXPECT_TRUE(MatrixNear(r3_->projection, want));
    EXPECT_TRUE(MatrixNear(GlMatrix(GL_PROJECTION_MATRIX), want));
    EXPECT_TRUE(MatrixNear(r3_->view, IDENTITY_MATRIX));
    EXPECT_TRUE(MatrixNear(GlMatrix(GL_MODELVIEW_MATRIX), r3_->view));
    EXPECT_NEAR(r3_->viewTangent, std::tan(50 * 3.14159265358979 / 180), 1e-5);
    EXPECT_EQ(r3_->nearPlane, 1.0f);
    EXPECT_EQ(r3_->farPlane, 1000.0f);
    EXPECT_EQ(r_->depthDirty, 1);
    EXPECT_EQ(r3_->currentLevel, 0);
    EXPECT_TRUE(MatrixNear(r3_->ComputeModelMatrix(), IDENTITY_MATRIX));
    EXPECT_EQ(r3_->cameraUp[1], 1.0f);
    EXPECT_EQ(r3_->target[2], -1.0f);

    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 640);
    EXPECT_EQ(v[3], 480);
    struct Switch {
        GLenum cap;
        bool on;
    };
    for (Switch s : {Switch{GL_CULL_FACE, false}, Switch{GL_DEPTH_TEST, true}, Switch{GL_ALPHA_TEST, true},
                     Switch{GL_LIGHTING, false}, Switch{GL_FOG, false}, Switch{GL_STENCIL_TEST, false},
                     Switch{GL_NORMALIZE, false}, Switch{GL_LINE_SMOOTH, false}, Switch{GL_TEXTURE_2D, false}}) {
        EXPECT_EQ(glIsEnabled(s.cap) != 0, s.on) << std::hex << s.cap;
    }
    GLint i = 0;
    glGetIntegerv(GL_FRONT_FACE, &i);
    EXPECT_EQ(i, GL_CCW);
    glGetIntegerv(GL_DEPTH_FUNC, &i);
    EXPECT_EQ(i, GL_LESS);
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &i);
    EXPECT_EQ(i, GL_GREATER);
    glGetIntegerv(GL_SHADE_MODEL, &i);
    EXPECT_EQ(i, GL_SMOOTH);
    glGetIntegerv(GL_MATRIX_MODE, &i);
    EXPECT_EQ(i, GL_MODELVIEW);
    float ref = 0;
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    EXPECT_NEAR(ref, 0.05f, 1e-6);
    EXPECT_EQ(r_->boundSprite, -1);
    EXPECT_EQ(r_->boundSprite2, -1);
    EXPECT_EQ(r3_->cullMode, 0);
}

TEST_F(CameraTest, WideAndOrthographicViews)
{
    const float tan89 = static_cast<float>(std::tan(1.5533430576324463));
    r3_->Begin3D(1, 1000, 90);
    EXPECT_EQ(r3_->viewTangent, tan89);
    r3_->Begin3D(1, 1000, -90);
    EXPECT_EQ(r3_->viewTangent, tan89);
    // 200 units high: h = 1 x tan 45 x 100 through the polynomial.
    float h = PolyTan(90 * 3.1415927f / 360) * 100;
    EXPECT_NEAR(h, 100.0f, 0.01f);
    EXPECT_TRUE(MatrixNear(r3_->projection, OrthoMatrix(-h * 640.0f / 480, h * 640.0f / 480, -h, h, 1, 1000)));
    EXPECT_EQ(r3_->projection.m[15], 1.0f);
}

TEST_F(CameraTest, RotatedDisplayTurnsOnlyOpenGLsProjectionAndNeverARenderScreen)
{
    r_->screenRotated = 1;
    r3_->Begin3D(1, 100, 60);
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[0], 640 - 0 - 480 - 1);
    EXPECT_EQ(v[1], 480 - 0 - 640);
    EXPECT_EQ(v[2], 480);
    EXPECT_EQ(v[3], 640);
    // The stored projection uses the aspect 640 / 480 and lacks the turn; OpenGL's has it.
    Matrix4 turn = {{0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    EXPECT_TRUE(MatrixNear(GlMatrix(GL_PROJECTION_MATRIX), MultiplyMatrices(turn, r3_->projection), 1e-6f));
    Matrix4 stored = r3_->projection;

    r_->currentScreen = 0;  // read only by the viewport step
    r3_->Begin3D(1, 100, 60);
    r_->currentScreen = -1;
    EXPECT_TRUE(MatrixNear(GlMatrix(GL_PROJECTION_MATRIX), stored));
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[2], 640);
    EXPECT_EQ(v[3], 480);

    // A screen drawn through a framebuffer object: its own rows, unturned.
    SelectNewScreen(0, 1, 20, 128, 64);
    r3_->Begin3D(1, 100, 60);
    r_->screenRotated = 0;
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 128);
    EXPECT_EQ(v[3], 64);
    EXPECT_TRUE(MatrixNear(GlMatrix(GL_PROJECTION_MATRIX), r3_->projection));
}

// 3D drawn while a render screen is current lands where the screen's 2D does: in its image,
// through a framebuffer object or emulated on the window's top-left area, with the screen's
// aspect; the window's own scene is unchanged.
TEST_F(CameraTest, ThreeDInARenderScreenLandsInItsImage)
{
    constexpr PackedColour WHITE = 0xFFFFFF;
    constexpr PackedColour BLUE = 0xFF0000;
    constexpr PackedColour RED = 0x0000FF;
    constexpr int W = 128, H = 64;  // an aspect of 2, unlike the window's
    const float top = PolyTan(45 * 3.1415927f / 360);
    const float halfHeight = 100 * top;  // of the view, at the square's distance
    auto drawScene = [] {
        Start3D(1, 1000, 45);
        SetCamera3D(0, 0, 100, 0, 0, 0);
        DrawObject3D(5, 0);
    };
    StartObject3D(5);  // a white square of side 20 around the origin
    for (int i = 0; i < 4; ++i) AddVertex3D(i % 2 * 20 - 10, i / 2 * 20 - 10, 0, 0, 0, WHITE);
    EndObject3D();

    struct Path {
        const char* name;
        unsigned hidden;
        int viewportY;  // GL's row of the viewport's bottom
    };
    for (Path path : {Path{"framebuffer object", 0, 0}, Path{"emulated", GL_HIDE_FRAMEBUFFER_OBJECTS, 480 - H}}) {
        SCOPED_TRACE(path.name);
        glClear(GL_COLOR_BUFFER_BIT);
        SelectNewScreen(path.hidden, 1, 20, W, H);
        r_->DrawFilledRect(0, 0, W, H, BLUE);
        drawScene();
        GLint v[4];
        glGetIntegerv(GL_VIEWPORT, v);
        EXPECT_EQ(v[0], 0);
        EXPECT_EQ(v[1], path.viewportY);
        EXPECT_EQ(v[2], W);
        EXPECT_EQ(v[3], H);
        EXPECT_TRUE(MatrixNear(r3_->projection, FrustumMatrix(-2 * top, 2 * top, -top, top, 1, 1000)));
        EXPECT_TRUE(r3_->SphereInFrustum(1.9f * halfHeight, 0, 0, 0.1f));  // the side planes at aspect 2
        EXPECT_FALSE(r3_->SphereInFrustum(2.1f * halfHeight, 0, 0, 0.1f));
        End3D();
        EXPECT_EQ(r_->ReadPixel(W / 2, H / 2), WHITE);
        EXPECT_EQ(r_->ReadPixel(2, 2), BLUE);
        // 2D drawn after End3D (a HUD over the screen's 3D) lands in the screen too.
        r_->DrawFilledRect(W - 8, H - 8, 8, 8, RED);
        EXPECT_EQ(r_->ReadPixel(W - 4, H - 4), RED);
        EXPECT_EQ(r_->ReadPixel(W - 12, H - 4), BLUE);
        r_->LeaveScreen();

        glClear(GL_COLOR_BUFFER_BIT);
        r_->DrawSprite(20, 200, 100);
        EXPECT_TRUE(gltest::PixelNear(200 + W / 2, 100 + H / 2, WHITE));
        EXPECT_TRUE(gltest::PixelNear(200 + 2, 100 + 2, BLUE));
    }

    gltest::HideGlExtensions(0);
    glClear(GL_COLOR_BUFFER_BIT);
    drawScene();
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[3], 480);
    End3D();
    EXPECT_TRUE(gltest::PixelNear(320, 240, WHITE));
    EXPECT_TRUE(gltest::PixelNear(320 + 80, 240, 0));  // the square reaches 10 / 41.4 x 240 = 58 pixels out
}

TEST_F(CameraTest, CameraUpAppliesAtTheNextSetCameraOnly)
{
    r3_->SetCameraUp(1, 0, 0);
    r3_->Begin3D(1, 1000, 45);  // resets the up vector
    EXPECT_EQ(r3_->cameraUp[0], 0.0f);
    EXPECT_TRUE(MatrixNear(r3_->view, IDENTITY_MATRIX));
    r3_->SetCameraUp(1, 0, 0);
    EXPECT_TRUE(MatrixNear(r3_->view, IDENTITY_MATRIX));
    r3_->Move(1, 2, 3);
    r3_->PushMatrix();
    r3_->SetCamera(0, 0, 0, 0, 0, -1);
    EXPECT_TRUE(MatrixNear(r3_->view, LookAtMatrix(0, 0, 0, 0, 0, -1, 1, 0, 0)));
    EXPECT_TRUE(MatrixNear(GlMatrix(GL_MODELVIEW_MATRIX), r3_->view));
    EXPECT_EQ(r3_->currentLevel, 0);
    EXPECT_TRUE(MatrixNear(r3_->ComputeModelMatrix(), IDENTITY_MATRIX));
    // Eye = target: no failure, a zero third row.
    r3_->SetCamera(4, 4, 4, 4, 4, 4);
    EXPECT_EQ(r3_->view.m[2], 0.0f);
    EXPECT_EQ(r3_->view.m[14], 0.0f);
}

TEST_F(CameraTest, FrustumPlanesAndSpheres)
{
    r3_->Begin3D(1, 1000, 90);
    r3_->SetCamera(0, 0, 10, 0, 0, 0);
    EXPECT_TRUE(r3_->SphereInFrustum(0, 0, 0, 1));
    EXPECT_FALSE(r3_->SphereInFrustum(0, 0, 12, 1));      // behind the camera
    EXPECT_FALSE(r3_->SphereInFrustum(0, 0, -2000, 1));   // beyond the far plane
    EXPECT_FALSE(r3_->SphereInFrustum(100, 0, 0, 5));     // far to the right
    EXPECT_TRUE(r3_->SphereInFrustum(100, 0, 0, 200));    // reaches into the view
    for (const FrustumPlane& p : r3_->frustum) EXPECT_NEAR(p.a * p.a + p.b * p.b + p.c * p.c, 1.0f, 1e-5);
    // Touching a plane from outside counts as inside (exact values: near plane z = -1).
    for (FrustumPlane& p : r3_->frustum) p = FrustumPlane{0, 0, 0, 1};
    r3_->frustum[5] = FrustumPlane{0, 0, -1, -1};
    EXPECT_TRUE(r3_->SphereInFrustum(0, 0, 0, 1));
    EXPECT_FALSE(r3_->SphereInFrustum(0, 0, 0.25f, 1));
}

TEST_F(CameraTest, CullModes)
{
    struct Case {
        int mode;
        bool culling;
        GLint front;
    };
    r3_->Begin3D(1, 1000, 45);
    for (Case c : {Case{1, true, GL_CW}, Case{0, false, GL_CW}, Case{-1, true, GL_CCW}, Case{5, true, GL_CCW}}) {
        r3_->SetCullMode(c.mode);
        EXPECT_EQ(r3_->cullMode, static_cast<int8_t>(c.mode));
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) != 0, c.culling) << c.mode;
        GLint front = 0;
        glGetIntegerv(GL_FRONT_FACE, &front);
        EXPECT_EQ(front, c.front) << c.mode;
    }
}
