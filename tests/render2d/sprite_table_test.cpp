// The sprite table on real OpenGL: texture sizes and levels, row order, colour key, bleed,
// normal maps, font slots, the freed state, refused ids and oversize images.
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "gl_harness.h"
#include "image_fixtures.h"

namespace {

using gltest::GlTest;
using gltest::ReadTextureLevel;
using gltest::TexParameter;
using gltest::TextureLevels;

// A w x h image whose pixel (x, y) is (x, y, 7, 255); a single colour when given.
void MakeImage(RgbaImage& image, int w, int h, int colour = -1)
{
    // Returning here on a failed Resize ends only this helper, not the calling test, so callers
    // that need the image go on to check the load result themselves.
    ASSERT_TRUE(image.Resize(w, h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = image.Pixel(x, y);
            // With the default colour of -1 each pixel encodes its own coordinates, truncated to a
            // byte. A packed colour is split low byte first: 0x3060C0 gives red 0xC0, green 0x60,
            // blue 0x30.
            p[0] = colour < 0 ? static_cast<uint8_t>(x) : static_cast<uint8_t>(colour & 0xFF);
            p[1] = colour < 0 ? static_cast<uint8_t>(y) : static_cast<uint8_t>(colour >> 8 & 0xFF);
            p[2] = colour < 0 ? 7 : static_cast<uint8_t>(colour >> 16 & 0xFF);
            p[3] = 255;
        }
    }
}

// The file goes into the gtest temporary directory under a fixed name, so a later call with the
// same name overwrites it.
std::string WriteFile(const std::string& name, const std::string& bytes)
{
    std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

class SpriteTableTest : public GlTest {};

TEST_F(SpriteTableTest, OnePixelImageGivesSixteenSquareTexture)
{
    RgbaImage image;
    MakeImage(image, 1, 1);
    // A 1 x 1 image still gets a 16 x 16 texture, so only 1/16 = 0.0625 of each axis holds the
    // picture.
    ASSERT_EQ(r_->SpriteFromImage(3, image, false), 1);
    const SpriteSlot& s = r_->sprites[3];
    EXPECT_NE(s.texture, 0);
    EXPECT_EQ(s.texWidth, 16);
    EXPECT_EQ(s.texHeight, 16);
    EXPECT_FLOAT_EQ(s.uMax, 0.0625f);
    EXPECT_FLOAT_EQ(s.vMax, 0.0625f);
    EXPECT_EQ(r_->SpriteSize(3).width, 1);
}

// Each axis of the texture is rounded up to a power of two no smaller than 16, and uMax and vMax
// are image size over texture size. For 40 x 10 that gives 64 x 16, and 40/64 = 10/16 = 0.625. The
// mipmapped copy is square with log2(side) + 1 levels: 16 gives 5 and 128 gives 8.
TEST_F(SpriteTableTest, TextureAndMipmappedCopySizes)
{
    const struct {
        int w, h, texW, texH;
        float uMax, vMax;
        int mipSide, mipLevels;
    } cases[] = {
        {1, 1, 16, 16, 0.0625f, 0.0625f, 16, 5},
        {16, 16, 16, 16, 1.0f, 1.0f, 16, 5},
        {17, 16, 32, 16, 17 / 32.0f, 1.0f, 16, 5},
        {40, 10, 64, 16, 0.625f, 0.625f, 16, 5},
        {100, 70, 128, 128, 100 / 128.0f, 70 / 128.0f, 128, 8},
    };
    for (const auto& c : cases) {
        RgbaImage image;
        MakeImage(image, c.w, c.h);
        ASSERT_EQ(r_->SpriteFromImage(10, image, false), 1);
        const SpriteSlot& s = r_->sprites[10];
        EXPECT_EQ(s.texWidth, c.texW) << c.w << "x" << c.h;
        EXPECT_EQ(s.texHeight, c.texH) << c.w << "x" << c.h;
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
        EXPECT_FLOAT_EQ(s.uMax, c.uMax);
        EXPECT_FLOAT_EQ(s.vMax, c.vMax);
        auto levels = TextureLevels(static_cast<GLuint>(s.texture));
        // The plain texture has level 0 only; the mip levels live in the separate mipTexture.
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_EQ(levels[0], std::make_pair(c.texW, c.texH));
        ASSERT_NE(s.mipTexture, 0);
        auto mips = TextureLevels(static_cast<GLuint>(s.mipTexture));
        ASSERT_EQ(static_cast<int>(mips.size()), c.mipLevels) << c.w << "x" << c.h;
        // Level l of the copy is mipSide >> l on each side, down to 1 x 1.
        for (int l = 0; l < c.mipLevels; ++l) EXPECT_EQ(mips[l], std::make_pair(c.mipSide >> l, c.mipSide >> l));
        EXPECT_EQ(TexParameter(static_cast<GLuint>(s.mipTexture), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_EQ(TexParameter(static_cast<GLuint>(s.texture), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    }
}

// The 3 x 2 image's green channel is its y coordinate, which shows which image row landed in
// texture row 0.
TEST_F(SpriteTableTest, TextureRowZeroIsTheImageBottom)
{
    RgbaImage image;
    MakeImage(image, 3, 2);
    ASSERT_EQ(r_->SpriteFromImage(1, image, false), 1);
    int w = 0, h = 0;
    auto t = ReadTextureLevel(static_cast<GLuint>(r_->sprites[1].texture), 0, &w, &h);
    ASSERT_EQ(w, 16);
    // The texel bytes are read as RGBA rows of w texels each, so texel (c, row) starts at byte
    // (row * w + c) * 4.
    auto texel = [&](int c, int row) { return std::vector<int>(t.begin() + (row * w + c) * 4, t.begin() + (row * w + c) * 4 + 4); };
    EXPECT_EQ(texel(2, 0), (std::vector<int>{2, 1, 7, 255}));  // image row 1 (the bottom)
    EXPECT_EQ(texel(2, 1), (std::vector<int>{2, 0, 7, 255}));
    // Texels past the image are padding with alpha 0.
    EXPECT_EQ(texel(5, 5)[3], 0);
}

// The bled colour is the average of the two counted neighbours per channel: red (0x40 + 0x10) / 2
// = 0x28, green (0x50 + 0x20) / 2 = 0x38, blue (0x60 + 0x30) / 2 = 0x48.
TEST_F(SpriteTableTest, ColourKeyedBmpLoadsWithTransparentBledTexels)
{
    // A 3 x 3 picture, key 0xFF00FF (magenta) in the middle row's left pixel.
    std::vector<uint32_t> rgb = {0x102030, 0x102030, 0x102030, 0xFF00FF, 0x405060, 0x405060,
                                 0x102030, 0x102030, 0x102030};
    std::string path = WriteFile("keyed.bmp", fixture::Bmp24(3, 3, rgb).Bytes());
    r_->SetTransparentColour(0xFF00FF);
    // The key passed in is the one SetTransparentColour just stored.
    ASSERT_EQ(r_->LoadSpriteFile(2, path.c_str(), r_->transparentColour, false), 1);
    int w = 0;
    auto t = ReadTextureLevel(static_cast<GLuint>(r_->sprites[2].texture), 0, &w);
    // Image (0, 1) is texture (0, 1): keyed, so transparent. Of its neighbours only those
    // inside the outermost ring count: (1, 1) = 0x405060 and (1, 2) = 0x102030 (row 0 is ring).
    const uint8_t* k = &t[(1 * w + 0) * 4];
    EXPECT_EQ(k[0], 0x28);
    EXPECT_EQ(k[1], 0x38);
    EXPECT_EQ(k[2], 0x48);
    EXPECT_EQ(k[3], 0);
    const uint8_t* opaque = &t[(1 * w + 1) * 4];
    EXPECT_EQ(opaque[0], 0x40);
    EXPECT_EQ(opaque[3], 255);
}

// A uniform grey has no slope anywhere, so every texel must convert to the same value, 127, 127,
// 255.
TEST_F(SpriteTableTest, NormalMapFlagConvertsTheTexture)
{
    RgbaImage image;
    MakeImage(image, 16, 16, 0x808080);
    ASSERT_EQ(r_->SpriteFromImage(4, image, true), 1);
    auto t = ReadTextureLevel(static_cast<GLuint>(r_->sprites[4].texture), 0);
    ASSERT_FALSE(t.empty());
    for (size_t i = 0; i < t.size(); i += 4) {
        ASSERT_EQ(t[i], 127);
        ASSERT_EQ(t[i + 1], 127);
        ASSERT_EQ(t[i + 2], 255);
        ASSERT_EQ(t[i + 3], 255);
    }
}

TEST_F(SpriteTableTest, UniformImageStaysUniformOnEveryMipLevel)
{
    RgbaImage image;
    MakeImage(image, 32, 32, 0x3060C0);
    ASSERT_EQ(r_->SpriteFromImage(5, image, false), 1);
    GLuint mip = static_cast<GLuint>(r_->sprites[5].mipTexture);
    // A 32 x 32 copy has six levels, 32 down to 1, and averaging a single colour must give that
    // colour back on each of them.
    for (int level = 0; level < 6; ++level) {
        int w = 0;
        auto t = ReadTextureLevel(mip, level, &w);
        EXPECT_EQ(w, 32 >> level);
        for (size_t i = 0; i < t.size(); i += 4) {
            ASSERT_EQ(t[i], 0xC0) << "level " << level;
            ASSERT_EQ(t[i + 1], 0x60);
            ASSERT_EQ(t[i + 2], 0x30);
            ASSERT_EQ(t[i + 3], 255);
        }
    }
}

TEST_F(SpriteTableTest, FontSlotsGetNearestFilteringAndNoExtras)
{
    RgbaImage image;
    MakeImage(image, 3, 1);
    image.Pixel(1, 0)[3] = 0;  // a transparent texel that a bleed would recolour
    // The normal-map flag is passed on purpose, to show that a font slot ignores it.
    ASSERT_EQ(r_->SpriteFromImage(FONT_SPRITE_BASE + 2, image, true), 1);
    const SpriteSlot& s = r_->sprites[FONT_SPRITE_BASE + 2];
    EXPECT_EQ(s.mipTexture, 0);
    EXPECT_EQ(TexParameter(static_cast<GLuint>(s.texture), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(TexParameter(static_cast<GLuint>(s.texture), GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    auto t = ReadTextureLevel(static_cast<GLuint>(s.texture), 0);
    EXPECT_EQ(t[0], 0);  // pixel (0, 0) as it was: no normal map
    EXPECT_EQ(t[2], 7);
    // Byte 4 is the red of pixel (1, 0), its x of 1, kept even though byte 7 shows the texel is
    // transparent.
    EXPECT_EQ(t[4], 1);  // no bleed: the transparent texel keeps its colour
    EXPECT_EQ(t[6], 7);
    EXPECT_EQ(t[7], 0);
}

TEST_F(SpriteTableTest, EmptyImageFreesTheSlotAndFails)
{
    RgbaImage image;
    MakeImage(image, 4, 4);
    ASSERT_EQ(r_->SpriteFromImage(6, image, false), 1);
    RgbaImage empty;
    // Loading an empty image into a used slot fails, and it also frees the slot rather than
    // leaving the old picture in place.
    EXPECT_EQ(r_->SpriteFromImage(6, empty, false), 0);
    EXPECT_EQ(r_->sprites[6].width, 0);
    EXPECT_EQ(r_->sprites[6].texture, 0);
}

TEST_F(SpriteTableTest, FreedSlotKeepsItsCellSize)
{
    RgbaImage image;
    MakeImage(image, 20, 8);
    ASSERT_EQ(r_->SpriteFromImage(7, image, false), 1);
    r_->SetAnimCellSize(7, 10, 4);
    GLuint name = static_cast<GLuint>(r_->sprites[7].texture);
    GLuint mip = static_cast<GLuint>(r_->sprites[7].mipTexture);
    // A freed slot goes back to texWidth -1 and uMax 1, deletes both GL textures and resets
    // gBoundSprite, but the animation cell size is kept.
    r_->FreeSprite(7);
    const SpriteSlot& s = r_->sprites[7];
    EXPECT_EQ(r_->SpriteSize(7).width, 0);
    EXPECT_EQ(r_->SpriteSize(7).height, 0);
    EXPECT_EQ(s.texture, 0);
    EXPECT_EQ(s.mipTexture, 0);
    EXPECT_EQ(s.texWidth, -1);
    EXPECT_EQ(s.texHeight, -1);
    EXPECT_FLOAT_EQ(s.uMax, 1.0f);
    EXPECT_FLOAT_EQ(s.vMax, 1.0f);
    EXPECT_EQ(s.cellWidth, 10);
    EXPECT_EQ(s.cellHeight, 4);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_FALSE(glIsTexture(mip));
    EXPECT_EQ(gBoundSprite, -1);
}

TEST_F(SpriteTableTest, FirstFreeSpriteNeverGivesAFontId)
{
    EXPECT_EQ(r_->FirstFreeSprite(), 0);
    // A width above 0 is enough for FirstFreeSprite to count a slot as used; no texture is made.
    for (int id = 0; id < FONT_SPRITE_BASE; ++id) r_->sprites[id].width = 1;
    EXPECT_EQ(r_->FirstFreeSprite(), -1);
    r_->sprites[SCRATCH_SPRITE].width = 0;
    // Only ids below FONT_SPRITE_BASE are searched, so -1 comes back once all of them are used,
    // even though font slots are empty.
    EXPECT_EQ(r_->FirstFreeSprite(), SCRATCH_SPRITE);
    // This clears the widths that were set by hand, since none of those slots owns a texture.
    for (int id = 0; id < FONT_SPRITE_BASE; ++id) r_->sprites[id].width = 0;
}

TEST_F(SpriteTableTest, TransparentColourSetsTheFontKeyToo)
{
    r_->SetTransparentColour(0xFF00FF);
    EXPECT_EQ(r_->transparentColour, 0xFF00FF);
    EXPECT_EQ(r_->fontTransparentColour, 0xFF00FF);
}

TEST_F(SpriteTableTest, IdsOutsideTheTableAreRefusedEverywhere)
{
    RgbaImage image;
    MakeImage(image, 4, 4);
    std::string path = WriteFile("refused.bmp", fixture::Bmp24(1, 1, {0x112233}).Bytes());
    // Each call with these ids returns 0, 0 x 0 or nullptr, or does nothing at all, and the pixel
    // check at the end shows that nothing was painted.
    for (int id : {-1, 65536, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(r_->SpriteFromImage(id, image, false), 0);
        EXPECT_EQ(r_->LoadSpriteFile(id, path.c_str(), 0, false), 0);
        EXPECT_EQ(r_->SpriteSize(id).width, 0);
        EXPECT_EQ(r_->SpriteSize(id).height, 0);
        EXPECT_EQ(r_->SpriteAt(id), nullptr);
        r_->FreeSprite(id);
        r_->SetAnimCellSize(id, 4, 4);
        r_->DrawSprite(id, 0, 0);
        r_->DrawSpriteStretched(id, 0, 0, 9, 9);
        r_->DrawSpriteRotatedZoomed(id, 0, 0, 30, 2);
        r_->DrawAnimFrame(id, 1, 0, 0);
        r_->DrawAnimFrameRotatedZoomed(id, 1, 0, 0, 30, 2);
        r_->DrawAnimFrameStretched(id, 1, 0, 0, 9, 9);
        r_->BeginPolygon(id, 0);
        r_->AddPolygonVertex(0, 0, 1, 1, 0xFFFFFF);
        r_->EndPolygon();
        if (id >= 0) {
            // Negative ids are left out here. For the others, the bind leaves unit 0 with texture
            // name 0.
            r_->BindSpriteTextures(id, -1, false, nullptr);
            GLint bound = -1;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            EXPECT_EQ(bound, 0);  // as for a free slot
        }
    }
    EXPECT_TRUE(gltest::PixelNear(1, 1, 0x000000));
}

TEST_F(SpriteTableTest, ImagesBeyondTheTextureLimitAreRefused)
{
    SetMaxTextureSizeOverride(512);
    EXPECT_EQ(MaxTextureSize(), 512);
    RgbaImage wide;
    MakeImage(wide, 513, 1);
    // One texel over the limit is refused, and the slot ends up empty.
    EXPECT_EQ(r_->SpriteFromImage(8, wide, false), 0);
    EXPECT_EQ(r_->sprites[8].width, 0);
    EXPECT_EQ(r_->sprites[8].texture, 0);
    RgbaImage fits;
    MakeImage(fits, 512, 1);
    // Exactly at the limit is accepted, with no padding beyond 512.
    ASSERT_EQ(r_->SpriteFromImage(8, fits, false), 1);
    EXPECT_EQ(r_->sprites[8].texWidth, 512);
    RgbaImage tall;
    MakeImage(tall, 1, 513);
    // A refusal on height also empties the slot, and that clears the 512-wide sprite loaded just
    // before.
    EXPECT_EQ(r_->SpriteFromImage(8, tall, false), 0);
    EXPECT_EQ(r_->sprites[8].width, 0);
    // An override of 0 goes back to the driver's own GL_MAX_TEXTURE_SIZE.
    SetMaxTextureSizeOverride(0);
    GLint real = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &real);
    EXPECT_EQ(MaxTextureSize(), real);
}

TEST_F(SpriteTableTest, UploadClampsItsRegionForDirectCallers)
{
    SetMaxTextureSizeOverride(16);
    RgbaImage image;
    MakeImage(image, 40, 10);
    int32_t name = 0;
    // A zero-sized region at (0, 0) is treated here as the whole 40 x 10 image. Under a limit of
    // 16, the texture is clamped to 16 x 16.
    ASSERT_EQ(UploadImageTexture(image, 0, 0, 0, 0, &name, nullptr, false, true), 1);
    EXPECT_EQ(TextureLevels(static_cast<GLuint>(name)), (std::vector<std::pair<int, int>>{{16, 16}}));
    // A region of width below 1 changes nothing.
    int32_t kept = name;
    // Starting at x = 40 leaves no columns, so the upload returns 0 and the name passed in is not
    // touched.
    EXPECT_EQ(UploadImageTexture(image, 40, 0, 0, 0, &name, nullptr, false, true), 0);
    EXPECT_EQ(name, kept);
    // A region inside the image: its top-left pixel is the image's (5, 2).
    SetMaxTextureSizeOverride(0);
    // The 4 x 3 region goes into a 16 x 16 texture with its rows reversed. Region row 0, image y
    // 2, lands in buffer row 2, and buffer row 0 holds image y 4.
    ASSERT_EQ(UploadImageTexture(image, 5, 2, 4, 3, &name, nullptr, false, true), 1);
    auto t = ReadTextureLevel(static_cast<GLuint>(name), 0);
    EXPECT_EQ(t[(2 * 16 + 0) * 4 + 0], 5);  // region row 0 is buffer row 2
    EXPECT_EQ(t[(2 * 16 + 0) * 4 + 1], 2);
    EXPECT_EQ(t[(0 * 16 + 3) * 4 + 1], 4);
    // Column 4 is past the region's width of 4, so it is transparent padding.
    EXPECT_EQ(t[(0 * 16 + 4) * 4 + 3], 0);
    GLuint n = static_cast<GLuint>(name);
    // This texture belongs to no slot, so the test deletes it itself.
    glDeleteTextures(1, &n);
}

TEST_F(SpriteTableTest, FilesNoReaderAcceptsFailWithTheSlotEmpty)
{
    std::string text = WriteFile("x.png", "not an image at all\n");
    // A .png name on text, an empty path and a null path all fail and leave slot 9 empty.
    EXPECT_EQ(r_->LoadSpriteFile(9, text.c_str(), 0, false), 0);
    EXPECT_EQ(r_->LoadSpriteFile(9, "", 0, false), 0);
    EXPECT_EQ(r_->LoadSpriteFile(9, nullptr, 0, false), 0);
    EXPECT_EQ(r_->sprites[9].width, 0);
    std::string good = WriteFile("good.bmp", fixture::Bmp24(2, 2, {1, 2, 3, 4}).Bytes());
    // The same slot still loads a valid file afterwards.
    EXPECT_EQ(r_->LoadSpriteFile(9, good.c_str(), 0, false), 1);
    EXPECT_EQ(r_->SpriteSize(9).width, 2);
}

TEST_F(SpriteTableTest, FreeAllSpritesEmptiesSlotsAndBackdrops)
{
    RgbaImage image;
    MakeImage(image, 4, 4);
    ASSERT_EQ(r_->SpriteFromImage(11, image, false), 1);
    ASSERT_EQ(r_->SpriteFromImage(FONT_SPRITE_BASE, image, false), 1);
    int32_t tile = 0;
    // A bare texture is uploaded so that the backdrop tile owns a real GL name.
    ASSERT_EQ(UploadImageTexture(image, 0, 0, 0, 0, &tile, nullptr, false, true), 1);
    r_->backdrops[3].tileTexture[0][0] = tile;
    r_->backdrops[3].tilesX = 1;
    r_->backdrops[3].tilesY = 1;
    // FreeAllSprites clears font slots as well as ordinary ones, and it also resets backdrop tile
    // counts and deletes tile textures.
    r_->FreeAllSprites();
    EXPECT_EQ(r_->sprites[11].width, 0);
    EXPECT_EQ(r_->sprites[FONT_SPRITE_BASE].texture, 0);
    EXPECT_EQ(r_->backdrops[3].tilesX, 0);
    EXPECT_EQ(r_->backdrops[3].tileTexture[0][0], 0);
    EXPECT_FALSE(glIsTexture(static_cast<GLuint>(tile)));
}

}  // namespace
