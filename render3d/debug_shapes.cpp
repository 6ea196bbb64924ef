// Immediate-mode shapes that show the invisible parts of a scene: axes, points, lines, wire
// spheres and boxes. Each restores the lighting it switches off.
#include "render2d/renderer.h"
#include "objects3d/objects3d.h"
#include "platform/gl.h"
#include "render3d/scene3d.h"

namespace {

// The unit icosahedron: 12 vertices and its 20 faces.
constexpr float ICO_X = 0.525731086730957f;
// The vertices below are cyclic permutations of (±ICO_X, 0, ±ICO_Z). ICO_X² + ICO_Z² is about
// 0.2764 + 0.7236 = 1, so every vertex is a unit vector. DrawSubdividedTriangle relies on that to
// place points on the sphere.
constexpr float ICO_Z = 0.8506507873535156f;
constexpr Vector3 ICOSAHEDRON_VERTICES[12] = {
    {-ICO_X, 0, ICO_Z}, {ICO_X, 0, ICO_Z},  {-ICO_X, 0, -ICO_Z}, {ICO_X, 0, -ICO_Z},
    {0, ICO_Z, ICO_X},  {0, ICO_Z, -ICO_X}, {0, -ICO_Z, ICO_X},  {0, -ICO_Z, -ICO_X},
    {ICO_Z, ICO_X, 0},  {-ICO_Z, ICO_X, 0}, {ICO_Z, -ICO_X, 0},  {-ICO_Z, -ICO_X, 0}};
// Each row holds three indices into ICOSAHEDRON_VERTICES, all within 0..11.
constexpr int ICOSAHEDRON_FACES[20][3] = {{0, 4, 1},  {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},
                                          {8, 10, 1}, {8, 3, 10}, {5, 3, 8},  {5, 2, 3},  {2, 7, 3},
                                          {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6}, {0, 1, 6},
                                          {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11}};

// Arrow strips of the axes: shaft, then two crossed heads.
constexpr float AXIS_STRIPS[3][8][3] = {
    {{0, 0, 0}, {1, 0, 0}, {0.75f, 0.25f, 0}, {0.75f, -0.25f, 0}, {1, 0, 0}, {0.75f, 0, 0.25f}, {0.75f, 0, -0.25f}, {1, 0, 0}},
    {{0, 0, 0}, {0, 1, 0}, {0, 0.75f, 0.25f}, {0, 0.75f, -0.25f}, {0, 1, 0}, {0.25f, 0.75f, 0}, {-0.25f, 0.75f, 0}, {0, 1, 0}},
    {{0, 0, 0}, {0, 0, 1}, {0.25f, 0, 0.75f}, {-0.25f, 0, 0.75f}, {0, 0, 1}, {0, 0.25f, 0.75f}, {0, -0.25f, 0.75f}, {0, 0, 1}}};
// The unit arrows become 20 units long, and their 0.25 heads become 5 units wide.
constexpr float AXIS_SCALE = 20;

// Red is taken from the low byte, green from the next and blue from the third; the top byte is
// ignored. For example, 0x80C8FF gives red 1.0, green 200/255 ≈ 0.78 and blue 128/255 ≈ 0.50.
void SetPackedColour(int colour)
{
    // Working on the unsigned value makes >> a logical shift even for negative colours such as -1.
    uint32_t c = static_cast<uint32_t>(colour);
    glColor3f(static_cast<float>(c & 0xFF) / 255, static_cast<float>(c >> 8 & 0xFF) / 255,
              static_cast<float>(c >> 16 & 0xFF) / 255);
}

// This gives the point at distance r from c along v. For a unit v, that point lies on the sphere
// of radius r around c.
Vector3 Along(const Vector3& c, float r, const Vector3& v) { return {c.x + r * v.x, c.y + r * v.y, c.z + r * v.z}; }

// The common start of the wire shapes: no texture, blending off, the colour, the line width.
void BeginWireShape(OpenGLRainbows* r2, int colour, int width)
{
    // Binding sprites -1, -1 leaves no texture, so the lines show the plain colour.
    r2->BindSpriteTextures(-1, -1, false, nullptr);
    glDisable(GL_BLEND);
    glEnable(GL_COLOR_MATERIAL);
    glLineWidth(static_cast<float>(width));
    // This push is matched by the glPopMatrix in EndWireShape, so every BeginWireShape needs an
    // EndWireShape after it.
    glPushMatrix();
    SetPackedColour(colour);
}

// Widths and matrix back, lighting back (when lights are on), colour reset.
void EndWireShape(OpenGLRainbows* r2, uint8_t lightMask)
{
    glLineWidth(1);
    glDisable(GL_COLOR_MATERIAL);
    glPopMatrix();
    // Lighting comes back only when a light bit is set, which matches the callers' test before
    // they switched it off.
    if (lightMask) glEnable(GL_LIGHTING);
    // The colour goes back to white at the renderer's alpha, so later draws that use colour
    // material are not tinted by the wire colour.
    glColor4f(1, 1, 1, r2->alphaLevel);
}

Vector3 Sum(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

}  // namespace

// Each level splits the spherical triangle a, b, d into four. At depth 0 it draws its outline at
// radius r around c. A face therefore gives 4^depth loops; DrawDebugSphere's depth of 1 yields 20
// × 4 = 80 loops. a, b and d must be unit vectors.
void DrawSubdividedTriangle(const Vector3& c, float r, const Vector3& a, const Vector3& b, const Vector3& d, int depth)
{
    // Any depth of 0 or below stops the recursion.
    if (depth <= 0) {
        glBegin(GL_LINE_LOOP);
        for (const Vector3& v : {a, b, d}) {
            Vector3 p = Along(c, r, v);
            glVertex3f(p.x, p.y, p.z);
        }
        glEnd();
        return;
    }
    // The normalised sum of two unit vectors is the midpoint of the arc between them, pushed back
    // onto the sphere.
    Vector3 ab = NormaliseVector(Sum(a, b)), bd = NormaliseVector(Sum(b, d)), da = NormaliseVector(Sum(d, a));
    // The three corner triangles come first, then the middle one. All four keep the winding of a,
    // b, d.
    DrawSubdividedTriangle(c, r, a, ab, da, depth - 1);
    DrawSubdividedTriangle(c, r, b, bd, ab, depth - 1);
    DrawSubdividedTriangle(c, r, d, da, bd, depth - 1);
    DrawSubdividedTriangle(c, r, ab, bd, da, depth - 1);
}

void Rainbows3D::DrawAxes(float x, float y, float z)
{
    OpenGLRainbows* r2 = renderer2D;
    glPushMatrix();
    // Loading the view matrix replaces any model transform, so x, y, z are world coordinates. The
    // push and pop keep the caller's matrix.
    glLoadMatrixf(view.m);
    glEnable(GL_LINE_SMOOTH);
    // Texturing is switched back on at the end under the same boundSprite test, so the bound
    // sprite must not change in between.
    if (r2->boundSprite >= 0) glDisable(GL_TEXTURE_2D);
    if (lightMask) glDisable(GL_LIGHTING);
    glTranslatef(x, y, z);
    glScalef(AXIS_SCALE, AXIS_SCALE, AXIS_SCALE);
    for (int axis = 0; axis < 3; ++axis) {
        // Axis 0 is drawn red, axis 1 green and axis 2 blue.
        glColor3f(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
        glBegin(GL_LINE_STRIP);
        for (const auto& v : AXIS_STRIPS[axis]) glVertex3f(v[0], v[1], v[2]);
        glEnd();
    }
    if (lightMask) glEnable(GL_LIGHTING);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_COLOR_MATERIAL);
    if (r2->boundSprite >= 0) glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, r2->alphaLevel);
    glPopMatrix();
}

void Rainbows3D::DrawPoint(const Vector3& p, int colour, float size)
{
    OpenGLRainbows* r2 = renderer2D;
    glPushMatrix();
    glEnable(GL_COLOR_MATERIAL);
    SetPackedColour(colour);
    glEnable(GL_POINT_SMOOTH);
    if (lightMask) glDisable(GL_LIGHTING);
    r2->BindSpriteTextures(-1, -1, false, nullptr);
    // The size is in pixels and goes back to 1 afterwards, as the line width does in DrawLine.
    glPointSize(size);
    glBegin(GL_POINTS);
    glVertex3f(p.x, p.y, p.z);
    glEnd();
    glPointSize(1);
    glDisable(GL_POINT_SMOOTH);
    glColor4f(1, 1, 1, r2->alphaLevel);
    glDisable(GL_COLOR_MATERIAL);
    if (lightMask) glEnable(GL_LIGHTING);
    glPopMatrix();
}

void Rainbows3D::DrawLine(const Vector3& a, const Vector3& b, int colour, float width)
{
    OpenGLRainbows* r2 = renderer2D;
    // Alpha testing is off for the line and is switched on again at the end.
    glDisable(GL_ALPHA_TEST);
    glPushMatrix();
    glEnable(GL_COLOR_MATERIAL);
    SetPackedColour(colour);
    if (lightMask) glDisable(GL_LIGHTING);
    r2->BindSpriteTextures(-1, -1, false, nullptr);
    glLineWidth(width);
    glEnable(GL_LINE_SMOOTH);
    glBegin(GL_LINES);
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
    glEnd();
    glLineWidth(1);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_COLOR_MATERIAL);
    if (lightMask) glEnable(GL_LIGHTING);
    glColor4f(1, 1, 1, r2->alphaLevel);
    glPopMatrix();
    glEnable(GL_ALPHA_TEST);
}

// This draws a wire sphere of the given radius around c from the 20 faces, each subdivided once.
void Rainbows3D::DrawDebugSphere(const Vector3& c, float radius, int colour, int width)
{
    if (lightMask) glDisable(GL_LIGHTING);
    BeginWireShape(renderer2D, colour, width);
    for (const auto& face : ICOSAHEDRON_FACES) {
        DrawSubdividedTriangle(c, radius, ICOSAHEDRON_VERTICES[face[0]], ICOSAHEDRON_VERTICES[face[1]],
                               ICOSAHEDRON_VERTICES[face[2]], 1);
    }
    EndWireShape(renderer2D, lightMask);
}

void Rainbows3D::DrawDebugBox(const Vector3& c, const Vector3& a1, const Vector3& a2, const Vector3& a3, int colour,
                              int width)
{
    // The corners span c ± a1 ± a2 ± a3, so a1, a2 and a3 are half-edges of the box.
    BeginWireShape(renderer2D, colour, width);
    if (lightMask) glDisable(GL_LIGHTING);
    // Corner k has the signs of bits 0, 1, 2 of k for a1, a2, a3 (clear = minus); corner 0 is
    // c - a1 - a2 - a3. An edge joins two corners that differ in one bit.
    auto corner = [&](int k) {
        float s1 = (k & 1) ? 1.0f : -1.0f, s2 = (k & 2) ? 1.0f : -1.0f, s3 = (k & 4) ? 1.0f : -1.0f;
        return Vector3{c.x + s1 * a1.x + s2 * a2.x + s3 * a3.x, c.y + s1 * a1.y + s2 * a2.y + s3 * a3.y,
                       c.z + s1 * a1.z + s2 * a2.z + s3 * a3.z};
    };
    glBegin(GL_LINES);
    for (int k = 0; k < 8; ++k) {
        // From each corner, a line goes only towards a set bit that is clear in k. This draws each
        // of the 12 edges once: for example, corner 5 (bits 0 and 2 set) gives only the edge to
        // corner 7.
        for (int bit = 1; bit < 8; bit <<= 1) {
            if (k & bit) continue;
            Vector3 p = corner(k), q = corner(k | bit);
            glVertex3f(p.x, p.y, p.z);
            glVertex3f(q.x, q.y, q.z);
        }
    }
    glEnd();
    EndWireShape(renderer2D, lightMask);
}
