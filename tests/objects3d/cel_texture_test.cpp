// The cel texture of a part: rows per palette colour, width from the ramp's length, texels
// scaled by the ramp, the texture's parameters, and both upload formats read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "objects3d/objects3d.h"
#include "platform/gl.h"
#include "tests/files/allocation_probe.h"
#include "tests/objects3d/object_fixtures.h"
#include "tests/render2d/gl_harness.h"

namespace {

// The cel ramp is global rather than per part. TearDown releases it so the next test's first build
// starts without a ramp; DefaultRampOnARedPalette relies on that. The texture is deleted before
// the GL base class tears down.
class CelTextureTest : public gltest::GlTest {
protected:
    void TearDown() override
    {
        DeleteGlTexture(part_.celTexture);
        CelRamp.Release();
        gltest::GlTest::TearDown();
    }

    void SetPalette(std::initializer_list<uint32_t> colours)
    {
        part_.palette.Clear();
        for (uint32_t c : colours) part_.palette.Append(c);
    }
    // Replaces the global ramp that every part's build reads.
    void SetRamp(std::initializer_list<uint8_t> bytes)
    {
        CelRamp.Clear();
        for (uint8_t b : bytes) CelRamp.Append(b);
    }
    // Builds afresh and reads the texture back as RGBA rows.
    std::vector<uint8_t> Build(bool bgra)
    {
        // The old texture is deleted first because BuildCelTexture keeps a texture that already
        // exists. ReadTextureLevel stores the size in width_ and height_, which Texel then uses.
        DeleteGlTexture(part_.celTexture);
        part_.BuildCelTexture(bgra);
        EXPECT_NE(part_.celTexture, 0u);
        return gltest::ReadTextureLevel(part_.celTexture, 0, &width_, &height_);
    }
    gltest::Rgba Texel(const std::vector<uint8_t>& t, int row, int column) const
    {
        // Rows are tightly packed RGBA. For example, row 1, column 2 at width 64 starts at (64 +
        // 2) × 4 = 264.
        size_t at = (static_cast<size_t>(row) * width_ + column) * 4;
        return {t[at], t[at + 1], t[at + 2], t[at + 3]};
    }
    void ExpectTexel(const std::vector<uint8_t>& t, int row, int column, gltest::Rgba want) const
    {
        gltest::Rgba got = Texel(t, row, column);
        EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
            << "row " << row << " column " << column << ": " << got.r << " " << got.g << " " << got.b << " " << got.a;
    }

    MeshObjectX part_;
    int width_ = 0, height_ = 0;
};

}  // namespace

TEST_F(CelTextureTest, DefaultRampOnARedPalette)
{
    // The low byte becomes red. The first build installs a 16-byte ramp across 64 columns, so
    // column c reads ramp[c × 16 / 64]: column 0 reads ramp[0] and column 63 reads ramp[15].
    SetPalette({0x000000FF});
    std::vector<uint8_t> t = Build(false);
    EXPECT_EQ(CelRamp.count, 16);  // the default ramp arrived with the first build
    EXPECT_EQ(width_, 64);
    EXPECT_EQ(height_, 1);
    EXPECT_EQ(part_.celRowScale, 1.0f);
    ExpectTexel(t, 0, 0, {100, 0, 0, 255});
    ExpectTexel(t, 0, 63, {255, 0, 0, 255});
    ExpectTexel(t, 0, 28, {207, 0, 0, 255});  // ramp[28 * 16 / 64] = ramp[7]
    // S is clamped so the two ends of the ramp never blend into each other. T repeats along the
    // rows.
    EXPECT_EQ(gltest::TexParameter(part_.celTexture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(gltest::TexParameter(part_.celTexture, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(gltest::TexParameter(part_.celTexture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(gltest::TexParameter(part_.celTexture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CelTextureTest, RowsRepeatColourZeroAndMarkersAreGrey)
{
    // Five colours give 8 rows, a row scale of 1/8. Column 20 reads ramp[20 × 16 / 64] = ramp[5],
    // which scales by 160/255. Row 2 is the strip marker, shaded as grey. Rows 5 to 7 lie past the
    // palette and repeat colour 0: 153 × 160 / 255 = 96, 102 × 160 / 255 = 64, and 51 × 160 / 255
    // = 32.
    SetPalette({0x00336699, 0x0000FF00, GROUP_STRIP, 0x00FF0000, 0x00FFFFFF});
    std::vector<uint8_t> t = Build(false);
    EXPECT_EQ(height_, 8);
    EXPECT_EQ(part_.celRowScale, 0.125f);
    ExpectTexel(t, 0, 20, {153 * 160 / 255, 102 * 160 / 255, 51 * 160 / 255, 255});
    ExpectTexel(t, 1, 0, {0, 100, 0, 255});
    ExpectTexel(t, 2, 0, {100, 100, 100, 255});
    ExpectTexel(t, 2, 63, {255, 255, 255, 255});
    ExpectTexel(t, 3, 63, {0, 0, 255, 255});
    for (int row = 5; row < 8; ++row) ExpectTexel(t, row, 20, {96, 64, 32, 255});
    // A single colour gives a single row.
    SetPalette({0x00FFFFFF});
    Build(false);
    EXPECT_EQ(height_, 1);
}

TEST_F(CelTextureTest, WidthFollowsTheRampLength)
{
    SetPalette({0x00FFFFFF});
    struct Case {
        int length, width;
    };
    // The cases fit a width of four times the next power of two of the ramp length, kept between
    // 64 and 512. For example, 17 rounds to 32, giving 128; 200 rounds to 256, giving 1024, which
    // is held at 512.
    for (const Case& c : {Case{1, 64}, Case{16, 64}, Case{17, 128}, Case{32, 128}, Case{33, 256}, Case{200, 512},
                          Case{1000, 512}}) {
        CelRamp.Clear();
        for (int i = 0; i < c.length; ++i) CelRamp.Append(static_cast<uint8_t>(i));
        std::vector<uint8_t> t = Build(false);
        EXPECT_EQ(width_, c.width) << c.length;
        // Column j reads ramp[j * n / W].
        int last = width_ - 1;
        // The ramp bytes equal their own index and the palette is white, so red equals the byte
        // read. For example, n = 17 and W = 128 give 127 × 17 / 128 = 16.
        EXPECT_EQ(Texel(t, 0, last).r, static_cast<uint8_t>(static_cast<int64_t>(last) * c.length / width_)) << c.length;
    }
    // Three bytes over 64 columns: integer division splits them at 22 and 43.
    SetRamp({0, 127, 255});
    std::vector<uint8_t> t = Build(false);
    EXPECT_EQ(Texel(t, 0, 21).r, 0);
    EXPECT_EQ(Texel(t, 0, 22).r, 127);
    EXPECT_EQ(Texel(t, 0, 42).r, 127);
    EXPECT_EQ(Texel(t, 0, 43).r, 255);
}

TEST_F(CelTextureTest, BgraAndPlainUploadsHoldTheSameTexels)
{
    SetPalette({0x00336699, 0x000000FF});
    std::vector<uint8_t> plain = Build(false);
    GLint format = 0;
    // No bind comes before this query, so it relies on Build leaving the cel texture bound.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGBA);
    std::vector<uint8_t> bgra = Build(true);
    glBindTexture(GL_TEXTURE_2D, part_.celTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    // The BGRA path stores RGBA8 and the plain path RGBA, yet both read back the same bytes.
    EXPECT_EQ(format, GL_RGBA8);
    EXPECT_EQ(bgra, plain);
    ExpectTexel(bgra, 1, 0, {100, 0, 0, 255});

    // The renderer's flag decides: with BGRA hidden the plain upload is taken.
    gltest::HideGlExtensions(GL_HIDE_BGRA);
    // Hiding the extension clears the renderer's flag, and Build follows that flag.
    EXPECT_FALSE(r_->hasBgra);
    std::vector<uint8_t> hidden = Build(r_->hasBgra);
    EXPECT_EQ(hidden, plain);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CelTextureTest, BuiltOnlyWhileMissing)
{
    SetPalette({0x000000FF});
    part_.BuildCelTexture(false);
    uint32_t first = part_.celTexture;
    SetRamp({255});
    part_.BuildCelTexture(false);  // kept: the ramp change reaches it only through a delete
    EXPECT_EQ(part_.celTexture, first);
    // The first texel still holds the default ramp's 100, not the new ramp's 255.
    EXPECT_EQ(gltest::ReadTextureLevel(first, 0)[0], 100);
}

TEST_F(CelTextureTest, APaletteOfMillionsGetsRowsOnlyForTheColoursAVertexCanName)
{
    // A ".ddd" file of 4,000,000 colours (16 MB) whose triangle uses entries 1, 2 and 255.
    std::vector<uint32_t> colours(4000000);
    // Only the low 24 bits are kept. Entry 0 is then made the triangle-group marker.
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint32_t>(i * 0x010203u) & 0x00FFFFFFu;
    colours[0] = GROUP_TRIANGLES;
    ScratchFolder dir;
    const std::vector<objtest::DddVertexSpec> triangle = {
        {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {1, 0, 0, 0, 2}, {0, 1, 0, 0, 255}};
    WriteFileBytes(dir.path() / "many.ddd", objtest::Ddd2(colours, {}, {triangle}));
    ASSERT_EQ(ReadDddFile(part_, dir.Path("many.ddd").c_str()), 1);
    ASSERT_EQ(part_.palette.count, 4000000);

    const size_t before = AllocationProbe::BytesInUse();
    {
        AllocationProbe probe;
        part_.BuildCelTexture(false);
        if (AllocationProbe::SeesRequests()) {
            // Peak growth during the build must stay below 200 MiB, i.e. 200 << 20 bytes. This is
            // checked only when the probe can observe allocation requests.
            EXPECT_LT(AllocationProbe::PeakBytesInUse() - before, size_t{200} << 20);
        }
    }
    std::vector<uint8_t> t = gltest::ReadTextureLevel(part_.celTexture, 0, &width_, &height_);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Only 256 rows are built, a row scale of 1/256, however long the palette is.
    ASSERT_EQ(height_, 256);
    EXPECT_EQ(part_.celRowScale, 1.0f / 256.0f);
    // Each row is shaded as before: the marker grey, the last row entry 255 times the ramp.
    const int red = colours[255] & 0xFF, green = colours[255] >> 8 & 0xFF, blue = colours[255] >> 16 & 0xFF;
    ExpectTexel(t, 0, 0, {100, 100, 100, 255});
    ExpectTexel(t, 255, 0, {red * 100 / 255, green * 100 / 255, blue * 100 / 255, 255});
    ExpectTexel(t, 255, 63, {red, green, blue, 255});
}
