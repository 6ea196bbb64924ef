// The 2D command layer: numbers from the program become ints by saturating truncation and
// floats by rounding, names resolve through the data archive, and errors land in the last-error code.
#include "render2d/graphics_commands.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "core/saturate.h"
#include "files/data_archive.h"
#include "render2d/image_prefetch.h"
#include "render2d/render2d.h"

// Font slot used by DrawText, TextWidth and the font cell size queries; it starts at 0 and only
// SetCurrentFont and LoadFont change it, and only to a slot ValidFontSlot accepts.
int gCurrentFont = 0;

namespace {

// Nearest float; beyond the float range the infinity of that sign (NaN stays NaN).
float NumberToFloat(double value)
{
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    // Converting a double outside the float range to float is undefined in C++, so values such as
    // 1e39 are mapped to infinity here before the cast.
    if (value > static_cast<double>(FLT_MAX)) return std::numeric_limits<float>::infinity();
    if (value < -static_cast<double>(FLT_MAX)) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// A name that fits the resolve buffer with its NUL; longer names are refused, never cut
// (a cut name could open another file).
bool NameFits(const BasicString& file)
{
    // strlen stops at the first NUL, so the longest name accepted is ARCHIVE_NAME_SIZE - 1
    // characters, leaving room for the terminator.
    return std::strlen(file.c_str()) < static_cast<size_t>(ARCHIVE_NAME_SIZE);
}

// Resolves file through the data archive into out (ARCHIVE_NAME_SIZE bytes, memory results
// allowed). False for a name too long or one that does not resolve.
bool ResolveName(const BasicString& file, char* out)
{
    // Cleared first so that a refused name leaves an empty string in out.
    out[0] = '\0';
    if (!NameFits(file)) return false;
    int found = ResolveArchivePath(gDataArchive, file.c_str(), out, 1);
    // The last byte is terminated whatever the resolver wrote, so out is always a C string.
    out[ARCHIVE_NAME_SIZE - 1] = '\0';
    return found != 0;
}

// Shared by LoadSprite and LoadBumpSprite: the slot is freed before the name is resolved, so a
// failed load leaves the slot empty rather than holding its previous image.
void LoadSpriteWith(const BasicString& file, int sprite, bool normalMap)
{
    ClearLastErrorCode();
    OpenGLRainbows* r = gOpenGLRainbows;
    if (!r) {
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        return;
    }
    r->FreeSprite(sprite);
    char resolved[ARCHIVE_NAME_SIZE];
    if (!ResolveName(file, resolved)) {
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        return;
    }
    // The renderer's current transparent colour is the colour key; every failure, the missing
    // renderer included, is reported as RTERR_NO_SUCH_FILE.
    if (!r->LoadSpriteFile(sprite, resolved, r->transparentColour, normalMap)) SetLastErrorCode(RTERR_NO_SUCH_FILE);
}

// Pixel as one int: red | green << 8 | blue << 16 | alpha << 24.
int PackPixel(const uint8_t* p)
{
    // Each byte is widened to uint32_t before shifting, so alpha lands in the top byte without an
    // int shift into the sign bit; {1, 2, 3, 255} packs to 0xFF030201.
    uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                 static_cast<uint32_t>(p[3]) << 24;
    // Any pixel with alpha 128 or more therefore comes back as a negative int.
    return static_cast<int>(v);
}

// The array re-dimensioned to exactly the image's pixels, each packed. False when the
// storage could not be made.
bool StoreImage(const RgbaImage& image, DimArray<int>& array)
{
    // Counted in 64 bits, because the array is sized with an int and anything over INT32_MAX
    // pixels is refused.
    int64_t count = int64_t{image.width} * image.height;
    if (count < 1 || count > INT32_MAX || !image.pixels) return false;
    array.DimExact(static_cast<int>(count), 0, 0, 0);
    // Checked after DimExact, so an array left without data or smaller than count is reported as a
    // failure instead of being written past.
    if (!array.data || array.size0 != count || array.capacity < count) return false;
    for (int64_t i = 0; i < count; ++i) array.data[i] = PackPixel(image.pixels + i * 4);
    return true;
}

}  // namespace

// ---- loading, saving and pixel arrays

void PrefetchSprites(const char* const* files, int count, int colourKey)
{
    if (!gOpenGLRainbows || !files || count < 1) return;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        if (files[i] && *files[i]) names.emplace_back(files[i]);
    }
    StartSpritePrefetch(names, colourKey, MaxTextureSize());
}

void LoadSprite(const BasicString& file, int sprite) { LoadSpriteWith(file, sprite, false); }

void LoadBumpSprite(const BasicString& file, int sprite) { LoadSpriteWith(file, sprite, true); }

void LoadAnimation(const BasicString& file, int sprite, int cellWidth, int cellHeight)
{
    // The cell size is set only when the load left a sprite with a positive width; after a failed
    // load the error code from LoadSpriteWith stays.
    LoadSpriteWith(file, sprite, false);
    OpenGLRainbows* r = gOpenGLRainbows;
    if (r && r->SpriteSize(sprite).width > 0) r->SetAnimCellSize(sprite, cellWidth, cellHeight);
}

void LoadFont(const BasicString& file, int slot)
{
    ClearLastErrorCode();
    OpenGLRainbows* r = gOpenGLRainbows;
    // An empty name goes to LoadFontFile as "", whose failed read frees the slot's sprite while
    // leaving its glyph metrics as they were.
    if (file.c_str()[0] == '\0') {
        // Only a font slot's own sprite may be freed here.
        if (!ValidFontSlot(slot)) {
            // An invalid slot is reported with RTERR_OUT_OF_MEMORY, the same code SetCurrentFont
            // uses.
            SetLastErrorCode(RTERR_OUT_OF_MEMORY);
            return;
        }
        if (r) r->LoadFontFile(slot, "");
        return;
    }
    if (ValidFontSlot(slot)) {
        gCurrentFont = slot;
    } else {
        // With an invalid slot the file is still loaded, into whatever gCurrentFont already was.
        SetLastErrorCode(RTERR_OUT_OF_MEMORY);  // and carry on with the current slot
    }
    char resolved[ARCHIVE_NAME_SIZE];
    if (r && ResolveName(file, resolved) && r->LoadFontFile(gCurrentFont, resolved)) return;
    SetLastErrorCode(RTERR_NO_SUCH_FILE);
    // On failure the built-in 8 x 8 font is installed in the current slot, so text still draws,
    // while the error code stays RTERR_NO_SUCH_FILE.
    if (r) r->InstallBuiltinFont(gCurrentFont);
}

void LoadBackdrop(const BasicString& file)
{
    ClearLastErrorCode();
    OpenGLRainbows* r = gOpenGLRainbows;
    char resolved[ARCHIVE_NAME_SIZE];
    // Only a result of exactly 1 counts as success; the backdrop is then drawn at once.
    if (r && ResolveName(file, resolved) && r->LoadBackdropFile(0, resolved) == 1) {
        r->DrawBackdrop(0);
        return;
    }
    SetLastErrorCode(RTERR_NO_SUCH_FILE);
    if (r) {
        // On failure the backdrop is dropped and the clear colour set to 0, so no stale backdrop
        // remains.
        r->FreeBackdrop(0);
        r->SetClearColour(0);
    }
}

// Unlike the loaders above, this does not clear the last-error code, and a file that resolves but
// cannot be read returns 0 without setting one.
int LoadImageToPixelArray(const BasicString& file, int& width, int& height, DimArray<int>& array)
{
    char resolved[ARCHIVE_NAME_SIZE];
    if (!ResolveName(file, resolved)) {
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        return 0;
    }
    // Without a renderer the default transparent colour is used as the key.
    int key = gOpenGLRainbows ? gOpenGLRainbows->transparentColour : DEFAULT_TRANSPARENT_COLOUR;
    RgbaImage image;
    // BMP and PNG are tried with the colour key, JPEG last and without one.
    if (!ReadBmpImage(image, resolved, key) && !ReadPngImage(image, resolved, key) && !ReadJpegImage(image, resolved)) {
        return 0;
    }
    // Width and height are written before storing, so they hold the image size even when
    // StoreImage fails.
    width = image.width;
    height = image.height;
    return StoreImage(image, array) ? 1 : 0;
}

int PixelArrayToSprite(DimArray<int>& array, int sprite, int width, int height)
{
    // In 64 bits: a wrapped product could match a smaller array.
    if (width < 0 || height < 0) return 0;
    // For example 65536 x 65536 wraps to 0 in 32 bits but stays 4294967296 here, which no
    // int-sized array can match.
    int64_t count = int64_t{width} * height;
    if (count != array.size0) return 0;
    // Checked access: an empty array ends the program here.
    const int* first = &array.At(0, 0, 0, 0);
    if (first != array.data) return 0;  // the exit hook returned
    RgbaImage image;
    if (!image.Resize(width, height)) return 0;
    for (int64_t i = 0; i < count; ++i) {
        // Unpacks in the reverse order of PackPixel: low byte red, top byte alpha.
        uint32_t v = static_cast<uint32_t>(first[i]);
        uint8_t* p = image.pixels + i * 4;
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    }
    // The image is built before the renderer is checked, so without one the result is still 0.
    return gOpenGLRainbows && gOpenGLRainbows->SpriteFromImage(sprite, image, false) ? 1 : 0;
}

int SpriteToPixelArray(DimArray<int>& array, int sprite)
{
    OpenGLRainbows* r = gOpenGLRainbows;
    if (!r) return 0;
    SpriteExtent size = r->SpriteSize(sprite);
    // Multiplied in 64 bits, so a zero width or height returns 0 before any texture readback.
    if (int64_t{size.width} * size.height == 0) return 0;
    RgbaImage image;
    if (!r->SpriteToImage(sprite, image)) return 0;
    return StoreImage(image, array) ? 1 : 0;
}

void SaveScreen(const BasicString& file)
{
    ClearLastErrorCode();
    // The name is passed as given, not resolved through the archive, and any failure is reported
    // as RTERR_NO_SUCH_FILE.
    if (!gOpenGLRainbows || !gOpenGLRainbows->SaveScreen(file.c_str())) SetLastErrorCode(RTERR_NO_SUCH_FILE);
}

void SaveSpriteToFile(const BasicString& file, int sprite)
{
    ClearLastErrorCode();
    if (!gOpenGLRainbows || !gOpenGLRainbows->SaveSpriteToFile(sprite, file.c_str())) {
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
    }
}

// ---- drawing

void DrawSprite(int sprite, int x, int y)
{
    if (gOpenGLRainbows) gOpenGLRainbows->DrawSprite(sprite, x, y);
}

void DrawSpriteStretched(int sprite, int x, int y, int width, int height)
{
    if (gOpenGLRainbows) gOpenGLRainbows->DrawSpriteStretched(sprite, x, y, width, height);
}

void DrawSpriteRotated(int sprite, int x, int y, double angle)
{
    // Rotation alone is drawn as rotation with zoom 1.
    if (gOpenGLRainbows) gOpenGLRainbows->DrawSpriteRotatedZoomed(sprite, x, y, NumberToFloat(angle), 1.0f);
}

void DrawSpriteRotatedZoomed(int sprite, int x, int y, double angle, double zoom)
{
    if (gOpenGLRainbows) {
        gOpenGLRainbows->DrawSpriteRotatedZoomed(sprite, x, y, NumberToFloat(angle), NumberToFloat(zoom));
    }
}

void DrawSpriteZoomed(int sprite, int x, int y, double zoomX, double zoomY)
{
    OpenGLRainbows* r = gOpenGLRainbows;
    if (!r) return;
    SpriteExtent size = r->SpriteSize(sprite);
    double w = size.width, h = size.height;
    // Growth is split evenly on both sides, so the centre stays put: a 32-pixel-wide sprite at
    // zoomX 2 gets left = x - 16 and width 64.
    int left = SaturateToInt(x - (zoomX * w - w) * 0.5);
    int top = SaturateToInt(y - (zoomY * h - h) * 0.5);
    // The size passes through NumberToFloat before SaturateToInt.
    int width = SaturateToInt(NumberToFloat(zoomX * w));
    int height = SaturateToInt(NumberToFloat(zoomY * h));
    r->DrawSpriteStretched(sprite, left, top, width, height);
}

void SetAnimCellSize(int sprite, int cellWidth, int cellHeight)
{
    OpenGLRainbows* r = gOpenGLRainbows;
    // Only a sprite with a positive width gets a cell size.
    if (r && r->SpriteSize(sprite).width > 0) r->SetAnimCellSize(sprite, cellWidth, cellHeight);
}

void DrawAnimFrame(int sprite, int frame, int x, int y)
{
    if (gOpenGLRainbows) gOpenGLRainbows->DrawAnimFrame(sprite, frame, x, y);
}

void DrawAnimFrameRotatedZoomed(int sprite, int frame, int x, int y, double angle, double zoom)
{
    if (gOpenGLRainbows) {
        gOpenGLRainbows->DrawAnimFrameRotatedZoomed(sprite, frame, x, y, NumberToFloat(angle), NumberToFloat(zoom));
    }
}

void DrawAnimFrameStretched(int sprite, int frame, int x, int y, int width, int height)
{
    if (gOpenGLRainbows) gOpenGLRainbows->DrawAnimFrameStretched(sprite, frame, x, y, width, height);
}

void SetSmoothFiltering(int flag)
{
    // Any non-zero flag is passed on as 1.
    if (gOpenGLRainbows) gOpenGLRainbows->SetSmoothFiltering(flag != 0 ? 1 : 0);
}

void DrawText(const BasicString& text, double x, double y, int proportional)
{
    if (gOpenGLRainbows) {
        // Text is drawn at depth 0 with the current font slot.
        gOpenGLRainbows->DrawText(gCurrentFont, text.c_str(), NumberToFloat(x), NumberToFloat(y), 0.0f,
                                  proportional != 0);
    }
}

int TextWidth(const BasicString& text, int proportional)
{
    return gOpenGLRainbows ? gOpenGLRainbows->TextWidth(gCurrentFont, text.c_str(), proportional != 0) : 0;
}

// Gives the same result as TextWidth.
int TextWidthAlias(const BasicString& text, int proportional) { return TextWidth(text, proportional); }

void DrawLine(int x1, int y1, int x2, int y2, PackedColour colour)
{
    if (gOpenGLRainbows) gOpenGLRainbows->DrawLine(x1, y1, x2, y2, colour);
}

void PlotPixel(int x, int y, PackedColour colour)
{
    if (gOpenGLRainbows) gOpenGLRainbows->PlotPixel(x, y, colour);
}

void DrawFilledRect(int x, int y, int width, int height, PackedColour colour)
{
    if (gOpenGLRainbows) gOpenGLRainbows->DrawFilledRect(x, y, width, height, colour);
}

PackedColour ReadPixel(int x, int y) { return gOpenGLRainbows ? gOpenGLRainbows->ReadPixel(x, y) : 0; }

void BeginPolygon(int sprite, int mode)
{
    if (gOpenGLRainbows) gOpenGLRainbows->BeginPolygon(sprite, mode);
}

void AddPolygonVertex(double x, double y, double tx, double ty, PackedColour colour)
{
    if (gOpenGLRainbows) {
        gOpenGLRainbows->AddPolygonVertex(NumberToFloat(x), NumberToFloat(y), NumberToFloat(tx), NumberToFloat(ty),
                                          colour);
    }
}

void NewPolygonStrip()
{
    if (gOpenGLRainbows) gOpenGLRainbows->NewPolygonStrip();
}

void EndPolygon()
{
    if (gOpenGLRainbows) gOpenGLRainbows->EndPolygon();
}

int SpritesCollide(int spriteA, int xA, int yA, int spriteB, int xB, int yB)
{
    return gOpenGLRainbows && gOpenGLRainbows->SpritesCollide(spriteA, spriteB, xA, yA, xB, yB) ? 1 : 0;
}

int AnimFramesCollide(int spriteA, int frameA, int xA, int yA, int spriteB, int frameB, int xB, int yB)
{
    return gOpenGLRainbows && gOpenGLRainbows->AnimFramesCollide(spriteA, frameA, xA, yA, spriteB, frameB, xB, yB)
               ? 1
               : 0;
}

void GrabScreenToSprite(int sprite, int x, int y, int width, int height)
{
    if (gOpenGLRainbows) gOpenGLRainbows->GrabScreenToSprite(sprite, x, y, width, height);
}

void GrabBackdrop()
{
    if (gOpenGLRainbows) gOpenGLRainbows->GrabScreenToBackdrop(0);
}

// ---- state and queries

void SetAlphaMode(double alpha)
{
    OpenGLRainbows* r = gOpenGLRainbows;
    if (!r) return;
    float v = NumberToFloat(alpha);
    glEnable(GL_BLEND);
    if (v != 0.0f) {  // NaN included: no blend function is chosen then
        glDisable(GL_ALPHA_TEST);
        if (v > 0.0f) {
            // A positive level adds the source colour to the screen.
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        } else if (v < 0.0f) {
            // A negative level mixes by source alpha in the usual way.
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        float level = std::fabs(v);
        // Only the magnitude is kept as the level, capped at 1: -0.5 gives 0.5 with normal
        // blending, and 3 gives 1 with additive blending.
        r->alphaLevel = level > 1.0f ? 1.0f : level;
    } else {
        // Zero switches blending off and the alpha test on, with the level reset to 1.
        glDisable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
        r->alphaLevel = 1.0f;
    }
    // The GL current colour becomes white with the level as its alpha.
    glColor4f(1.0f, 1.0f, 1.0f, r->alphaLevel);
}

void SetBackdropColour(PackedColour colour)
{
    if (!gOpenGLRainbows) return;
    // The backdrop is freed first so the new clear colour is what shows.
    gOpenGLRainbows->FreeBackdrop(0);
    gOpenGLRainbows->SetClearColour(colour);
}

void SetTransparentColour(PackedColour colour)
{
    if (gOpenGLRainbows) gOpenGLRainbows->SetTransparentColour(colour);
}

void SetCurrentFont(int slot)
{
    // An invalid slot leaves gCurrentFont unchanged and sets RTERR_OUT_OF_MEMORY.
    if (ValidFontSlot(slot)) {
        gCurrentFont = slot;
    } else {
        SetLastErrorCode(RTERR_OUT_OF_MEMORY);
    }
}

void GetViewportInt(int& x, int& y, int& width, int& height)
{
    // The renderer's viewport holds x, y, width and height in that order; without a renderer all
    // four read as 0.
    const int* v = gOpenGLRainbows ? gOpenGLRainbows->viewport : nullptr;
    x = v ? v[0] : 0;
    y = v ? v[1] : 0;
    width = v ? v[2] : 0;
    height = v ? v[3] : 0;
}

void GetViewportNumber(double& x, double& y, double& width, double& height)
{
    int v[4];
    GetViewportInt(v[0], v[1], v[2], v[3]);
    x = v[0];
    y = v[1];
    width = v[2];
    height = v[3];
}

void GetScreenSizeInt(int& width, int& height)
{
    const OpenGLRainbows* r = gOpenGLRainbows;
    width = height = 0;
    if (!r) return;
    // A rotated screen reports its sides swapped: 800 x 600 rotated reads as 600 x 800.
    width = r->screenRotated ? r->screenHeight : r->screenWidth;
    height = r->screenRotated ? r->screenWidth : r->screenHeight;
}

void GetScreenSizeNumber(double& width, double& height)
{
    int w, h;
    GetScreenSizeInt(w, h);
    width = w;
    height = h;
}

void GetDesktopSizeInt(int& width, int& height)
{
    // Desktop size comes from globals, so it is answered even without a renderer.
    width = gDesktopWidth;
    height = gDesktopHeight;
}

void GetDesktopSizeNumber(double& width, double& height)
{
    width = gDesktopWidth;
    height = gDesktopHeight;
}

void GetSpriteSizeInt(int sprite, int& width, int& height)
{
    SpriteExtent size = gOpenGLRainbows ? gOpenGLRainbows->SpriteSize(sprite) : SpriteExtent{0, 0};
    width = size.width;
    height = size.height;
}

void GetSpriteSizeNumber(double sprite, double& width, double& height)
{
    int w, h;
    // The sprite number is saturated to int before lookup.
    GetSpriteSizeInt(SaturateToInt(sprite), w, h);
    width = w;
    height = h;
}

void GetFontCellSizeInt(int& width, int& height)
{
    SpriteExtent size = gOpenGLRainbows ? gOpenGLRainbows->FontCellSize(gCurrentFont) : SpriteExtent{0, 0};
    width = size.width;
    height = size.height;
}

void GetFontCellSizeNumber(double& width, double& height)
{
    int w, h;
    GetFontCellSizeInt(w, h);
    width = w;
    height = h;
}

int SpriteTextureId(int sprite)
{
    const SpriteSlot* s = gOpenGLRainbows ? gOpenGLRainbows->SpriteAt(sprite) : nullptr;
    // 0 when there is no renderer or no such slot.
    return s ? s->texture : 0;
}

// -1 when there is no renderer.
int FirstFreeSprite() { return gOpenGLRainbows ? gOpenGLRainbows->FirstFreeSprite() : -1; }

int FirstFreeFont() { return gOpenGLRainbows ? gOpenGLRainbows->FirstFreeFont() : -1; }

void CreateRenderScreen(int screen, int sprite, int width, int height)
{
    if (gOpenGLRainbows) gOpenGLRainbows->CreateRenderScreen(screen, sprite, width, height);
}

void SelectRenderScreen(int screen)
{
    if (!gOpenGLRainbows) return;
    // Any negative screen number returns drawing to the window.
    if (screen < 0) {
        gOpenGLRainbows->LeaveScreen();
    } else {
        gOpenGLRainbows->SelectRenderScreen(screen);
    }
}

void SetFrameRate(double framesPerSecond)
{
    // The rate is truncated to int first, so 59.9 gives 59 frames (a period of about 16.95 ms),
    // while 0.5 becomes 0 and SetFramePeriod then falls back to its 2 ms no-rate period.
    if (gOpenGLRainbows) gOpenGLRainbows->SetFramePeriod(SaturateToInt(framesPerSecond));
}

int IsFullscreen() { return gOpenGLRainbows && gOpenGLRainbows->fullscreen ? 1 : 0; }

// Does nothing.
void GraphicsNoOp() {}
