// Grabs in a window with 8 alpha bits, where they copy the framebuffer instead of reading it
// back: the emulated render screen and the screen saved to files. CTest runs this suite again
// with RUCKUS_GL_ALPHA=8; in a window without alpha bits it is skipped.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gl_harness.h"
#include "tests/support/test_support.h"

namespace {

using gltest::GlTest;
using gltest::PixelNear;
namespace fs = std::filesystem;

constexpr PackedColour RED = 0x0000FF;
constexpr PackedColour GREEN = 0x00C000;
constexpr PackedColour GREY = 0x808080;
constexpr PackedColour MAGENTA = 0xFF00FF;

class AlphaWindowTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        GLint bits = 0;
        glGetIntegerv(GL_ALPHA_BITS, &bits);
        if (bits == 0) {
            ASSERT_FALSE(RequestAlphaBits()) << "8 alpha bits were requested, the window has none";
            GTEST_SKIP() << "the window has no alpha bits (run with RUCKUS_GL_ALPHA=8)";
        }
        gFramebufferAlphaBits = 0;  // asked again by the first grab
        savedDir_ = GetCurrentFolder();
        dir_ = FreshTestFolder("ruckus_alpha_");
        SetCurrentFolder(dir_.c_str());
    }

    void TearDown() override
    {
        if (r_) {
            r_->LeaveScreen();
            for (RenderScreen& s : r_->screens) s.Destroy();
            r_->alphaLevel = 1.0f;
        }
        gFramebufferAlphaBits = 0;
        if (!savedDir_.empty()) SetCurrentFolder(savedDir_.c_str());
        GlTest::TearDown();
    }

    // The alpha of every texel of the sprite's image area, with the colour where opaque.
    std::vector<uint32_t> ImageTexels(int sprite) const
    {
        const SpriteSlot& s = r_->sprites[sprite];
        std::vector<uint8_t> t = gltest::ReadTextureLevel(static_cast<GLuint>(s.texture), 0);
        std::vector<uint32_t> out;
        for (int row = 0; row < s.height; ++row) {
            for (int col = 0; col < s.width; ++col) {
                const uint8_t* p = &t[(static_cast<size_t>(row) * s.texWidth + col) * 4];
                out.push_back(p[3] == 255 ? (p[0] | p[1] << 8 | p[2] << 16 | 0xFF000000u) : p[3]);
            }
        }
        return out;
    }

    // A red rectangle drawn into a 100 x 80 screen on sprite 10, over grey window content.
    std::vector<uint32_t> DrawIntoScreen()
    {
        r_->DrawFilledRect(0, 0, 200, 200, GREY);
        r_->CreateRenderScreen(0, 10, 100, 80);
        EXPECT_EQ(r_->SelectRenderScreen(0), 10);
        r_->DrawFilledRect(10, 20, 30, 15, RED);
        EXPECT_EQ(r_->ReadPixel(10, 20), RED);
        r_->LeaveScreen();
        return ImageTexels(10);
    }

    std::string FileBytes(const char* name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
    std::string savedDir_;
};

// The emulation's fill in the key colour writes alpha 0 and the copying grab keeps it, so the
// undrawn area is transparent, as through a framebuffer object.
TEST_F(AlphaWindowTest, EmulatedScreenCopiesTheFillsAlphaZero)
{
    std::vector<uint32_t> withObject = DrawIntoScreen();
    ASSERT_NE(r_->screens[0].width, 0);

    TearDown();
    SetUp();
    gltest::HideGlExtensions(GL_HIDE_FRAMEBUFFER_OBJECTS);
    std::vector<uint32_t> emulated = DrawIntoScreen();
    ASSERT_EQ(r_->screens[0].width, 0);
    EXPECT_NE(gFramebufferAlphaBits, 0);  // the copy path was taken
    EXPECT_EQ(emulated[static_cast<size_t>(80 - 1 - 20) * 100 + 10], 0xFF000000u | RED);
    EXPECT_EQ(emulated[static_cast<size_t>(80 - 1 - 0) * 100 + 0], 0u);
    EXPECT_EQ(emulated[static_cast<size_t>(80 - 1 - 79) * 100 + 99], 0u);
    EXPECT_EQ(emulated, withObject);
    // The window's area came back from the scratch sprite, opaque as it was.
    EXPECT_TRUE(PixelNear(15, 25, GREY));
    EXPECT_TRUE(PixelNear(99, 79, GREY));
    EXPECT_EQ(gltest::PixelAt(15, 25).a, 255);
}

// The screen saved through the copying grab keeps the framebuffer's alpha and applies no key:
// a pixel drawn with alpha below 255 is transparent in a PNG and 255, 0, 128 (blue, green,
// red) in a BMP, while opaque key-coloured pixels stay.
TEST_F(AlphaWindowTest, SaveScreenKeepsTheFramebufferAlpha)
{
    r_->SetTransparentColour(MAGENTA);
    r_->DrawFilledRect(0, 0, 640, 480, GREEN);
    glEnable(GL_SCISSOR_TEST);
    glScissor(600, 480 - 20, 40, 20);  // screen (600, 0, 40, 20), opaque magenta
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    r_->alphaLevel = 0.5f;  // drawn with alpha 127, blending off
    r_->DrawFilledRect(100, 100, 10, 10, RED);
    r_->alphaLevel = 1.0f;
    ASSERT_EQ(gltest::PixelAt(105, 105).a, 127);

    ASSERT_EQ(r_->SaveScreen("screen.png"), 1);
    EXPECT_NE(gFramebufferAlphaBits, 0);
    RgbaImage back;
    ASSERT_EQ(ReadImageFile(back, "screen.png", NO_COLOUR_KEY), 1);
    ASSERT_EQ(back.width, 640);
    ASSERT_EQ(back.height, 480);
    EXPECT_EQ(std::memcmp(back.Pixel(0, 0), "\x00\xC0\x00\xFF", 4), 0);
    EXPECT_EQ(std::memcmp(back.Pixel(639, 0), "\xFF\x00\xFF\xFF", 4), 0);  // no key applied
    EXPECT_EQ(std::memcmp(back.Pixel(105, 105), "\xFF\x00\x00\x7F", 4), 0);

    ASSERT_EQ(r_->SaveScreen("screen.bmp"), 1);
    std::string bmp = FileBytes("screen.bmp");
    ASSERT_EQ(bmp.size(), 54u + 640u * 3u * 480u);
    auto bgr = [&](int x, int y) { return bmp.substr(54 + (static_cast<size_t>(479 - y) * 640 + x) * 3, 3); };
    EXPECT_EQ(bgr(0, 0), std::string("\x00\xC0\x00", 3));
    EXPECT_EQ(bgr(639, 0), std::string("\xFF\x00\xFF", 3));
    EXPECT_EQ(bgr(105, 105), std::string("\xFF\x00\x80", 3));
    EXPECT_EQ(r_->FirstFreeSprite(), 0);  // the grab's sprite is free again
}

}  // namespace
