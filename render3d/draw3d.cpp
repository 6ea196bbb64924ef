// Sprites as camera-facing quads and text in a 3D scene: quads along the camera's axes, or
// ordinary 2D text at the projected position of a point.
#include <climits>
#include <cstdint>

#include "render2d/render2d.h"
#include "render2d/renderer.h"
#include "render3d/rainbows3d.h"

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }

// Row r of a column-order matrix: one of the camera's axes.
Vec3 MatrixRow(const float* m, int r) { return {m[r], m[4 + r], m[8 + r]}; }

// The vertex is appended to the renderer's shared array, so callers clear that array before each
// shape.
void Put(GrowArray<TexturedVertex>& vertices, Vec3 p, float u, float v) { vertices.Append({p.x, p.y, p.z, u, v}); }

// m * v for a column-order 4 x 4 matrix.
void Transform(const float* m, const float* v, float* out)
{
    // Element (row, column) is read from m[4 * column + row], as in OpenGL's column order.
    for (int row = 0; row < 4; ++row) {
        out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    }
}

// Culling and lighting off for the call; back on as they were when it ends, on every path.
class CullAndLightOff {
public:
    // The states are read before anything is switched off, so the destructor restores only what
    // was on.
    CullAndLightOff() : cull_(glIsEnabled(GL_CULL_FACE) != 0), light_(glIsEnabled(GL_LIGHTING) != 0)
    {
        if (cull_) glDisable(GL_CULL_FACE);
        if (light_) glDisable(GL_LIGHTING);
    }
    ~CullAndLightOff()
    {
        if (cull_) glEnable(GL_CULL_FACE);
        if (light_) glEnable(GL_LIGHTING);
    }
    // Copying is not allowed, so the restore runs only once.
    CullAndLightOff(const CullAndLightOff&) = delete;
    CullAndLightOff& operator=(const CullAndLightOff&) = delete;

private:
    bool cull_;
    bool light_;
};

}  // namespace

// This draws the sprite as a quad facing the camera, using rows 0 and 1 of the current modelview
// as its right and up axes. The quad's bottom edge is centred on x, y, z. Row 2 serves as the
// normal.
void DrawBillboard(OpenGLRainbows& r, int sprite, float x, float y, float z, float scale)
{
    const SpriteSlot* s = r.SpriteAt(sprite);
    // Sprite numbers that SpriteAt does not resolve draw nothing.
    if (!s) return;
    float m[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glNormal3f(m[2], m[6], m[10]);
    Vec3 right = MatrixRow(m, 0), up = MatrixRow(m, 1);
    Vec3 p = {x, y, z};
    // The half-width is a quarter of the sprite's width and the height is half its height, both
    // times scale. A 64 × 64 sprite at scale 1 gives a quad 32 wide and 32 high.
    float hw = static_cast<float>(s->width >> 2) * scale;
    float hh = static_cast<float>(s->height >> 1) * scale;
    // Inset by half a texel on the right and top only.
    float ur = (static_cast<float>(s->width) - 0.5f) / static_cast<float>(s->texWidth);
    float vt = (static_cast<float>(s->height) - 0.5f) / static_cast<float>(s->texHeight);

    // The sprite must be bound before the glTexParameteri calls, because they act on the bound
    // texture.
    r.BindSpriteTextures(sprite, -1, false, nullptr);
    r.vertices.Clear();
    Put(r.vertices, p - right * hw, 0.0f, 0.0f);
    Put(r.vertices, p + right * hw, ur, 0.0f);
    Put(r.vertices, p + right * hw + up * hh, ur, vt);
    Put(r.vertices, p - right * hw + up * hh, 0.0f, vt);
    // Clamping stops the edge texels from blending with the opposite side of the texture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    r.DrawVertexArray(GL_TRIANGLE_FAN);
}

void DrawText3D(OpenGLRainbows& r, int font, const BasicString& text, float x, float y, float z, float size)
{
    // Font numbers outside the slots, or a missing 3D renderer or sprite table, draw nothing.
    if (font < 0 || font >= FONT_SLOT_COUNT || !r.renderer3D || !r.sprites) return;
    const float* view = r.renderer3D->view.m;
    const float* projection = r.renderer3D->projection.m;
    int fontSprite = FONT_SPRITE_BASE + font;
    const SpriteSlot& s = r.sprites[fontSprite];
    // Four vertices a byte must stay countable.
    int64_t n = text.len;
    if (n > INT_MAX / 8) return;
    // Culling and lighting stay off until either branch returns.
    CullAndLightOff saved;

    if (size != 0.0f) {  // NaN included
        Vec3 right = MatrixRow(view, 0), up = MatrixRow(view, 1);
        r.BindSpriteTextures(fontSprite, -1, false, nullptr);
        // One glyph cell is a sixteenth of the font sprite's width; for example, 256 wide at size
        // 0.5 gives 8.
        float side = size * static_cast<float>(s.width >> 4);
        // A sheet taller than it is wide holds 16 rows of 16 glyphs (256). Otherwise it holds 8
        // rows (128).
        bool tall = s.width < s.height;
        int rows = tall ? 16 : 8;
        int count = tall ? 256 : 128;
        float du = s.uMax / 16.0f;
        float dv = s.vMax / static_cast<float>(rows);
        Vec3 step = right * side, rise = up * side;
        // The text starts half its total width to the left of x, so it is centred on the point.
        Vec3 a = Vec3{x, y, z} - right * (static_cast<float>(n) / 2.0f * side);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
        r.vertices.Clear();
        for (int64_t i = 0; i < n; ++i) {
            // Bytes beyond the sheet wrap around; for example, 200 on a 128-glyph sheet shows
            // glyph 72.
            int c = bytes[i] % count;
            float u0 = static_cast<float>(c % 16) * du;
            // Sheet rows count down from the top while v grows upward. With 8 rows, glyph 65 lies
            // in column 1 and row 4, giving vB = dv × 3.
            float vB = dv * static_cast<float>(rows - 1 - c / 16);
            Put(r.vertices, a, u0, vB);
            Put(r.vertices, a + step, u0 + du, vB);
            Put(r.vertices, a + step + rise, u0 + du, vB + dv);
            Put(r.vertices, a + rise, u0, vB + dv);
            a = a + step;
        }
        r.DrawVertexArray(GL_QUADS);
        return;
    }

    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    const float point[4] = {x, y, z, 1.0f};
    float eye[4], clip[4];
    Transform(view, point, eye);
    Transform(projection, eye, clip);
    // A w of 0 puts the point on the eye plane, where it has no screen position.
    if (clip[3] == 0.0f) return;
    float ndcX = clip[0] / clip[3], ndcY = clip[1] / clip[3], ndcZ = clip[2] / clip[3];
    float vx = static_cast<float>(vp[0]), vy = static_cast<float>(vp[1]);
    float vw = static_cast<float>(vp[2]), vh = static_cast<float>(vp[3]);
    float sx = vx + (ndcX + 1.0f) * vw * 0.5f;
    // The y value is flipped so that rows run downward, matching the glOrtho below whose top is 0.
    float sy = vh - (vy + vh * (ndcY + 1.0f) * 0.5f);
    float sz = -ndcZ;

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, r.viewport[2], r.viewport[3], 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The text is centred on the projected x, with n glyphs each a sixteenth of the sheet's width.
    float left = sx - static_cast<float>(n) * static_cast<float>(s.width >> 4) * 0.5f - vx;
    // The text is lifted by an eighth of the sheet's height, one glyph row of an 8-row sheet.
    float top = vy + sy - static_cast<float>(s.height >> 3);
    r.DrawText(font, text.c_str(), left, top, sz, false);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
