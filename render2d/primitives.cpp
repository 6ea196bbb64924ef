// Pixels, lines and filled rectangles in a packed colour, the colour-key probe, and the
// polygon batch. Drawing in the transparent colour draws with alpha 0.
#include "render2d/primitives.h"

#include <cstdint>

#include "render2d/renderer.h"
#include "core/saturate.h"
#include "render2d/sprite_drawing.h"

// Empty at start; its storage is released at exit.
PolyBatch gPolyBatch;

namespace {

// alphaLevel x 255 as a byte; NaN and out-of-range levels go through the saturating rule.
uint8_t AlphaByte(float alphaLevel) { return static_cast<uint8_t>(SaturateToInt(static_cast<double>(alphaLevel) * 255.0)); }

// Used for both coordinates, so the probe writes to one pixel and then puts back what was there.
constexpr int KEY_PROBE = 4;  // the key probe pixel (4, 4)

// Maps the PolyBatch mode to a GL primitive; any other mode gives 0, and EndPolygon then draws
// nothing but still sets and clears its array state.
GLenum BatchPrimitive(int mode)
{
    switch (mode) {
    case POLYGON_FAN: return GL_TRIANGLE_FAN;
    case POLYGON_TRIANGLES: return GL_TRIANGLES;
    case POLYGON_STRIP: return GL_TRIANGLE_STRIP;
    default: return 0;
    }
}

// Reads the RGBA bytes of one framebuffer pixel, rows counted from the bottom.
uint32_t ReadFramebufferPixel(int x, int row)
{
    uint8_t px[4] = {0, 0, 0, 0};
    // Pack state set for this read, so settings left by an earlier larger read cannot move where
    // the one pixel lands in px.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // Packed with red in bits 0..7 and alpha in bits 24..31, the same byte order as PackedColour's
    // red, green, blue.
    return static_cast<uint32_t>(px[0]) | static_cast<uint32_t>(px[1]) << 8 | static_cast<uint32_t>(px[2]) << 16 |
           static_cast<uint32_t>(px[3]) << 24;
}

}  // namespace

// ---- primitives ----

namespace {

// Colour, texturing off and the 0.375 offset that puts integer coordinates on pixel centres.
void BeginPrimitive(OpenGLRainbows& r, PackedColour colour)
{
    // Alpha test off, so a primitive in the transparent colour (alpha 0) is not discarded by the
    // alpha test.
    glDisable(GL_ALPHA_TEST);
    uint8_t alpha = colour == r.transparentColour ? 0 : AlphaByte(r.alphaLevel);
    // PackedColour keeps red in the low byte, green next and blue in bits 16..23: 0x0000FF is pure
    // red.
    glColor4ub(static_cast<GLubyte>(colour & 0xFF), static_cast<GLubyte>(colour >> 8 & 0xFF),
               static_cast<GLubyte>(colour >> 16 & 0xFF), alpha);
    r.BindSpriteTextures(-1, -1, false, nullptr);
    glMatrixMode(GL_PROJECTION);
    // Pushed here and popped in EndPrimitive, so the offset never builds up across calls; each
    // BeginPrimitive needs its EndPrimitive.
    glPushMatrix();
    glTranslatef(0.375f, 0.375f, 0);
    glMatrixMode(GL_MODELVIEW);
}

void EndPrimitive(const OpenGLRainbows& r)
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Current colour back to white at the renderer's alpha, so later drawing that uses the current
    // colour is not tinted by this primitive.
    glColor4f(1, 1, 1, r.alphaLevel);
    glEnable(GL_ALPHA_TEST);  // on afterwards, whatever it was before
}

}  // namespace

void OpenGLRainbows::PlotPixel(int x, int y, PackedColour colour)
{
    BeginPrimitive(*this, colour);
    glBegin(GL_POINTS);
    glVertex2i(x, y);
    glEnd();
    EndPrimitive(*this);
}

void OpenGLRainbows::DrawLine(int x1, int y1, int x2, int y2, PackedColour colour)
{
    BeginPrimitive(*this, colour);
    glBegin(GL_LINES);
    glVertex2i(x1, y1);
    glVertex2i(x2, y2);
    glEnd();
    // GL_LINES leaves out a line's last pixel, so it is plotted on its own; a zero-length line
    // still shows one pixel.
    glBegin(GL_POINTS);  // the end point is always drawn
    glVertex2i(x2, y2);
    glEnd();
    EndPrimitive(*this);
}

void OpenGLRainbows::DrawFilledRect(int x, int y, int width, int height, PackedColour colour)
{
    BeginPrimitive(*this, colour);
    // Widened to 64 bits so that left + w cannot overflow int for extreme arguments.
    int64_t left = x, top = y, w = width, h = height;
    if (w < 0) {
        // A negative width reaches left and includes x itself: x 10, width -3 gives left 8, w 3,
        // covering pixels 8, 9 and 10.
        left = left + w + 1;
        w = -w;
    }
    if (h < 0) {
        top = top + h + 1;
        h = -h;
    }
    float x0 = static_cast<float>(left), y0 = static_cast<float>(top);
    float x1 = static_cast<float>(left + w), y1 = static_cast<float>(top + h);
    // Texture coordinates stay 0 because BeginPrimitive bound no texture.
    const QuadCorner corners[4] = {{x0, y1, 0, 0}, {x1, y1, 0, 0}, {x1, y0, 0, 0}, {x0, y0, 0, 0}};
    DrawTexturedQuad(corners);
    EndPrimitive(*this);
}

uint32_t OpenGLRainbows::ProbeTransparentColour()
{
    // Read buffer and row as ReadPixel has them: an emulated screen reads the window.
    uint32_t old = ReadFramebufferPixel(KEY_PROBE, SelectReadRow(KEY_PROBE));
    // Reads back what the framebuffer really stored for the key, which can differ from
    // transparentColour at a lower colour depth.
    PlotPixel(KEY_PROBE, KEY_PROBE, transparentColour);
    uint32_t stored = ReadFramebufferPixel(KEY_PROBE, SelectReadRow(KEY_PROBE));
    // Only the old RGB goes back, so the restored pixel's alpha is drawn at alphaLevel, or 0 if
    // that RGB equals the key.
    PlotPixel(KEY_PROBE, KEY_PROBE, static_cast<PackedColour>(old & 0xFFFFFF));
    return stored;
}

int OpenGLRainbows::StoredTransparentColour()
{
    // A key of 0 returns 0 and leaves the framebuffer untouched.
    if (transparentColour == 0) return 0;
    uint32_t stored = ProbeTransparentColour();
    uint32_t red = stored & 0xFF, green = stored >> 8 & 0xFF, blue = stored >> 16 & 0xFF;
    // Re-packed with red in the top byte and the low byte 0: stored 0x00FF8040 (R 0x40, G 0x80, B
    // 0xFF) gives 0x4080FF00.
    return static_cast<int>(red << 24 | green << 16 | blue << 8);
}

// ---- the polygon batch ----

void OpenGLRainbows::BeginPolygon(int sprite, int mode)
{
    PolyBatch& b = gPolyBatch;
    BindSpriteTextures(sprite, -1, false, nullptr);
    // The count is reset but the storage is kept for the next batch.
    b.vertices.count = 0;
    if (b.vertices.capacity <= 2) b.vertices.Reserve(2);
    b.usesColours = 0;
    b.mode = mode;
    // Reciprocals turn pixel texture coordinates into 0..1 ones; a refused slot or size 0 leaves
    // 0, so every u and v become 0. With sprite -1 the previous batch's values stay.
    if (sprite >= 0) {
        const SpriteSlot* s = SpriteAt(sprite);  // a refused id reads as sizes 0
        b.invTexWidth = s && s->texWidth ? 1.0f / static_cast<float>(s->texWidth) : 0.0f;
        b.invTexHeight = s && s->texHeight ? 1.0f / static_cast<float>(s->texHeight) : 0.0f;
    }
    b.stripPending = 0;
}

void OpenGLRainbows::AddPolygonVertex(float x, float y, float tx, float ty, PackedColour colour)
{
    PolyBatch& b = gPolyBatch;
    int index = b.vertices.count;
    // A pending strip break needs two slots, because the new vertex is written twice: A B C,
    // break, D is stored as A B C C D D, whose degenerate triangles join the pieces.
    int need = index + b.stripPending + 1;
    b.vertices.Reserve(need);  // reallocates when need reaches the capacity
    b.vertices.count = need;
    PolyVertex v{};
    v.x = x;
    v.y = y;
    if (gBoundSprite >= 0) {
        const SpriteSlot* s = SpriteAt(gBoundSprite);
        float height = s ? static_cast<float>(s->height) : 0.0f;
        v.u = tx * b.invTexWidth;
        // ty is flipped against the sprite's height: height 32 on a 64-high texture with ty 0
        // gives v 0.5.
        v.v = (height - ty) * b.invTexHeight;
    }
    // Pure white does not mark the batch as coloured, so an all-white batch at full alpha draws
    // without a colour array.
    if (colour == 0xFFFFFF) {
        v.r = v.g = v.b = 255;
    } else {
        v.r = static_cast<uint8_t>(colour & 0xFF);
        v.g = static_cast<uint8_t>(colour >> 8 & 0xFF);
        v.b = static_cast<uint8_t>(colour >> 16 & 0xFF);
        b.usesColours = 1;
    }
    if (colour == transparentColour) {
        v.a = 0;
    } else if (alphaLevel == 1.0f) {
        v.a = 255;
    } else {
        v.a = AlphaByte(alphaLevel);
    }
    b.vertices[index] = v;
    if (b.stripPending) {
        b.vertices[index + 1] = v;
        b.stripPending = 0;
    }
}

void OpenGLRainbows::NewPolygonStrip()
{
    PolyBatch& b = gPolyBatch;
    // An empty batch has nothing to repeat, and a second call before the next vertex adds no
    // further copy.
    if (b.vertices.count == 0 || b.stripPending) return;
    b.stripPending = 1;
    b.vertices.Reserve(b.vertices.count + 1);
    b.vertices[b.vertices.count] = b.vertices[b.vertices.count - 1];
    ++b.vertices.count;
}

void OpenGLRainbows::EndPolygon()
{
    PolyBatch& b = gPolyBatch;
    bool textured = gBoundSprite >= 0;
    const PolyVertex* first = b.vertices.data;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(PolyVertex), first ? &first->x : nullptr);
    if (textured) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(PolyVertex), first ? &first->u : nullptr);
    }
    // Per-vertex alpha exists only in the colour array, so alpha below 1 needs it too; usesColours
    // is set so the cleanup below runs.
    if (b.usesColours || alphaLevel != 1.0f) {
        b.usesColours = 1;
        glEnable(GL_DITHER);
        glShadeModel(GL_SMOOTH);
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(PolyVertex), first ? &first->r : nullptr);
    }
    ApplyFiltering();
    GLenum primitive = BatchPrimitive(b.mode);
    if (primitive && b.vertices.count > 0) glDrawArrays(primitive, 0, b.vertices.count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (b.usesColours) {
        // After drawing with a colour array, GL leaves the current colour undefined, so it is set
        // back to white at alphaLevel.
        glColor4f(1, 1, 1, alphaLevel);
        glDisableClientState(GL_COLOR_ARRAY);
        glShadeModel(GL_FLAT);
        glDisable(GL_DITHER);
    }
}
