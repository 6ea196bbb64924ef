// Pixel collision on real OpenGL: sprites with known opaque pixels placed by table, animation
// frames of sheets, frames outside the sheet, and caches rebuilt after a grab.
#include <climits>

#include "gl_harness.h"

namespace {

using gltest::GlTest;

class CollisionTest : public GlTest {
protected:
    // A w x h sprite, opaque where opaque(x, y) says so.
    template <typename F>
    void MakeSprite(int id, int w, int h, F opaque)
    {
        RgbaImage image;
        ASSERT_TRUE(image.Resize(w, h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t* p = image.Pixel(x, y);
                p[0] = 200;
                p[3] = opaque(x, y) ? 255 : 0;
            }
        }
        ASSERT_EQ(r_->SpriteFromImage(id, image, false), 1);
    }
    void Solid(int id, int w, int h)
    {
        MakeSprite(id, w, h, [](int, int) { return true; });
    }
};

TEST_F(CollisionTest, OpaqueSquaresCollideOnOneCommonPixelNotOnTouchingEdges)
{
    Solid(1, 32, 32);
    Solid(2, 32, 32);
    EXPECT_EQ(r_->SpritesCollide(1, 2, 0, 0, 31, 31), 1);
    EXPECT_EQ(r_->SpritesCollide(1, 2, 0, 0, 32, 0), 0);
}

TEST_F(CollisionTest, SingleOpaquePixelMeetsOnlyTheCoveringPlacement)
{
    MakeSprite(1, 20, 20, [](int x, int y) { return x == 5 && y == 7; });
    Solid(2, 1, 1);
    struct Case {
        int x, y, hit;
    } cases[] = {{105, 57, 1}, {104, 57, 0}, {106, 57, 0}, {105, 56, 0}, {105, 58, 0}, {100, 50, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(r_->SpritesCollide(1, 2, 100, 50, c.x, c.y), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(r_->SpritesCollide(2, 1, c.x, c.y, 100, 50), c.hit) << c.x << "," << c.y;
    }
    ASSERT_NE(r_->alphaCache[1], nullptr);  // built once, kept
}

TEST_F(CollisionTest, TransparentOverlapAndFreeSlotsDoNotCollide)
{
    MakeSprite(1, 16, 16, [](int x, int) { return x < 8; });
    MakeSprite(2, 16, 16, [](int x, int) { return x >= 8; });
    EXPECT_EQ(r_->SpritesCollide(1, 2, 0, 0, 0, 0), 0);
    EXPECT_EQ(r_->SpritesCollide(1, 2, 0, 0, -1, 0), 1);  // b's first opaque column under a's last
    EXPECT_EQ(r_->SpritesCollide(1, 3, 0, 0, 0, 0), 0);   // sprite 3 was never loaded
    EXPECT_EQ(r_->SpritesCollide(1, 70000, 0, 0, 0, 0), 0);
}

TEST_F(CollisionTest, FrameFiveOfFourPerRowUsesTheCellAtSixteenSixteen)
{
    // One opaque pixel at (3, 4) inside the cell at (16, 16) of a 64 x 64 sheet.
    MakeSprite(1, 64, 64, [](int x, int y) { return x == 19 && y == 20; });
    r_->SetAnimCellSize(1, 16, 16);
    Solid(2, 1, 1);
    EXPECT_EQ(r_->AnimFramesCollide(1, 5, 200, 100, 2, 0, 203, 104), 1);
    EXPECT_EQ(r_->AnimFramesCollide(1, 4, 200, 100, 2, 0, 203, 104), 0);
    EXPECT_EQ(r_->AnimFramesCollide(1, 5, 200, 100, 2, 0, 204, 104), 0);
}

TEST_F(CollisionTest, SheetNarrowerThanACellHasOneFramePerRow)
{
    Solid(1, 40, 40);
    r_->SetAnimCellSize(1, 64, 20);
    Solid(2, 1, 1);
    EXPECT_EQ(r_->AnimFramesCollide(1, 0, 0, 0, 2, 0, 39, 19), 1);
    EXPECT_EQ(r_->AnimFramesCollide(1, 1, 0, 0, 2, 0, 10, 19), 1);  // the row below: image rows 20..39
    EXPECT_EQ(r_->AnimFramesCollide(1, 1, 0, 0, 2, 0, 10, 20), 0);  // cell height 20
}

// Frames outside the sheet read nothing outside the cache (ASan checks) and answer 0.
TEST_F(CollisionTest, FramesOutsideTheSheetAnswerZero)
{
    Solid(1, 32, 32);
    r_->SetAnimCellSize(1, 16, 16);
    Solid(2, 64, 64);
    for (int frame : {-1, 4, 1000, INT_MIN, INT_MAX}) {
        EXPECT_EQ(r_->AnimFramesCollide(1, frame, 0, 0, 2, 0, 0, 0), 0) << frame;
        EXPECT_EQ(r_->AnimFramesCollide(2, 0, 0, 0, 1, frame, 0, 0), 0) << frame;
    }
    r_->SetAnimCellSize(1, -1, 16);  // frames per row -1: no trap at INT_MIN
    EXPECT_EQ(r_->AnimFramesCollide(1, INT_MIN, 0, 0, 2, 0, 0, 0), 0);
    // A freed sheet keeps its cell size; its texture is gone and GL reports 0 x 0.
    r_->SetAnimCellSize(1, 16, 16);
    r_->FreeSprite(1);
    EXPECT_EQ(r_->AnimFramesCollide(1, 0, 0, 0, 2, 0, 0, 0), 0);
    EXPECT_EQ(r_->AnimFramesCollide(1, 3, 0, 0, 2, 0, 0, 0), 0);
}

// A grab drops the cache, so the next test reads the new alpha: on both read paths.
TEST_F(CollisionTest, GrabReplacesTheAlphaTheNextTestReads)
{
    for (unsigned hide : {0u, GL_HIDE_BGRA}) {
        gltest::HideGlExtensions(hide);
        gFramebufferAlphaBits = 0;
        Solid(2, 1, 1);
        r_->DrawFilledRect(0, 0, 16, 16, DEFAULT_TRANSPARENT_COLOUR);  // keyed out by the grab
        r_->GrabScreenToSprite(1, 0, 0, 16, 16);
        EXPECT_EQ(r_->SpritesCollide(1, 2, 0, 0, 5, 5), 0) << hide;
        r_->DrawFilledRect(0, 0, 16, 16, 0x00FF00);
        r_->GrabScreenToSprite(1, 0, 0, 16, 16);
        EXPECT_EQ(r_->alphaCache[1], nullptr);
        EXPECT_EQ(r_->SpritesCollide(1, 2, 0, 0, 5, 5), 1) << hide;
    }
}

}  // namespace
