// The sprite table's ids and the texture upload shared by sprites, fonts, backdrops, render
// screens and model bundles.
#pragma once
#include <cstdint>

#include "render2d/renderer.h"
#include "render2d/image.h"
#include "render2d/texture_buffer.h"

inline constexpr int FONT_SPRITE_BASE = 0xFFE0;  // + font slot: the texture of that font
inline constexpr int SCRATCH_SPRITE = 65503;     // highest program sprite, also a scratch slot

// Pixel rows handed to GL are packed (alignment 4, no row length), and nothing is skipped.
void ResetUnpackState();

// The one question for GL_MAX_TEXTURE_SIZE every upload and tiling asks (override first).
int MaxTextureSize();
// Test seam: answer size instead of asking GL (0 or less: ask GL again). Returns the previous.
int SetMaxTextureSizeOverride(int size);

// Uploads the region (x, y, width, height) of the image (0 width or height: to the image's
// edge) as a power-of-two texture into *texture (the old name is deleted), with colour bleed
// unless nearest, a normal map when asked and a mipmapped square copy into *mipTexture when
// given. 1, or 0 for an empty region or failed allocation (nothing changed then).
int UploadImageTexture(const RgbaImage& image, int x, int y, int width, int height, int32_t* texture,
                       int32_t* mipTexture, bool normalMap, bool nearest);
// The texels UploadImageTexture would upload, with maxSize as the texture size limit; no GL is
// called, so any thread may prepare them. False where that upload gives 0.
bool PrepareTextureTexels(const RgbaImage& image, int x, int y, int width, int height, int maxSize,
                          bool normalMap, bool nearest, TextureBuffer& buffer);
