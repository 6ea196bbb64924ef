// Screen grabbing on real OpenGL: grabs by copy and by read-back (with and without BGRA), the
// colour key, the rotated read-back, single pixels, sprites into images, and saving.
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gl_harness.h"
#include "tests/support/test_support.h"

namespace {

using gltest::GlTest;
namespace fs = std::filesystem;

constexpr PackedColour MAGENTA = 0xFF00FF;
constexpr PackedColour GREEN = 0x00C000;
constexpr PackedColour BLUE = 0xFF0000;

class ScreenGrabTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        gFramebufferAlphaBits = 0;
        savedDir_ = GetCurrentFolder();
        dir_ = FreshTestFolder("ruckus_grab_");
        SetCurrentFolder(dir_.c_str());
    }
    void TearDown() override
    {
        gFramebufferAlphaBits = 0;
        SetCurrentFolder(savedDir_.c_str());
        GlTest::TearDown();
    }

    // Texel (column, row) of a sprite's texture, rows counted from the texture's bottom.
    static std::vector<uint8_t> Texels(const SpriteSlot& slot) { return gltest::ReadTextureLevel(slot.texture, 0); }
    static uint32_t At(const std::vector<uint8_t>& t, int texWidth, int column, int row)
    {
        const uint8_t* p = &t[(static_cast<size_t>(row) * texWidth + column) * 4];
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    fs::path dir_;
    std::string savedDir_;
};

TEST_F(ScreenGrabTest, GrabHundredByFiftyRecordsTheSlotAndTheRectangle)
{
    r_->DrawFilledRect(10, 20, 100, 50, GREEN);
    r_->DrawFilledRect(10, 69, 1, 1, BLUE);  // the image's bottom-left pixel
    EXPECT_EQ(r_->GrabScreenToSprite(1, 10, 20, 100, 50), 1);
    const SpriteSlot& s = r_->sprites[1];
    EXPECT_EQ(s.texWidth, 128);
    EXPECT_EQ(s.texHeight, 64);
    EXPECT_EQ(s.width, 100);
    EXPECT_EQ(s.height, 50);
    EXPECT_FLOAT_EQ(s.uMax, 0.78125f);
    EXPECT_FLOAT_EQ(s.vMax, 0.78125f);
    std::vector<uint8_t> t = Texels(s);
    EXPECT_EQ(At(t, 128, 0, 0), 0xFF000000u | BLUE);  // framebuffer row H - 70 is texture row 0
    EXPECT_EQ(At(t, 128, 1, 0), 0xFF000000u | GREEN);
    EXPECT_EQ(At(t, 128, 99, 49), 0xFF000000u | GREEN);
}

TEST_F(ScreenGrabTest, WidthZeroFreesTheSpriteAndStillAnswersOne)
{
    r_->GrabScreenToSprite(1, 0, 0, 16, 16);
    r_->SetAnimCellSize(1, 4, 4);
    EXPECT_EQ(r_->GrabScreenToSprite(1, 0, 0, 0, 16), 1);
    EXPECT_EQ(r_->sprites[1].width, 0);
    EXPECT_EQ(r_->sprites[1].texture, 0);
    EXPECT_EQ(r_->sprites[1].cellWidth, 0);
}

// Without framebuffer alpha the read-back keys the stored form of the transparent colour, in
// the buffer's own byte order: keys magenta and black, with and without BGRA.
TEST_F(ScreenGrabTest, ReadBackKeysTheTransparentColourOnBothFormats)
{
    for (unsigned hide : {0u, GL_HIDE_BGRA}) {
        gltest::HideGlExtensions(hide);
        for (PackedColour key : {MAGENTA, 0}) {
            r_->SetTransparentColour(key);
            r_->DrawFilledRect(0, 0, 32, 16, GREEN);
            r_->DrawFilledRect(0, 0, 8, 16, MAGENTA);
            r_->DrawFilledRect(8, 0, 8, 16, 0);
            r_->DrawFilledRect(4, 4, 1, 1, BLUE);  // the probe pixel is put back
            r_->GrabScreenToSprite(1, 0, 0, 32, 16);
            EXPECT_TRUE(gltest::PixelNear(4, 4, BLUE));
            std::vector<uint8_t> t = Texels(r_->sprites[1]);
            int top = 15;  // texture row of screen row 0
            EXPECT_EQ(At(t, 32, 0, top) >> 24, key == MAGENTA ? 0u : 255u) << hide;
            EXPECT_EQ(At(t, 32, 9, top) >> 24, key == 0 ? 0u : 255u) << hide;
            EXPECT_EQ(At(t, 32, 20, top), 0xFF000000u | GREEN) << hide;
            EXPECT_EQ(At(t, 32, 0, top) & 0xFFFFFF, static_cast<uint32_t>(MAGENTA)) << "colour bytes stay";
        }
    }
}

// With framebuffer alpha the grab copies: no key, the framebuffer's alpha as it is.
TEST_F(ScreenGrabTest, FastPathCopiesWithoutKey)
{
    gFramebufferAlphaBits = 8;
    r_->SetTransparentColour(MAGENTA);
    r_->DrawFilledRect(0, 0, 20, 20, MAGENTA);
    r_->GrabScreenToSprite(1, 0, 0, 20, 20);
    std::vector<uint8_t> t = Texels(r_->sprites[1]);
    EXPECT_EQ(At(t, 32, 0, 19), 0xFF000000u | MAGENTA);
    EXPECT_EQ(At(t, 32, 19, 0), 0xFF000000u | MAGENTA);
}

// The rotated read-back: texel (c, r) is framebuffer pixel (readX + r, readY + TW - 1 - c).
TEST_F(ScreenGrabTest, RotatedReadBackTurnsTheBlock)
{
    for (int i = 0; i < 8; ++i) r_->DrawFilledRect(i * 13, i * 7, 40, 30, 0x102030 * (i + 1));
    r_->screenRotated = 1;
    r_->SetTransparentColour(0);
    int x = 30, y = 10, w = 20, h = 12;  // TW 32, TH 16
    std::vector<uint8_t> frame(640 * 480 * 4);
    gltest::SetPackState();
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    r_->GrabScreenToSprite(1, x, y, w, h);
    const SpriteSlot& s = r_->sprites[1];
    ASSERT_EQ(s.texWidth, 32);
    ASSERT_EQ(s.texHeight, 16);
    std::vector<uint8_t> t = Texels(s);
    int readX = 640 - y - h, readY = 480 - 32 - x;
    int mismatches = 0;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 32; ++c) {
            const uint8_t* f = &frame[(static_cast<size_t>(readY + 31 - c) * 640 + readX + r) * 4];
            uint32_t want = f[0] | f[1] << 8 | f[2] << 16;
            if ((At(t, 32, c, r) & 0xFFFFFF) != want) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// On the turned display too, reads at the ends of the int range read nothing and overflow
// nowhere: the sprite comes out black however white the screen is.
TEST_F(ScreenGrabTest, TurnedReadsAtTheEndsOfTheIntRangeReadNothing)
{
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    r_->screenRotated = 1;
    r_->SetTransparentColour(0);
    for (auto [x, y] : {std::pair{0, INT_MIN}, {0, INT_MAX}, {INT_MIN, 0}, {INT_MAX, 0}, {INT_MAX, INT_MIN},
                        {INT_MIN, INT_MAX}, {0, INT_MAX - 4}, {INT_MIN + 4, 0}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        ASSERT_EQ(r_->GrabScreenToSprite(1, x, y, 8, 8), 1);
        const SpriteSlot& s = r_->sprites[1];
        ASSERT_EQ(s.width, 8);
        std::vector<uint8_t> t = Texels(s);
        int lit = 0;
        for (int r = 0; r < s.texHeight; ++r)
            for (int c = 0; c < s.texWidth; ++c) lit += (At(t, s.texWidth, c, r) & 0xFFFFFF) != 0;
        EXPECT_EQ(lit, 0);
    }
}

TEST_F(ScreenGrabTest, ReadPixelInsideAndZeroOutsideTheWindow)
{
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    r_->DrawFilledRect(3, 5, 1, 1, 0x336699);
    EXPECT_EQ(r_->ReadPixel(3, 5), 0x336699);
    EXPECT_EQ(r_->ReadPixel(0, 0), 0xFFFFFF);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {100000, 100000}}) {
        EXPECT_EQ(r_->ReadPixel(x, y), 0) << x << "," << y;
    }
}

// Reads at the ends of the int range read nothing: no overflow here or in GL's clipping.
TEST_F(ScreenGrabTest, ReadsAtTheEndsOfTheIntRangeReadNothing)
{
    for (auto [x, y] : {std::pair{0, INT_MIN}, {0, INT_MAX}, {INT_MIN, 0}, {INT_MAX, 0}, {INT_MAX, INT_MIN}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(r_->ReadPixel(x, y), 0);
        for (int bits : {8, 0}) {  // copy, read-back
            gFramebufferAlphaBits = bits;
            EXPECT_EQ(r_->GrabScreenToSprite(1, x, y, 8, 8), 1);
            EXPECT_EQ(r_->sprites[1].width, 8);
        }
    }
}

TEST_F(ScreenGrabTest, GrabSizesAreCutToTheTextureLimit)
{
    SetMaxTextureSizeOverride(512);
    r_->GrabScreenToSprite(1, 0, 0, 640, 100000);
    EXPECT_EQ(r_->sprites[1].width, 512);
    EXPECT_EQ(r_->sprites[1].height, 512);
    EXPECT_EQ(r_->sprites[1].texWidth, 512);
}

// A negative size is refused like one beyond the limit: the sprite keeps its picture and size.
TEST_F(ScreenGrabTest, NegativeGrabSizesLeaveTheSpriteAsItWas)
{
    r_->DrawFilledRect(0, 0, 8, 8, GREEN);
    ASSERT_EQ(r_->GrabScreenToSprite(2, 0, 0, 8, 8), 1);
    for (auto [w, h] : {std::pair{-20, 8}, {8, -5}, {-1, -1}, {INT_MIN, 8}}) {
        EXPECT_EQ(r_->GrabScreenToSprite(2, 10, 10, w, h), 0) << w << "," << h;
        EXPECT_EQ(r_->sprites[2].width, 8);
        EXPECT_EQ(r_->sprites[2].height, 8);
        EXPECT_EQ(r_->sprites[2].texWidth, 16);
    }
    RgbaImage image;
    ASSERT_EQ(r_->SpriteToImage(2, image), 1);
    EXPECT_EQ(std::memcmp(image.Pixel(3, 3), "\x00\xC0\x00\xFF", 4), 0);
    EXPECT_EQ(r_->GrabScreenToSprite(3, 0, 0, -4, 4), 0);
    EXPECT_EQ(r_->sprites[3].texture, 0);
    EXPECT_EQ(r_->sprites[3].width, 0);
}

// With framebuffer objects and without (then straight from the texture), the same picture top-down;
// a sprite whose texture is missing gives no image rather than a blank one.
TEST_F(ScreenGrabTest, SpriteToImageReadsTheTextureTopDownWithAndWithoutObjects)
{
    RgbaImage source;
    ASSERT_TRUE(source.Resize(5, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = source.Pixel(x, y);
            p[0] = static_cast<uint8_t>(x * 50), p[1] = static_cast<uint8_t>(y * 100), p[2] = 7, p[3] = (x == 4) ? 0 : 255;
        }
    for (unsigned hidden : {0u, GL_HIDE_FRAMEBUFFER_OBJECTS}) {
        SCOPED_TRACE(hidden ? "without framebuffer objects" : "with framebuffer objects");
        gltest::HideGlExtensions(hidden);
        ASSERT_EQ(r_->SpriteFromImage(1, source, false), 1);
        RgbaImage back;
        ASSERT_EQ(r_->SpriteToImage(1, back), 1);
        ASSERT_EQ(back.width, 5);
        ASSERT_EQ(back.height, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) EXPECT_EQ(std::memcmp(back.Pixel(x, y), source.Pixel(x, y), 4), 0) << x << "," << y;
            EXPECT_EQ(back.Pixel(4, y)[3], 0);
        }
        EXPECT_EQ(r_->SpriteToImage(2, back), 0);

        r_->sprites[3].width = 4;  // a size but no texture
        r_->sprites[3].height = 4;
        RgbaImage none;
        EXPECT_EQ(r_->SpriteToImage(3, none), 0);
        EXPECT_EQ(r_->SaveSpriteToFile(3, "none.png"), 0);
        EXPECT_FALSE(fs::exists(dir_ / "none.png"));
        r_->sprites[3] = SpriteSlot{};
    }
}

// Save, load back, compare: sprites and the screen in all three formats.
TEST_F(ScreenGrabTest, SavedSpritesAndScreensLoadBackWithTheirPixels)
{
    for (unsigned hidden : {0u, GL_HIDE_FRAMEBUFFER_OBJECTS}) {
        SCOPED_TRACE(hidden ? "without framebuffer objects" : "with framebuffer objects");
        gltest::HideGlExtensions(hidden);
        r_->DrawFilledRect(0, 0, 640, 480, GREEN);
        r_->DrawFilledRect(600, 400, 40, 80, BLUE);
        ASSERT_EQ(r_->SaveScreen("screen.png"), 1);
        RgbaImage back;
        ASSERT_EQ(ReadImageFile(back, "screen.png", NO_COLOUR_KEY), 1);
        ASSERT_EQ(back.width, 640);
        ASSERT_EQ(back.height, 480);
        EXPECT_EQ(std::memcmp(back.Pixel(0, 0), "\x00\xC0\x00\xFF", 4), 0);
        EXPECT_EQ(std::memcmp(back.Pixel(639, 479), "\x00\x00\xFF\xFF", 4), 0);
        EXPECT_EQ(r_->FirstFreeSprite(), 0);  // the sprite it used is free again

        ASSERT_EQ(r_->SaveScreen("screen.bmp"), 1);
        ASSERT_EQ(ReadBmpImage(back, "screen.bmp", NO_COLOUR_KEY), 1);
        EXPECT_EQ(std::memcmp(back.Pixel(639, 0), "\x00\xC0\x00\xFF", 4), 0);

        r_->GrabScreenToSprite(7, 590, 390, 20, 20);
        ASSERT_EQ(r_->SaveSpriteToFile(7, "part.jpg"), 1);
        ASSERT_EQ(ReadJpegImage(back, "part.jpg"), 1);
        ASSERT_EQ(back.width, 20);
        EXPECT_NEAR(back.Pixel(2, 2)[1], 0xC0, 8);
        EXPECT_NEAR(back.Pixel(17, 17)[2], 0xFF, 8);
        EXPECT_EQ(r_->SaveSpriteToFile(8, "none.bmp"), 0);
        EXPECT_FALSE(fs::exists(dir_ / "none.bmp"));
        r_->FreeSprite(7);
    }
}

TEST_F(ScreenGrabTest, SaveScreenWithEveryIdInUseWritesNothing)
{
    for (int id = 0; id <= SCRATCH_SPRITE; ++id) r_->sprites[id].width = 1;
    EXPECT_EQ(r_->SaveScreen("full.bmp"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "full.bmp"));
}

}  // namespace
