// The graphics commands on real OpenGL: the game's load-and-draw pattern read back, error
// codes of the loaders, font slots, alpha modes, pixel arrays, and hostile numbers.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "gl_harness.h"
#include "image_fixtures.h"
#include "render2d/graphics_commands.h"
#include "render3d/rainbows3d.h"
#include "tests/support/test_support.h"

namespace {

using gltest::GlTest;
using gltest::PixelNear;
using gltest::ReadScreen;

// Runs the 2D graphics commands on a real OpenGL window through the shared GlTest harness and
// checks them by reading pixels back in screen coordinates and by reading the renderer's fields
// and gLastErrorCode. Each GraphicsCommandsTest gets its own folder, writes PNG fixtures into it
// with WritePng (or raw bytes with WriteBytes), runs the commands, and its TearDown puts back
// frame period, alpha, blend state, render screens and the backdrop before the base class frees
// the sprites. Colours are packed with red in the low byte, as PixelNear unpacks them, so RED is
// 0x0000FF and BLUE 0xFF0000. The fixture-less tests cover a missing renderer and the exit path of
// an empty pixel array.
constexpr uint32_t RED = 0x0000FF, GREEN = 0x00FF00, BLUE = 0xFF0000, WHITE = 0xFFFFFF, BLACK = 0;
constexpr uint32_t MAGENTA = 0xFF00FF;
// Read back through Integer to tell which blend function SetAlphaMode chose: GL_ONE for partial
// alpha, GL_ONE_MINUS_SRC_ALPHA otherwise.
constexpr GLenum BLEND_DST = 0x0BE0;  // GL_BLEND_DST

namespace fs = std::filesystem;

// Adds a scratch folder and the state restoring that these commands need on top of GlTest's shared
// window and sprite cleanup.
class GraphicsCommandsTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A fatal failure in the base SetUp can leave r_ null, and the lines below dereference it.
        if (HasFatalFailure()) return;
        dir_ = FreshTestFolder("ruckus_commands_");
        gCurrentFont = 0;
        // SetFrameRate cases change framePeriod; TearDown writes this value back so later tests
        // keep the renderer's own pacing.
        savedPeriod_ = r_->framePeriod;
        // Smooth filtering is turned off before any sprite is loaded, because the pixel checks
        // below compare colours with tolerance 0.
        r_->SetSmoothFiltering(0);
        ClearLastErrorCode();
    }

    void TearDown() override
    {
        // Runs before GlTest::TearDown, which frees the sprites and clears the screen, and the
        // folder is removed last, after nothing refers to its files.
        if (r_) {
            r_->framePeriod = savedPeriod_;
            r_->alphaLevel = 1.0f;
            // Puts back the ordinary blend function and alpha test that the SetAlphaMode cases
            // switch away from.
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glEnable(GL_ALPHA_TEST);
            glColor4f(1, 1, 1, 1);
            // Drawing leaves any selected render screen first, and only then are the created
            // screens destroyed.
            r_->LeaveScreen();
            for (RenderScreen& s : r_->screens) {
                if (s.created) s.Destroy();
            }
            // The loader tests may leave a backdrop in slot 0.
            r_->FreeBackdrop(0);
        }
        gCurrentFont = 0;
        ClearLastErrorCode();
        GlTest::TearDown();
        fs::remove_all(dir_);
    }

    // An RGB PNG from packed colours (rows top-down); returns its path.
    std::string WritePng(const std::string& name, int w, int h, const std::function<uint32_t(int, int)>& colour)
    {
        // Pixels are written row by row from the top, three bytes each taken from the low byte up,
        // so GREEN 0x00FF00 becomes bytes 0, 255, 0.
        fixture::Png png;
        png.width = w;
        png.height = h;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint32_t c = colour(x, y);
                png.raw.push_back(static_cast<uint8_t>(c));
                png.raw.push_back(static_cast<uint8_t>(c >> 8));
                png.raw.push_back(static_cast<uint8_t>(c >> 16));
            }
        }
        return WriteBytes(name, fixture::PngBytes(png));
    }

    std::string WriteBytes(const std::string& name, const std::string& bytes)
    {
        fs::path path = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a loader.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    static bool Enabled(GLenum cap) { return glIsEnabled(cap) != 0; }
    static GLint Integer(GLenum name)
    {
        GLint v = 0;
        glGetIntegerv(name, &v);
        return v;
    }

    // Fresh for each test and deleted in TearDown with everything written into it.
    fs::path dir_;
    double savedPeriod_ = 0.0;
};

TEST_F(GraphicsCommandsTest, LoadedSpriteDrawsAtItsPosition)
{
    // A 2 x 2 sprite at (30, 40) covers columns 30 to 31 and rows 40 to 41, so (32, 41) stays the
    // black clear colour.
    LoadSprite(WritePng("one.png", 2, 2, [](int, int) { return GREEN; }).c_str(), 1);
    EXPECT_EQ(gLastErrorCode, 0);
    DrawSprite(1, 30, 40);
    EXPECT_TRUE(PixelNear(30, 40, GREEN));
    EXPECT_TRUE(PixelNear(31, 41, GREEN));
    EXPECT_TRUE(PixelNear(32, 41, BLACK));
}

// What the game does each level: key colour, sheets and single pictures, three kinds of draw.
TEST_F(GraphicsCommandsTest, GameLoadAndDrawPatternEndToEnd)
{
    // Magenta becomes the key colour, so pixels of that exact colour are dropped when the sprites
    // are loaded below.
    SetTransparentColour(0xFF00FF);
    // 4 x 4 ship: magenta (keyed) top-left pixel, red left half, blue right half.
    std::string ship = WritePng("ship.png", 4, 4, [](int x, int y) {
        if (x == 0 && y == 0) return MAGENTA;
        return x < 2 ? RED : BLUE;
    });
    // 32 x 16 sheet of two 16 x 16 cells: green, then white with a magenta column.
    std::string sheet = WritePng("sheet.png", 32, 16, [](int x, int) {
        if (x < 16) return GREEN;
        return x == 20 ? MAGENTA : WHITE;
    });

    // The failed load comes first, so the good load into the same slot 5 also shows that success
    // clears the error code.
    LoadSprite(BasicString((dir_ / "missing.png").c_str()), 5);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    LoadSprite(BasicString(ship.c_str()), 5);
    EXPECT_EQ(gLastErrorCode, 0);
    LoadAnimation(BasicString(sheet.c_str()), 6, 16, 16);
    EXPECT_EQ(gLastErrorCode, 0);
    int w = 0, h = 0;
    // The size query reports the whole sheet, 32 x 16, while the cell size is kept separately in
    // cellWidth and cellHeight.
    GetSpriteSizeInt(6, w, h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(r_->sprites[6].cellWidth, 16);
    EXPECT_EQ(r_->sprites[6].cellHeight, 16);

    DrawSprite(5, 10, 10);
    // Ship pixel (0, 0) was keyed, so the black clear colour shows through; columns 0 to 1 are
    // red, columns 2 to 3 blue.
    EXPECT_TRUE(PixelNear(10, 10, BLACK));  // keyed away
    EXPECT_TRUE(PixelNear(11, 10, RED));
    EXPECT_TRUE(PixelNear(10, 11, RED));
    EXPECT_TRUE(PixelNear(13, 13, BLUE));

    // Frame 1 is the second cell, sheet columns 16 to 31; the magenta column x = 20 is cell column
    // 4, so at screen x 104, and x 116 is past the 16-wide cell.
    DrawAnimFrame(6, 1, 100, 100);
    EXPECT_TRUE(PixelNear(100, 100, WHITE));
    EXPECT_TRUE(PixelNear(104, 108, BLACK));  // the keyed column
    EXPECT_TRUE(PixelNear(115, 115, WHITE));
    EXPECT_TRUE(PixelNear(116, 108, BLACK));
    DrawAnimFrame(6, 0, 200, 100);
    EXPECT_TRUE(PixelNear(200, 100, GREEN));
    EXPECT_TRUE(PixelNear(215, 115, GREEN));

    // Half a turn about the centre: the ship's halves change sides, the key goes bottom-right.
    DrawSpriteRotated(5, 300, 300, 180.0);
    // Half a turn of a 4 x 4 sprite maps pixel (x, y) to (3 - x, 3 - y): (300, 301) comes from
    // blue (3, 2), (303, 301) from red (0, 2), and the key (0, 0) lands at (303, 303).
    EXPECT_TRUE(PixelNear(300, 301, BLUE));
    EXPECT_TRUE(PixelNear(303, 301, RED));
    EXPECT_TRUE(PixelNear(303, 303, BLACK));
    EXPECT_TRUE(PixelNear(302, 303, RED));
}

// The edge cases the commands promise, one row each.
TEST_F(GraphicsCommandsTest, CommandEdgeCases)
{
    // One labelled check per case; the cases run in order on the same renderer, so sprite slots
    // and the current font carry from one case to the next.
    struct Case {
        const char* what;
        std::function<void()> check;
    };
    std::string square = WritePng("square.png", 20, 10, [](int, int) { return RED; });
    std::string sheet = WritePng("sheet.png", 64, 32, [](int, int) { return GREEN; });
    std::string font = WritePng("font.png", 128, 64, [](int x, int) { return x % 8 < 4 ? WHITE : BLACK; });
    std::string picture = WritePng("pic.png", 4, 3, [](int x, int y) { return static_cast<uint32_t>(x * 10 + y); });
    BasicString missing((dir_ / "none.png").c_str());

    std::vector<Case> cases = {
        {"missing sprite: error 3 and a free slot; a good load clears the code",
         [&] {
             // The slot is filled first so that the failed load is seen to empty it: its size then
             // reads 0 x 0.
             LoadSprite(BasicString(square.c_str()), 7);
             LoadSprite(missing, 7);
             EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
             int w = -1, h = -1;
             GetSpriteSizeInt(7, w, h);
             EXPECT_EQ(w, 0);
             EXPECT_EQ(h, 0);
             LoadSprite(BasicString(square.c_str()), 7);
             EXPECT_EQ(gLastErrorCode, 0);
         }},
        {"a failed animation load keeps the old cells",
         [&] {
             // Cells of 32 x 32 on the 64 x 32 sheet; the failed reload asks for 16 x 8, which
             // must not replace them.
             LoadAnimation(BasicString(sheet.c_str()), 8, 32, 32);
             LoadAnimation(missing, 8, 16, 8);
             EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
             EXPECT_EQ(r_->sprites[8].cellWidth, 32);
             EXPECT_EQ(r_->sprites[8].cellHeight, 32);
         }},
        {"SetAnimCellSize only on a loaded sprite",
         [&] {
             // Slot 9 holds nothing yet, so the cell size stays 0.
             SetAnimCellSize(9, 4, 4);
             EXPECT_EQ(r_->sprites[9].cellWidth, 0);
             LoadSprite(BasicString(sheet.c_str()), 9);
             SetAnimCellSize(9, 4, 2);
             EXPECT_EQ(r_->sprites[9].cellWidth, 4);
             EXPECT_EQ(r_->sprites[9].cellHeight, 2);
         }},
        {"current font 32 and -1 refused with error 7",
         [&] {
             SetCurrentFont(3);
             // Both slots are refused and slot 3, set just before, stays current after each.
             for (int slot : {32, -1}) {
                 ClearLastErrorCode();
                 SetCurrentFont(slot);
                 EXPECT_EQ(gLastErrorCode, RTERR_OUT_OF_MEMORY);
                 EXPECT_EQ(gCurrentFont, 3);
             }
         }},
        {"font file with slot 40: error 7, loaded into the current slot",
         [&] {
             SetCurrentFont(2);
             // Slot 40 is refused, yet the file is still loaded, into the current slot 2 at
             // FONT_SPRITE_BASE + 2.
             LoadFont(BasicString(font.c_str()), 40);
             EXPECT_EQ(gLastErrorCode, RTERR_OUT_OF_MEMORY);
             EXPECT_EQ(gCurrentFont, 2);
             EXPECT_EQ(r_->SpriteSize(FONT_SPRITE_BASE + 2).width, 128);
             int cw = 0, ch = 0;
             GetFontCellSizeInt(cw, ch);
             EXPECT_EQ(cw, 8);
             EXPECT_EQ(ch, 8);
         }},
        {"alpha mode -3: level 1 with ordinary blending; 0: opaque with the alpha test",
         [&] {
             SetAlphaMode(-3);
             EXPECT_EQ(r_->alphaLevel, 1.0f);
             EXPECT_TRUE(Enabled(GL_BLEND));
             EXPECT_FALSE(Enabled(GL_ALPHA_TEST));
             EXPECT_EQ(Integer(BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
             // Partial alpha keeps blending on but switches to an additive destination factor.
             SetAlphaMode(0.5);
             EXPECT_EQ(r_->alphaLevel, 0.5f);
             EXPECT_EQ(Integer(BLEND_DST), GL_ONE);
             SetAlphaMode(0);
             EXPECT_EQ(r_->alphaLevel, 1.0f);
             EXPECT_FALSE(Enabled(GL_BLEND));
             EXPECT_TRUE(Enabled(GL_ALPHA_TEST));
         }},
        {"zoom 2 of a 20 x 10 sprite at (100, 50) covers 40 x 20 at (90, 45)",
         [&] {
             // Unzoomed, the 20 x 10 sprite covers x 100 to 119 and y 50 to 59, centred on (110,
             // 55); doubled about that centre it covers x 90 to 129 and y 45 to 64.
             LoadSprite(BasicString(square.c_str()), 10);
             DrawSpriteZoomed(10, 100, 50, 2, 2);
             EXPECT_TRUE(PixelNear(90, 45, RED));
             EXPECT_TRUE(PixelNear(129, 64, RED));
             EXPECT_TRUE(PixelNear(89, 50, BLACK));
             EXPECT_TRUE(PixelNear(130, 50, BLACK));
             EXPECT_TRUE(PixelNear(100, 44, BLACK));
             EXPECT_TRUE(PixelNear(100, 65, BLACK));
         }},
        {"3 pixels for a 2 x 2 sprite: 0, the sprite as it was",
         [&] {
             LoadSprite(BasicString(square.c_str()), 11);
             DimArray<int> pixels;
             pixels.Dim(3, 0, 0, 0);
             // Three elements cannot fill 2 x 2 = 4 pixels, so the call returns 0 and slot 11
             // keeps its 20-wide picture.
             EXPECT_EQ(PixelArrayToSprite(pixels, 11, 2, 2), 0);
             EXPECT_EQ(r_->SpriteSize(11).width, 20);
         }},
        {"a 4 x 3 image fills 12 elements",
         [&] {
             DimArray<int> pixels;
             int w = 0, h = 0;
             EXPECT_EQ(LoadImageToPixelArray(BasicString(picture.c_str()), w, h, pixels), 1);
             EXPECT_EQ(w, 4);
             EXPECT_EQ(h, 3);
             ASSERT_EQ(pixels.Bound(0), 12);
             // Elements run row by row, four per row, so element 5 is (1, 1), coloured 1 * 10 + 1
             // = 11 in the red byte with alpha 0xFF on top; element 11 is (3, 2), giving 32.
             EXPECT_EQ(pixels.At(5, 0, 0, 0), static_cast<int>(0xFF000000u | 11));  // (1, 1)
             EXPECT_EQ(pixels.At(11, 0, 0, 0), static_cast<int>(0xFF000000u | 32));
         }},
        {"screen size swapped on a rotated display",
         [&] {
             r_->screenRotated = 1;
             int w = 0, h = 0;
             GetScreenSizeInt(w, h);
             double wn = 0, hn = 0;
             GetScreenSizeNumber(wn, hn);
             // The flag is put back before the checks so the cases that follow see an unrotated
             // screen.
             r_->screenRotated = 0;
             EXPECT_EQ(w, r_->screenHeight);
             EXPECT_EQ(h, r_->screenWidth);
             EXPECT_EQ(wn, r_->screenHeight);
         }},
        {"frame rate 59.9 gives 59 frames a second, 0 gives 2 ms",
         [&] {
             SetFrameRate(59.9);
             // 59.9 is cut down to 59 frames, a period of 1000 / 59, about 16.95 ms; 0 gives the 2
             // ms period.
             EXPECT_DOUBLE_EQ(r_->framePeriod, 1000.0 / 59);
             SetFrameRate(0);
             EXPECT_DOUBLE_EQ(r_->framePeriod, 2.0);
         }},
        {"render screen -5 returns drawing to the window",
         [&] {
             LoadSprite(BasicString(sheet.c_str()), 12);
             // Render screen 1 is created from sprite 12, loaded just before.
             CreateRenderScreen(1, 12, 64, 32);
             SelectRenderScreen(1);
             EXPECT_EQ(r_->currentScreen, 1);
             SelectRenderScreen(-5);
             EXPECT_EQ(r_->currentScreen, -1);
         }},
    };
    for (const Case& c : cases) {
        // Each case starts with a cleared error code and has its label attached to any failure.
        SCOPED_TRACE(c.what);
        ClearLastErrorCode();
        c.check();
    }
}

TEST_F(GraphicsCommandsTest, LoadFontSlotsAndFailures)
{
    std::string font = WritePng("font.png", 128, 64, [](int x, int) { return x % 8 < 4 ? WHITE : BLACK; });
    // A program sprite in the place a bad slot would name.
    LoadSprite(BasicString(font.c_str()), SCRATCH_SPRITE);
    ASSERT_EQ(r_->SpriteSize(SCRATCH_SPRITE).width, 128);
    SetCurrentFont(1);

    // An empty name with a bad slot must set the error and touch neither the current font nor the
    // program sprite at SCRATCH_SPRITE.
    for (int slot : {40, -1, 32}) {
        ClearLastErrorCode();
        LoadFont("", slot);
        EXPECT_EQ(gLastErrorCode, RTERR_OUT_OF_MEMORY) << slot;
        EXPECT_EQ(gCurrentFont, 1);
        EXPECT_EQ(r_->SpriteSize(SCRATCH_SPRITE).width, 128) << slot;
    }

    // An empty name frees that slot's font, no code, current font unchanged.
    LoadFont(BasicString(font.c_str()), 4);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(gCurrentFont, 4);
    SetCurrentFont(1);
    LoadFont("", 4);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(gCurrentFont, 1);
    EXPECT_EQ(r_->SpriteSize(FONT_SPRITE_BASE + 4).width, 0);

    // Missing or unreadable: error 3 and the built-in 128 x 64 font in the slot.
    LoadFont(BasicString((dir_ / "none.png").c_str()), 5);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(gCurrentFont, 5);
    EXPECT_EQ(r_->SpriteSize(FONT_SPRITE_BASE + 5).width, 128);
    EXPECT_NE(r_->sprites[FONT_SPRITE_BASE + 5].texture, 0);
    // Bytes that are not a picture count as unreadable: the same code and the built-in font as a
    // missing file.
    LoadFont(BasicString(WriteBytes("junk.png", "not a picture").c_str()), 6);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(r_->SpriteSize(FONT_SPRITE_BASE + 6).width, 128);
}

// A name of 1024 characters or more is refused even when its first 1023 name a file.
TEST_F(GraphicsCommandsTest, OverlongNamesAreRefusedNotCut)
{
    std::string path = dir_.string();
    // Adds directory names of at most 200 characters until the path reaches 1000 characters.
    while (path.size() < 1000) {
        path += "/" + std::string(std::min<size_t>(200, 1000 - path.size()), 'd');
    }
    fs::create_directories(path);
    // The file name fills the rest up to exactly 1023 characters: the folder, one slash, the 'f'
    // run and ".png".
    std::string file = path + "/" + std::string(1023 - path.size() - 1 - 4, 'f') + ".png";
    ASSERT_EQ(file.size(), 1023u);
    {
        fixture::Png png;
        png.width = png.height = 1;
        png.raw = {0, 255, 0};
        std::ofstream(file, std::ios::binary) << fixture::PngBytes(png);
    }
    // One character more, 1024, which must be refused although its first 1023 characters name the
    // real file.
    std::string longer = file + "x";

    LoadSprite(BasicString(file.c_str()), 3);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(r_->SpriteSize(3).width, 1);
    // The refused load also empties slot 3, which held the 1 x 1 picture.
    LoadSprite(BasicString(longer.c_str()), 3);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(r_->SpriteSize(3).width, 0);
    LoadAnimation(BasicString(longer.c_str()), 3, 1, 1);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    LoadBumpSprite(BasicString(longer.c_str()), 3);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(r_->SpriteSize(3).width, 0);

    LoadFont(BasicString(longer.c_str()), 7);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(r_->SpriteSize(FONT_SPRITE_BASE + 7).width, 128);  // the built-in font

    LoadBackdrop(BasicString(longer.c_str()));
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(r_->backdrops[0].tilesX, 0);

    DimArray<int> pixels;
    int w = 0, h = 0;
    ClearLastErrorCode();
    // The over-long name sets the error code here, unlike an unreadable file, which leaves the
    // code alone (see the next test).
    EXPECT_EQ(LoadImageToPixelArray(BasicString(longer.c_str()), w, h, pixels), 0);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(LoadImageToPixelArray(BasicString(file.c_str()), w, h, pixels), 1);
    // The 1 x 1 pixel was written as bytes 0, 255, 0, so it reads back as green with alpha 0xFF.
    EXPECT_EQ(pixels.At(0, 0, 0, 0), static_cast<int>(0xFF00FF00u));
}

TEST_F(GraphicsCommandsTest, LoaderCodesForBackdropsImagesAndSaving)
{
    std::string back = WritePng("back.png", 8, 8, [](int, int) { return BLUE; });
    LoadBackdrop(BasicString(back.c_str()));
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_GT(r_->backdrops[0].tilesX, 0);
    // A failed backdrop load leaves no tiles, not the blue backdrop loaded just before.
    LoadBackdrop(BasicString((dir_ / "none.png").c_str()));
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(r_->backdrops[0].tilesX, 0);

    // No reader takes the file: 0 and the code left as it was.
    SetLastErrorCode(21);
    DimArray<int> pixels;
    int w = -1, h = -1;
    EXPECT_EQ(LoadImageToPixelArray(BasicString(WriteBytes("junk.bin", "junk").c_str()), w, h, pixels), 0);
    EXPECT_EQ(gLastErrorCode, 21);
    EXPECT_EQ(w, -1);

    LoadSprite(BasicString(back.c_str()), 2);
    SaveSpriteToFile(BasicString((dir_ / "out.png").c_str()), 2);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_TRUE(fs::exists(dir_ / "out.png"));
    // A folder that does not exist makes the save fail with the missing-file code.
    SaveSpriteToFile(BasicString((dir_ / "no_folder" / "out.png").c_str()), 2);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    SaveScreen(BasicString((dir_ / "screen.bmp").c_str()));
    EXPECT_EQ(gLastErrorCode, 0);
    SaveScreen(BasicString((dir_ / "no_folder" / "screen.bmp").c_str()));
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
}

TEST_F(GraphicsCommandsTest, PixelArraysRoundTripThroughSprites)
{
    DimArray<int> pixels;
    // Alpha sits in the top byte of each element; elements fill the 2 x 2 sprite row by row from
    // the top, so red, green, then blue, white.
    const int values[4] = {static_cast<int>(0xFF0000FFu), static_cast<int>(0xFF00FF00u),
                           static_cast<int>(0xFFFF0000u), static_cast<int>(0xFFFFFFFFu)};
    pixels.AssignList(4, values);
    ASSERT_EQ(PixelArrayToSprite(pixels, 4, 2, 2), 1);
    EXPECT_EQ(r_->SpriteSize(4).width, 2);
    DrawSprite(4, 50, 60);
    EXPECT_TRUE(PixelNear(50, 60, RED));
    EXPECT_TRUE(PixelNear(51, 60, GREEN));
    EXPECT_TRUE(PixelNear(50, 61, BLUE));
    EXPECT_TRUE(PixelNear(51, 61, WHITE));

    // Reads the sprite back once with framebuffer objects and once with them hidden, which makes
    // the readback take its other path; both must give the same four values.
    for (unsigned hidden : {0u, GL_HIDE_FRAMEBUFFER_OBJECTS}) {
        gltest::HideGlExtensions(hidden);
        DimArray<int> back;
        ASSERT_EQ(SpriteToPixelArray(back, 4), 1);
        ASSERT_EQ(back.Bound(0), 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(back.At(i, 0, 0, 0), values[i]) << i << (hidden ? " without objects" : "");
    }
    // Puts the extensions back before the further checks.
    gltest::HideGlExtensions(0);
    DimArray<int> back;
    ASSERT_EQ(SpriteToPixelArray(back, 4), 1);
    // An empty slot leaves the array as it was: still 4 elements from the read above.
    EXPECT_EQ(SpriteToPixelArray(back, 40), 0);  // empty sprite: untouched
    EXPECT_EQ(back.Bound(0), 4);
    EXPECT_EQ(SpriteToPixelArray(back, 70000), 0);

    // Negative sides and a product that only matches after wrapping in 32 bits.
    EXPECT_EQ(PixelArrayToSprite(pixels, 5, -2, -2), 0);
    EXPECT_EQ(PixelArrayToSprite(pixels, 5, -1, -4), 0);
    DimArray<int> big;
    big.Dim(65536, 0, 0, 0);
    // 65536 x 65537 is 2^32 + 65536, which wraps to 65536 in 32 bits and so equals the array's
    // size; the call must still refuse it.
    EXPECT_EQ(PixelArrayToSprite(big, 5, 65536, 65537), 0);
    EXPECT_EQ(PixelArrayToSprite(big, 5, 65537, 65536), 0);
    EXPECT_EQ(r_->SpriteSize(5).width, 0);
    // Sides beyond the texture limit fail in the upload.
    EXPECT_EQ(PixelArrayToSprite(big, 5, 65536, 1), 0);
}

TEST_F(GraphicsCommandsTest, IdsOutsideTheTablesAreRefusedByTheRenderer)
{
    std::string pic = WritePng("pic.png", 2, 2, [](int, int) { return RED; });
    // 70000 and -1 are outside the sprite table, so the load fails with the missing-file code.
    LoadSprite(BasicString(pic.c_str()), 70000);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    LoadSprite(BasicString(pic.c_str()), -1);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    // Drawing, size, texture and collision queries with out-of-table ids must do nothing and
    // answer 0.
    for (int id : {70000, -1, 65536}) {
        DrawSprite(id, 0, 0);
        DrawAnimFrame(id, 0, 0, 0);
        DrawSpriteZoomed(id, 0, 0, 2, 2);
        int w = -1, h = -1;
        GetSpriteSizeInt(id, w, h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(SpriteTextureId(id), 0);
        EXPECT_EQ(SpritesCollide(id, 0, 0, id, 0, 0), 0);
    }
    double w = -1, h = -1;
    // 1e300 as an id must convert to no valid slot, giving a size of 0.
    GetSpriteSizeNumber(1e300, w, h);
    EXPECT_EQ(w, 0);
    // None of the refused draws reached the screen.
    EXPECT_TRUE(gltest::PixelNear(0, 0, BLACK));
}

// NaN, infinities and huge values through every number argument: no undefined conversion.
TEST_F(GraphicsCommandsTest, HostileNumbersAreConvertedSafely)
{
    std::string pic = WritePng("pic.png", 4, 4, [](int, int) { return RED; });
    LoadAnimation(BasicString(pic.c_str()), 1, 2, 2);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 3e38 * 10 is past the float range, so it exercises a narrowing overflow as well as NaN and
    // the infinities.
    for (double v : {nan, inf, -inf, 1e300, -1e300, 3e38 * 10}) {
        SCOPED_TRACE(v);
        DrawSpriteRotated(1, 10, 10, v);
        DrawSpriteRotatedZoomed(1, 10, 10, v, 1.0);
        DrawSpriteRotatedZoomed(1, 10, 10, 0.0, v);
        DrawSpriteZoomed(1, 10, 10, v, 1.0);
        DrawSpriteZoomed(1, 10, 10, 1.0, v);
        DrawAnimFrameRotatedZoomed(1, 0, 10, 10, v, 1.0);
        DrawAnimFrameRotatedZoomed(1, 0, 10, 10, 0.0, v);
        DrawText("ab", v, 10, 0);
        DrawText("ab", 10, v, 1);
        BeginPolygon(1, 0);
        AddPolygonVertex(v, 0, 0, 0, 0xFFFFFF);
        AddPolygonVertex(0, v, 0, 0, 0xFFFFFF);
        AddPolygonVertex(0, 0, v, 0, 0xFFFFFF);
        AddPolygonVertex(0, 0, 0, v, 0xFFFFFF);
        EndPolygon();
        double w = -1, h = -1;
        GetSpriteSizeNumber(v, w, h);
        EXPECT_EQ(w, 0);
        SetFrameRate(v);
        // Whatever the argument, the frame period must stay positive.
        EXPECT_GT(r_->framePeriod, 0.0);
        SetAlphaMode(v);
        // NaN is checked after the loop, because it leaves alphaLevel as NaN instead of 1.
        if (!std::isnan(v)) {
            EXPECT_EQ(r_->alphaLevel, 1.0f);
        }
    }
    SetAlphaMode(nan);
    // With a NaN level the steps go on to turn blending on and the alpha test off.
    EXPECT_TRUE(std::isnan(r_->alphaLevel));  // the steps run as written
    EXPECT_TRUE(Enabled(GL_BLEND));
    EXPECT_FALSE(Enabled(GL_ALPHA_TEST));
}

TEST_F(GraphicsCommandsTest, QueriesReadTheRenderer)
{
    // Each value read back must equal the renderer's own viewport fields, whether read as integers
    // or as numbers.
    SetViewport(10, 20, 300, 200);
    int x, y, w, h;
    GetViewportInt(x, y, w, h);
    EXPECT_EQ(r_->viewport[0], x);
    EXPECT_EQ(r_->viewport[2], w);
    double xn, yn, wn, hn;
    GetViewportNumber(xn, yn, wn, hn);
    EXPECT_EQ(xn, x);
    EXPECT_EQ(hn, h);
    GetDesktopSizeInt(w, h);
    EXPECT_EQ(w, gDesktopWidth);
    EXPECT_EQ(h, gDesktopHeight);
    EXPECT_EQ(IsFullscreen(), r_->fullscreen ? 1 : 0);
    EXPECT_EQ(FirstFreeSprite(), 0);
    EXPECT_EQ(TextWidthAlias("abc", 0), TextWidth("abc", 0));
    GraphicsNoOp();

    // The viewport command ends a shadow pass first.
    Rainbows3D scene(nullptr);
    Rainbows3D* saved = gRainbows3D;
    gRainbows3D = &scene;
    scene.shadowPassActive = 1;
    SetViewport(0, 0, 0, 0);
    // The global is put back before the check, because scene lives on the stack and is gone when
    // the test ends.
    gRainbows3D = saved;
    EXPECT_EQ(scene.shadowPassActive, 0);

    SetBackdropColour(0x0000FF);
    EXPECT_EQ(r_->clearEachFrame, 1);
    // -1 turns clearing each frame off; an ordinary colour turns it on.
    SetBackdropColour(-1);
    EXPECT_EQ(r_->clearEachFrame, 0);
    SetBackdropColour(0);
    PlotPixel(5, 5, 0x00FF00);
    // Only the colour's low 24 bits are compared; the top byte is masked off.
    EXPECT_EQ(ReadPixel(5, 5) & 0xFFFFFF, 0x00FF00);
    DrawFilledRect(20, 20, 4, 4, 0xFF0000);
    DrawLine(40, 40, 50, 40, 0xFFFFFF);
    // 0xFF0000 in the packed layout is blue, so the filled rectangle at (20, 20) reads back blue.
    EXPECT_TRUE(PixelNear(21, 21, BLUE));
}

// Without a window the commands answer as an empty renderer would.
TEST(GraphicsCommandsNoRenderer, CommandsDoNothingWithoutTheRenderer)
{
    // The global is put back at the end so the tests that follow keep their window.
    OpenGLRainbows* saved = gOpenGLRainbows;
    gOpenGLRainbows = nullptr;
    LoadSprite("x.png", 1);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    DrawSprite(1, 0, 0);
    DrawText("a", 0, 0, 0);
    SetAlphaMode(1);
    int w = -1, h = -1;
    GetScreenSizeInt(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(FirstFreeSprite(), -1);
    gOpenGLRainbows = saved;
    ClearLastErrorCode();
}

// Width x height 0 over an empty array fails the checked access of element 0: fatal.
TEST(GraphicsCommandsDeathTest, EmptyPixelArrayEndsTheProgram)
{
    // The threadsafe style starts the child in a fresh run of the binary, away from this process's
    // GL window.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DimArray<int> empty;
            PixelArrayToSprite(empty, 1, 0, 0);
        },
        ::testing::ExitedWithCode(1), "");
}

// An exit step that returns, so the command goes on past the failed access and gives its own
// result.
void ReturningExit() {}

TEST(GraphicsCommandsDeathTest, EmptyPixelArrayGivesZeroWhenTheExitReturns)
{
    // The old exit step is kept and put back after the call so other tests end the program as
    // before.
    ExitStep old = SwapExitProgram(ReturningExit);
    DimArray<int> empty;
    EXPECT_EQ(PixelArrayToSprite(empty, 1, 0, 0), 0);
    SwapExitProgram(old);
    EXPECT_EQ(gLastErrorCode, RTERR_OUT_OF_BOUNDS);
    // Clears the failure flag that the swapped exit left set, so it does not affect the tests that
    // follow.
    gExitIsFailure = false;
    ClearLastErrorCode();
}

}  // namespace
