// Backdrops: full-screen pictures cut into square tile textures, loaded from image files or
// grabbed from the screen, drawn behind each frame, and the cross-fade between two of them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/clock.h"
#include "core/last_error.h"
#include "files/data_archive.h"
#include "render2d/graphics_commands.h"
#include "render2d/render2d.h"
#include "core/runtime_services.h"

namespace {

constexpr int LOADED_TILE_LIMIT = 512;   // side of loaded tiles when GL allows it
constexpr int GRABBED_TILE_START = 128;  // grabbed tiles start here and double to fit the screen

// The read-back grab's pixels: made on the first such grab, only grows, freed at exit.
RgbaImage* gBackdropGrabBuffer = nullptr;


// The tile counts as loop limits; the record never holds more than 8 x 8.
int TileCount(int8_t n) { return std::clamp<int>(n, 0, BACKDROP_TILE_LIMIT); }

void DeleteTexture(int32_t& name)
{
    if (!name) return;
    GLuint n = static_cast<GLuint>(name);
    glDeleteTextures(1, &n);
    name = 0;
}

// Tiles of side t needed for length pixels.
int TilesFor(int length, int t) { return static_cast<int>((static_cast<int64_t>(length) + t - 1) / t); }

// The grab buffer with at least side x side zeroed pixels; null when it cannot be had.
RgbaImage* GrabBuffer(int side)
{
    if (!gBackdropGrabBuffer) {
        gBackdropGrabBuffer = new RgbaImage;
        std::atexit(DestroyBackdropGrabBuffer);
    }
    RgbaImage& b = *gBackdropGrabBuffer;
    int64_t need = static_cast<int64_t>(side) * side * 4;
    if (b.capacity >= need) {
        std::memset(b.pixels, 0, static_cast<size_t>(need));
        return &b;
    }
    return b.Resize(side, side) ? &b : nullptr;
}

// A fresh tile texture of side t, without pixels, bound.
void MakeGrabTile(int32_t& name, int t, bool bgra)
{
    DeleteTexture(name);
    ResetUnpackState();
    GLuint n = 0;
    glGenTextures(1, &n);
    name = static_cast<int32_t>(n);
    glBindTexture(GL_TEXTURE_2D, n);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    if (bgra) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t, t, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t, t, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
}

// Reads the framebuffer rectangle into a t x t buffer (rows t pixels apart) and uploads it
// into the bound texture.
void ReadBackTile(int x, int y, int w, int h, int t)
{
    RgbaImage* buffer = GrabBuffer(t);
    if (!buffer) return;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, t);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, buffer->pixels);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);  // a row length left behind overruns later reads
    ResetUnpackState();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t, t, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffer->pixels);
}

}  // namespace

void DestroyBackdropGrabBuffer()
{
    delete gBackdropGrabBuffer;
    gBackdropGrabBuffer = nullptr;
}


// ---- loading

int OpenGLRainbows::LoadBackdropFile(int slot, const char* path)
{
    if (!ValidBackdropSlot(slot)) return 0;
    RgbaImage image;
    if (!ReadBmpImage(image, path, NO_COLOUR_KEY) && !ReadPngImage(image, path, NO_COLOUR_KEY) &&
        !ReadJpegImage(image, path))
        return 0;
    if (image.width <= 0 || image.height <= 0) return 0;
    int t = std::min(MaxTextureSize(), LOADED_TILE_LIMIT);
    if (t < 1) return 0;
    // A picture beyond 8 x 8 tiles does not fit the record: refused before the slot is touched.
    if (TilesFor(image.width, t) > BACKDROP_TILE_LIMIT || TilesFor(image.height, t) > BACKDROP_TILE_LIMIT) return 0;
    FreeBackdrop(slot);
    BackdropSlot& b = backdrops[slot];
    int row = 0;
    for (int y = 0; y < image.height; y += t, ++row) {
        int column = 0;
        for (int x = 0; x < image.width; x += t, ++column) {
            if (!UploadImageTexture(image, x, y, t, t, &b.tileTexture[column][row], nullptr, false, false))
                return 0;  // tilesY is still 0: the slot draws nothing
            b.textureWidth[column][row] = static_cast<int16_t>(t);
            b.textureHeight[column][row] = static_cast<int16_t>(t);
            b.tileWidth[column][row] = static_cast<int16_t>(t);
            b.tileHeight[column][row] = static_cast<int16_t>(t);
        }
        b.tilesX = static_cast<int8_t>(std::max<int>(b.tilesX, column));
    }
    b.tilesY = static_cast<int8_t>(row);
    return 1;
}

// ---- grabbing

void OpenGLRainbows::GrabScreenToBackdrop(int slot)
{
    if (!ValidBackdropSlot(slot)) return;
    BackdropSlot& b = backdrops[slot];
    int w = screenWidth;
    int h = screenHeight;
    int limit = MaxTextureSize();
    int t = GRABBED_TILE_START;
    while (t < std::max(w, h) && t < limit) t *= 2;
    bool reused[BACKDROP_TILE_LIMIT][BACKDROP_TILE_LIMIT] = {};
    int rows = 0;
    int columns = 0;
    // Only 8 x 8 tiles fit the record; the rest of a larger screen is left out.
    for (int y = 0; y < h && rows < BACKDROP_TILE_LIMIT; y += t, ++rows) {
        columns = 0;
        for (int x = 0; x < w && columns < BACKDROP_TILE_LIMIT; x += t, ++columns) {
            int32_t& name = b.tileTexture[columns][rows];
            if (name && b.textureWidth[columns][rows] == t && b.textureHeight[columns][rows] == t) {
                glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
            } else {
                MakeGrabTile(name, t, hasBgra != 0);
            }
            reused[columns][rows] = true;
            int tw = std::min(t, w - x);
            int th = std::min(t, h - y);
            const int bottomRow = SelectReadRow(y, th);  // a framebuffer screen's own rows
            if (hasBgra) {
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, bottomRow, tw, th);
            } else {
                ReadBackTile(x, bottomRow, tw, th, t);
            }
            b.textureWidth[columns][rows] = static_cast<int16_t>(t);
            b.textureHeight[columns][rows] = static_cast<int16_t>(t);
            b.tileWidth[columns][rows] = static_cast<int16_t>(tw);
            b.tileHeight[columns][rows] = static_cast<int16_t>(th);
        }
    }
    b.tilesX = static_cast<int8_t>(columns);
    b.tilesY = static_cast<int8_t>(rows);
    // Textures of the old grid that the new one did not take are deleted.
    for (int i = 0; i < BACKDROP_TILE_LIMIT; ++i)
        for (int j = 0; j < BACKDROP_TILE_LIMIT; ++j) {
            if (reused[i][j]) continue;
            DeleteTexture(b.tileTexture[i][j]);
            b.textureWidth[i][j] = b.textureHeight[i][j] = 0;
            b.tileWidth[i][j] = b.tileHeight[i][j] = 0;
        }
}

// ---- drawing and freeing

void OpenGLRainbows::DrawBackdrop(int slot)
{
    if (!ValidBackdropSlot(slot) || backdrops[slot].tilesX <= 0) return;
    const BackdropSlot& b = backdrops[slot];
    glDisable(GL_ALPHA_TEST);
    if (gGlExtensions.glActiveTextureARB) {
        gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
    }
    glEnable(GL_TEXTURE_2D);
    gBoundSprite = 0;  // DrawTexturedQuad sends texture coordinates
    // Tiles keep the linear filtering they were made with; no filter is written here.
    float x = 0.0f;
    for (int i = 0; i < TileCount(b.tilesX); ++i) {
        float y = 0.0f;
        for (int j = 0; j < TileCount(b.tilesY); ++j) {
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(b.tileTexture[i][j]));
            float tw = b.tileWidth[i][j];
            float th = b.tileHeight[i][j];
            float u = tw / static_cast<float>(b.textureWidth[i][j]);
            float v = th / static_cast<float>(b.textureHeight[i][j]);
            const QuadCorner corners[4] = {
                {x, y + th, 0.0f, 0.0f}, {x + tw, y + th, u, 0.0f}, {x + tw, y, u, v}, {x, y, 0.0f, v}};
            DrawTexturedQuad(corners);
            y += b.textureHeight[i][j];
        }
        x += b.textureWidth[i][0];
    }
    glEnable(GL_ALPHA_TEST);
    BindSpriteTextures(-1, -1, false, nullptr);
}

void OpenGLRainbows::FreeBackdrop(int slot)
{
    if (!ValidBackdropSlot(slot)) return;
    BackdropSlot& b = backdrops[slot];
    // Every name in the record is the slot's own, including tiles of an upload that failed
    // part way (their grid was never counted).
    for (auto& column : b.tileTexture)
        for (int32_t& name : column) DeleteTexture(name);
    std::memset(&b, 0, sizeof b);
}

// ---- cross-fade

void BlendIntoBackdrop(const BasicString& name, int duration)
{
    ClearLastErrorCode();
    OpenGLRainbows* r = gOpenGLRainbows;
    if (!r) return;
    char resolved[ARCHIVE_NAME_SIZE];
    if (!ResolveArchivePath(gDataArchive, name.c_str(), resolved, 1)) {
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        r->FreeBackdrop(0);
        r->SetClearColour(0);
        return;
    }
    auto alpha = [](double a) { SetAlphaMode(a); };
    auto show = [] {
        if (Services().showScreen) Services().showScreen();
    };
    r->GrabScreenToBackdrop(2);
    // A file that resolves but holds no image still fades (to black), reported as missing.
    if (!r->LoadBackdropFile(1, resolved)) SetLastErrorCode(RTERR_NO_SUCH_FILE);
    r->FreeBackdrop(0);
    r->SetClearColour(0);
    float end = static_cast<float>(MsSinceStart() + duration);
    double f = 0.9;
    do {
        alpha(f);
        r->DrawBackdrop(2);
        alpha(1.0 - f);
        r->DrawBackdrop(1);
        show();
        f = (end - MsSinceStart()) / duration;  // duration 0: infinite or NaN, one frame only
    } while (f > 0.0 && f < 1.0);
    alpha(0.0);
    r->DrawBackdrop(1);
    r->GrabScreenToBackdrop(0);
    r->FreeBackdrop(1);
    r->FreeBackdrop(2);
    show();
}
