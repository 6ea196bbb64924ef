// The sprite table: loading images into slots, texture upload with bleed, normal map and
// mipmapped copy, freeing, sizes and the colour key. Ids are checked once, in SpriteAt.
#include "render2d/sprite_table.h"

#include <algorithm>
#include <cstdlib>

#include "render2d/image_prefetch.h"
#include "render2d/image_readers.h"
#include "render2d/texture_buffer.h"

static_assert(sizeof(SpriteSlot) == 28, "SpriteSlot keeps its 28-byte layout");
static_assert(offsetof(SpriteSlot, texture) == 0 && offsetof(SpriteSlot, mipTexture) == 4,
              "the 3D side reads the two texture names first");

namespace {

// Zero means ask GL each time; SetMaxTextureSizeOverride stores only positive sizes, so this is
// never negative.
int gMaxTextureSizeOverride = 0;

// Has the sink shape BuildMipChain calls, so each level goes straight to GL as it is made; the
// context pointer is unused.
void UploadMipLevel(void*, int level, int width, int height, const uint8_t* texels)
{
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
}

// The square copy at the smaller side with every level uploaded by hand: built in place from
// the buffer, or taken from a chain built before.
void UploadMipmappedCopy(TextureBuffer& buffer, const MipChain* chain, int32_t* mipTexture)
{
    ResetUnpackState();
    GLuint name = 0;
    glGenTextures(1, &name);  // the old name is not deleted: direct callers own it
    *mipTexture = static_cast<int32_t>(name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // A chain built before keeps all levels in one texel vector, each with its size and byte
    // offset; level i of the texture is uploaded from that offset.
    if (chain) {
        for (size_t level = 0; level < chain->levels.size(); ++level) {
            const MipChain::Level& l = chain->levels[level];
            UploadMipLevel(nullptr, static_cast<int>(level), l.width, l.height, chain->texels.data() + l.offset);
        }
        return;
    }
    // Without a chain the buffer is squared and halved in place, so afterwards it no longer holds
    // the level-0 texels. For example, 256 x 64 becomes 64 x 64 after two halvings of the width,
    // then levels 64, 32, 16, 8, 4, 2 and 1 follow: seven uploads.
    int w = buffer.Width(), h = buffer.Height();
    SquareTexels(buffer.Data(), w, h);
    BuildMipChain(buffer.Data(), w, h, UploadMipLevel, nullptr);
}

// The prepared texels as the texture in *texture (the old name deleted), then the mipmapped copy
// when mipTexture is given. Always 1.
int UploadTextureTexels(TextureBuffer& buffer, const MipChain* chain, int32_t* texture, int32_t* mipTexture,
                        bool nearest)
{
    ResetUnpackState();
    GLuint old = static_cast<GLuint>(*texture);
    // GL ignores name 0, so an empty slot needs no check before the delete.
    glDeleteTextures(1, &old);
    *texture = 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    *texture = static_cast<int32_t>(name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Font slots pass nearest, so their texels are sampled unfiltered and, in
    // PrepareTextureTexels, skip the bleed.
    GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    // Level 0 must go up before UploadMipmappedCopy, which reshapes the buffer when no chain is
    // given.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, buffer.Width(), buffer.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 buffer.Data());
    if (mipTexture) UploadMipmappedCopy(buffer, chain, mipTexture);
    return 1;
}

// Frees the slot, refuses sizes the texture or the slot cannot hold, uploads and records the
// sizes; the slot is freed again when the upload gives 0.
template <typename Upload>
int FillSpriteSlot(OpenGLRainbows& r, int sprite, int width, int height, Upload upload)
{
    SpriteSlot* slot = r.SpriteAt(sprite);
    if (!slot) return 0;
    // Freed before the size checks, so a refused size still leaves the slot empty.
    r.FreeSprite(sprite);
    if (width <= 0 || height <= 0) return 0;
    // A side the texture cannot hold, or the 16-bit sizes cannot record, is refused outright.
    int limit = std::min(MaxTextureSize(), IMAGE_SIDE_LIMIT);
    if (width > limit || height > limit) return 0;

    // TextureSide starts at 8 and doubles at least once. For example, 100 becomes 16, 32, 64, 128
    // and stops at 128, while 10 gives 16.
    int texWidth = TextureSide(width);
    int texHeight = TextureSide(height);
    int result = upload(slot);
    // The sizes are written even when the upload failed; the FreeSprite below then puts the
    // empty-slot values back.
    slot->texWidth = static_cast<int16_t>(texWidth);
    slot->texHeight = static_cast<int16_t>(texHeight);
    slot->width = static_cast<int16_t>(width);
    slot->height = static_cast<int16_t>(height);
    // The share of the texture the image covers. For example, width 100 in a 128 side gives
    // 0.78125.
    slot->uMax = static_cast<float>(slot->width) / static_cast<float>(slot->texWidth);
    slot->vMax = static_cast<float>(slot->height) / static_cast<float>(slot->texHeight);
    if (!result) r.FreeSprite(sprite);
    return result;
}

}  // namespace

bool PrepareTextureTexels(const RgbaImage& image, int x, int y, int width, int height, int maxSize,
                          bool normalMap, bool nearest, TextureBuffer& buffer)
{
    if (maxSize < 1) return false;
    // A width of 0 means up to the image's right edge, computed in 64 bits so an extreme x cannot
    // overflow. For example, width 200 and x 50 give 150.
    int64_t w = width == 0 ? int64_t{image.width} - x : width;
    int64_t h = height == 0 ? int64_t{image.height} - y : height;
    if (w < 1 || h < 1) return false;
    // Regions larger than maxSize are cut to it here, not refused; FillSpriteSlot is the one that
    // refuses.
    width = static_cast<int>(std::min<int64_t>(w, maxSize));
    height = static_cast<int>(std::min<int64_t>(h, maxSize));
    if (image.width > 0 && image.height > 0 && !image.pixels) return false;
    // Allocate zero-fills, so padding past the region stays transparent black.
    if (!buffer.Allocate(TextureSide(width), TextureSide(height))) return false;
    CopyRegionFlipped(buffer, image, x, y, width, height);
    if (!nearest) BleedTransparentTexels(buffer);
    // The normal map runs over the whole padded buffer, with neighbours wrapping at the edges.
    return !normalMap || NormalMapTexels(buffer.Data(), buffer.Width(), buffer.Height());
}

int MaxTextureSize()
{
    if (gMaxTextureSizeOverride > 0) return gMaxTextureSizeOverride;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

int SetMaxTextureSizeOverride(int size)
{
    int previous = gMaxTextureSizeOverride;
    gMaxTextureSizeOverride = size > 0 ? size : 0;
    return previous;
}

int UploadImageTexture(const RgbaImage& image, int x, int y, int width, int height, int32_t* texture,
                       int32_t* mipTexture, bool normalMap, bool nearest)
{
    int maxSize = MaxTextureSize();
    if (maxSize < 1 || !texture) return 0;  // no context: no texture
    TextureBuffer buffer;
    if (!PrepareTextureTexels(image, x, y, width, height, maxSize, normalMap, nearest, buffer)) return 0;
    return UploadTextureTexels(buffer, nullptr, texture, mipTexture, nearest);
}

// ---- the table ----

SpriteSlot* OpenGLRainbows::SpriteAt(int sprite) const
{
    // A null table refuses every id, so callers never touch sprites directly.
    if (!sprites || sprite < 0 || sprite >= SPRITE_COUNT) return nullptr;
    return &sprites[sprite];
}

int OpenGLRainbows::LoadSpriteFile(int sprite, const char* path, int key, bool normalMap)
{
    if (!SpriteAt(sprite)) return 0;
    FreeSprite(sprite);
    if (!path || !*path) return 0;
    // Only plain program sprites may use prefetched texels; normal maps and font slots always read
    // the file. A miss falls through to the readers.
    if (!normalMap && sprite < FONT_SPRITE_BASE) {
        PreparedSprite prepared;
        if (TakePrefetchedSprite(path, key, MaxTextureSize(), prepared)) return SpriteFromPrepared(sprite, prepared);
    }
    RgbaImage image;
    // BMP, PNG and JPEG are tried in that order; only the first two take the colour key.
    if (!ReadBmpImage(image, path, key) && !ReadPngImage(image, path, key) && !ReadJpegImage(image, path)) {
        image.Clear();
        return 0;
    }
    int result = SpriteFromImage(sprite, image, normalMap);
    image.Clear();
    return result;
}

int OpenGLRainbows::SpriteFromImage(int sprite, const RgbaImage& image, bool normalMap)
{
    return FillSpriteSlot(*this, sprite, image.width, image.height, [&](SpriteSlot* slot) {
        // Font slots get nearest filtering, with no normal map and no mipmapped copy.
        if (sprite < FONT_SPRITE_BASE)
            return UploadImageTexture(image, 0, 0, 0, 0, &slot->texture, &slot->mipTexture, normalMap, false);
        return UploadImageTexture(image, 0, 0, 0, 0, &slot->texture, nullptr, false, true);
    });
}

int OpenGLRainbows::SpriteFromPrepared(int sprite, PreparedSprite& prepared)
{
    return FillSpriteSlot(*this, sprite, prepared.width, prepared.height, [&](SpriteSlot* slot) {
        // The prepared texels already carry the bleed and the mip chain, so only GL work is left
        // here.
        return UploadTextureTexels(prepared.texels, &prepared.mipChain, &slot->texture, &slot->mipTexture, false);
    });
}


void OpenGLRainbows::FreeSprite(int sprite)
{
    SpriteSlot* s = SpriteAt(sprite);
    if (!s) return;
    // free of a null entry does nothing, so slots without a cached entry need no check.
    std::free(alphaCache[sprite]);
    alphaCache[sprite] = nullptr;
    BindSpriteTextures(-1, -1, false, nullptr);
    GLuint names[2] = {static_cast<GLuint>(s->texture), static_cast<GLuint>(s->mipTexture)};
    if (names[0]) glDeleteTextures(1, &names[0]);
    if (names[1]) glDeleteTextures(1, &names[1]);
    s->texture = 0;
    s->mipTexture = 0;
    // width 0 is what FirstFreeSprite takes as free; -1 texture sides mark the slot empty.
    s->texWidth = -1;
    s->texHeight = -1;
    s->width = 0;
    s->height = 0;
    s->uMax = 1.0f;
    s->vMax = 1.0f;
}

void OpenGLRainbows::FreeAllSprites()
{
    for (int id = 0; id < SPRITE_COUNT; ++id) FreeSprite(id);
    // Backdrops are freed in the same pass, so this clears all textures held by both tables.
    for (int slot = 0; slot < BACKDROP_SLOT_COUNT; ++slot) FreeBackdrop(slot);
}

SpriteExtent OpenGLRainbows::SpriteSize(int sprite) const
{
    const SpriteSlot* s = SpriteAt(sprite);
    if (!s) return {0, 0};
    return {s->width, s->height};
}

int OpenGLRainbows::FirstFreeSprite() const
{
    if (!sprites) return -1;
    // Only program ids below FONT_SPRITE_BASE are searched; -1 means every one is taken or there
    // is no table.
    for (int id = 0; id < FONT_SPRITE_BASE; ++id) {
        if (sprites[id].width == 0) return id;
    }
    return -1;
}

void OpenGLRainbows::SetTransparentColour(PackedColour colour)
{
    transparentColour = colour;
    // Sprites and fonts share one key; setting one sets both.
    fontTransparentColour = colour;
}

void ResetUnpackState()
{
    // RGBA8 rows are always a multiple of 4 bytes, so alignment 4 reads them with no padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}
