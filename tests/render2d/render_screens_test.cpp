// Render screens on real OpenGL, through framebuffer objects and through the back-buffer
// emulation (objects hidden by the test switch): both must leave the same pixels.
#include <array>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "core/last_error.h"
#include "gl_harness.h"

namespace {

using gltest::GlTest;

constexpr PackedColour RED = 0x0000FF;
constexpr PackedColour GREEN = 0x00C000;
constexpr PackedColour GREY = 0x808080;
constexpr PackedColour BLUE = 0xFF0000;

// GL_ALPHA_BITS answers 0 while alive, as for a framebuffer without alpha: grabs then take
// the read-back path.
GlFunctions gRealGl;
class NoAlphaBits {
public:
    NoAlphaBits()
    {
        gRealGl = gGl;
        gGl.GetIntegerv = [](GLenum name, GLint* value) {
            gRealGl.GetIntegerv(name, value);
            if (name == GL_ALPHA_BITS) *value = 0;
        };
    }
    ~NoAlphaBits() { gGl = gRealGl; }
    NoAlphaBits(const NoAlphaBits&) = delete;
    NoAlphaBits& operator=(const NoAlphaBits&) = delete;
};

class RenderScreensTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        gFramebufferAlphaBits = 0;
    }
    void TearDown() override
    {
        r_->LeaveScreen();
        for (RenderScreen& s : r_->screens) s.Destroy();
        gFramebufferAlphaBits = 0;
        GlTest::TearDown();
    }

    // Alpha and, where opaque, colour of every texel of the sprite's image area.
    std::vector<uint32_t> ImageTexels(int sprite)
    {
        const SpriteSlot& s = r_->sprites[sprite];
        std::vector<uint8_t> t = gltest::ReadTextureLevel(s.texture, 0);
        std::vector<uint32_t> out;
        for (int row = 0; row < s.height; ++row) {
            for (int col = 0; col < s.width; ++col) {
                const uint8_t* p = &t[(static_cast<size_t>(row) * s.texWidth + col) * 4];
                out.push_back(p[3] == 255 ? (p[0] | p[1] << 8 | p[2] << 16 | 0xFF000000u) : p[3]);
            }
        }
        return out;
    }

    // Draws a red rectangle into a 100 x 80 screen on sprite 10, over grey window content.
    std::vector<uint32_t> DrawIntoScreen()
    {
        r_->DrawFilledRect(0, 0, 200, 200, GREY);
        r_->CreateRenderScreen(0, 10, 100, 80);
        EXPECT_EQ(r_->SelectRenderScreen(0), 10);
        r_->DrawFilledRect(10, 20, 30, 15, RED);
        EXPECT_EQ(r_->ReadPixel(10, 20), RED);  // read from where the drawing is
        EXPECT_EQ(r_->ReadPixel(9, 20) == RED, false);
        r_->LeaveScreen();
        return ImageTexels(10);
    }

    // A 64 x 64 picture at the top left of the drawing target: blue ground, a red 8 x 8
    // square in its top-left corner, a green one in its bottom-left corner.
    static constexpr int SIDE = 64;
    void DrawCornerPicture()
    {
        r_->DrawFilledRect(0, 0, SIDE, SIDE, BLUE);
        r_->DrawFilledRect(0, 0, 8, 8, RED);
        r_->DrawFilledRect(0, SIDE - 8, 8, 8, GREEN);
    }

    // Both corners grabbed into sprites 20 and 21: every pixel of each holds its colour.
    void ExpectCornerGrabs()
    {
        r_->GrabScreenToSprite(20, 0, 0, 8, 8);
        r_->GrabScreenToSprite(21, 0, SIDE - 8, 8, 8);
        EXPECT_EQ(ImageTexels(20), std::vector<uint32_t>(64, 0xFF000000u | RED));
        EXPECT_EQ(ImageTexels(21), std::vector<uint32_t>(64, 0xFF000000u | GREEN));
    }
};

TEST_F(RenderScreensTest, CreateGivesSpriteTextureAndFramebufferObject)
{
    r_->CreateRenderScreen(0, 10, 300, 200);
    const SpriteSlot& s = r_->sprites[10];
    EXPECT_EQ(s.texWidth, 512);
    EXPECT_EQ(s.texHeight, 256);
    EXPECT_FLOAT_EQ(s.uMax, 0.5859375f);
    EXPECT_FLOAT_EQ(s.vMax, 0.78125f);
    const RenderScreen& screen = r_->screens[0];
    EXPECT_NE(screen.framebuffer, 0);
    EXPECT_NE(screen.depthRenderbuffer, 0);
    EXPECT_EQ(screen.width, 512);
    EXPECT_EQ(screen.height, 256);
    EXPECT_EQ(screen.sprite, 10);
}

TEST_F(RenderScreensTest, WidthOneGivesTextureWidthSixteen)
{
    r_->CreateRenderScreen(1, 11, 1, 1);
    EXPECT_EQ(r_->sprites[11].texWidth, 16);
    EXPECT_EQ(r_->screens[1].width, 16);
    EXPECT_FLOAT_EQ(r_->sprites[11].uMax, 1.0f / 16);
}

// The drawing lands in the sprite, the undrawn area stays transparent, and both paths agree.
TEST_F(RenderScreensTest, ObjectAndEmulationLeaveTheSamePixels)
{
    std::vector<uint32_t> withObject = DrawIntoScreen();
    EXPECT_NE(r_->screens[0].width, 0);
    EXPECT_EQ(withObject[static_cast<size_t>(80 - 1 - 20) * 100 + 10], 0xFF000000u | RED);
    EXPECT_EQ(withObject[static_cast<size_t>(80 - 1 - 0) * 100 + 0], 0u);
    EXPECT_TRUE(gltest::PixelNear(15, 25, GREY));  // the window is untouched

    TearDown();
    SetUp();
    gltest::HideGlExtensions(GL_HIDE_FRAMEBUFFER_OBJECTS);
    std::vector<uint32_t> emulated = DrawIntoScreen();
    EXPECT_EQ(r_->screens[0].width, 0);
    EXPECT_EQ(emulated, withObject);
    // The window's area is put back from the scratch sprite.
    EXPECT_TRUE(gltest::PixelNear(15, 25, GREY));
    EXPECT_TRUE(gltest::PixelNear(99, 79, GREY));
    EXPECT_EQ(r_->sprites[SCRATCH_SPRITE].width, 100);  // overwritten by every emulated selection
}

TEST_F(RenderScreensTest, EmulatedScreenKeepsItsPictureAcrossSelections)
{
    gltest::HideGlExtensions(GL_HIDE_FRAMEBUFFER_OBJECTS);
    r_->CreateRenderScreen(0, 10, 64, 32);
    r_->SelectRenderScreen(0);
    r_->DrawFilledRect(0, 0, 8, 8, GREEN);
    r_->LeaveScreen();
    r_->SelectRenderScreen(0);
    r_->DrawFilledRect(56, 24, 8, 8, RED);
    r_->LeaveScreen();
    std::vector<uint32_t> t = ImageTexels(10);
    EXPECT_EQ(t[static_cast<size_t>(32 - 1 - 3) * 64 + 3], 0xFF000000u | GREEN);  // image (3, 3)
    EXPECT_EQ(t[static_cast<size_t>(32 - 1 - 28) * 64 + 60], 0xFF000000u | RED);   // image (60, 28)
    EXPECT_EQ(t[static_cast<size_t>(16) * 64 + 30], 0u);
}

// A grab inside a screen reads the screen's own rows: by copy and by read-back, through a
// framebuffer object (turned display or not) and through the emulation; the window's grab of
// the same picture afterwards is the same.
TEST_F(RenderScreensTest, GrabsInsideAScreenReadItsOwnRows)
{
    struct Case {
        unsigned hidden;
        bool copy;
        int rotated;
    };
    for (Case c : {Case{0, true, 0}, Case{0, false, 0}, Case{0, true, 1}, Case{GL_HIDE_FRAMEBUFFER_OBJECTS, true, 0},
                   Case{GL_HIDE_FRAMEBUFFER_OBJECTS, false, 0}}) {
        SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << (c.copy ? ", copy" : ", read-back") << ", turned "
                                        << c.rotated);
        gltest::HideGlExtensions(c.hidden);
        std::optional<NoAlphaBits> noAlpha;
        if (!c.copy) noAlpha.emplace();
        gFramebufferAlphaBits = c.copy ? 8 : 0;
        r_->CreateRenderScreen(0, 10, SIDE, SIDE);
        r_->SelectRenderScreen(0);
        r_->screenRotated = c.rotated;
        DrawCornerPicture();
        ExpectCornerGrabs();
        EXPECT_EQ(gFramebufferAlphaBits != 0, c.copy);  // the path taken
        r_->screenRotated = 0;
        r_->LeaveScreen();
        glClear(GL_COLOR_BUFFER_BIT);
        DrawCornerPicture();
        ExpectCornerGrabs();
    }
}

// The backdrop grab inside a screen reads the screen's rows too: drawn on the window, the
// backdrop shows the screen's picture at its top left.
TEST_F(RenderScreensTest, BackdropGrabbedInsideAScreenHoldsItsPicture)
{
    for (unsigned hidden : {0u, GL_HIDE_BGRA, GL_HIDE_FRAMEBUFFER_OBJECTS}) {
        SCOPED_TRACE(hidden);
        gltest::HideGlExtensions(hidden);
        r_->CreateRenderScreen(0, 10, SIDE, SIDE);
        r_->SelectRenderScreen(0);
        DrawCornerPicture();
        r_->GrabScreenToBackdrop(4);
        r_->LeaveScreen();
        glClear(GL_COLOR_BUFFER_BIT);
        r_->DrawBackdrop(4);
        EXPECT_TRUE(gltest::PixelNear(4, 4, RED));
        EXPECT_TRUE(gltest::PixelNear(4, SIDE - 4, GREEN));
        EXPECT_TRUE(gltest::PixelNear(SIDE / 2, SIDE / 2, BLUE));
        r_->FreeBackdrop(4);
    }
}

TEST_F(RenderScreensTest, SelectingAnotherScreenCompletesTheFirst)
{
    r_->CreateRenderScreen(2, 12, 32, 32);
    r_->CreateRenderScreen(3, 13, 32, 32);
    r_->SelectRenderScreen(2);
    r_->DrawFilledRect(0, 0, 32, 32, GREEN);
    EXPECT_EQ(r_->SelectRenderScreen(3), 13);
    EXPECT_EQ(r_->currentScreen, 3);
    r_->DrawFilledRect(0, 0, 32, 32, RED);
    r_->LeaveScreen();
    EXPECT_EQ(ImageTexels(12)[0], 0xFF000000u | GREEN);
    EXPECT_EQ(ImageTexels(13)[0], 0xFF000000u | RED);
    GLint binding = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
    EXPECT_EQ(binding, 0);
}

TEST_F(RenderScreensTest, LeaveWithoutScreenStillResetsTheViewport)
{
    r_->SetViewport(5, 5, 10, 10);
    r_->LeaveScreen();
    EXPECT_EQ(r_->currentScreen, -1);
    EXPECT_EQ(r_->viewport[2], 640);
    EXPECT_EQ(r_->viewport[3], 480);
}

TEST_F(RenderScreensTest, NumbersOutsideTheTableChangeNothing)
{
    r_->CreateRenderScreen(-1, 10, 32, 32);
    r_->CreateRenderScreen(32, 10, 32, 32);
    r_->CreateRenderScreen(INT_MIN, 10, 32, 32);
    EXPECT_EQ(r_->sprites[10].texture, 0);
    EXPECT_EQ(r_->SelectRenderScreen(32), -1);
    EXPECT_EQ(r_->SelectRenderScreen(-1), -1);
    EXPECT_EQ(r_->currentScreen, -1);
    // Sizes beyond the texture limit and sprite ids outside the table: nothing either.
    SetMaxTextureSizeOverride(512);
    r_->CreateRenderScreen(0, 10, 513, 8);
    // Negative sizes are refused the same way.
    r_->CreateRenderScreen(0, 10, -5, 8);
    r_->CreateRenderScreen(0, 10, 8, -1);
    r_->CreateRenderScreen(0, 10, INT_MIN, INT_MIN);
    EXPECT_EQ(r_->sprites[10].width, 0);
    r_->CreateRenderScreen(0, 70000, 8, 8);
    r_->CreateRenderScreen(0, -1, 8, 8);
    EXPECT_EQ(r_->sprites[10].texture, 0);
    EXPECT_EQ(r_->screens[0].created, 0);
}

// A viewport of zero size is the whole of what is being drawn into: a selected screen at its
// own size (smaller or larger than the window, never turned), else the window, turned with the
// display. Leaving the screen gives the window its viewport back.
TEST_F(RenderScreensTest, AZeroSizeViewportIsTheWholeScreenBeingDrawnInto)
{
    struct Case {
        const char* name;
        unsigned hidden;
        int rotated;
        int width, height;  // of the screen; 0: no screen selected
        std::array<int, 4> viewport, glViewport;
        std::array<int, 4> windowViewport, windowGlViewport;  // after leaving
    };
    const std::array<int, 4> window{0, 0, 640, 480}, turned{0, 0, 480, 640};
    const Case cases[] = {
        {"the window", 0, 0, 0, 0, window, window, window, window},
        {"the turned window", 0, 1, 0, 0, turned, {0, 0, 640, 480}, turned, {0, 0, 640, 480}},
        {"a screen smaller than the window", 0, 0, 256, 256, {0, 0, 256, 256}, {0, 0, 256, 256}, window, window},
        {"a screen larger than the window", 0, 0, 800, 600, {0, 0, 800, 600}, {0, 0, 800, 600}, window, window},
        {"a screen on a turned display", 0, 1, 300, 200, {0, 0, 300, 200}, {0, 0, 300, 200}, turned, {0, 0, 640, 480}},
        {"an emulated screen", GL_HIDE_FRAMEBUFFER_OBJECTS, 0, 256, 128, {0, 0, 256, 128}, {0, 480 - 128, 256, 128},
         window, window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gltest::HideGlExtensions(c.hidden);
        r_->screenRotated = c.rotated;
        if (c.width) {
            r_->CreateRenderScreen(1, 11, c.width, c.height);
            ASSERT_EQ(r_->SelectRenderScreen(1), 11);
        }
        r_->SetViewport(10, 20, 30, 40);  // a part of it first
        r_->SetViewport(0, 0, 0, 0);
        GLint v[4];
        glGetIntegerv(GL_VIEWPORT, v);
        EXPECT_EQ((std::array<int, 4>{r_->viewport[0], r_->viewport[1], r_->viewport[2], r_->viewport[3]}), c.viewport);
        EXPECT_EQ((std::array<int, 4>{v[0], v[1], v[2], v[3]}), c.glViewport);
        r_->LeaveScreen();
        glGetIntegerv(GL_VIEWPORT, v);
        EXPECT_EQ((std::array<int, 4>{r_->viewport[0], r_->viewport[1], r_->viewport[2], r_->viewport[3]}),
                  c.windowViewport);
        EXPECT_EQ((std::array<int, 4>{v[0], v[1], v[2], v[3]}), c.windowGlViewport);
        r_->screenRotated = 0;
        r_->screens[1].Destroy();  // while its entry points are still known
        gltest::HideGlExtensions(0);
    }

    // A screen never created, or one whose sprite is gone, has no size of its own: the window's.
    EXPECT_EQ(r_->SelectRenderScreen(5), -1);
    r_->SetViewport(0, 0, 0, 0);
    EXPECT_EQ(r_->viewport[2], 640);
    EXPECT_EQ(r_->viewport[3], 480);
    r_->LeaveScreen();
    r_->CreateRenderScreen(1, 11, 64, 32);
    ASSERT_EQ(r_->SelectRenderScreen(1), 11);
    r_->FreeSprite(11);
    r_->SetViewport(0, 0, 0, 0);
    EXPECT_EQ(r_->viewport[2], 640);
    EXPECT_EQ(r_->viewport[3], 480);
}

// A screen never created is a bad id: error 7, and drawing goes nowhere, not into sprite 0.
TEST_F(RenderScreensTest, NeverCreatedScreenDrawsIntoNothing)
{
    r_->GrabScreenToSprite(0, 0, 0, 16, 16);
    std::vector<uint32_t> before = ImageTexels(0);
    ClearLastErrorCode();
    EXPECT_EQ(r_->SelectRenderScreen(5), -1);
    EXPECT_EQ(gLastErrorCode, 7);
    r_->DrawFilledRect(0, 0, 50, 50, RED);
    r_->LeaveScreen();
    EXPECT_TRUE(gltest::PixelNear(20, 20, 0));
    EXPECT_EQ(ImageTexels(0), before);
    r_->DrawFilledRect(0, 0, 50, 50, RED);  // drawing reaches the window again
    EXPECT_TRUE(gltest::PixelNear(20, 20, RED));
}

TEST_F(RenderScreensTest, SpriteToImageInsideAScreenRestoresItsBinding)
{
    RgbaImage image;
    ASSERT_TRUE(image.Resize(4, 4));
    std::memset(image.pixels, 255, 4 * 4 * 4);
    ASSERT_EQ(r_->SpriteFromImage(20, image, false), 1);
    r_->CreateRenderScreen(0, 10, 32, 32);
    r_->SelectRenderScreen(0);
    RgbaImage back;
    ASSERT_EQ(r_->SpriteToImage(20, back), 1);
    EXPECT_EQ(back.Pixel(3, 3)[0], 255);
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
    EXPECT_EQ(binding, r_->screens[0].framebuffer);
    EXPECT_EQ(r_->screens[0].AttachmentName(), r_->sprites[10].texture);
}

TEST_F(RenderScreensTest, WithoutEntryPointsCreateFailsAndTheScreenIsEmulated)
{
    gltest::HideGlExtensions(GL_HIDE_FRAMEBUFFER_OBJECTS);
    EXPECT_EQ(gFramebufferExtensions.glGenFramebuffersEXT, nullptr);
    RenderScreen screen{};
    EXPECT_EQ(screen.Create(64, 64, true), 0);
    EXPECT_EQ(screen.BindTexture(1), 0);
    EXPECT_EQ(screen.Unbind(), 0);
    EXPECT_EQ(screen.AttachmentName(), 0);
    r_->CreateRenderScreen(0, 10, 64, 64);
    EXPECT_EQ(r_->screens[0].width, 0);
    EXPECT_EQ(r_->screens[0].created, 1);
    EXPECT_EQ(r_->sprites[10].texWidth, 64);
}

TEST_F(RenderScreensTest, FlipLeavesTheScreen)
{
    r_->CreateRenderScreen(0, 10, 32, 32);
    r_->SelectRenderScreen(0);
    r_->nextFrameTime = 0;  // the fake clock does not move: no wait
    r_->Flip(nullptr);
    EXPECT_EQ(r_->currentScreen, -1);
}

}  // namespace
