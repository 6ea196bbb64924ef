// Pixels back from the framebuffer and from textures: one pixel, a screen area into a sprite
// (a straight copy, or a read-back that applies the colour key), a sprite into an image, and
// saving sprites and the screen as image files.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>

#include "render2d/render2d.h"

int gFramebufferAlphaBits = 0;

namespace {

// A read this far from the target's corner lies wholly outside any target.
constexpr int64_t READ_COORDINATE_LIMIT = 1 << 24;

// A column or row of a read, held where GL's clipping sums (start + size) cannot overflow;
// a read held there reads nothing, as it would where it was asked.
int HoldReadCoordinate(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, -READ_COORDINATE_LIMIT, READ_COORDINATE_LIMIT));
}

// Grows only; kept between grabs and released at exit.
RgbaImage gSpriteGrabBuffer;

void ResetPackState()
{
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// Alpha 0 for every pixel whose colour bytes (in the buffer's own order) equal key.
void ApplyColourKey(RgbaImage& buffer, const uint8_t key[3])
{
    size_t count = static_cast<size_t>(buffer.width) * static_cast<size_t>(buffer.height);
    uint8_t* p = buffer.pixels;
    for (size_t i = 0; i < count; ++i, p += 4) {
        if (p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) p[3] = 0;
    }
}

// The display turned by 90 degrees: the B-wide, A-tall buffer becomes A wide and B tall.
bool TurnBuffer(RgbaImage& buffer)
{
    int b = buffer.width, a = buffer.height;
    RgbaImage turned;
    if (!turned.Resize(a, b)) return false;
    for (int r = 0; r < b; ++r) {
        for (int c = 0; c < a; ++c) std::memcpy(turned.Pixel(c, r), buffer.Pixel(r, a - 1 - c), 4);
    }
    std::memcpy(buffer.pixels, turned.pixels, static_cast<size_t>(a) * static_cast<size_t>(b) * 4);
    buffer.width = a;
    buffer.height = b;
    return true;
}

// Without framebuffer objects: level 0 of a texWidth x texHeight texture read whole, its bottom-left
// image.width x image.height block kept in the image (rows bottom-up, as stored).
bool ReadTextureLevel(GLuint texture, int texWidth, int texHeight, RgbaImage& image)
{
    size_t texRow = static_cast<size_t>(texWidth) * 4;
    uint8_t* texels = static_cast<uint8_t*>(std::malloc(texRow * static_cast<size_t>(texHeight)));
    if (!texels) return false;
    ResetPackState();
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    size_t rowBytes = static_cast<size_t>(image.width) * 4;
    for (int row = 0; row < image.height; ++row) {
        std::memcpy(image.Pixel(0, row), texels + texRow * static_cast<size_t>(row), rowBytes);
    }
    std::free(texels);
    return true;
}

}  // namespace

void DestroySpriteGrabBuffer() { gSpriteGrabBuffer.Clear(); }

int GrabSizeLimit()
{
    int max = MaxTextureSize();
    if (max <= 0 || max > IMAGE_SIDE_LIMIT) return IMAGE_SIDE_LIMIT;
    return max;
}

// ---- single pixels ----

int OpenGLRainbows::SelectReadRow(int y, int rows)
{
    // An emulated screen (or one never created) draws on the back buffer, in the window's rows.
    glReadBuffer(FramebufferScreen() ? GL_COLOR_ATTACHMENT0_EXT : GL_BACK);
    return HoldReadCoordinate(int64_t{TargetHeight()} - y - rows);
}

PackedColour OpenGLRainbows::ReadPixel(int x, int y)
{
    GLubyte px[4] = {0, 0, 0, 0};  // GL leaves it untouched outside the target
    ResetPackState();
    int row = SelectReadRow(y);
    glReadPixels(HoldReadCoordinate(x), row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return px[0] | px[1] << 8 | px[2] << 16;
}

// ---- grabbing into a sprite ----

int OpenGLRainbows::GrabScreenToSprite(int sprite, int x, int y, int width, int height)
{
    SpriteSlot* slot = SpriteAt(sprite);
    if (!slot) return 1;
    if (width < 0 || height < 0) return 0;  // no such area: the sprite stays as it was
    slot->cellWidth = 0;
    slot->cellHeight = 0;
    std::free(alphaCache[sprite]);
    alphaCache[sprite] = nullptr;
    if (width == 0 || height == 0) {
        FreeSprite(sprite);
        return 1;
    }
    // Beyond the limit the sizes overflow the slot's 16-bit fields and the grab buffer.
    int limit = GrabSizeLimit();
    if (width > limit) width = limit;
    if (height > limit) height = limit;
    int texWidth = TextureSide(width);
    int texHeight = TextureSide(height);
    GLenum format = hasBgra ? GL_BGRA : GL_RGBA;
    GLint internal = hasBgra ? GL_RGBA8 : GL_RGBA;

    if (!slot->texture || slot->texWidth != texWidth || slot->texHeight != texHeight) {
        GLuint names[2] = {static_cast<GLuint>(slot->texture), static_cast<GLuint>(slot->mipTexture)};
        if (names[0]) glDeleteTextures(1, &names[0]);
        if (names[1]) glDeleteTextures(1, &names[1]);
        slot->mipTexture = 0;
        ResetUnpackState();
        GLuint name = 0;
        glGenTextures(1, &name);
        slot->texture = static_cast<int32_t>(name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, internal, texWidth, texHeight, 0, format, GL_UNSIGNED_BYTE, nullptr);
    } else {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(slot->texture));
        if (slot->mipTexture) {
            GLuint mip = static_cast<GLuint>(slot->mipTexture);
            glDeleteTextures(1, &mip);
            slot->mipTexture = 0;
        }
    }
    slot->texWidth = static_cast<int16_t>(texWidth);
    slot->texHeight = static_cast<int16_t>(texHeight);
    slot->width = static_cast<int16_t>(width);
    slot->height = static_cast<int16_t>(height);
    slot->uMax = static_cast<float>(width) / static_cast<float>(texWidth);
    slot->vMax = static_cast<float>(height) / static_cast<float>(texHeight);

    if (gFramebufferAlphaBits == 0) glGetIntegerv(GL_ALPHA_BITS, &gFramebufferAlphaBits);
    // The display's turn applies to the window (and so to an emulated screen drawn on it); a
    // framebuffer screen is never turned.
    const bool turned = screenRotated != 0 && !FramebufferScreen();
    const int bottomRow = SelectReadRow(y, height);
    if (gFramebufferAlphaBits != 0 && !turned) {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, HoldReadCoordinate(x), bottomRow, width, height);
        return 1;
    }

    int readX = HoldReadCoordinate(x), readY = bottomRow, readWidth = texWidth, readHeight = texHeight;
    if (turned) {
        readX = HoldReadCoordinate(int64_t{screenWidth} - y - height);
        readY = HoldReadCoordinate(int64_t{screenHeight} - texWidth - x);
        readWidth = texHeight;
        readHeight = texWidth;
    }
    RgbaImage& buffer = gSpriteGrabBuffer;
    if (!buffer.Resize(readWidth, readHeight)) return 1;  // the texture keeps what it had
    ResetPackState();
    glReadPixels(readX, readY, readWidth, readHeight, format, GL_UNSIGNED_BYTE, buffer.pixels);

    uint8_t key[3] = {0, 0, 0};
    if (transparentColour != 0) {
        uint32_t stored = ProbeTransparentColour();
        uint8_t red = stored & 0xFF, green = stored >> 8 & 0xFF, blue = stored >> 16 & 0xFF;
        bool bgra = format == GL_BGRA;
        key[0] = bgra ? blue : red;
        key[1] = green;
        key[2] = bgra ? red : blue;
    }
    ApplyColourKey(buffer, key);
    if (turned && !TurnBuffer(buffer)) return 1;

    ResetUnpackState();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(slot->texture));
    glTexImage2D(GL_TEXTURE_2D, 0, internal, texWidth, texHeight, 0, format, GL_UNSIGNED_BYTE, buffer.pixels);
    return 1;
}

// ---- sprites and the screen into images and files ----

int OpenGLRainbows::SpriteToImage(int sprite, RgbaImage& image)
{
    const SpriteSlot* slot = SpriteAt(sprite);
    if (!slot || slot->width <= 0 || slot->height <= 0) return 0;
    int width = slot->width, height = slot->height;
    // A texture that is missing or smaller than the sprite has no picture to give.
    GLint texWidth = 0, texHeight = 0;
    if (slot->texture) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(slot->texture));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texWidth);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texHeight);
    }
    if (texWidth < width || texHeight < height) return 0;
    if (!image.Resize(width, height)) return 0;
    RenderScreen reader{};
    bool read = false;
    if (reader.Create(slot->texWidth, slot->texHeight, true, slot->texture)) {
        reader.BindTexture(slot->texture);
        ResetPackState();
        glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels);
        reader.Unbind();
        read = true;
    }
    reader.Destroy();
    if (!read) read = ReadTextureLevel(static_cast<GLuint>(slot->texture), texWidth, texHeight, image);
    if (!read) {
        image.Clear();
        return 0;
    }
    // Both reads give the texture's rows bottom-up; the image runs top-down.
    size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(image.Pixel(0, top), image.Pixel(0, top) + rowBytes, image.Pixel(0, bottom));
    }
    return 1;
}

int OpenGLRainbows::SaveSpriteToFile(int sprite, const char* name)
{
    RgbaImage image;
    if (!SpriteToImage(sprite, image)) return 0;
    return SaveImageFile(name, image);
}

int OpenGLRainbows::SaveScreen(const char* name)
{
    int sprite = FirstFreeSprite();
    if (sprite < 0) return 0;
    GrabScreenToSprite(sprite, 0, 0, screenWidth, screenHeight);
    RgbaImage image;
    int result = SpriteToImage(sprite, image) ? SaveImageFile(name, image) : 0;
    image.Clear();
    FreeSprite(sprite);
    return result;
}
