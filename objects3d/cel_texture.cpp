// Cel shading's brightness ramp and the per-part cel texture: one row per palette colour a
// vertex can name, that colour scaled by the ramp from the dark left edge to the light right
// edge.
#include <cstdint>
#include <vector>

#include "objects3d/objects3d.h"
#include "platform/gl.h"

namespace {

constexpr uint8_t DEFAULT_CEL_RAMP[16] = {100, 160, 160, 160, 160, 160, 160, 207,
                                          255, 255, 255, 255, 255, 255, 255, 255};
constexpr int MIN_CEL_WIDTH = 64;
constexpr int MAX_CEL_WIDTH = 512;
constexpr int MAX_CEL_ROWS = 0x7FFF;
// A part without any palette entry has no vertices to draw; its single row is white.
constexpr uint32_t NO_PALETTE_COLOUR = 0x00FFFFFFu;

// The smallest power of two not below the entry count (at least 1); the count itself when
// doubling would pass the row limit.
int CelRows(int entries)
{
    int rows = 1;
    while (rows < entries) {
        if (rows * 2 > MAX_CEL_ROWS) return entries;
        rows *= 2;
    }
    return rows;
}

// 64 while four texels per ramp byte fit in 68; otherwise doubled up to four per byte, 512 at most.
int CelWidth(int rampLength)
{
    int64_t want = 4 * static_cast<int64_t>(rampLength);
    if (want < 68) return MIN_CEL_WIDTH;
    int width = MIN_CEL_WIDTH;
    while (width < want && width < MAX_CEL_WIDTH) width *= 2;
    return width;
}

}  // namespace

GrowArray<uint8_t> CelRamp;

CelRampInitDestroy::CelRampInitDestroy()
{
    CelRamp.growStep = 128;
    CelRamp.minCapacity = 512;
    CelRamp.count = 0;
}

CelRampInitDestroy::~CelRampInitDestroy() { CelRamp.Release(); }

namespace {
// Defined after CelRamp in this file, so it is constructed after it and destroyed before it.
const CelRampInitDestroy gCelRampLifetime;
}  // namespace

void MeshObjectX::BuildCelTexture(bool bgra)
{
    if (celTexture != 0) return;
    // A vertex names its row with its one-byte palette index: entries past those have none.
    int rows = CelRows(palette.count < MAX_PALETTE_ENTRIES ? palette.count : MAX_PALETTE_ENTRIES);
    celRowScale = 1.0f / static_cast<float>(rows);

    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    celTexture = name;

    if (CelRamp.count == 0) {
        for (uint8_t b : DEFAULT_CEL_RAMP) CelRamp.Append(b);
    }
    const int64_t n = CelRamp.count;
    const int width = CelWidth(CelRamp.count);
    std::vector<uint8_t> texels(static_cast<size_t>(width) * static_cast<size_t>(rows) * 4);
    uint8_t* out = texels.data();
    for (int i = 0; i < rows; ++i) {
        uint32_t colour = palette.count == 0 ? NO_PALETTE_COLOUR : palette.data[i < palette.count ? i : 0];
        bool marker = colour >= GROUP_RESERVED;
        uint32_t red = colour & 0xFF, green = colour >> 8 & 0xFF, blue = colour >> 16 & 0xFF;
        for (int j = 0; j < width; ++j, out += 4) {
            uint32_t k = CelRamp.data[j * n / width];
            uint8_t rgb[3] = {static_cast<uint8_t>(marker ? k : red * k / 255),
                              static_cast<uint8_t>(marker ? k : green * k / 255),
                              static_cast<uint8_t>(marker ? k : blue * k / 255)};
            out[0] = bgra ? rgb[2] : rgb[0];
            out[1] = rgb[1];
            out[2] = bgra ? rgb[0] : rgb[2];
            out[3] = 255;
        }
    }
    if (bgra) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, rows, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
}
