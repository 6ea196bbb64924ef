// Sprite drawing on real OpenGL: placement and row order, stretching, rotation and zoom,
// animation cells, free slots drawing nothing, and the texture binding on one or two units.
#include <climits>
#include <vector>

#include "gl_harness.h"

namespace {

using gltest::GlTest;
using gltest::PixelNear;
using gltest::ReadScreen;

constexpr uint32_t RED = 0x0000FF, GREEN = 0x00FF00, BLUE = 0xFF0000, WHITE = 0xFFFFFF, BLACK = 0;

// Pixel (x, y) of the test pictures as a packed colour.
using Picture = uint32_t (*)(int x, int y);

void Load(OpenGLRainbows& r, int id, int w, int h, Picture colour)
{
    RgbaImage image;
    ASSERT_TRUE(image.Resize(w, h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t c = colour(x, y);
            uint8_t* p = image.Pixel(x, y);
            p[0] = c & 0xFF;
            p[1] = c >> 8 & 0xFF;
            p[2] = c >> 16 & 0xFF;
            p[3] = 255;
        }
    }
    ASSERT_EQ(r.SpriteFromImage(id, image, false), 1);
}

// Four quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
uint32_t Quadrants(int x, int y)
{
    static const uint32_t q[2][2] = {{RED, GREEN}, {BLUE, WHITE}};
    return q[y >= 2][x >= 2];
}

// A different colour for every pixel of a 16 x 16 picture.
uint32_t Distinct(int x, int y) { return static_cast<uint32_t>(x * 16 | y * 16 << 8 | (x + y) * 7 << 16); }

// Cells of 16 x 16 on a 64 x 32 sheet, each filled with its own colour.
uint32_t CellColour(int column, int row) { return static_cast<uint32_t>((40 + column * 50) | (60 + row * 100) << 8 | 0x30 << 16); }
uint32_t Sheet(int x, int y) { return CellColour(x / 16, y / 16); }

bool AllBlack(int x, int y, int w, int h)
{
    auto px = ReadScreen(x, y, w, h);
    for (size_t i = 0; i < px.size(); i += 4) {
        if (px[i] || px[i + 1] || px[i + 2]) return false;
    }
    return true;
}

class SpriteDrawingTest : public GlTest {};

TEST_F(SpriteDrawingTest, SpriteLandsWithItsTopLeftPixelAtThePosition)
{
    Load(*r_, 1, 4, 4, Quadrants);
    r_->DrawSprite(1, 10, 20);
    EXPECT_TRUE(PixelNear(10, 20, RED));
    EXPECT_TRUE(PixelNear(13, 20, GREEN));
    EXPECT_TRUE(PixelNear(10, 23, BLUE));
    EXPECT_TRUE(PixelNear(13, 23, WHITE));
    EXPECT_TRUE(PixelNear(9, 20, BLACK));
    EXPECT_TRUE(PixelNear(14, 23, BLACK));
    EXPECT_TRUE(PixelNear(10, 24, BLACK));
    EXPECT_TRUE(PixelNear(10, 19, BLACK));
}

TEST_F(SpriteDrawingTest, OneToOneDrawsGiveTheExactTexelsWithEitherFilter)
{
    Load(*r_, 2, 16, 16, Distinct);
    for (uint8_t smooth : {1, 0}) {
        r_->SetSmoothFiltering(smooth);
        r_->DrawSprite(2, 100, 50);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) ASSERT_TRUE(PixelNear(100 + x, 50 + y, Distinct(x, y))) << int(smooth);
        }
    }
}

TEST_F(SpriteDrawingTest, UnrotatedUnzoomedCoversTheSamePixelsAsThePlainDraw)
{
    Load(*r_, 3, 16, 16, Distinct);
    r_->SetSmoothFiltering(0);
    r_->DrawSprite(3, 40, 40);
    auto plain = ReadScreen(38, 38, 20, 20);
    glClear(GL_COLOR_BUFFER_BIT);
    r_->DrawSpriteRotatedZoomed(3, 40, 40, 0.0f, 1.0f);
    EXPECT_EQ(ReadScreen(38, 38, 20, 20), plain);
}

TEST_F(SpriteDrawingTest, QuarterTurnPutsTheRightSideOnTop)
{
    // Left half red, right half green.
    Load(*r_, 4, 16, 16, [](int x, int) { return x < 8 ? RED : GREEN; });
    r_->SetSmoothFiltering(0);
    r_->DrawSpriteRotatedZoomed(4, 100, 100, 90.0f, 1.0f);  // centre (108, 108)
    EXPECT_TRUE(PixelNear(108, 102, GREEN));
    EXPECT_TRUE(PixelNear(102, 102, GREEN));
    EXPECT_TRUE(PixelNear(108, 113, RED));
    EXPECT_TRUE(PixelNear(113, 113, RED));
    EXPECT_TRUE(PixelNear(108, 117, BLACK));
}

TEST_F(SpriteDrawingTest, ZoomGrowsAboutTheCentre)
{
    Load(*r_, 5, 4, 4, Quadrants);
    r_->SetSmoothFiltering(0);
    r_->DrawSpriteRotatedZoomed(5, 200, 200, 0.0f, 4.0f);  // centre (202, 202), 16 x 16
    EXPECT_TRUE(PixelNear(195, 195, RED));
    EXPECT_TRUE(PixelNear(208, 195, GREEN));
    EXPECT_TRUE(PixelNear(195, 208, BLUE));
    EXPECT_TRUE(PixelNear(208, 208, WHITE));
    EXPECT_TRUE(PixelNear(193, 202, BLACK));
    EXPECT_TRUE(PixelNear(211, 202, BLACK));
}

TEST_F(SpriteDrawingTest, StretchedAndMirrored)
{
    Load(*r_, 6, 4, 4, Quadrants);
    r_->SetSmoothFiltering(0);
    r_->DrawSpriteStretched(6, 10, 10, 8, 8);
    EXPECT_TRUE(PixelNear(10, 10, RED));
    EXPECT_TRUE(PixelNear(17, 10, GREEN));
    EXPECT_TRUE(PixelNear(17, 17, WHITE));
    EXPECT_TRUE(PixelNear(18, 10, BLACK));
    // A negative width mirrors: the quad spans x - 8 .. x with red on the right.
    r_->DrawSpriteStretched(6, 60, 10, -8, 8);
    EXPECT_TRUE(PixelNear(59, 10, RED));
    EXPECT_TRUE(PixelNear(52, 10, GREEN));
    EXPECT_TRUE(PixelNear(60, 10, BLACK));
}

TEST_F(SpriteDrawingTest, AnimationFramesAddressCellsRowByRow)
{
    Load(*r_, 7, 64, 32, Sheet);
    r_->SetAnimCellSize(7, 16, 16);
    const struct {
        int frame, column, row;
    } cases[] = {{5, 1, 1}, {4, 0, 1}, {0, 0, 0}, {3, 3, 0}};
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        r_->DrawAnimFrame(7, c.frame, 30, 30);
        uint32_t want = CellColour(c.column, c.row);
        EXPECT_TRUE(PixelNear(30, 30, want)) << c.frame;
        EXPECT_TRUE(PixelNear(45, 45, want)) << c.frame;
        EXPECT_TRUE(PixelNear(46, 30, BLACK)) << c.frame;
        EXPECT_TRUE(PixelNear(30, 46, BLACK)) << c.frame;
    }
    // Rotated by 0 at zoom 1 with nearest filtering: the same cell in the same place.
    glClear(GL_COLOR_BUFFER_BIT);
    r_->SetSmoothFiltering(0);
    r_->DrawAnimFrameRotatedZoomed(7, 5, 30, 30, 0.0f, 1.0f);
    EXPECT_TRUE(PixelNear(30, 30, CellColour(1, 1)));
    EXPECT_TRUE(PixelNear(45, 45, CellColour(1, 1)));
    EXPECT_TRUE(PixelNear(46, 38, BLACK));
}

TEST_F(SpriteDrawingTest, StretchedFrameReachesATenthFurther)
{
    Load(*r_, 8, 64, 32, Sheet);
    r_->SetAnimCellSize(8, 16, 16);
    r_->SetSmoothFiltering(0);
    r_->DrawAnimFrameStretched(8, 2, 100, 100, 10, 10);
    EXPECT_TRUE(PixelNear(100, 100, CellColour(2, 0)));
    EXPECT_TRUE(PixelNear(109, 109, CellColour(2, 0)));
    EXPECT_TRUE(PixelNear(110, 105, BLACK));  // 110.5 lies beyond 110.1
}

TEST_F(SpriteDrawingTest, CellArithmetic)
{
    SpriteSlot s{};
    s.texWidth = 64;
    s.texHeight = 32;
    s.width = 64;
    s.height = 32;
    AnimCell cell{};
    EXPECT_FALSE(ComputeAnimCell(s, 1, cell));  // no cell size
    s.cellWidth = 16;
    s.cellHeight = 16;
    ASSERT_TRUE(ComputeAnimCell(s, 5, cell));
    EXPECT_FLOAT_EQ(cell.uLeft, 0.25f);
    EXPECT_FLOAT_EQ(cell.uRight, 0.5f);
    EXPECT_FLOAT_EQ(cell.vBottom, 0.0f);  // row 1 is the bottom row of the sheet
    EXPECT_FLOAT_EQ(cell.vTop, 0.5f);
    ASSERT_TRUE(ComputeAnimCell(s, -1, cell));  // truncation: row 0, column -1
    EXPECT_FLOAT_EQ(cell.uLeft, -0.25f);
    // A cell wider than the image: frame n is column n of row 0.
    s.cellWidth = 100;
    ASSERT_TRUE(ComputeAnimCell(s, 2, cell));
    EXPECT_FLOAT_EQ(cell.uLeft, 2 * 100 / 64.0f);
    EXPECT_FLOAT_EQ(cell.vBottom, 0.5f);
    // Negative cell widths stay allowed; frame INT_MIN with perRow -1 does not trap.
    s.cellWidth = -64;
    EXPECT_TRUE(ComputeAnimCell(s, INT_MIN, cell));
    s.cellWidth = -1;
    EXPECT_TRUE(ComputeAnimCell(s, INT_MIN, cell));
}

TEST_F(SpriteDrawingTest, ExtremeFramesAndCellSizesDrawWithoutFault)
{
    Load(*r_, 9, 64, 64, Distinct);
    r_->SetAnimCellSize(9, -64, 16);
    for (int frame : {INT_MIN, -1, 0, INT_MAX}) {
        r_->DrawAnimFrame(9, frame, 0, 0);
        r_->DrawAnimFrameRotatedZoomed(9, frame, 0, 0, 45, 1);
        r_->DrawAnimFrameStretched(9, frame, 0, 0, 5, 5);
        // The rotated draw pops what it pushed.
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, 1) << frame;
    }
    // The sprite keeps its picture and cell size.
    EXPECT_EQ(r_->sprites[9].width, 64);
    EXPECT_EQ(r_->sprites[9].height, 64);
    EXPECT_EQ(r_->sprites[9].cellWidth, -64);
    EXPECT_EQ(r_->sprites[9].cellHeight, 16);
    // Positions far outside the window paint nothing in it.
    glClear(GL_COLOR_BUFFER_BIT);
    r_->DrawSprite(9, INT_MAX, INT_MAX);
    r_->DrawSpriteStretched(9, INT_MIN, INT_MIN, INT_MIN, INT_MIN);
    EXPECT_TRUE(AllBlack(0, 0, 640, 480));
}

TEST_F(SpriteDrawingTest, ZeroCellSizeDrawsNothing)
{
    Load(*r_, 10, 64, 32, Sheet);
    r_->SetAnimCellSize(10, 16, 0);
    r_->DrawAnimFrame(10, 0, 0, 0);
    r_->DrawAnimFrameRotatedZoomed(10, 0, 0, 0, 0, 1);
    r_->DrawAnimFrameStretched(10, 0, 0, 0, 20, 20);
    EXPECT_TRUE(AllBlack(0, 0, 40, 40));
}

TEST_F(SpriteDrawingTest, SlotsWithoutATextureDrawNothing)
{
    Load(*r_, 11, 32, 32, Sheet);
    r_->SetAnimCellSize(11, 16, 16);
    r_->FreeSprite(11);  // the cell size stays
    r_->SetAnimCellSize(12, 16, 16);  // never loaded
    glColor4f(1, 1, 1, 1);
    for (int id : {11, 12, 13}) {
        r_->DrawSprite(id, 0, 0);
        r_->DrawSpriteStretched(id, 0, 0, 30, 30);
        r_->DrawSpriteRotatedZoomed(id, 10, 10, 20, 2);
        r_->DrawAnimFrame(id, 0, 0, 0);
        r_->DrawAnimFrameRotatedZoomed(id, 1, 0, 0, 10, 2);
        r_->DrawAnimFrameStretched(id, 0, 0, 0, 30, 30);
    }
    EXPECT_TRUE(AllBlack(0, 0, 64, 64));
}

TEST_F(SpriteDrawingTest, TwoSpritesBindSecondToUnitZeroAndFirstToUnitOne)
{
    Load(*r_, 5, 4, 4, Quadrants);
    Load(*r_, 7, 4, 4, Quadrants);
    ASSERT_NE(gGlExtensions.glActiveTextureARB, nullptr);
    r_->BindSpriteTextures(5, 7, false, nullptr);
    EXPECT_EQ(gBoundSprite, 5);
    EXPECT_EQ(r_->boundSprite, 5);
    EXPECT_EQ(r_->boundSprite2, 7);
    EXPECT_EQ(r_->boundMipmapped, 0);
    GLint unit0 = 0, unit1 = 0, active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit0);
    gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
    EXPECT_EQ(unit0, r_->sprites[7].texture);
    EXPECT_EQ(unit1, r_->sprites[5].texture);

    r_->BindSpriteTextures(5, -1, true, nullptr);  // one sprite: unit 0, mipmapped copy; unit 1 off
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit0);
    EXPECT_EQ(unit0, r_->sprites[5].mipTexture);
    gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    gGlExtensions.glActiveTextureARB(GL_TEXTURE0);

    const int table[8] = {0, 0, 0, 0, 0, 0, 0, r_->sprites[5].texture};
    r_->BindSpriteTextures(7, -1, false, table);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit0);
    EXPECT_EQ(unit0, r_->sprites[5].texture);
    EXPECT_EQ(gltest::TexParameter(static_cast<GLuint>(unit0), GL_TEXTURE_WRAP_S), GL_REPEAT);
}

TEST_F(SpriteDrawingTest, ColourMaterialOnlyWithoutMultitexture)
{
    glDisable(GL_COLOR_MATERIAL);
    r_->BindSpriteTextures(-1, -1, false, nullptr);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    gltest::HideGlExtensions(GL_HIDE_MULTITEXTURE);
    ASSERT_EQ(gGlExtensions.glActiveTextureARB, nullptr);
    r_->BindSpriteTextures(-1, 3, false, nullptr);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(gBoundSprite, -1);
    // Drawing still works on unit 0 alone.
    Load(*r_, 1, 4, 4, Quadrants);
    glDisable(GL_COLOR_MATERIAL);
    r_->DrawSprite(1, 10, 20);
    EXPECT_TRUE(PixelNear(13, 23, WHITE));
    EXPECT_TRUE(PixelNear(10, 20, RED));
}

TEST_F(SpriteDrawingTest, DrawsLeaveWrapAndFilterOnTheTexture)
{
    Load(*r_, 1, 4, 4, Quadrants);
    GLuint name = static_cast<GLuint>(r_->sprites[1].texture);
    r_->SetSmoothFiltering(0);
    r_->DrawSprite(1, 0, 0);
    EXPECT_EQ(gltest::TexParameter(name, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(gltest::TexParameter(name, GL_TEXTURE_WRAP_S), GL_REPEAT);
    r_->SetSmoothFiltering(1);
    r_->DrawSpriteStretched(1, 0, 0, 8, 8);
    EXPECT_EQ(gltest::TexParameter(name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(gltest::TexParameter(name, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
}

TEST_F(SpriteDrawingTest, VertexArrayDrawsTheRendererVertices)
{
    r_->DrawVertexArray(GL_TRIANGLES);  // empty: nothing
    r_->BindSpriteTextures(-1, -1, false, nullptr);
    glColor4f(0, 1, 0, 1);
    r_->vertices.Clear();
    r_->vertices.Append({10, 10, 0, 0, 0});
    r_->vertices.Append({30, 10, 0, 0, 0});
    r_->vertices.Append({10, 30, 0, 0, 0});
    r_->DrawVertexArray(GL_TRIANGLES);
    r_->vertices.Clear();
    EXPECT_TRUE(PixelNear(12, 12, GREEN));
    EXPECT_TRUE(PixelNear(28, 28, BLACK));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}

// Selections reaching the driver, counted beneath the tracked entry.
int gDriverSelections = 0;
void (*gRealActiveTexture)(GLenum) = nullptr;
void CountingActiveTexture(GLenum unit)
{
    ++gDriverSelections;
    gRealActiveTexture(unit);
}

bool UnitOneTextured()
{
    gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
    bool on = glIsEnabled(GL_TEXTURE_2D);
    gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
    return on;
}

// Sprite after sprite, unit 1 stays off as the first bind left it, and the units are not
// selected again (each selection would end the driver's batch of queued vertices).
TEST_F(SpriteDrawingTest, RepeatedSpritesLeaveTheUnitsAlone)
{
    Load(*r_, 1, 4, 4, Quadrants);
    ASSERT_NE(gGlExtensions.glActiveTextureARB, nullptr);
    gRealActiveTexture = reinterpret_cast<void (*)(GLenum)>(ActiveWindowSystem().GetGlProcAddress("glActiveTextureARB"));
    gGlExtensions.glActiveTextureARB = CountingActiveTexture;
    TrackTextureUnits(gGlExtensions);
    gDriverSelections = 0;
    r_->DrawSprite(1, 0, 0);
    EXPECT_EQ(gDriverSelections, 2);  // unit 1 off, back to unit 0
    for (int i = 1; i < 10; ++i) r_->DrawSprite(1, i * 5, 0);
    r_->DrawFilledRect(0, 10, 4, 4, GREEN);  // texturing off: unit 1 is still known off
    EXPECT_EQ(gDriverSelections, 2);
    r_->BindSpriteTextures(1, 1, false, nullptr);  // two sprites: unit 1 on
    r_->DrawSprite(1, 0, 20);
    EXPECT_EQ(gDriverSelections, 6);
    EXPECT_FALSE(UnitOneTextured());
    EXPECT_TRUE(PixelNear(45, 0, RED));
    EXPECT_TRUE(PixelNear(48, 3, WHITE));
    gltest::HideGlExtensions(0);  // the driver's entry again, tracked
}

// Unit 1 switched on elsewhere (as the 3D side does) between two sprites is off again for
// the second, through the tracked entry and through an entry that bypasses the count.
TEST_F(SpriteDrawingTest, UnitOneSwitchedOnElsewhereIsOffForTheNextSprite)
{
    Load(*r_, 1, 4, 4, Quadrants);
    Load(*r_, 2, 4, 4, [](int, int) { return BLACK; });  // on unit 1 it would darken everything
    auto unitOneOn = [&](void (*select)(GLenum)) {
        select(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(r_->sprites[2].texture));
        glEnable(GL_TEXTURE_2D);
        select(GL_TEXTURE0);
    };
    r_->DrawSprite(1, 0, 0);
    unitOneOn(gGlExtensions.glActiveTextureARB);
    r_->DrawSprite(1, 10, 20);
    EXPECT_FALSE(UnitOneTextured());
    EXPECT_TRUE(PixelNear(10, 20, RED));
    EXPECT_TRUE(PixelNear(13, 23, WHITE));

    auto tracked = gGlExtensions.glActiveTextureARB;
    auto driver = reinterpret_cast<void (*)(GLenum)>(ActiveWindowSystem().GetGlProcAddress("glActiveTextureARB"));
    ASSERT_NE(driver, tracked);
    gGlExtensions.glActiveTextureARB = driver;
    r_->DrawSprite(1, 0, 0);
    unitOneOn(driver);
    r_->DrawSprite(1, 30, 20);
    gGlExtensions.glActiveTextureARB = tracked;
    EXPECT_FALSE(UnitOneTextured());
    EXPECT_TRUE(PixelNear(30, 20, RED));
    EXPECT_TRUE(PixelNear(33, 23, WHITE));
}

}  // namespace
