// Billboards and 3D text on real OpenGL: the vertices built along the camera's axes, refused
// ids, culling and lighting restored, and size-0 text read back at the projected point.
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/render2d/gl_harness.h"
#include "render3d/rainbows3d.h"

namespace {

using gltest::GlTest;
using gltest::PixelNear;

// Passed to glGetFloatv to read the current normal, which a billboard sets to the view's back axis
// and a refused call leaves as it was.
constexpr GLenum CURRENT_NORMAL = 0x0B02;
constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0;

// Each test gets a Rainbows3D built on r_ and a pushed modelview matrix, so tests can load their
// own matrices and TearDown's pop puts the harness's matrix back.
class Draw3DTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        scene_ = std::make_unique<Rainbows3D>(r_);
        glColor4f(1, 1, 1, 1);
        // The mode is chosen before the push so the push lands on the modelview stack that
        // TearDown pops.
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
    }

    void TearDown() override
    {
        // With no renderer there is nothing to pop or reset, so the GL cleanup is skipped.
        if (r_) {
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            glDisable(GL_CULL_FACE);
            glDisable(GL_LIGHTING);
            // Cleared before scene_ is destroyed below, so r_ keeps no renderer3D pointer past the
            // scene's lifetime.
            r_->renderer3D = nullptr;
        }
        scene_.reset();
        GlTest::TearDown();
    }

    // A w x h sprite of one colour, opaque.
    void MakeSprite(int id, int w, int h, uint8_t grey = 255)
    {
        RgbaImage image;
        ASSERT_TRUE(image.Resize(w, h));
        std::memset(image.pixels, grey, static_cast<size_t>(w) * h * 4);
        // memset fills all four channels with grey; alpha is then forced to 255 so the sprite is
        // opaque for any grey.
        for (int i = 0; i < w * h; ++i) image.pixels[i * 4 + 3] = 255;
        ASSERT_EQ(r_->SpriteFromImage(id, image, false), 1);
    }

    // A view whose rows are the axes right, up and back (column order, element 4 * column + row).
    static void SetAxes(Matrix4& m, const float right[3], const float up[3], const float back[3])
    {
        // Translation stays zero. For right (0, 1, 0), the 1 lands in m[4], which is column 1, row
        // 0.
        m = Matrix4{};
        for (int c = 0; c < 3; ++c) {
            m.m[4 * c + 0] = right[c];
            m.m[4 * c + 1] = up[c];
            m.m[4 * c + 2] = back[c];
        }
        m.m[15] = 1;
    }

    static void ExpectVertex(const TexturedVertex& v, float x, float y, float z)
    {
        EXPECT_FLOAT_EQ(v.x, x);
        EXPECT_FLOAT_EQ(v.y, y);
        EXPECT_FLOAT_EQ(v.z, z);
    }

    std::unique_ptr<Rainbows3D> scene_;
};

TEST_F(Draw3DTest, BillboardOfA64By32SpriteIsA32By16QuadStandingOnThePoint)
{
    MakeSprite(7, 64, 32);
    glLoadIdentity();
    // At size 1 a 64 x 32 sprite gives a 32 x 16 quad: x runs 1 - 16 = -15 to 1 + 16 = 17, and y
    // rises from the point's 2 to 18.
    DrawBillboard(*r_, 7, 1, 2, 3, 1);
    ASSERT_EQ(r_->vertices.count, 4);
    ExpectVertex(r_->vertices[0], -15, 2, 3);
    ExpectVertex(r_->vertices[1], 17, 2, 3);
    ExpectVertex(r_->vertices[2], 17, 18, 3);
    ExpectVertex(r_->vertices[3], -15, 18, 3);
    EXPECT_FLOAT_EQ(r_->vertices[0].u, 0);
    EXPECT_FLOAT_EQ(r_->vertices[0].v, 0);
    // The far texture coordinates stop half a texel short of the edge: 63.5 / 64 across and 31.5 /
    // 32 up.
    EXPECT_FLOAT_EQ(r_->vertices[2].u, 63.5f / 64);
    EXPECT_FLOAT_EQ(r_->vertices[2].v, 31.5f / 32);
    GLuint texture = static_cast<GLuint>(r_->sprites[7].texture);
    EXPECT_EQ(gltest::TexParameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(gltest::TexParameter(texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
}

TEST_F(Draw3DTest, BillboardFollowsTheModelviewAxesAndSetsTheNormal)
{
    MakeSprite(8, 32, 8);
    // Right (1, 0, 0), up (0, 0, -1), back (0, 1, 0).
    const float m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
    DrawBillboard(*r_, 8, 0, 0, 0, 2.5f);  // half width 8 x 2.5, height 4 x 2.5
    ASSERT_EQ(r_->vertices.count, 4);
    // The width runs along right, so x is -20 to 20; the height runs along up, (0, 0, -1), so the
    // top edge is at z = -10.
    ExpectVertex(r_->vertices[0], -20, 0, 0);
    ExpectVertex(r_->vertices[1], 20, 0, 0);
    ExpectVertex(r_->vertices[2], 20, 0, -10);
    ExpectVertex(r_->vertices[3], -20, 0, -10);
    float normal[4] = {};
    glGetFloatv(CURRENT_NORMAL, normal);
    EXPECT_FLOAT_EQ(normal[0], 0);
    EXPECT_FLOAT_EQ(normal[1], 1);
    EXPECT_FLOAT_EQ(normal[2], 0);
}

TEST_F(Draw3DTest, BillboardAndTextRefuseNumbersOutsideTheirTables)
{
    MakeSprite(1, 16, 16);
    // A valid 16 x 16 billboard first sets the vertices, the bound sprite and the normal that the
    // refused calls below must leave alone.
    DrawBillboard(*r_, 1, 0, 0, 0, 1);
    glNormal3f(0.25f, 0.5f, 0.75f);
    glEnable(GL_CULL_FACE);
    // Ids past 65535 and negative ids are refused before anything is built or bound.
    for (int id : {-1, 65536, 70000, INT_MIN}) DrawBillboard(*r_, id, 5, 5, 5, 1);
    for (int font : {-1, 32, INT_MAX}) DrawText3D(*r_, font, "AB", 0, 0, 0, 1);
    EXPECT_EQ(r_->vertices.count, 4);
    ExpectVertex(r_->vertices[0], -4, 0, 0);
    EXPECT_EQ(r_->boundSprite, 1);
    float normal[4] = {};
    glGetFloatv(CURRENT_NORMAL, normal);
    EXPECT_FLOAT_EQ(normal[0], 0.25f);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(Draw3DTest, FourCharactersOfSizeTwoAreSixteenUnitSquaresCentredOnThePoint)
{
    r_->InstallBuiltinFont(0);  // 128 x 64: 8 x 8 cells, 8 rows
    const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, back[3] = {0, 0, 1};
    SetAxes(scene_->view, right, up, back);
    // At size 2 each character is a 16-unit square, so four span 64 units centred on x = 10,
    // starting at 10 - 32 = -22.
    DrawText3D(*r_, 0, "ABCD", 10, 20, 30, 2);
    ASSERT_EQ(r_->vertices.count, 16);
    ExpectVertex(r_->vertices[0], -22, 20, 30);  // 32 units left of the point
    ExpectVertex(r_->vertices[1], -6, 20, 30);
    ExpectVertex(r_->vertices[2], -6, 36, 30);
    ExpectVertex(r_->vertices[3], -22, 36, 30);
    ExpectVertex(r_->vertices[13], 42, 20, 30);  // 64 units in all
    // 'A' = 65: column 1, row 4 of 8 from the top.
    EXPECT_FLOAT_EQ(r_->vertices[0].u, 1.0f / 16);
    // In the 16 x 8 grid, 65 is column 65 % 16 = 1 and row 65 / 16 = 4 from the top, so v starts
    // at (8 - 1 - 4) / 8 = 3 / 8.
    EXPECT_FLOAT_EQ(r_->vertices[0].v, 3.0f / 8);
    EXPECT_FLOAT_EQ(r_->vertices[2].u, 2.0f / 16);
    EXPECT_FLOAT_EQ(r_->vertices[2].v, 4.0f / 8);
}

TEST_F(Draw3DTest, OddLengthTextIsCentredAlongTheViewsRightAxis)
{
    r_->InstallBuiltinFont(0);
    const float right[3] = {0, 1, 0}, up[3] = {-1, 0, 0}, back[3] = {0, 0, 1};
    SetAxes(scene_->view, right, up, back);
    DrawText3D(*r_, 0, "abc", 5, 5, 5, 1);  // 8-unit squares along +y, rising along -x
    ASSERT_EQ(r_->vertices.count, 12);
    // Three 8-unit characters span 24 units along +y, centred on 5: from -7 to 17. Their tops sit
    // 8 units along -x, at x = -3.
    ExpectVertex(r_->vertices[0], 5, -7, 5);
    ExpectVertex(r_->vertices[9], 5, 17, 5);  // far end of the last character
    ExpectVertex(r_->vertices[10], -3, 17, 5);
}

TEST_F(Draw3DTest, ACodeOfZeroIsGlyphZeroAndDoesNotEndTheText)
{
    r_->InstallBuiltinFont(0);
    const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, back[3] = {0, 0, 1};
    SetAxes(scene_->view, right, up, back);
    BasicString text("aXb");
    // The string keeps its length of 3, so the middle code of 0 is still drawn as a character.
    text.buf[1] = '\0';
    DrawText3D(*r_, 0, text, 0, 0, 0, 1);
    ASSERT_EQ(r_->vertices.count, 12);
    // Vertex 4 opens the second character; glyph 0 is column 0 of the top row, so u is 0 and v is
    // 7 / 8.
    EXPECT_FLOAT_EQ(r_->vertices[4].u, 0);
    EXPECT_FLOAT_EQ(r_->vertices[4].v, 7.0f / 8);
    // Codes beyond the font's 128 glyphs wrap.
    BasicString high("\xC1");
    // The code 193 wraps to 193 - 128 = 65, so it gets the same coordinates as 'A'.
    DrawText3D(*r_, 0, high, 0, 0, 0, 1);
    EXPECT_FLOAT_EQ(r_->vertices[0].u, 1.0f / 16);
    EXPECT_FLOAT_EQ(r_->vertices[0].v, 3.0f / 8);
}

TEST_F(Draw3DTest, CullingAndLightingComeBackOnEveryPath)
{
    r_->InstallBuiltinFont(0);
    struct Call {
        const char* text;
        float size;
        bool zeroMatrices;
    };
    // The calls cover size-0 text through zero matrices, empty text at both sizes, and sized and
    // size-0 text through working matrices.
    const Call calls[] = {{"AB", 0, true}, {"", 1, false}, {"AB", 1, false}, {"AB", 0, false}, {"", 0, false}};
    for (bool on : {true, false}) {
        for (const Call& c : calls) {
            const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, back[3] = {0, 0, 1};
            if (c.zeroMatrices) {
                scene_->view = Matrix4{};
                scene_->projection = Matrix4{};
            } else {
                SetAxes(scene_->view, right, up, back);
                SetAxes(scene_->projection, right, up, back);
            }
            if (on) {
                glEnable(GL_CULL_FACE);
                glEnable(GL_LIGHTING);
            } else {
                glDisable(GL_CULL_FACE);
                glDisable(GL_LIGHTING);
            }
            // Each path must leave culling and lighting as they were set just before, whether on
            // or off.
            DrawText3D(*r_, 0, c.text, 0, 0, -0.5f, c.size);
            EXPECT_EQ(glIsEnabled(GL_CULL_FACE) != 0, on) << c.text << " " << c.size;
            EXPECT_EQ(glIsEnabled(GL_LIGHTING) != 0, on) << c.text << " " << c.size;
        }
    }
    GLint mode = 0;
    glGetIntegerv(0x0BA0 /* GL_MATRIX_MODE */, &mode);
    EXPECT_EQ(mode, static_cast<GLint>(GL_MODELVIEW));
}

TEST_F(Draw3DTest, BeforeTheFirstSceneTheZeroMatricesDrawNothing)
{
    r_->InstallBuiltinFont(0);
    DrawText3D(*r_, 0, "HELLO", 320, 240, 0, 0);  // w = 0
    DrawText3D(*r_, 0, "HELLO", 320, 240, 0, 4);  // R = U = 0: quads without area
    ASSERT_EQ(r_->vertices.count, 20);
    // With right and up both zero every corner collapses onto the point, and the screen read below
    // must stay black.
    for (int i = 0; i < 20; ++i) ExpectVertex(r_->vertices[i], 320, 240, 0);
    auto px = gltest::ReadScreen(0, 0, gltest::SCREEN_WIDTH, gltest::SCREEN_HEIGHT);
    for (size_t i = 0; i < px.size(); i += 4) ASSERT_EQ(px[i] | px[i + 1] | px[i + 2], 0) << i / 4;
}

// A 16 x 8-cell font: three characters move left by 24 and up by 8 from the projected point.
TEST_F(Draw3DTest, SizeZeroTextSitsAtTheProjectedPoint)
{
    // A 256 x 64 font sprite gives 16 x 8-pixel cells, so "AAA" is 48 x 8 pixels on screen.
    MakeSprite(FONT_SPRITE_BASE + 1, 256, 64);
    const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, back[3] = {0, 0, 1};
    SetAxes(scene_->view, right, up, back);
    // Perspective with near 1, far 100 and a 90-degree view: x / -z on the screen.
    Matrix4& p = scene_->projection;
    p = Matrix4{};
    p.m[0] = 1;
    p.m[5] = 1;
    p.m[10] = -101.0f / 99.0f;
    p.m[11] = -1;
    // The entries -(100 + 1) / (100 - 1) and -2 * 100 * 1 / (100 - 1) give near 1 and far 100;
    // m[11] = -1 divides by -z.
    p.m[14] = -200.0f / 99.0f;
    float before[16], after[16];
    glGetFloatv(GL_PROJECTION_MATRIX, before);

    // (1.25, 0.625, -5): ndc (0.25, 0.125) is screen (400, 210) in the 640 x 480 viewport.
    DrawText3D(*r_, 1, "AAA", 1.25f, 0.625f, -5, 0);
    // The block spans x 376 to 423 and y 202 to 209: 400 - 24 to 400 + 23, and 210 - 8 to 209. The
    // white probes test its corners and centre, and the black ones test one pixel beyond each
    // side.
    EXPECT_TRUE(PixelNear(376, 202, WHITE));
    EXPECT_TRUE(PixelNear(423, 209, WHITE));
    EXPECT_TRUE(PixelNear(400, 205, WHITE));
    EXPECT_TRUE(PixelNear(375, 205, BLACK));
    EXPECT_TRUE(PixelNear(424, 205, BLACK));
    EXPECT_TRUE(PixelNear(400, 201, BLACK));
    EXPECT_TRUE(PixelNear(400, 210, BLACK));

    glGetFloatv(GL_PROJECTION_MATRIX, after);
    // Size-0 text must put back the projection matrix it changes to draw in screen pixels.
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

}  // namespace
