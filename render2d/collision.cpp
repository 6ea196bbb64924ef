// Pixel-exact collision of placed sprites and animation frames, on alpha bytes read back once
// per sprite from its texture.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "render2d/render2d.h"

namespace {

// A cache is one malloc block (FreeSprite frees it with std::free): this header, then one
// alpha byte per texel, bottom row first. Its own size travels with it, so no index leaves it.
struct AlphaCacheHeader {
    int64_t width;  // texels per row as GL reported them
    int64_t height;
    int64_t bytes;  // alpha bytes after the header
};

constexpr size_t MIN_CACHE_BYTES = 64;

const uint8_t* CacheBytes(const uint8_t* cache) { return cache + sizeof(AlphaCacheHeader); }

const AlphaCacheHeader& HeaderOf(const uint8_t* cache) { return *reinterpret_cast<const AlphaCacheHeader*>(cache); }

int64_t FloorHalf(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// One placed sheet: its cache and slot sizes, with its image's top-left corner at (x, y).
struct Placed {
    const uint8_t* cache;
    int64_t x, y;
    int64_t width, height, texWidth;
};

// Opaque at screen pixel (px, py)? Pixels outside the image or the cache count as transparent.
bool Opaque(const Placed& p, int64_t px, int64_t py)
{
    int64_t column = px - p.x, row = py - p.y;
    if (!p.cache || column < 0 || column >= p.width || row < 0 || row >= p.height) return false;
    int64_t index = (p.height - 1 - row) * p.texWidth + column;
    if (index < 0 || index >= HeaderOf(p.cache).bytes) return false;
    return CacheBytes(p.cache)[index] != 0;
}

bool Covered(const Placed& a, const Placed& b, int64_t px, int64_t py)
{
    return Opaque(a, px, py) && Opaque(b, px, py);
}

// Centre first, then every second pixel in each of the four parity passes.
int Overlap(const Placed& a, const Placed& b, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    if (Covered(a, b, x0 + FloorHalf(x1 - x0), y0 + FloorHalf(y1 - y0))) return 1;
    static const int PASSES[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& pass : PASSES) {
        for (int64_t py = y0 + pass[1]; py < y1; py += 2) {
            for (int64_t px = x0 + pass[0]; px < x1; px += 2) {
                if (Covered(a, b, px, py)) return 1;
            }
        }
    }
    return 0;
}

// The part of the sheet a frame takes: its offsets in the sheet and its size.
struct FrameCell {
    int64_t column, row, width, height;
};

FrameCell CellOf(const SpriteSlot* slot, int frame)
{
    if (!slot) return {0, 0, 0, 0};
    if (slot->cellWidth == 0) return {0, 0, slot->width, slot->height};
    int64_t cellWidth = slot->cellWidth, cellHeight = slot->cellHeight;
    int64_t perRow = slot->width / cellWidth;  // 64 bits: -1 here cannot trap below
    if (perRow == 0) perRow = 1;
    return {cellWidth * (frame % perRow), cellHeight * (frame / perRow), cellWidth, cellHeight};
}

// Both sheets placed so that their cells land at (xa, ya) and (xb, yb).
int CollideCells(OpenGLRainbows& r, int a, const FrameCell& ca, int xa, int ya, int b, const FrameCell& cb, int xb, int yb)
{
    int64_t left = std::max<int64_t>(xa, xb), right = std::min<int64_t>(xa + ca.width, xb + cb.width);
    int64_t top = std::max<int64_t>(ya, yb), bottom = std::min<int64_t>(ya + ca.height, yb + cb.height);
    if (right <= left || bottom <= top) return 0;
    r.CacheSpriteAlpha(a);
    r.CacheSpriteAlpha(b);
    const SpriteSlot& slotA = *r.SpriteAt(a);
    const SpriteSlot& slotB = *r.SpriteAt(b);
    Placed pa{r.alphaCache[a], xa - ca.column, ya - ca.row, slotA.width, slotA.height, slotA.texWidth};
    Placed pb{r.alphaCache[b], xb - cb.column, yb - cb.row, slotB.width, slotB.height, slotB.texWidth};
    return Overlap(pa, pb, left, top, right, bottom);
}

}  // namespace

void OpenGLRainbows::CacheSpriteAlpha(int sprite)
{
    const SpriteSlot* slot = SpriteAt(sprite);
    if (!slot || alphaCache[sprite]) return;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(slot->texture));
    GLint width = slot->texWidth, height = slot->texHeight;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    // Rows are packed to 4 bytes; allocate for that, whatever the width.
    size_t stride = (static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
    size_t bytes = std::max(stride * static_cast<size_t>(height), MIN_CACHE_BYTES);
    uint8_t* cache = static_cast<uint8_t*>(std::calloc(1, sizeof(AlphaCacheHeader) + bytes));
    if (!cache) return;
    AlphaCacheHeader header{width, height, static_cast<int64_t>(static_cast<size_t>(width) * height)};
    std::memcpy(cache, &header, sizeof header);
    if (width > 0 && height > 0) {
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, cache + sizeof(AlphaCacheHeader));
    }
    alphaCache[sprite] = cache;
}

int OpenGLRainbows::PixelsOverlap(int a, int ax, int ay, int b, int bx, int by, int x0, int y0, int x1, int y1)
{
    const SpriteSlot* slotA = SpriteAt(a);
    const SpriteSlot* slotB = SpriteAt(b);
    if (!slotA || !slotB) return 0;
    CacheSpriteAlpha(a);
    CacheSpriteAlpha(b);
    Placed pa{alphaCache[a], ax, ay, slotA->width, slotA->height, slotA->texWidth};
    Placed pb{alphaCache[b], bx, by, slotB->width, slotB->height, slotB->texWidth};
    return Overlap(pa, pb, x0, y0, x1, y1);
}

int OpenGLRainbows::SpritesCollide(int a, int b, int xa, int ya, int xb, int yb)
{
    const SpriteSlot* slotA = SpriteAt(a);
    const SpriteSlot* slotB = SpriteAt(b);
    if (!slotA || !slotB) return 0;
    return CollideCells(*this, a, {0, 0, slotA->width, slotA->height}, xa, ya, b, {0, 0, slotB->width, slotB->height}, xb, yb);
}

int OpenGLRainbows::AnimFramesCollide(int a, int frameA, int xa, int ya, int b, int frameB, int xb, int yb)
{
    const SpriteSlot* slotA = SpriteAt(a);
    const SpriteSlot* slotB = SpriteAt(b);
    if (!slotA || !slotB) return 0;
    return CollideCells(*this, a, CellOf(slotA, frameA), xa, ya, b, CellOf(slotB, frameB), xb, yb);
}
