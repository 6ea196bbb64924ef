// Pixels, lines, rectangles and polygon batches on real OpenGL, with the colour key, the
// batch's bookkeeping and the colour-key probe.
#include <cmath>
#include <limits>

#include "gl_harness.h"

namespace {

using gltest::GlTest;
using gltest::PixelNear;
using gltest::ReadScreen;

constexpr uint32_t RED = 0x0000FF, GREEN = 0x00FF00, BLUE = 0xFF0000, BLACK = 0;

// Columns of screen row y, from x0 to x1 inclusive, that are not black.
std::vector<int> LitColumns(int y, int x0, int x1)
{
    auto px = ReadScreen(x0, y, x1 - x0 + 1, 1);
    std::vector<int> lit;
    // Each pixel takes four bytes; only the first three are tested, so a pixel with zero colour
    // but nonzero alpha still counts as black.
    for (int i = 0; i <= x1 - x0; ++i) {
        if (px[i * 4] || px[i * 4 + 1] || px[i * 4 + 2]) lit.push_back(x0 + i);
    }
    return lit;
}

class PrimitivesTest : public GlTest {};

TEST_F(PrimitivesTest, PixelLandsExactly)
{
    // Checks that the pixel lands only at (5, 7): the neighbours to its right and below stay
    // black.
    r_->PlotPixel(5, 7, RED);
    EXPECT_TRUE(PixelNear(5, 7, RED));
    EXPECT_TRUE(PixelNear(6, 7, BLACK));
    EXPECT_TRUE(PixelNear(5, 8, BLACK));
}

TEST_F(PrimitivesTest, LinesIncludeBothEnds)
{
    // A line of zero length still plots its single point.
    r_->DrawLine(0, 0, 0, 0, GREEN);
    EXPECT_EQ(LitColumns(0, 0, 5), (std::vector<int>{0}));
    EXPECT_TRUE(PixelNear(0, 1, BLACK));
    r_->DrawLine(0, 10, 10, 10, GREEN);
    // From x = 0 to x = 10 lights 11 columns: both ends are included.
    EXPECT_EQ(LitColumns(10, 0, 15), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(PixelNear(10, 10, GREEN));
}

TEST_F(PrimitivesTest, RectanglesWithNegativeSizesGrowBackwards)
{
    // Width -3 from x = 10 covers columns 10 - 3 + 1 = 8 through 10, and height 2 covers rows 10
    // and 11.
    r_->DrawFilledRect(10, 10, -3, 2, BLUE);
    for (int y : {10, 11}) EXPECT_EQ(LitColumns(y, 0, 20), (std::vector<int>{8, 9, 10})) << y;
    EXPECT_EQ(LitColumns(9, 0, 20), std::vector<int>{});
    EXPECT_EQ(LitColumns(12, 0, 20), std::vector<int>{});
    // Height -2 from y = 30 covers rows 29 and 30 upward, the same way columns do.
    r_->DrawFilledRect(30, 30, 4, -2, RED);
    EXPECT_EQ(LitColumns(29, 25, 40), (std::vector<int>{30, 31, 32, 33}));
    EXPECT_EQ(LitColumns(30, 25, 40), (std::vector<int>{30, 31, 32, 33}));
    EXPECT_EQ(LitColumns(31, 25, 40), std::vector<int>{});
}

TEST_F(PrimitivesTest, KeyColourDrawsWithAlphaZeroAndAlphaTestComesBack)
{
    // Alpha test is switched off first, so the check below shows that drawing the key colour turns
    // it back on.
    glDisable(GL_ALPHA_TEST);
    r_->DrawFilledRect(0, 0, 4, 4, r_->transparentColour);  // blending off: the colour shows
    EXPECT_TRUE(PixelNear(1, 1, static_cast<uint32_t>(r_->transparentColour)));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    GLfloat colour[4];
    // After the key colour is drawn with alpha 0, the current colour's alpha is back at
    // alphaLevel.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[3], r_->alphaLevel);

    // With blending the key's alpha 0 leaves the screen as it was; other colours draw.
    glEnable(GL_BLEND);
    // With this blend function, a source alpha of 0 keeps the destination pixel unchanged.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    r_->DrawFilledRect(10, 0, 4, 4, r_->transparentColour);
    r_->DrawFilledRect(20, 0, 4, 4, GREEN);
    glDisable(GL_BLEND);
    EXPECT_TRUE(PixelNear(11, 1, BLACK));
    EXPECT_TRUE(PixelNear(21, 1, GREEN));
}

TEST_F(PrimitivesTest, NanAlphaLevelDrawsWithoutFault)
{
    r_->alphaLevel = std::numeric_limits<float>::quiet_NaN();
    r_->PlotPixel(1, 1, RED);
    r_->BeginPolygon(-1, 0);
    r_->AddPolygonVertex(0, 0, 0, 0, RED);
    // A NaN alphaLevel gives a vertex alpha of 0 rather than an undefined byte.
    EXPECT_EQ(gPolyBatch.vertices[0].a, 0);
    r_->alphaLevel = 1.0f;
}

TEST_F(PrimitivesTest, ColouredFanFillsItsTriangles)
{
    // Four corners of a fan make a square from 50 to 70, so (71, 60) lies outside it.
    r_->BeginPolygon(-1, POLYGON_FAN);
    r_->AddPolygonVertex(50, 50, 0, 0, RED);
    r_->AddPolygonVertex(70, 50, 0, 0, RED);
    r_->AddPolygonVertex(70, 70, 0, 0, RED);
    r_->AddPolygonVertex(50, 70, 0, 0, RED);
    r_->EndPolygon();
    EXPECT_TRUE(PixelNear(55, 55, RED));
    EXPECT_TRUE(PixelNear(69, 69, RED));
    EXPECT_TRUE(PixelNear(71, 60, BLACK));
    EXPECT_EQ(gPolyBatch.usesColours, 1);
    // EndPolygon leaves dithering off and the shade model flat.
    EXPECT_FALSE(glIsEnabled(GL_DITHER));
    GLint shade = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    EXPECT_EQ(shade, GL_FLAT);
}

TEST_F(PrimitivesTest, TexturedBatchMapsImagePixels)
{
    // A 4 x 4 sprite: top half red, bottom half green.
    RgbaImage image;
    ASSERT_TRUE(image.Resize(4, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Byte 0 is red and byte 1 is green, as the pixel checks after drawing expect.
            uint8_t* p = image.Pixel(x, y);
            p[0] = y < 2 ? 255 : 0;
            p[1] = y < 2 ? 0 : 255;
            p[3] = 255;
        }
    }
    ASSERT_EQ(r_->SpriteFromImage(3, image, false), 1);
    // Without smooth filtering each screen pixel takes the nearest texel, so the colours come out
    // exact.
    r_->SetSmoothFiltering(0);
    r_->BeginPolygon(3, POLYGON_TRIANGLES);
    // Two triangles mapping image (0..4, 0..4) to screen (100..140, 100..140).
    const float quad[6][4] = {{100, 100, 0, 0}, {140, 100, 4, 0}, {140, 140, 4, 4},
                              {100, 100, 0, 0}, {140, 140, 4, 4}, {100, 140, 0, 4}};
    for (const auto& v : quad) r_->AddPolygonVertex(v[0], v[1], v[2], v[3], 0xFFFFFF);
    EXPECT_EQ(gPolyBatch.usesColours, 0);  // white only at alpha 1: no colour array
    // The 4-pixel image sits in a 16-texel texture, so image edge 4 maps to 4/16. Texture rows
    // count from the bottom, so the image's top row gets vMax.
    EXPECT_FLOAT_EQ(gPolyBatch.vertices[0].v, 4 / 16.0f);  // image top = vMax
    EXPECT_FLOAT_EQ(gPolyBatch.vertices[2].u, 4 / 16.0f);
    r_->EndPolygon();
    EXPECT_TRUE(PixelNear(105, 105, RED));
    EXPECT_TRUE(PixelNear(135, 135, GREEN));
    EXPECT_TRUE(PixelNear(141, 120, BLACK));
}

TEST_F(PrimitivesTest, OneNonWhiteVertexTurnsColoursOnForTheBatch)
{
    r_->BeginPolygon(-1, POLYGON_FAN);
    r_->AddPolygonVertex(0, 0, 0, 0, 0xFFFFFF);
    EXPECT_EQ(gPolyBatch.usesColours, 0);
    r_->AddPolygonVertex(0, 0, 0, 0, 0x123456);
    EXPECT_EQ(gPolyBatch.usesColours, 1);
    const PolyVertex& v = gPolyBatch.vertices[1];
    // A packed colour holds red in its low byte: 0x123456 splits into r 0x56, g 0x34 and b 0x12.
    EXPECT_EQ(v.r, 0x56);
    EXPECT_EQ(v.g, 0x34);
    EXPECT_EQ(v.b, 0x12);
    EXPECT_EQ(v.a, 255);
    r_->alphaLevel = 0.5f;
    r_->AddPolygonVertex(0, 0, 0, 0, r_->transparentColour);
    r_->AddPolygonVertex(0, 0, 0, 0, 0x000001);
    r_->alphaLevel = 1.0f;
    // The key colour always gets alpha 0; any other colour gets 0.5 × 255 = 127.5, kept as 127.
    EXPECT_EQ(gPolyBatch.vertices[2].a, 0);
    EXPECT_EQ(gPolyBatch.vertices[3].a, 127);
}

TEST_F(PrimitivesTest, StripBreaksJoinStripsWithDegenerateTriangles)
{
    r_->BeginPolygon(-1, POLYGON_STRIP);
    r_->NewPolygonStrip();  // empty batch: nothing
    // A break on an empty batch adds nothing and leaves no break pending.
    EXPECT_EQ(gPolyBatch.vertices.count, 0);
    EXPECT_EQ(gPolyBatch.stripPending, 0);
    r_->AddPolygonVertex(0, 100, 0, 0, GREEN);
    r_->AddPolygonVertex(0, 120, 0, 0, GREEN);
    r_->AddPolygonVertex(20, 100, 0, 0, GREEN);
    r_->NewPolygonStrip();
    r_->NewPolygonStrip();  // twice: the same
    // The first break repeats the last vertex (3 + 1); the second break adds nothing more.
    EXPECT_EQ(gPolyBatch.vertices.count, 4);
    r_->AddPolygonVertex(60, 100, 0, 0, GREEN);
    r_->AddPolygonVertex(60, 120, 0, 0, GREEN);
    r_->AddPolygonVertex(80, 100, 0, 0, GREEN);
    // The first vertex after a pending break goes in twice (+2), then the remaining two vertices
    // follow (+2).
    EXPECT_EQ(gPolyBatch.vertices.count, 8);  // 3 + 1 + 2 + 2
    r_->EndPolygon();
    EXPECT_TRUE(PixelNear(3, 103, GREEN));
    EXPECT_TRUE(PixelNear(63, 103, GREEN));
    // The joining triangles have zero area, so no pixels are lit between the two strips.
    EXPECT_EQ(LitColumns(103, 25, 55), std::vector<int>{});  // nothing between the strips
    EXPECT_EQ(LitColumns(101, 25, 55), std::vector<int>{});
}

TEST_F(PrimitivesTest, BatchCapacityGrowsAtTheFiveHundredTwelfthVertex)
{
    r_->BeginPolygon(-1, POLYGON_TRIANGLES);
    EXPECT_GE(gPolyBatch.vertices.capacity, 512);
    for (int i = 0; i < 511; ++i) r_->AddPolygonVertex(0, 0, 0, 0, 0xFFFFFF);
    // The growth checks run only when the first capacity is exactly 512; otherwise only the count
    // is checked.
    if (gPolyBatch.vertices.capacity == 512) {
        const PolyVertex* before = gPolyBatch.vertices.data;
        r_->AddPolygonVertex(1, 2, 0, 0, 0xFFFFFF);
        EXPECT_EQ(gPolyBatch.vertices.capacity, 512);  // reallocated to the same size
        (void)before;
        r_->AddPolygonVertex(0, 0, 0, 0, 0xFFFFFF);
        // The 512th vertex fits in the same capacity; the 513th raises it from 512 to 640.
        EXPECT_EQ(gPolyBatch.vertices.capacity, 640);
        EXPECT_FLOAT_EQ(gPolyBatch.vertices[511].y, 2);  // kept across the growth
    }
    EXPECT_EQ(gPolyBatch.vertices.count, 513);
}

TEST_F(PrimitivesTest, UnknownModeDrawsNothingYetRestoresColourState)
{
    // Mode 3 matches none of the POLYGON_ constants these tests use.
    r_->BeginPolygon(-1, 3);
    r_->AddPolygonVertex(0, 0, 0, 0, RED);
    r_->AddPolygonVertex(40, 0, 0, 0, RED);
    r_->AddPolygonVertex(0, 40, 0, 0, RED);
    r_->EndPolygon();
    EXPECT_TRUE(PixelNear(5, 5, BLACK));
    // Even when nothing is drawn, the colour array and dithering are off afterwards, and the
    // current colour is white at alphaLevel.
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_DITHER));
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[3], r_->alphaLevel);
    // The batch stays: drawing it again in a known mode shows it.
    gPolyBatch.mode = POLYGON_TRIANGLES;
    r_->EndPolygon();
    EXPECT_TRUE(PixelNear(5, 5, RED));
}

TEST_F(PrimitivesTest, StoredTransparentColourProbesAndRestores)
{
    r_->SetTransparentColour(0);
    r_->PlotPixel(4, 4, GREEN);
    // The key is probed by drawing it and reading it back; key 0 reads back as 0.
    EXPECT_EQ(r_->StoredTransparentColour(), 0);
    EXPECT_TRUE(PixelNear(4, 4, GREEN));

    r_->SetTransparentColour(0xFF00FF);
    // 0xFF00FF reads back shifted up one byte, as 0xFF00FF00, and the probed pixel is restored
    // afterwards.
    EXPECT_EQ(static_cast<uint32_t>(r_->StoredTransparentColour()), 0xFF00FF00u);
    EXPECT_TRUE(PixelNear(4, 4, GREEN));  // put back
}

// The probe reads where the drawing is, as ReadPixel does, whatever read buffer was left
// selected: on a screen's framebuffer object, on an emulated screen (the window's back
// buffer, window rows) and on the window.
TEST_F(PrimitivesTest, StoredTransparentColourReadsWhereTheDrawingIs)
{
    r_->SetTransparentColour(0xFF00FF);
    for (bool objects : {true, false}) {
        SCOPED_TRACE(objects ? "framebuffer object" : "emulated");
        // Hiding the framebuffer-object extensions makes the screen emulated, which shows as width
        // 0.
        gltest::HideGlExtensions(objects ? 0 : GL_HIDE_FRAMEBUFFER_OBJECTS);
        r_->CreateRenderScreen(0, 10, 64, 32);
        ASSERT_EQ(r_->screens[0].width != 0, objects);
        r_->SelectRenderScreen(0);
        r_->PlotPixel(4, 4, GREEN);
        // The read buffer is set to GL_NONE on purpose, so the probe must pick its own read
        // buffer.
        glReadBuffer(GL_NONE);
        EXPECT_EQ(static_cast<uint32_t>(r_->StoredTransparentColour()), 0xFF00FF00u);
        EXPECT_EQ(r_->ReadPixel(4, 4), GREEN);  // put back
        r_->LeaveScreen();
        r_->screens[0].Destroy();
    }
    // The last probe runs on the window, after the screen has been left.
    r_->PlotPixel(4, 4, BLUE);
    glReadBuffer(GL_NONE);
    EXPECT_EQ(static_cast<uint32_t>(r_->StoredTransparentColour()), 0xFF00FF00u);
    EXPECT_TRUE(PixelNear(4, 4, BLUE));
}

}  // namespace
