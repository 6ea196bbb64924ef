// The CPU passes of texture upload: region copy with flipped rows, colour bleed, normal map,
// the square copy and its mip chain. No GL here, so all of it is tested without a context.
#include "render2d/texture_buffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

int TextureSide(int length)
{
    int side = 8;
    do {
        side *= 2;
    } while (side < length && side < (1 << 30));
    return side;
}

TextureBuffer::~TextureBuffer() { std::free(texels_); }

bool TextureBuffer::Allocate(int width, int height)
{
    std::free(texels_);
    texels_ = nullptr;
    width_ = height_ = 0;
    if (width < 1 || height < 1) return false;
    texels_ = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), 4));
    if (!texels_) return false;
    width_ = width;
    height_ = height;
    return true;
}

TextureBuffer::TextureBuffer(TextureBuffer&& other) noexcept
    : texels_(other.texels_), width_(other.width_), height_(other.height_)
{
    other.texels_ = nullptr;
    other.width_ = other.height_ = 0;
}

TextureBuffer& TextureBuffer::operator=(TextureBuffer&& other) noexcept
{
    if (this != &other) {
        std::free(texels_);
        texels_ = other.texels_;
        width_ = other.width_;
        height_ = other.height_;
        other.texels_ = nullptr;
        other.width_ = other.height_ = 0;
    }
    return *this;
}

void TextureBuffer::Adopt(uint8_t* texels)
{
    std::free(texels_);
    texels_ = texels;
}

void CopyRegionFlipped(TextureBuffer& buffer, const RgbaImage& image, int x, int y, int width, int height)
{
    // 64-bit bounds: x + texture width may pass the int range for hostile regions. Each source
    // row's part inside the region is one run of texels: copied whole.
    int64_t xEnd = std::min({int64_t{image.width}, int64_t{x} + buffer.Width(), int64_t{x} + width});
    int64_t yEnd = std::min({int64_t{image.height}, int64_t{y} + buffer.Height(), int64_t{y} + height});
    int64_t xStart = std::max(x, 0);
    if (xStart >= xEnd) return;
    size_t runBytes = static_cast<size_t>(xEnd - xStart) * 4;
    for (int64_t sy = std::max(y, 0); sy < yEnd; ++sy) {
        int64_t ry = sy - y;
        std::memcpy(buffer.Texel(static_cast<int>(xStart - x), static_cast<int>(height - 1 - ry)),
                    image.Pixel(static_cast<int>(xStart), static_cast<int>(sy)), runBytes);
    }
}

void BleedTransparentTexels(TextureBuffer& buffer)
{
    const int w = buffer.Width(), h = buffer.Height();
    // Only opaque texels off the border feed the pass. Per row, the first and last column of
    // such a texel: a texel more than one column outside the span of its own row and the rows
    // beside it has no opaque neighbour, and its colour becomes black without the 3 x 3 look.
    std::vector<int> first(static_cast<size_t>(h), INT_MAX), last(static_cast<size_t>(h), INT_MIN);
    for (int r = 1; r < h - 1; ++r) {
        for (int c = 1; c < w - 1; ++c) {
            if (buffer.Texel(c, r)[3] == 0) continue;
            first[r] = std::min(first[r], c);
            last[r] = c;
        }
    }
    for (int r = 0; r < h; ++r) {
        int lo = INT_MAX, hi = INT_MIN;
        for (int nr = std::max(r - 1, 0); nr <= std::min(r + 1, h - 1); ++nr) {
            lo = std::min(lo, first[nr]);
            hi = std::max(hi, last[nr]);
        }
        for (int c = 0; c < w; ++c) {
            uint8_t* t = buffer.Texel(c, r);
            if (t[3] != 0) continue;
            if (lo == INT_MAX || c < lo - 1 || c > hi + 1) {
                t[0] = t[1] = t[2] = 0;
                continue;
            }
            int sum[3] = {0, 0, 0};
            int n = 0;
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    int nc = c + dc, nr = r + dr;
                    if ((dc == 0 && dr == 0) || nc < 1 || nc > w - 2 || nr < 1 || nr > h - 2) continue;
                    const uint8_t* q = buffer.Texel(nc, nr);
                    if (q[3] == 0) continue;
                    for (int k = 0; k < 3; ++k) sum[k] += q[k];
                    ++n;
                }
            }
            // Transparent texels never feed the pass, so writing in place is order-free. The
            // sums are whole numbers below 2^24: the float quotient is the one it always was.
            for (int k = 0; k < 3; ++k)
                t[k] = n ? static_cast<uint8_t>(static_cast<float>(sum[k]) / static_cast<float>(n)) : 0;
        }
    }
}

void ComputeNormalMap(const uint8_t* in, uint8_t* out, int width, int height)
{
    auto at = [&](int c, int r) { return in[(static_cast<size_t>(r) * width + c) * 4 + 2] / 255.0f; };
    for (int r = 0; r < height; ++r) {
        int pr = (r - 1 + height) % height, nr = (r + 1) % height;
        for (int c = 0; c < width; ++c) {
            int pc = (c - 1 + width) % width, nc = (c + 1) % width;
            float dx = (at(pc, pr) + 2 * at(pc, r) + at(pc, nr)) - (at(nc, pr) + 2 * at(nc, r) + at(nc, nr));
            float dy = (at(pc, nr) + 2 * at(c, nr) + at(nc, nr)) - (at(pc, pr) + 2 * at(c, pr) + at(nc, pr));
            float inv = 1.0f / std::sqrt(dx * dx + dy * dy + 1.0f);
            size_t i = (static_cast<size_t>(r) * width + c) * 4;
            out[i + 0] = static_cast<uint8_t>((dx * inv + 1.0f) * 0.5f * 255.0f);
            out[i + 1] = static_cast<uint8_t>((dy * inv + 1.0f) * 0.5f * 255.0f);
            out[i + 2] = static_cast<uint8_t>((inv + 1.0f) * 0.5f * 255.0f);
            out[i + 3] = in[i + 3];
        }
    }
}

bool NormalMapTexels(uint8_t* texels, int width, int height)
{
    if (width < 1 || height < 1) return true;
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    auto* scratch = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!scratch) return false;
    ComputeNormalMap(texels, scratch, width, height);
    std::memcpy(texels, scratch, bytes);
    std::free(scratch);
    return true;
}

bool HeightMapToNormalMap(RgbaImage& image)
{
    if (!image.pixels || image.width < 1 || image.height < 1) return true;
    size_t bytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
    auto* fresh = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!fresh) return false;
    ComputeNormalMap(image.pixels, fresh, image.width, image.height);
    // Same size: the new pixels take the old ones' place (capacity counts the old buffer's bytes,
    // so copy rather than swap allocations of possibly different sizes).
    std::memcpy(image.pixels, fresh, bytes);
    std::free(fresh);
    return true;
}

void SquareTexels(uint8_t* texels, int& width, int& height)
{
    while (width > height) {
        int nw = width / 2;
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < nw; ++c) {
                const uint8_t* a = texels + (static_cast<size_t>(r) * width + 2 * c) * 4;
                uint8_t* d = texels + (static_cast<size_t>(r) * nw + c) * 4;
                for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>((a[k] + a[k + 4]) >> 1);
            }
        }
        width = nw;
    }
    while (height > width) {
        int nh = height / 2;
        for (int r = 0; r < nh; ++r) {
            for (int c = 0; c < width; ++c) {
                const uint8_t* a = texels + (static_cast<size_t>(2 * r) * width + c) * 4;
                const uint8_t* b = a + static_cast<size_t>(width) * 4;
                uint8_t* d = texels + (static_cast<size_t>(r) * width + c) * 4;
                for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>((a[k] + b[k]) >> 1);
            }
        }
        height = nh;
    }
}

int BuildMipChain(uint8_t* texels, int width, int height, MipLevelSink sink, void* context)
{
    int level = 0;
    for (;;) {
        sink(context, level, width, height, texels);
        ++level;
        int pw = width;
        width /= 2;
        height /= 2;
        if (width < 1 && height < 1) break;
        width = std::max(width, 1);
        height = std::max(height, 1);
        // Front to back in place: texel (c, r) reads only at (2c, 2r) and after.
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                auto prev = [&](int pc, int pr) { return texels + (static_cast<size_t>(pr) * pw + pc) * 4; };
                const uint8_t* t00 = prev(2 * c, 2 * r);
                bool lastCol = c == width - 1, lastRow = r == height - 1;
                uint8_t out[4];
                for (int k = 0; k < 4; ++k) {
                    if (!lastCol && !lastRow) {
                        out[k] = static_cast<uint8_t>((4 * t00[k] + 2 * prev(2 * c + 1, 2 * r)[k] +
                                                       2 * prev(2 * c, 2 * r + 1)[k] + prev(2 * c + 1, 2 * r + 1)[k]) / 9);
                    } else if (lastCol && !lastRow) {
                        out[k] = static_cast<uint8_t>((2 * t00[k] + prev(2 * c, 2 * r + 1)[k]) / 3);
                    } else if (!lastCol && lastRow) {
                        out[k] = static_cast<uint8_t>((2 * t00[k] + prev(2 * c + 1, 2 * r)[k]) / 3);
                    } else {
                        out[k] = t00[k];
                    }
                }
                std::memcpy(texels + (static_cast<size_t>(r) * width + c) * 4, out, 4);
            }
        }
    }
    return level;
}

namespace {

// Appends each level after the ones before it.
void KeepMipLevel(void* context, int, int width, int height, const uint8_t* texels)
{
    auto* chain = static_cast<MipChain*>(context);
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    chain->levels.push_back({width, height, chain->texels.size()});
    chain->texels.insert(chain->texels.end(), texels, texels + bytes);
}

}  // namespace

bool BuildMipmappedCopy(const TextureBuffer& buffer, MipChain& chain)
{
    chain.texels.clear();
    chain.levels.clear();
    int w = buffer.Width(), h = buffer.Height();
    if (!buffer.Data() || w < 1 || h < 1) return false;
    size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    auto* square = static_cast<uint8_t*>(std::malloc(bytes));
    if (!square) return false;
    std::memcpy(square, buffer.Data(), bytes);
    SquareTexels(square, w, h);
    size_t side = static_cast<size_t>(w);
    // The whole chain is at most 4/3 of the first level.
    chain.texels.reserve(side * side * 4 / 3 + 4);
    BuildMipChain(square, w, h, KeepMipLevel, &chain);
    std::free(square);
    return true;
}
