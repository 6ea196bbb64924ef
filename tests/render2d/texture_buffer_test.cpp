// The CPU passes of texture upload without a context: sides, the flipped copy, the bleed,
// the normal map, the square copy and the mip chain.
#include "render2d/texture_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Writes the four channels in R, G, B, A order; the caller must pass at least four writable bytes.
void Fill(uint8_t* t, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    t[0] = r;
    t[1] = g;
    t[2] = b;
    t[3] = a;
}

// Widens the texel to ints so that EXPECT_EQ compares numbers against an int array literal and
// prints numbers, not characters, on failure.
std::array<int, 4> At(const TextureBuffer& buffer, int c, int r)
{
    const uint8_t* t = buffer.Texel(c, r);
    return {t[0], t[1], t[2], t[3]};
}

TEST(TextureBufferTest, SidesArePowersOfTwoOfAtLeastSixteen)
{
    // Each pair is a requested size and the side it must give: small sizes are lifted to 16 (1 and
    // 10 give 16), and anything past a power of two goes to the next one (17 gives 32, 513 gives
    // 1024).
    const int cases[][2] = {{1, 16}, {10, 16}, {16, 16}, {17, 32}, {40, 64}, {512, 512}, {513, 1024}, {16384, 16384}};
    for (const auto& c : cases) EXPECT_EQ(TextureSide(c[0]), c[1]) << c[0];
}

TEST(TextureBufferTest, RegionIsCopiedBottomRowFirstAndTheRestStaysZero)
{
    RgbaImage image;
    // Red holds the column and green the row, so each copied texel shows which image pixel it came
    // from.
    ASSERT_TRUE(image.Resize(3, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) Fill(image.Pixel(x, y), static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255);
    }
    TextureBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(16, 16));
    // Region 3 x 2 from the origin: image row y lands in buffer row height - 1 - y, so image row 0
    // goes to buffer row 1 and image row 1 to row 0.
    CopyRegionFlipped(buffer, image, 0, 0, 3, 2);
    EXPECT_EQ(At(buffer, 2, 1), (std::array<int, 4>{2, 0, 7, 255}));  // image top row -> buffer row 1
    EXPECT_EQ(At(buffer, 0, 0), (std::array<int, 4>{0, 1, 7, 255}));
    // Column 3 lies past the region width and row 2 past its height; the test relies on Allocate
    // leaving those texels zero.
    EXPECT_EQ(At(buffer, 3, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(At(buffer, 0, 2), (std::array<int, 4>{0, 0, 0, 0}));

    // A region reaching past the image: the outside stays transparent black.
    TextureBuffer part;
    ASSERT_TRUE(part.Allocate(16, 16));
    // Region x = 1, y = -1, 4 x 4: image row 0 is region row 1 and lands in buffer row 4 - 1 - 1 =
    // 2, and image column 1 is region column 0.
    CopyRegionFlipped(part, image, 1, -1, 4, 4);
    EXPECT_EQ(At(part, 0, 2), (std::array<int, 4>{1, 0, 7, 255}));  // region row 1 = image row 0
    EXPECT_EQ(At(part, 0, 3), (std::array<int, 4>{0, 0, 0, 0}));   // region row 0 lies above the image
    EXPECT_EQ(At(part, 2, 2), (std::array<int, 4>{0, 0, 0, 0}));   // image column 3 does not exist
}

TEST(TextureBufferTest, BleedGivesTruncatedMeanOfOpaqueNeighbours)
{
    TextureBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(16, 16));
    // Any nonzero alpha counts as opaque for the bleed, so the texel with alpha 9 is a source like
    // the one with 255.
    Fill(buffer.Texel(4, 5), 10, 20, 30, 255);
    Fill(buffer.Texel(6, 5), 11, 21, 32, 9);
    BleedTransparentTexels(buffer);
    // Texel (5,5) has both sources as neighbours: (10 + 11) / 2 = 10.5 gives 10, (20 + 21) / 2 =
    // 20.5 gives 20, (30 + 32) / 2 = 31. Its alpha stays 0.
    EXPECT_EQ(At(buffer, 5, 5), (std::array<int, 4>{10, 20, 31, 0}));  // 10.5, 20.5, 31 truncated
    // Texel (3,5) touches only (4,5), so it takes that colour exactly; (9,9) has no opaque
    // neighbour and becomes zero.
    EXPECT_EQ(At(buffer, 3, 5), (std::array<int, 4>{10, 20, 30, 0}));
    EXPECT_EQ(At(buffer, 4, 5), (std::array<int, 4>{10, 20, 30, 255}));  // opaque texels stay
    EXPECT_EQ(At(buffer, 9, 9), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(TextureBufferTest, BleedIgnoresNeighboursOnTheOutermostRing)
{
    TextureBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(16, 16));
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) Fill(buffer.Texel(c, r), 200, 100, 50, 0);
    }
    // Both opaque texels sit on the outer ring (column 0, column 15), so neither may feed any
    // neighbour.
    Fill(buffer.Texel(0, 0), 90, 90, 90, 255);
    Fill(buffer.Texel(15, 7), 90, 90, 90, 255);
    BleedTransparentTexels(buffer);
    // With no usable neighbour the colour is set to zero rather than kept, so the old 200, 100, 50
    // under the transparent texel is gone.
    EXPECT_EQ(At(buffer, 1, 1), (std::array<int, 4>{0, 0, 0, 0}));  // transparent black, old colour gone
    EXPECT_EQ(At(buffer, 14, 7), (std::array<int, 4>{0, 0, 0, 0}));
}

// The texel-by-texel forms of the copy and the bleed: the fast passes must give the same bytes.
void ReferenceCopy(TextureBuffer& buffer, const RgbaImage& image, int x, int y, int width, int height)
{
    // Image rows are clipped to the image and to the buffer height; the sums are done in 64 bits
    // so a large y plus the buffer height cannot overflow int.
    for (int64_t sy = std::max(y, 0); sy < std::min<int64_t>(image.height, int64_t{y} + buffer.Height()); ++sy) {
        for (int64_t sx = std::max(x, 0); sx < std::min<int64_t>(image.width, int64_t{x} + buffer.Width()); ++sx) {
            // Pixels inside the buffer but past the requested region are skipped and stay as
            // allocated.
            if (sy - y >= height || sx - x >= width) continue;
            // Region row sy - y goes to buffer row height - 1 - (sy - y), the same bottom-first
            // order the fast copy is checked against above.
            std::memcpy(buffer.Texel(static_cast<int>(sx - x), static_cast<int>(height - 1 - (sy - y))),
                        image.Pixel(static_cast<int>(sx), static_cast<int>(sy)), 4);
        }
    }
}

void ReferenceBleed(TextureBuffer& buffer)
{
    // Works in place in row order. Only the colour of a transparent texel is written and its alpha
    // stays 0, so a texel filled earlier never becomes a source for a later one; the order
    // therefore does not change the result.
    const int w = buffer.Width(), h = buffer.Height();
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            uint8_t* t = buffer.Texel(c, r);
            if (t[3] != 0) continue;
            float sum[3] = {0, 0, 0};
            int n = 0;
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    int nc = c + dc, nr = r + dr;
                    // Neighbours in the outermost column or row are skipped, but a transparent
                    // texel on that ring is still filled from its inner neighbours.
                    if ((dc == 0 && dr == 0) || nc < 1 || nc > w - 2 || nr < 1 || nr > h - 2) continue;
                    const uint8_t* q = buffer.Texel(nc, nr);
                    if (q[3] == 0) continue;
                    for (int k = 0; k < 3; ++k) sum[k] += q[k];
                    ++n;
                }
            }
            // Dividing the float sum and casting to uint8_t truncates toward zero; with no source
            // the colour becomes 0.
            for (int k = 0; k < 3; ++k) t[k] = n ? static_cast<uint8_t>(sum[k] / static_cast<float>(n)) : 0;
        }
    }
}

TEST(TextureBufferTest, CopyAndBleedMatchTheTexelByTexelForms)
{
    // Images with colour under transparent pixels, sparse and dense opaque pixels, regions
    // that start outside the image or pass its edges.
    uint32_t seed = 12345;
    // Fixed-seed linear congruential generator, so every run sees the same images; the low eight
    // bits of the state are dropped.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // Each entry is x, y, width, height; a zero size means up to the image edge, so {0, 0, 0, 0}
    // is 33 x 17 in a 64 x 32 buffer, and {-4, -3, 40, 30} starts outside the image.
    const int regions[][4] = {{0, 0, 0, 0}, {3, 2, 20, 9}, {-4, -3, 40, 30}, {10, 5, 1, 1}, {0, 0, 33, 17}};
    for (int density : {0, 1, 8, 50, 100}) {
        RgbaImage image;
        ASSERT_TRUE(image.Resize(33, 17));
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < 33; ++x) {
                // density is the percent of pixels given alpha 1 to 255; the rest get alpha 0 but
                // random colour, so the bleed must overwrite colour under transparency.
                uint8_t alpha = static_cast<int>(next() % 100) < density ? static_cast<uint8_t>(1 + next() % 255) : 0;
                Fill(image.Pixel(x, y), static_cast<uint8_t>(next()), static_cast<uint8_t>(next()),
                     static_cast<uint8_t>(next()), alpha);
            }
        }
        for (const auto& g : regions) {
            // For {3, 2, 20, 9} the buffers are TextureSide(20) = 32 wide and TextureSide(9) = 16
            // high.
            int width = g[2] ? g[2] : image.width - g[0], height = g[3] ? g[3] : image.height - g[1];
            TextureBuffer fast, slow;
            ASSERT_TRUE(fast.Allocate(TextureSide(width), TextureSide(height)));
            ASSERT_TRUE(slow.Allocate(TextureSide(width), TextureSide(height)));
            CopyRegionFlipped(fast, image, g[0], g[1], width, height);
            ReferenceCopy(slow, image, g[0], g[1], width, height);
            // The comparison covers the whole buffer, padding included, not just the copied
            // region.
            size_t bytes = static_cast<size_t>(fast.Width()) * fast.Height() * 4;
            // ASSERT stops here so the bleed is never compared on inputs that already differ.
            ASSERT_EQ(std::memcmp(fast.Data(), slow.Data(), bytes), 0) << density << " " << g[0] << "," << g[1];
            BleedTransparentTexels(fast);
            ReferenceBleed(slow);
            EXPECT_EQ(std::memcmp(fast.Data(), slow.Data(), bytes), 0) << density << " " << g[0] << "," << g[1];
        }
    }
}

TEST(TextureBufferTest, FlatHeightMapGivesStraightUpNormals)
{
    RgbaImage image;
    ASSERT_TRUE(image.Resize(5, 3));
    for (int y = 0; y < 3; ++y) {
        // Channel 2 is the same everywhere, so the surface is flat; alpha varies by column to show
        // it passes through unchanged.
        for (int x = 0; x < 5; ++x) Fill(image.Pixel(x, y), 1, 2, 77, static_cast<uint8_t>(x * 50));
    }
    ASSERT_TRUE(HeightMapToNormalMap(image));
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            // A straight-up normal encodes as 127, 127, 255.
            EXPECT_EQ(p[0], 127);
            EXPECT_EQ(p[1], 127);
            EXPECT_EQ(p[2], 255);
            EXPECT_EQ(p[3], x * 50);  // alpha kept
        }
    }
}

TEST(TextureBufferTest, NormalMapSlopesLeanAgainstTheRise)
{
    // Height rises to the right in one column: its left neighbour sees dx < 0, its right one dx > 0.
    std::vector<uint8_t> in(8 * 8 * 4, 0), out(8 * 8 * 4, 0);
    // Index (r * 8 + c) * 4 + 2 sets channel 2 of column 4 on every row to 255.
    for (int r = 0; r < 8; ++r) in[(r * 8 + 4) * 4 + 2] = 255;
    ComputeNormalMap(in.data(), out.data(), 8, 8);
    EXPECT_LT(out[(2 * 8 + 3) * 4 + 0], 127);
    EXPECT_GT(out[(2 * 8 + 5) * 4 + 0], 127);
    // Every row is the same, so there is no slope along the column and green stays at the flat
    // value.
    EXPECT_EQ(out[(2 * 8 + 3) * 4 + 1], 127);  // no slope along the column
}

struct Levels {
    // One entry per level in the order the callback receives them: its size, and a copy of its
    // bytes.
    std::vector<std::array<int, 2>> sizes;
    std::vector<std::vector<uint8_t>> texels;
};

void Collect(void* context, int level, int w, int h, const uint8_t* texels)
{
    auto* levels = static_cast<Levels*>(context);
    // Levels must arrive numbered 0, 1, 2 and so on, in order.
    EXPECT_EQ(level, static_cast<int>(levels->sizes.size()));
    levels->sizes.push_back({w, h});
    // Copies w * h * 4 bytes so every level can still be checked after the build returns.
    levels->texels.emplace_back(texels, texels + static_cast<size_t>(w) * h * 4);
}

TEST(TextureBufferTest, SquareCopyAndMipChainKeepAUniformImageUniform)
{
    const struct {
        int w, h, side, levels;
    } cases[] = {{64, 16, 16, 5}, {16, 64, 16, 5}, {16, 16, 16, 5}, {32, 32, 32, 6}, {16, 1024, 16, 5}};
    for (const auto& c : cases) {
        std::vector<uint8_t> texels(static_cast<size_t>(c.w) * c.h * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            texels[i] = 200;
            texels[i + 1] = 13;
            texels[i + 2] = 99;
            texels[i + 3] = 255;
        }
        int w = c.w, h = c.h;
        // w and h are passed by reference and come back as the square side.
        SquareTexels(texels.data(), w, h);
        EXPECT_EQ(w, c.side);
        EXPECT_EQ(h, c.side);
        Levels levels;
        EXPECT_EQ(BuildMipChain(texels.data(), w, h, Collect, &levels), c.levels);
        ASSERT_EQ(static_cast<int>(levels.sizes.size()), c.levels);
        for (int l = 0; l < c.levels; ++l) {
            // Level l has side c.side >> l, for example 32, 16, 8, 4, 2, 1; averaging equal texels
            // must reproduce 200, 13, 99, 255 exactly.
            EXPECT_EQ(levels.sizes[l][0], c.side >> l);
            for (size_t i = 0; i < levels.texels[l].size(); i += 4) {
                ASSERT_EQ(levels.texels[l][i], 200) << c.w << "x" << c.h << " level " << l;
                ASSERT_EQ(levels.texels[l][i + 1], 13);
                ASSERT_EQ(levels.texels[l][i + 2], 99);
                ASSERT_EQ(levels.texels[l][i + 3], 255);
            }
        }
    }
}

TEST(TextureBufferTest, SquareCopyAveragesPairs)
{
    // 4 x 2 -> 2 x 2: each new texel is the shifted sum of two neighbours in the row.
    std::vector<uint8_t> t(4 * 2 * 4, 0);
    // Row 0 reds are 10, 21, 30, 40 and row 1 reds are 1, 2, 255, 254; the four results sit at
    // t[0], t[4], t[8] and t[12].
    const uint8_t reds[8] = {10, 21, 30, 40, 1, 2, 255, 254};
    for (int i = 0; i < 8; ++i) t[i * 4] = reds[i];
    int w = 4, h = 2;
    SquareTexels(t.data(), w, h);
    ASSERT_EQ(w, 2);
    EXPECT_EQ(t[0], 15);
    EXPECT_EQ(t[4], 35);
    EXPECT_EQ(t[8], 1);
    // (255 + 254) >> 1 = 509 >> 1 = 254, so the sum is not wrapped at eight bits before the shift.
    EXPECT_EQ(t[12], 254);
}

// The chain kept for a later upload holds exactly the levels the in-place build hands out.
TEST(TextureBufferTest, MipmappedCopyKeepsTheLevelsOfTheInPlaceBuild)
{
    // Non-square shapes make the copy square the texels before building the chain.
    const int shapes[][2] = {{16, 16}, {64, 16}, {16, 64}, {32, 128}, {256, 32}};
    for (const auto& shape : shapes) {
        TextureBuffer buffer;
        ASSERT_TRUE(buffer.Allocate(shape[0], shape[1]));
        size_t bytes = static_cast<size_t>(shape[0]) * shape[1] * 4;
        // A varied byte pattern, so a level at the wrong offset or with the wrong bytes does not
        // match by chance.
        for (size_t i = 0; i < bytes; ++i) buffer.Data()[i] = static_cast<uint8_t>(i * 37 + i / 5);
        std::vector<uint8_t> before(buffer.Data(), buffer.Data() + bytes);

        MipChain chain;
        ASSERT_TRUE(BuildMipmappedCopy(buffer, chain));
        // Checked before the reference build below, which squares this same buffer in place and so
        // changes it.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), buffer.Data())) << "the buffer stays as it is";

        std::vector<std::vector<uint8_t>> expected;
        auto keep = [](void* context, int, int w, int h, const uint8_t* texels) {
            static_cast<std::vector<std::vector<uint8_t>>*>(context)->emplace_back(
                texels, texels + static_cast<size_t>(w) * h * 4);
        };
        int w = shape[0], h = shape[1];
        // The expected levels come from the in-place path on the same bytes: square first, then
        // build the chain.
        SquareTexels(buffer.Data(), w, h);
        BuildMipChain(buffer.Data(), w, h, keep, &expected);

        ASSERT_EQ(chain.levels.size(), expected.size()) << shape[0] << " x " << shape[1];
        for (size_t level = 0; level < expected.size(); ++level) {
            const MipChain::Level& l = chain.levels[level];
            // Each stored level has width, height and an offset into chain.texels, and its byte
            // count w * h * 4 must match the in-place level.
            ASSERT_EQ(static_cast<size_t>(l.width) * l.height * 4, expected[level].size());
            EXPECT_TRUE(std::equal(expected[level].begin(), expected[level].end(), chain.texels.begin() + l.offset))
                << shape[0] << " x " << shape[1] << " level " << level;
        }
    }
}

}  // namespace
