// The 3D command layer: argument conversion, clamps and the order of forwarded calls, and the
// scene commands' passes inside render screens.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/basic_string.h"
#include "render2d/graphics_commands.h"
#include "render3d/picking_commands.h"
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

// A render screen as a program uses one: several 3D passes, a shadow pass, ClearDepth3D, the
// screen-world projection, text in 3D and 2D drawing, all inside screens smaller and larger
// than the 640 x 480 window, read back from the screen's sprite; then the window, with its own
// viewport, drawing the same scene.
namespace gltest {

namespace {

constexpr int SCREEN = 2;
constexpr int SCREEN_SPRITE = 40;
constexpr int FONT = 1;
constexpr int CUBE = 5, BALL = 6, WALL = 7;
constexpr PackedColour RED = 0x0000FF, GREEN = 0x00FF00, BLUE = 0xFF0000;
// The camera of every pass: at (0, 0, EYE_Z) looking at the origin, near 1, far 100, a view
// of 90 degrees, so a point's height on the screen is its height over its distance.
constexpr float EYE_Z = 8;

enum class Tone { Red, Green, Blue, White, Empty, UnshadedRed };

const char* ToneName(Tone tone)
{
    switch (tone) {
    case Tone::Red: return "red";
    case Tone::Green: return "green";
    case Tone::Blue: return "blue";
    case Tone::White: return "white";
    case Tone::Empty: return "empty";
    case Tone::UnshadedRed: return "red at full strength";
    }
    return "?";
}

// The tone of an RGBA pixel: colours are opaque, darkened ones keep their tone; where nothing
// was drawn the pixel is black or clear (an emulated screen's key colour is clear).
bool HasTone(const uint8_t* p, Tone tone)
{
    int r = p[0], g = p[1], b = p[2];
    bool opaque = p[3] >= 128;
    switch (tone) {
    case Tone::Red: return opaque && r > 100 && r > g + 60 && r > b + 60;
    case Tone::Green: return opaque && g > 100 && g > r + 60 && g > b + 60;
    case Tone::Blue: return opaque && b > 100 && b > r + 60 && b > g + 60;
    case Tone::White: return opaque && r > 200 && g > 200 && b > 200;
    case Tone::Empty: return p[3] == 0 || (r < 40 && g < 40 && b < 40);
    case Tone::UnshadedRed: return opaque && r > 200 && g < 60 && b < 60;
    }
    return false;
}

// Where the pass's camera puts a world point on a target of w x h pixels, y from the top.
std::array<float, 2> ExpectedScreenOf(float x, float y, float z, int w, int h)
{
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    const Matrix4 projection = FrustumMatrix(-aspect, aspect, -1, 1, 1, 100);
    const Matrix4 view = LookAtMatrix(0, 0, EYE_Z, 0, 0, 0, 0, 1, 0);
    const int viewport[4] = {0, 0, w, h};
    float sx = 0, sy = 0, depth = 0;
    ProjectToViewport(x, y, z, sx, sy, depth, projection.m, view.m, viewport);
    return {sx, sy};
}

// A pixel to look at: a world point's place (moved by dx, dy pixels), or, with fromCorner,
// dx, dy pixels in from the target's bottom-right corner.
struct Probe {
    float x, y, z;
    int dx, dy;
    Tone tone;
    bool fromCorner = false;

    std::array<int, 2> At(int w, int h) const
    {
        if (fromCorner) return {w - dx, h - dy};
        std::array<float, 2> s = ExpectedScreenOf(x, y, z, w, h);
        return {static_cast<int>(s[0]) + dx, static_cast<int>(s[1]) + dy};
    }
};

// The objects' front faces, each where no other object covers it.
const Probe CUBE_FRONT{0, 0, 1, 0, 0, Tone::Green};
const Probe BALL_FRONT{3, 0, 0.5f, 0, 0, Tone::Red};
const Probe WALL_EDGE{0.8f, 0, 4, 0, 0, Tone::Blue};  // the wall beside the cube it covers
const Probe NOTHING{-3, -3, 0, 0, 0, Tone::Empty};

void StartPass()
{
    Start3D(1, 100, 90);
    SetCamera3D(0, 0, EYE_Z, 0, 0, 0);
}

// One 3D pass drawing the objects, ended as a program ends it.
void Pass(std::initializer_list<int> objects)
{
    StartPass();
    for (int object : objects) DrawObject3D(object, 0);
    End3D();
}

// The cube, its shadow pass, then the ball in the same pass.
void PassWithShadow()
{
    StartPass();
    DrawObject3D(CUBE, 0);
    SetLight3D(-3, 0xFFFFFF, 0, 10, 10, 0, 0, 0, 1);
    DrawObject3D(CUBE, 0);
    SetLight3D(-3, 0, 0, 0, 0, 0, 0, 0, 0);
    DrawObject3D(BALL, 0);
    End3D();
}

struct Target {
    int w, h;
};

enum class Leave { SelectWindow, FrameFlip };

struct Case {
    const char* name;
    std::function<void(const Target&)> inScreen;  // drawn while the render screen is current
    std::vector<Probe> screenProbes;              // read back from the screen's sprite
    Leave leave = Leave::SelectWindow;
    bool windowScene = false;  // the window then draws the scene of PassWithShadow
};

struct ScreenKind {
    const char* name;
    unsigned hidden;  // GL_HIDE_FRAMEBUFFER_OBJECTS: emulated on the window's top-left area
    int w, h;
};

class RenderScreenPassesTest : public Scene3DTest {
protected:
    void SetUp() override
    {
        Scene3DTest::SetUp();
        if (HasFatalFailure()) return;
        MakeTriangleObject(*r3_, CUBE, BoxCorners({0, 0, 0}, 1), GREEN);
        MakeTriangleObject(*r3_, BALL, BoxCorners({3, 0, 0}, 0.5f), RED);
        MakeTriangleObject(*r3_, WALL, BoxCorners({0, 0, 3}, 1), BLUE);
        // A font whose every glyph is a white 16 x 8 block.
        RgbaImage image;
        ASSERT_TRUE(image.Resize(256, 64));
        std::fill(image.pixels, image.pixels + 256 * 64 * 4, uint8_t{255});
        ASSERT_EQ(r_->SpriteFromImage(FONT_SPRITE_BASE + FONT, image, false), 1);
        savedFont_ = gCurrentFont;
        gCurrentFont = FONT;
    }
    void TearDown() override
    {
        gCurrentFont = savedFont_;
        Scene3DTest::TearDown();
    }

    // The screen sprite's image as top-down RGBA rows of w pixels.
    std::vector<uint8_t> ScreenImage(int w, int h) const
    {
        int texWidth = 0, texHeight = 0;
        std::vector<uint8_t> texels = ReadTextureLevel(static_cast<GLuint>(r_->sprites[SCREEN_SPRITE].texture), 0,
                                                       &texWidth, &texHeight);
        std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4);
        if (texWidth < w || texHeight < h) return image;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = texels.data() + static_cast<size_t>(h - 1 - y) * texWidth * 4;
            std::copy_n(row, w * 4, image.data() + static_cast<size_t>(y) * w * 4);
        }
        return image;
    }

    static void ExpectProbes(const std::vector<Probe>& probes, int w, int h,
                             const std::function<const uint8_t*(int, int)>& pixel)
    {
        for (const Probe& probe : probes) {
            std::array<int, 2> at = probe.At(w, h);
            ASSERT_GE(at[0], 0);
            ASSERT_LT(at[0], w);
            ASSERT_GE(at[1], 0);
            ASSERT_LT(at[1], h);
            const uint8_t* p = pixel(at[0], at[1]);
            EXPECT_TRUE(HasTone(p, probe.tone)) << "(" << at[0] << ", " << at[1] << ") of " << w << " x " << h
                                                << " is " << int{p[0]} << " " << int{p[1]} << " " << int{p[2]} << " "
                                                << int{p[3]} << ", expected " << ToneName(probe.tone);
        }
    }

    static std::array<GLint, 4> GlViewport()
    {
        std::array<GLint, 4> v{};
        glGetIntegerv(GL_VIEWPORT, v.data());
        return v;
    }
    std::array<int, 4> Viewport() const { return {r_->viewport[0], r_->viewport[1], r_->viewport[2], r_->viewport[3]}; }

    int savedFont_ = 0;
};

}  // namespace

TEST_F(RenderScreenPassesTest, EveryPassInsideAScreenDrawsIntoItAtItsOwnSize)
{
    const std::vector<Case> cases = {
        {"two 3D passes, the cube in the second",
         [](const Target&) {
             Pass({BALL});
             Pass({CUBE});
         },
         {CUBE_FRONT, BALL_FRONT, NOTHING}},

        {"WorldToScreen3D, ScreenToWorld3D and a picking ray in the second pass",
         [this](const Target& t) {
             Pass({BALL});
             StartPass();
             DrawObject3D(CUBE, 0);
             double sx = 0, sy = 0, depth = 0;
             ASSERT_EQ(WorldToScreen3D(0, 1, 0, sx, sy, depth), 1);
             EXPECT_NEAR(sx, t.w / 2.0, 1e-3);
             // An emulated screen's viewport sits higher on the window: its rows differ.
             if (r_->FramebufferScreen()) {
                 EXPECT_NEAR(sy, t.h / 2.0 * (1 - 1 / EYE_Z), 1e-3);  // 256 x 256: 112
             }
             // The ray under the screen's centre, from the near plane to the far one, meets
             // the cube's front face 6 units on.
             double nx = 0, ny = 0, nz = 0, fx = 0, fy = 0, fz = 0;
             ASSERT_EQ(ScreenToWorld3D(t.w / 2.0, t.h / 2.0, 0, nx, ny, nz), 1);
             ASSERT_EQ(ScreenToWorld3D(t.w / 2.0, t.h / 2.0, 1, fx, fy, fz), 1);
             EXPECT_NEAR(nz, EYE_Z - 1, 1e-3);
             EXPECT_NEAR(nx, 0, 1e-3);
             EXPECT_NEAR(ny, 0, 3.0 / t.h);  // the round trip's one pixel at the near plane
             EXPECT_NEAR(fx, 0, 1e-1);
             EXPECT_NEAR(fy, 0, 3.0 * 100 / t.h);
             double distance = RayDistance3D(CUBE, 0, nx, ny, nz, fx - nx, fy - ny, fz - nz);
             EXPECT_NEAR(distance, EYE_Z - 1 - 1, 1e-2);
             End3D();
         },
         {CUBE_FRONT, BALL_FRONT}},

        {"an object drawn after the shadow pass", [](const Target&) { PassWithShadow(); }, {CUBE_FRONT, BALL_FRONT}},

        {"a shadow pass darkens its shadow only: the ball beside the cube keeps its colour",
         [](const Target&) {
             StartPass();
             DrawObject3D(BALL, 0);
             DrawObject3D(CUBE, 0);
             SetLight3D(-3, 0xFFFFFF, 0, 10, 10, 0, 0, 0, 1);
             DrawObject3D(CUBE, 0);
             SetLight3D(-3, 0, 0, 0, 0, 0, 0, 0, 0);
             End3D();
         },
         {CUBE_FRONT, {3, 0, 0.5f, 0, 0, Tone::UnshadedRed}}},

        {"ClearDepth3D ending a shadow pass between two layers, then a second pass",
         [](const Target&) {
             StartPass();
             DrawObject3D(WALL, 0);
             SetLight3D(-3, 0xFFFFFF, 0, 10, 10, 0, 0, 0, 1);
             ClearDepth3D();
             SetLight3D(-3, 0, 0, 0, 0, 0, 0, 0, 0);  // the light outlives the pass it started
             DrawObject3D(CUBE, 0);                   // over the nearer wall: the depth was cleared
             End3D();
             Pass({BALL});
         },
         {CUBE_FRONT, WALL_EDGE, BALL_FRONT, NOTHING}},

        {"text in 3D in the second pass",
         [](const Target&) {
             Pass({BALL});
             StartPass();
             PrintText3D(BasicString("AAA"), 0, 2, 0, 0);  // 48 x 8 pixels, standing on the point
             End3D();
         },
         {{0, 2, 0, 0, -4, Tone::White},
          {0, 2, 0, -20, -4, Tone::White},
          {0, 2, 0, 20, -4, Tone::White},
          {0, 2, 0, 0, 3, Tone::Empty},
          {0, 2, 0, 0, -12, Tone::Empty},
          BALL_FRONT}},

        {"2D after End3D of the second pass",
         [](const Target& t) {
             Pass({BALL});
             Pass({CUBE});
             DrawFilledRect(t.w - 8, t.h - 8, 8, 8, RED);  // the screen's bottom-right corner
         },
         {CUBE_FRONT,
          BALL_FRONT,
          {0, 0, 0, 4, 4, Tone::Red, true},
          {0, 0, 0, 1, 1, Tone::Red, true},
          {0, 0, 0, 12, 4, Tone::Empty, true},
          NOTHING}},

        {"the window afterwards, after SelectRenderScreen -1",
         [](const Target&) {
             Pass({WALL});
             PassWithShadow();
         },
         {CUBE_FRONT, BALL_FRONT},
         Leave::SelectWindow,
         true},

        {"the window afterwards, after the frame's flip",
         [](const Target&) {
             Pass({WALL});
             PassWithShadow();
         },
         {CUBE_FRONT, BALL_FRONT},
         Leave::FrameFlip,
         true},
    };
    // Smaller and larger than the window through framebuffer objects; the emulated screen
    // draws on the window, so it must fit in it.
    const ScreenKind kinds[] = {
        {"framebuffer object", 0, 256, 256},
        {"framebuffer object", 0, 800, 600},
        {"emulated", GL_HIDE_FRAMEBUFFER_OBJECTS, 256, 256},
    };
    for (const ScreenKind& kind : kinds) {
        for (const Case& c : cases) {
            char trace[200];
            std::snprintf(trace, sizeof trace, "%s %d x %d: %s", kind.name, kind.w, kind.h, c.name);
            SCOPED_TRACE(trace);
            HideGlExtensions(kind.hidden);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            CreateRenderScreen(SCREEN, SCREEN_SPRITE, kind.w, kind.h);
            ASSERT_EQ(r_->screens[SCREEN].width != 0, kind.hidden == 0);
            SelectRenderScreen(SCREEN);
            ASSERT_EQ(r_->currentScreen, SCREEN);
            c.inScreen({kind.w, kind.h});
            // Whatever ended the last pass, the whole screen is the render screen's.
            EXPECT_EQ(Viewport(), (std::array<int, 4>{0, 0, kind.w, kind.h}));
            EXPECT_EQ(GlViewport(), (std::array<GLint, 4>{0, r_->TargetHeight() - kind.h, kind.w, kind.h}));

            if (c.leave == Leave::FrameFlip) {
                r_->nextFrameTime = 0;  // no wait for the frame limiter
                r_->Flip(nullptr);
            } else {
                SelectRenderScreen(-1);
            }
            EXPECT_EQ(r_->currentScreen, -1);
            EXPECT_EQ(Viewport(), (std::array<int, 4>{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}));
            EXPECT_EQ(GlViewport(), (std::array<GLint, 4>{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}));

            std::vector<uint8_t> image = ScreenImage(kind.w, kind.h);
            ExpectProbes(c.screenProbes, kind.w, kind.h, [&](int x, int y) {
                return image.data() + (static_cast<size_t>(y) * kind.w + x) * 4;
            });

            if (c.windowScene) {
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                PassWithShadow();
                std::vector<uint8_t> window = ReadScreen(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
                ExpectProbes({CUBE_FRONT, BALL_FRONT, NOTHING}, SCREEN_WIDTH, SCREEN_HEIGHT, [&](int x, int y) {
                    return window.data() + (static_cast<size_t>(y) * SCREEN_WIDTH + x) * 4;
                });
            }
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            r_->screens[SCREEN].Destroy();  // while its entry points are still known
        }
    }
}

}  // namespace gltest
