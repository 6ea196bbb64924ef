// Bitmap fonts: the built-in 8 x 8 font, fonts loaded from images with measured glyph
// widths, and fixed or proportional text drawn as one triangle strip per call.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/saturate.h"
#include "files/error_log.h"
#include "render2d/render2d.h"

namespace {

// Codes 32..127, 5 x 6 pixels each.
constexpr uint32_t BUILTIN_FONT_GLYPHS[96] = {
#include "render2d/builtin_font.inc"
};

constexpr int BUILTIN_CELL = 8;
constexpr int BUILTIN_WIDTH = 128;
constexpr int BUILTIN_HEIGHT = 64;

// Whether (x, y) of a built-in cell is a pixel of glyph word w; outside 1..5 x 1..6 never.
bool BuiltinGlyphPixel(uint32_t w, int x, int y)
{
    if (x < 1 || x > 5 || y < 1 || y > 6) return false;
    return (w >> ((y - 1) * 5 + (x - 1))) & 1u;
}

// Whether any of the H pixels of image column px, rows py..py + h - 1, is not fully transparent.
bool ColumnOpaque(const RgbaImage& image, int px, int py, int h)
{
    for (int y = py; y < py + h; ++y)
        if (image.Pixel(px, y)[3] != 0) return true;
    return false;
}

// Measures glyph (k, r) of a grid of w x h cells in a texture texWidth wide.
FontGlyph MeasureGlyph(const RgbaImage& image, int k, int r, int w, int h, int texWidth)
{
    int x0 = k * w;
    int y0 = r * h;
    int first = 0;
    bool found = false;
    for (int c = 0; c < w && !found; ++c)
        if (ColumnOpaque(image, x0 + c, y0, h)) {
            first = c;
            found = true;
        }
    int width = 0;
    for (int c = w - 1; found && c >= first; --c)
        if (ColumnOpaque(image, x0 + c, y0, h)) {
            width = c - first + 1;
            break;
        }
    float t = static_cast<float>(texWidth);
    FontGlyph g{};
    if (width == 0) {
        g.left = 0;
        g.advance = static_cast<uint8_t>(w);
        g.u0 = g.u1 = static_cast<float>(x0) / t;
        return g;
    }
    if (first + width < w) ++width;  // one column of spacing unless the glyph fills the cell
    g.left = static_cast<uint8_t>(first);
    g.advance = static_cast<uint8_t>(width);  // cells wider than 255 wrap, as the record holds
    g.u0 = static_cast<float>(x0 + first) / t;
    g.u1 = static_cast<float>(x0 + first + width) / t;
    return g;
}

void AppendVertex(GrowArray<TexturedVertex>& v, float x, float y, float z, float u, float t)
{
    v.Append(TexturedVertex{x, y, z, u, t});
}

}  // namespace

// ---- built-in font

void MakeBuiltinFontImage(RgbaImage& image)
{
    if (!image.Resize(BUILTIN_WIDTH, BUILTIN_HEIGHT)) return;
    static const uint8_t GLYPH[4] = {255, 255, 255, 255};
    static const uint8_t OUTLINE[4] = {8, 8, 8, 255};
    for (int c = 32; c < 128; ++c) {
        uint32_t w = BUILTIN_FONT_GLYPHS[c - 32];
        int cx = (c % 16) * BUILTIN_CELL;
        int cy = (c / 16) * BUILTIN_CELL;
        for (int y = 0; y < BUILTIN_CELL; ++y) {
            for (int x = 0; x < BUILTIN_CELL - 1; ++x) {  // column 7 stays transparent
                const uint8_t* colour = nullptr;
                if (BuiltinGlyphPixel(w, x, y)) {
                    colour = GLYPH;
                } else if (BuiltinGlyphPixel(w, x - 1, y) || BuiltinGlyphPixel(w, x + 1, y) ||
                           BuiltinGlyphPixel(w, x, y - 1) || BuiltinGlyphPixel(w, x, y + 1)) {
                    colour = OUTLINE;
                }
                if (colour) std::memcpy(image.Pixel(cx + x, cy + y), colour, 4);
            }
        }
    }
}

void OpenGLRainbows::InstallBuiltinFont(int font)
{
    if (!ValidFontSlot(font)) return;
    RgbaImage image;
    MakeBuiltinFontImage(image);
    SpriteSlot* s = SpriteAt(FONT_SPRITE_BASE + font);
    if (!UploadImageTexture(image, 0, 0, 0, 0, &s->texture, nullptr, false, true)) {
        // No texture, no font: the slot stays free rather than holding a font that draws nothing.
        AppendErrorLogFormat("InstallBuiltinFont: texture upload failed for font slot %d\n", font);
        FreeSprite(FONT_SPRITE_BASE + font);
        return;
    }
    s->texWidth = BUILTIN_WIDTH;
    s->texHeight = BUILTIN_HEIGHT;
    s->width = BUILTIN_WIDTH;
    s->height = BUILTIN_HEIGHT;
    s->uMax = 1.0f;
    s->vMax = 1.0f;
    for (int i = 0; i < FONT_GLYPH_COUNT; ++i) {
        FontGlyph& g = glyphs[font][i];
        g.left = 0;
        g.advance = BUILTIN_WIDTH / 16;
        g.u0 = static_cast<float>((i % 16) * BUILTIN_WIDTH / 16) / BUILTIN_WIDTH;
        g.u1 = static_cast<float>(8 + (i % 16) * 8) / BUILTIN_WIDTH;
    }
}

// ---- font files

int OpenGLRainbows::LoadFontFile(int font, const char* path)
{
    if (!ValidFontSlot(font)) return 0;
    int sprite = FONT_SPRITE_BASE + font;
    RgbaImage image;
    if (!ReadBmpImage(image, path, fontTransparentColour) && !ReadPngImage(image, path, fontTransparentColour)) {
        FreeSprite(sprite);  // the metrics stay as they were
        return 0;
    }
    int texWidth = TextureSide(image.width);
    int cellWidth = image.width / 16;
    int count = image.width >= image.height ? 128 : 256;
    int cellHeight = image.height / (count == 128 ? 8 : 16);
    FontGlyph* g = glyphs[font];
    for (int i = 0; i < count; ++i) {
        g[i] = MeasureGlyph(image, i % 16, i / 16, cellWidth, cellHeight, texWidth);
        if (i == 106) {
            // The space takes the letter j's measure, drawn from the start of its own cell.
            g[32].advance = g[106].advance;
            g[32].u0 = 0.0f;
            g[32].u1 = g[106].u1 - g[106].u0;
        }
        if (count == 128) g[i + 128] = g[i];
    }
    return SpriteFromImage(sprite, image, false);
}

// ---- drawing and measuring

void OpenGLRainbows::DrawText(int font, const char* text, float x, float y, float z, bool proportional)
{
    if (!ValidFontSlot(font) || !text || !text[0]) return;
    int sprite = FONT_SPRITE_BASE + font;
    BindSpriteTextures(sprite, -1, false, nullptr);
    const SpriteSlot& s = sprites[sprite];
    bool tall = s.width < s.height;
    int rows = tall ? 16 : 8;
    int count = tall ? 256 : 128;
    float cellW = static_cast<float>(s.width >> 4);
    float cellH = static_cast<float>(tall ? s.height >> 4 : s.height >> 3);
    float du = s.uMax / 16.0f;
    float dv = s.vMax / static_cast<float>(rows);
    float penX = std::ceil(x);
    float penY = std::ceil(y);
    vertices.Clear();
    // Four vertices per character up to the first code 0: room for all of them at once.
    int64_t drawn = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && *p % count != 0; ++p) ++drawn;
    if (drawn > 0 && drawn <= INT_MAX / 4) vertices.Reserve(static_cast<int>(4 * drawn));
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        int code = *p % count;
        if (code == 0) break;
        float vB = dv * static_cast<float>(rows - 1 - code / 16);
        float vT = vB + dv;
        float u0, u1, a;
        if (proportional) {
            const FontGlyph& g = glyphs[font][code];
            u0 = g.u0;
            u1 = g.u1;
            a = static_cast<float>(g.advance);
        } else {
            u0 = static_cast<float>(code % 16) * du;
            u1 = u0 + du;
            a = cellW;
        }
        AppendVertex(vertices, penX, penY + cellH, z, u0, vB);
        AppendVertex(vertices, penX, penY, z, u0, vT);
        AppendVertex(vertices, penX + a, penY + cellH, z, u1, vB);
        AppendVertex(vertices, penX + a, penY, z, u1, vT);
        penX += a;
    }
    DrawVertexArray(GL_TRIANGLE_STRIP);
}

int OpenGLRainbows::TextWidth(int font, const char* text, bool proportional) const
{
    if (!ValidFontSlot(font) || !text) return 0;
    // Summed in 64 bits: a long enough text saturates at the largest int instead of wrapping.
    int64_t width = 0;
    if (!proportional) {
        int64_t length = static_cast<int64_t>(std::min<size_t>(std::strlen(text), INT64_MAX / 65536));
        width = length * (sprites[FONT_SPRITE_BASE + font].width >> 4);
    } else {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && width < INT_MAX; ++p) {
            width += glyphs[font][*p].advance;
        }
    }
    return ClampToInt(width);
}

SpriteExtent OpenGLRainbows::FontCellSize(int font) const
{
    if (!ValidFontSlot(font)) return {0, 0};
    const SpriteSlot& s = sprites[FONT_SPRITE_BASE + font];
    return {s.width / 16, s.width < s.height ? s.height / 16 : s.height / 8};
}

int OpenGLRainbows::FirstFreeFont() const
{
    for (int font = 0; font < FONT_SLOT_COUNT - 1; ++font)  // slot 31 is never offered
        if (sprites[FONT_SPRITE_BASE + font].width / 16 == 0) return font;
    return -1;
}
