// Backdrops on real OpenGL: pictures loaded into tiles, the screen grabbed into tiles by copy
// and by read-back, tiles drawn 1:1 and read back, and the cross-fade on the fake clock.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/render2d/window_test_support.h"
#include "runtime/clock.h"
#include "core/last_error.h"
#include "image_fixtures.h"
#include "render2d/render2d.h"
#include "platform/testing/fakes.h"
#include "core/runtime_services.h"

namespace {

// A picture of distinct colours, as 0xRRGGBB for the BMP fixture.
uint32_t PictureRgb(int x, int y)
{
    // Each channel varies on its own, so a swapped byte order or a shifted pixel shows up. Red is
    // (x*7 + y) & 255, green is (x + y*3) & 255, and blue steps per 8 x 8 block. For example, x =
    // 1, y = 0 gives 0x070101.
    return static_cast<uint32_t>((x * 7 + y) & 255) << 16 | static_cast<uint32_t>((x + y * 3) & 255) << 8 |
           static_cast<uint32_t>(((x / 8) * 29 + (y / 8) * 13 + 1) & 255);
}
// The same colour as r | g << 8 | b << 16 (the read-back order).
uint32_t PictureColour(int x, int y)
{
    uint32_t c = PictureRgb(x, y);
    // Swaps the red and blue bytes so the value compares directly with the screen reads. For
    // example, 0x070101 becomes 0x010107, with red 7 in the low byte.
    return (c >> 16 & 255) | (c & 0xFF00) | (c & 255) << 16;
}

// Lists the pixels row by row from the top and hands them to the BMP fixture, so the image's
// top-left pixel is PictureRgb(0, 0).
std::string PictureBmp(int w, int h)
{
    std::vector<uint32_t> rgb;
    rgb.reserve(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rgb.push_back(PictureRgb(x, y));
    return fixture::Bmp24(w, h, rgb).Bytes();
}

// Colour of the block pattern painted on the screen, r | g << 8 | b << 16.
uint32_t BlockColour(int x, int y)
{
    // Each 40-pixel block gets one colour. The largest block index (i = 15, j = 11) gives red 230,
    // green 225 and blue 185, so no channel passes 255 and spills into the next byte.
    int i = x / 40, j = y / 40;
    return static_cast<uint32_t>(i * 15 + 5) | static_cast<uint32_t>(j * 20 + 5) << 8 | static_cast<uint32_t>((i + j) * 7 + 3) << 16;
}

// Compares only the three low bytes, one channel at a time, and ignores anything above bit 23. For
// example, Near(0x102030, 0x112030, 1) is true because only red differs, and by 1.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int s = 0; s < 24; s += 8) {
        int d = static_cast<int>(a >> s & 255) - static_cast<int>(b >> s & 255);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// Each test gets a fresh 640 x 480 window and renderer. The renderer is published through
// gOpenGLRainbows, which free functions such as BlendIntoBackdrop and TestShowScreen reach it by.
class BackdropsTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        r_ = std::make_unique<OpenGLRainbows>();
        ASSERT_TRUE(r_->CreateGLWindow(0, 640, 480, 0, 60, 0));
        gOpenGLRainbows = r_.get();
        // Vertex colour white leaves texels unchanged under GL's default modulating texture
        // environment, so drawn tiles can be compared exactly.
        glColor4f(1, 1, 1, 1);
        // Setup and teardown both put the override back to 0, so a texture limit set by one test
        // never reaches the next.
        SetMaxTextureSizeOverride(0);
    }

    void TearDown() override
    {
        SetMaxTextureSizeOverride(0);
        // Clears the runtime services before the renderer goes away, because a registered
        // showScreen such as TestShowScreen dereferences gOpenGLRainbows. That global is then
        // nulled before the object it points to is destroyed.
        RegisterRuntimeServices({});
        gOpenGLRainbows = nullptr;
        r_.reset();
        WindowTestBase::TearDown();
    }

    static void ClearTo(uint32_t c)
    {
        // Takes the colour in the read-back order, r | g << 8 | b << 16, not as 0xRRGGBB.
        glClearColor((c & 255) / 255.0f, (c >> 8 & 255) / 255.0f, (c >> 16 & 255) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // 16 x 12 blocks of 40 x 40 pixels, each its own colour.
    static void PaintBlocks()
    {
        // The scissor box limits each glClear to one block, so 192 clears paint the whole pattern.
        glEnable(GL_SCISSOR_TEST);
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 16; ++i) {
                // GL rows count from the bottom, so block row j from the top starts at 480 - (j +
                // 1) * 40. For example, j = 0 covers GL rows 440 to 479.
                glScissor(i * 40, 480 - (j + 1) * 40, 40, 40);
                ClearTo(BlockColour(i * 40, j * 40));
            }
        glDisable(GL_SCISSOR_TEST);
    }

    // The whole screen, rows top-down, r | g << 8 | b << 16.
    std::vector<uint32_t> Screen() const
    {
        int w = r_->screenWidth, h = r_->screenHeight;
        std::vector<uint8_t> px(static_cast<size_t>(w * h * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        // A row length of 0 means tightly packed rows. RGBA rows are always a multiple of 4 bytes,
        // so the alignment of 4 adds no padding.
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<uint32_t> out(static_cast<size_t>(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Reads GL row h - 1 - y so that out is top-down, like the colour functions it is
                // compared with.
                const uint8_t* p = &px[static_cast<size_t>(((h - 1 - y) * w + x) * 4)];
                out[static_cast<size_t>(y * w + x)] = p[0] | p[1] << 8 | p[2] << 16;
            }
        return out;
    }

    uint32_t ScreenAt(int x, int y) const
    {
        uint8_t p[4] = {};
        // Converts the top-down y to GL's bottom-up row.
        glReadPixels(x, r_->screenHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return p[0] | p[1] << 8 | p[2] << 16;
    }

    // Texels of a tile texture, rows bottom-up as GL keeps them, RGBA bytes.
    static std::vector<uint8_t> Texels(int32_t texture, int side)
    {
        // glGetTexImage writes the whole of level 0, so side must be the texture's real side or
        // the buffer is too small.
        std::vector<uint8_t> t(static_cast<size_t>(side * side * 4));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
        return t;
    }

    void Write(const char* name, const std::string& bytes) const
    {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before any load reads it.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }

    // Counts the pixels of the screen that differ from expected(x, y) by more than tolerance.
    template <typename F>
    int Mismatches(F expected, int tolerance) const
    {
        // Reads the screen once and then checks every pixel against expected, rather than issuing
        // a read per pixel.
        auto s = Screen();
        int bad = 0;
        for (int y = 0; y < r_->screenHeight; ++y)
            for (int x = 0; x < r_->screenWidth; ++x)
                if (!Near(s[static_cast<size_t>(y * r_->screenWidth + x)], expected(x, y), tolerance)) ++bad;
        return bad;
    }

    std::unique_ptr<OpenGLRainbows> r_;
};

TEST_F(BackdropsTest, LoadedPictureDrawsFromTheTopLeft)
{
    Write("pic.bmp", PictureBmp(640, 480));
    ASSERT_EQ(r_->LoadBackdropFile(0, "pic.bmp"), 1);
    ClearTo(0);
    r_->DrawBackdrop(0);
    EXPECT_EQ(Mismatches(PictureColour, 1), 0);
}

TEST_F(BackdropsTest, WidePictureLoadsAsTwoTilesWithTransparentBlackBeyondIt)
{
    Write("wide.bmp", PictureBmp(1000, 300));
    ASSERT_EQ(r_->LoadBackdropFile(0, "wide.bmp"), 1);
    const BackdropSlot& b = r_->backdrops[0];
    // 1000 columns need two 512-wide tiles (512 + 488), and 300 rows fit in one.
    EXPECT_EQ(b.tilesX, 2);
    EXPECT_EQ(b.tilesY, 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(b.tileTexture[i][0], 0);
        EXPECT_EQ(b.textureWidth[i][0], 512);
        EXPECT_EQ(b.textureHeight[i][0], 512);
        EXPECT_EQ(b.tileWidth[i][0], 512);  // drawn whole, picture or not
        EXPECT_EQ(b.tileHeight[i][0], 512);
    }
    // Right tile: image columns 512..999 (488 of them), then transparent black.
    auto t = Texels(b.tileTexture[1][0], 512);
    auto texel = [&](int c, int row) { return &t[static_cast<size_t>((row * 512 + c) * 4)]; };
    for (int y : {0, 150, 299}) {
        // Texel row 511 - y holds image row y, because texture rows are stored bottom-up. Column
        // 487 of the right tile is image column 512 + 487 = 999.
        const uint8_t* p = texel(487, 511 - y);
        uint32_t c = PictureColour(999, y);
        EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, c) << y;
        EXPECT_EQ(p[3], 255);
        // The columns checked start at 489, and column 488 is left unchecked. This matches row 300
        // below, which is counted rather than compared.
        for (int col : {489, 500, 511}) {
            const uint8_t* q = texel(col, 511 - y);
            EXPECT_EQ(q[0] | q[1] << 8 | q[2] << 16 | q[3] << 24, 0) << col;
        }
    }
    EXPECT_EQ(texel(100, 511 - 300)[3], 0);  // below the picture
    // On screen: the picture's left 640 x 300, black below it (alpha test off while drawing).
    ClearTo(0xFFFFFF);
    r_->DrawBackdrop(0);
    // Row 300, the first below the picture, holds the bleed's colours: counted, not compared.
    EXPECT_EQ(Mismatches([](int x, int y) { return y < 300 ? PictureColour(x, y) : y > 300 ? 0u : 0xFFFFFFFFu; }, 1),
              640);
}

TEST_F(BackdropsTest, PictureBeyondEightTilesIsRefusedAndTheSlotKept)
{
    // With 512-pixel tiles and at most eight per axis, 4096 pixels fit exactly (8 tiles). 4097
    // would need a ninth tile, so the load is refused.
    SetMaxTextureSizeOverride(512);
    Write("pic.bmp", PictureBmp(100, 50));
    ASSERT_EQ(r_->LoadBackdropFile(0, "pic.bmp"), 1);
    int32_t kept = r_->backdrops[0].tileTexture[0][0];
    Write("huge.bmp", PictureBmp(4097, 10));
    EXPECT_EQ(r_->LoadBackdropFile(0, "huge.bmp"), 0);
    EXPECT_EQ(r_->backdrops[0].tilesX, 1);
    EXPECT_EQ(r_->backdrops[0].tileTexture[0][0], kept);
    // A refused load must neither replace nor delete the slot's existing texture.
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(kept)));
    Write("tall.bmp", PictureBmp(10, 4097));
    EXPECT_EQ(r_->LoadBackdropFile(0, "tall.bmp"), 0);
    Write("max.bmp", PictureBmp(4096, 10));
    ASSERT_EQ(r_->LoadBackdropFile(0, "max.bmp"), 1);
    EXPECT_EQ(r_->backdrops[0].tilesX, 8);
    EXPECT_EQ(r_->backdrops[0].tilesY, 1);
}

TEST_F(BackdropsTest, UnreadableFileLeavesTheSlotUntouched)
{
    Write("pic.bmp", PictureBmp(64, 64));
    ASSERT_EQ(r_->LoadBackdropFile(2, "pic.bmp"), 1);
    Write("junk.png", "not a picture");
    // Both a file that is not a picture and a file that does not exist must return 0 and leave
    // slot 2 as it was.
    EXPECT_EQ(r_->LoadBackdropFile(2, "junk.png"), 0);
    EXPECT_EQ(r_->LoadBackdropFile(2, "missing.png"), 0);
    EXPECT_EQ(r_->backdrops[2].tilesX, 1);
    EXPECT_NE(r_->backdrops[2].tileTexture[0][0], 0);
}

TEST_F(BackdropsTest, PngAndJpegPicturesLoadUnkeyed)
{
    // Key-coloured pixels stay: backdrops load with no colour key.
    fixture::Png png;
    png.width = 64;
    png.height = 64;
    for (int i = 0; i < 64 * 64; ++i) png.raw.insert(png.raw.end(), {0xFF, 0x00, 0x80});
    Write("key.png", fixture::PngBytes(png));
    ASSERT_EQ(r_->LoadBackdropFile(6, "key.png"), 1);
    ClearTo(0);
    r_->DrawBackdrop(6);
    // The raw PNG bytes are r = 0xFF, g = 0x00, b = 0x80, which read back as 0x8000FF.
    EXPECT_EQ(ScreenAt(10, 10), 0x8000FFu);

    std::vector<uint8_t> rgb;
    for (int i = 0; i < 64 * 64; ++i) rgb.insert(rgb.end(), {0x30, 0x90, 0xD0});
    Write("flat.jpg", fixture::JpegBytes(64, 64, 3, JCS_RGB, rgb));
    ASSERT_EQ(r_->LoadBackdropFile(6, "flat.jpg"), 1);
    ClearTo(0);
    r_->DrawBackdrop(6);
    // A tolerance of 3 allows for JPEG's lossy coding of the flat colour.
    EXPECT_TRUE(Near(ScreenAt(10, 10), 0xD09030u, 3)) << std::hex << ScreenAt(10, 10);
}

TEST_F(BackdropsTest, SlotsOutsideTheTableAreRefused)
{
    Write("pic.bmp", PictureBmp(32, 32));
    // Each call must do nothing and not crash. The loop below then proves that no slot was filled
    // by any of them.
    for (int slot : {-1, 8, 1 << 30}) {
        EXPECT_EQ(r_->LoadBackdropFile(slot, "pic.bmp"), 0) << slot;
        r_->GrabScreenToBackdrop(slot);
        r_->DrawBackdrop(slot);
        r_->FreeBackdrop(slot);
    }
    for (const BackdropSlot& b : r_->backdrops) EXPECT_EQ(b.tilesX, 0);
}

// maxTexture is the texture limit set, and bgra picks the copy path (true) or the read-back path
// (false). tile and tilesX are the tile side and the column count the grab must produce.
struct GrabCase {
    int maxTexture;
    bool bgra;
    int tile, tilesX;
};

// Gives gtest a readable description of the parameter in failure messages.
void PrintTo(const GrabCase& c, std::ostream* os) { *os << "limit " << c.maxTexture << (c.bgra ? " copy" : " read-back"); }

class BackdropGrabTest : public BackdropsTest, public ::testing::WithParamInterface<GrabCase> {};

TEST_P(BackdropGrabTest, ScreenGrabbedIntoTilesDrawsBackTheSame)
{
    const GrabCase c = GetParam();
    SetMaxTextureSizeOverride(c.maxTexture);
    // Forces the path directly on the renderer. The next test instead reaches the read-back path
    // through a real capability check.
    r_->hasBgra = c.bgra ? 1 : 0;
    PaintBlocks();
    r_->GrabScreenToBackdrop(0);
    const BackdropSlot& b = r_->backdrops[0];
    ASSERT_EQ(b.tilesX, c.tilesX);
    ASSERT_EQ(b.tilesY, 1);
    for (int i = 0; i < c.tilesX; ++i) {
        EXPECT_EQ(b.textureWidth[i][0], c.tile);
        EXPECT_EQ(b.textureHeight[i][0], c.tile);
        // Every column but the last is a full tile, and the last takes what is left. With
        // 512-pixel tiles that is 512, then 640 - 512 = 128.
        EXPECT_EQ(b.tileWidth[i][0], i + 1 < c.tilesX ? c.tile : 640 - i * c.tile);
        EXPECT_EQ(b.tileHeight[i][0], 480);
    }
    GLint rowLength = -1;
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    // The grab must leave GL_PACK_ROW_LENGTH back at 0, or the screen reads below would get rows
    // with the wrong stride.
    EXPECT_EQ(rowLength, 0);
    ClearTo(0);
    r_->DrawBackdrop(0);
    EXPECT_EQ(Mismatches(BlockColour, 1), 0);
}

// 2048: one 1024 tile drawn to u 0.625, v 0.46875; 512: two columns, 512 and 128 wide.
INSTANTIATE_TEST_SUITE_P(Paths, BackdropGrabTest,
                         ::testing::Values(GrabCase{2048, true, 1024, 1}, GrabCase{2048, false, 1024, 1},
                                           GrabCase{512, true, 512, 2}, GrabCase{512, false, 512, 2}),
                         [](const ::testing::TestParamInfo<GrabCase>& info) {
                             return "Max" + std::to_string(info.param.maxTexture) + (info.param.bgra ? "Copy" : "ReadBack");
                         });

TEST_F(BackdropsTest, ReadBackPathRunsUnderTheBgraSwitch)
{
    // Destroys the old window first, then hides the BGRA extension before the new window is
    // created, so hasBgra is decided by the window's own query.
    r_.reset();
    SetHiddenGlExtensions(GL_HIDE_BGRA);
    r_ = std::make_unique<OpenGLRainbows>();
    ASSERT_TRUE(r_->CreateGLWindow(0, 640, 480, 0, 60, 0));
    gOpenGLRainbows = r_.get();
    EXPECT_EQ(r_->hasBgra, 0);
    PaintBlocks();
    r_->GrabScreenToBackdrop(1);
    ClearTo(0);
    r_->DrawBackdrop(1);
    EXPECT_EQ(Mismatches(BlockColour, 1), 0);
}

TEST_F(BackdropsTest, SecondGrabReusesTilesAndLoadedTilesAreReplaced)
{
    SetMaxTextureSizeOverride(2048);
    Write("wide.bmp", PictureBmp(1000, 300));
    ASSERT_EQ(r_->LoadBackdropFile(0, "wide.bmp"), 1);
    int32_t loadedRight = r_->backdrops[0].tileTexture[1][0];
    PaintBlocks();
    r_->GrabScreenToBackdrop(0);
    const BackdropSlot& b = r_->backdrops[0];
    // At a 2048 limit the 640 x 480 screen fits in one 1024 tile, so a grab into a slot holding a
    // loaded picture leaves one column.
    EXPECT_EQ(b.tilesX, 1);
    EXPECT_EQ(b.textureWidth[0][0], 1024);
    EXPECT_EQ(b.tileTexture[1][0], 0);
    // The loaded right tile is deleted, not just forgotten.
    EXPECT_FALSE(glIsTexture(static_cast<GLuint>(loadedRight)));
    int32_t grabbed = b.tileTexture[0][0];
    r_->GrabScreenToBackdrop(0);
    // A second grab of the same size reuses the existing texture name instead of creating a new
    // one.
    EXPECT_EQ(b.tileTexture[0][0], grabbed);
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(grabbed)));
}

TEST_F(BackdropsTest, EmptySlotChangesNoStateAndDrawingLeavesAlphaTestOnTexturingOff)
{
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    gBoundSprite = 77;
    // Slot 5 is empty here, so drawing must leave the alpha test, texturing and the sprite binding
    // as they were.
    r_->DrawBackdrop(5);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(gBoundSprite, 77);

    Write("pic.bmp", PictureBmp(32, 32));
    ASSERT_EQ(r_->LoadBackdropFile(5, "pic.bmp"), 1);
    r_->DrawBackdrop(5);
    // After a real draw, the alpha test is on, texturing is off, and gBoundSprite is -1, so the
    // next sprite draw binds its texture again.
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(gBoundSprite, -1);
}

TEST_F(BackdropsTest, FreeDeletesTilesAndZeroesTheSlot)
{
    SetMaxTextureSizeOverride(512);
    Write("wide.bmp", PictureBmp(1000, 600));
    ASSERT_EQ(r_->LoadBackdropFile(4, "wide.bmp"), 1);
    // 1000 x 600 at a 512 limit needs 2 x 2 tiles.
    EXPECT_EQ(r_->backdrops[4].tilesY, 2);
    std::vector<GLuint> names;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) names.push_back(static_cast<GLuint>(r_->backdrops[4].tileTexture[i][j]));
    r_->FreeBackdrop(4);
    for (GLuint n : names) EXPECT_FALSE(glIsTexture(n));
    const BackdropSlot zero{};
    // The whole slot record must be zero bytes after the free, not just its tile count.
    EXPECT_EQ(std::memcmp(&r_->backdrops[4], &zero, sizeof zero), 0);
}

// ---- cross-fade

// The command layer's alpha mode and a frame that captures one pixel, clears as the flip
// does, draws backdrop 0 and lets 16 ms pass.
std::vector<uint32_t> gFrames;
FakeClock* gClock = nullptr;

void TestShowScreen()
{
    uint8_t p[4] = {};
    // Samples pixel (100, 100) before clearing and drawing, so each entry is what the previous
    // frame left on screen.
    glReadPixels(100, 480 - 1 - 100, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    gFrames.push_back(p[0] | p[1] << 8 | p[2] << 16);
    // Clears only when the renderer asks for it, which is how the flip behaves.
    if (gOpenGLRainbows->clearEachFrame) glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    glColor4f(1, 1, 1, 1);
    gOpenGLRainbows->DrawBackdrop(0);
    // Each frame advances the fake clock by 16 ms, which is what moves the timed fade forward.
    if (gClock) gClock->Advance(16);
}

class BlendTest : public BackdropsTest {
protected:
    void SetUp() override
    {
        BackdropsTest::SetUp();
        gFrames.clear();
        // The cast relies on the base fixture having installed a FakeClock as the active clock.
        gClock = &static_cast<FakeClock&>(ActiveClock());  // the base set it up
        RuntimeServices services{};
        services.showScreen = TestShowScreen;
        RegisterRuntimeServices(services);
        // 0x204060 in read-back order is red 0x60, green 0x40, blue 0x20. Its 0xRRGGBB form,
        // 0x604020, is not written anywhere.
        ClearTo(0x204060);  // the old screen
        // The new picture: one flat colour.
        Write("new.bmp", fixture::Bmp24(640, 480, std::vector<uint32_t>(640 * 480, 0xC08040)).Bytes());
    }
    void TearDown() override
    {
        gClock = nullptr;
        BackdropsTest::TearDown();
    }
    static constexpr uint32_t OLD = 0x204060;  // r 0x60, g 0x40, b 0x20
    static constexpr uint32_t NEW = 0x4080C0;  // r 0xC0, g 0x80, b 0x40
};

// Mixes each channel as a * fa + b * (1 - fa), rounded. For example, red with OLD 0x60 (96), NEW
// 0xC0 (192) and fa 0.9 gives 86.4 + 19.2 + 0.5 = 106.1, which becomes 106.
uint32_t Mix(uint32_t a, uint32_t b, double fa)
{
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8)
        out |= static_cast<uint32_t>((a >> s & 255) * fa + (b >> s & 255) * (1 - fa) + 0.5) << s;
    return out;
}

TEST_F(BlendTest, DurationZeroShowsOneMixedFrameThenTheNewPicture)
{
    BlendIntoBackdrop(BasicString("new.bmp"), 0);
    EXPECT_EQ(gLastErrorCode, 0);
    // Duration 0 still shows one mixed frame at f = 0.9, then the frame with only the new picture.
    ASSERT_EQ(gFrames.size(), 2u);
    EXPECT_TRUE(Near(gFrames[0], Mix(OLD, NEW, 0.9), 2)) << std::hex << gFrames[0];
    EXPECT_TRUE(Near(gFrames[1], NEW, 1)) << std::hex << gFrames[1];
    EXPECT_GT(r_->backdrops[0].tilesX, 0);
    // Slots 1 and 2 must end empty, and only slot 0 keeps the new picture.
    EXPECT_EQ(r_->backdrops[1].tilesX, 0);
    EXPECT_EQ(r_->backdrops[2].tilesX, 0);
    EXPECT_TRUE(Near(ScreenAt(100, 100), NEW, 1));  // slot 0 drawn behind the next frame
}

TEST_F(BlendTest, FadeRunsFrameByFrameUntilTheTimeIsUp)
{
    BlendIntoBackdrop(BasicString("new.bmp"), 100);
    // f = 0.9, then (100 - 16n) / 100 for n = 1..6; the seventh step is past the end.
    ASSERT_EQ(gFrames.size(), 8u);
    std::vector<double> f = {0.9, 0.84, 0.68, 0.52, 0.36, 0.20, 0.04};
    for (size_t n = 0; n < f.size(); ++n)
        EXPECT_TRUE(Near(gFrames[n], Mix(OLD, NEW, f[n]), 2)) << n << " " << std::hex << gFrames[n];
    EXPECT_TRUE(Near(gFrames[7], NEW, 1));
}

TEST_F(BlendTest, MissingFileLeavesABlackClearedScreenAndErrorThree)
{
    Write("pic.bmp", PictureBmp(64, 64));
    ASSERT_EQ(r_->LoadBackdropFile(0, "pic.bmp"), 1);
    BlendIntoBackdrop(BasicString("missing.bmp"), 50);
    // With no file to load, there are no frames at all: slot 0 is freed, the screen is cleared
    // black, and clearing each frame is left on.
    EXPECT_EQ(gLastErrorCode, 3);
    EXPECT_TRUE(gFrames.empty());
    EXPECT_EQ(r_->backdrops[0].tilesX, 0);
    EXPECT_EQ(ScreenAt(100, 100), 0u);
    EXPECT_EQ(r_->clearEachFrame, 1);
}

TEST_F(BlendTest, FileThatIsNoPictureFadesToBlackWithErrorThree)
{
    Write("junk.bmp", "no picture here");
    BlendIntoBackdrop(BasicString("junk.bmp"), 0);
    EXPECT_EQ(gLastErrorCode, 3);
    ASSERT_EQ(gFrames.size(), 2u);
    // A file that is not a picture still fades, toward black: 0.9 of the old screen, then pure
    // black.
    EXPECT_TRUE(Near(gFrames[0], Mix(OLD, 0, 0.9), 2));
    EXPECT_EQ(gFrames[1], 0u);
}

}  // namespace
