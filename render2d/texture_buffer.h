// The CPU side of texture upload: the power-of-two buffer cut from an image (bottom row
// first), the colour bleed into transparent texels, the normal map and the mip chain.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render2d/image.h"

// Smallest power of two of at least 16 that holds length (8 doubled until it is reached).
int TextureSide(int length);

// A texWidth x texHeight buffer of RGBA texels, zero-filled; row 0 is the bottom.
class TextureBuffer {
public:
    TextureBuffer() = default;
    ~TextureBuffer();
    TextureBuffer(const TextureBuffer&) = delete;
    TextureBuffer& operator=(const TextureBuffer&) = delete;
    TextureBuffer(TextureBuffer&& other) noexcept;
    TextureBuffer& operator=(TextureBuffer&& other) noexcept;

    // A zeroed buffer of width x height texels; false (buffer empty) when it cannot be had.
    bool Allocate(int width, int height);
    uint8_t* Texel(int column, int row) const
    {
        return texels_ + (static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(column)) * 4;
    }
    uint8_t* Data() const { return texels_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Replaces the texels by a buffer of the same size taken over from malloc.
    void Adopt(uint8_t* texels);

private:
    uint8_t* texels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Copies the region (x, y, width, height) of the image into the buffer, region row k going
// to buffer row height - 1 - k; region parts outside the image stay transparent black.
void CopyRegionFlipped(TextureBuffer& buffer, const RgbaImage& image, int x, int y, int width, int height);

// Every transparent texel takes the truncated mean colour of its opaque neighbours that lie
// inside the texture's outermost ring; with none it becomes transparent black.
void BleedTransparentTexels(TextureBuffer& buffer);

// The normal map of a height map held in the blue bytes of width x height texels (wrapping at
// the edges): out receives the normal's red, green, blue and the input's alpha.
void ComputeNormalMap(const uint8_t* in, uint8_t* out, int width, int height);
// Replaces the texels in place; false (texels unchanged) when no scratch buffer can be had.
bool NormalMapTexels(uint8_t* texels, int width, int height);
// Replaces the image's pixels by their normal map; size unchanged. False when out of memory.
bool HeightMapToNormalMap(RgbaImage& image);

// Halves the longer side of the buffer's texels in place until the picture is square;
// width and height are updated.
void SquareTexels(uint8_t* texels, int& width, int& height);
// Receives each level of the mip chain in turn.
using MipLevelSink = void (*)(void* context, int level, int width, int height, const uint8_t* texels);
// From a square width x width picture: hands level 0 to the sink, computes the next level in
// place from it, and so on down to 1 x 1. Returns the number of levels.
int BuildMipChain(uint8_t* texels, int width, int height, MipLevelSink sink, void* context);

// The mipmapped square copy of a texture's texels, every level kept, for an upload later.
struct MipChain {
    struct Level {
        int width, height;
        size_t offset;  // into texels
    };
    std::vector<uint8_t> texels;
    std::vector<Level> levels;
};
// The square copy of the buffer's texels and its whole chain, as SquareTexels and
// BuildMipChain make them in place; the buffer stays as it is. False when out of memory.
bool BuildMipmappedCopy(const TextureBuffer& buffer, MipChain& chain);
