// Conversions between world points and window positions through a projection and a view
// matrix and a viewport.
#include "objects3d/objects3d.h"
#include "platform/gl.h"

namespace {

// m applied to (x, y, z, w); element 4 x column + row.
void Transform(const float m[16], const float in[4], float out[4])
{
    // Row r of the result is the sum of m[4c + r] × in[c]. With w = 1, a translation stored in
    // m[12..14] is added to the point.
    for (int r = 0; r < 4; ++r) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

// a x b: the product applied to a point is a applied to b applied to it.
void Multiply(const float a[16], const float b[16], float out[16])
{
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            // Element (row, col) of a·b is row `row` of a times column `col` of b.
            for (int k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * col + k];
            out[4 * col + row] = sum;
        }
    }
}

// Inverse through the adjugate; a determinant of exactly 0 gives the identity.
void Invert(const float m[16], float out[16])
{
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Laplace expansion down column 0 of m, using the cofactors just computed.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exactly zero determinant falls back to the identity; i % 5 == 0 selects the diagonal
    // elements 0, 5, 10 and 15. A tiny determinant is still divided by.
    for (int i = 0; i < 16; ++i) out[i] = det == 0.0f ? (i % 5 == 0 ? 1.0f : 0.0f) : inv[i] / det;
}

void CurrentViewport(int viewport[4])
{
    viewport[0] = viewport[1] = viewport[2] = viewport[3] = 0;  // stays so without a context
    glGetIntegerv(GL_VIEWPORT, viewport);
}

}  // namespace

int ProjectToViewport(float x, float y, float z, float& windowX, float& windowY, float& depth,
                      const float projection[16], const float view[16], const int viewport[4])
{
    const float point[4] = {x, y, z, 1.0f};
    float eye[4], clip[4];
    // The view matrix is applied before the projection, so clip = projection · view · point.
    Transform(view, point, eye);
    Transform(projection, eye, clip);
    // The outputs are written only after this check, so a w = 0 point leaves them untouched.
    if (clip[3] == 0.0f) return 0;
    float nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
    float vx = static_cast<float>(viewport[0]), vy = static_cast<float>(viewport[1]);
    float vw = static_cast<float>(viewport[2]), vh = static_cast<float>(viewport[3]);
    // Example: with a viewport of (0, 0, 800, 600), nx = 0 gives windowX 400; ny = 1 gives windowY
    // 600 − 600 = 0 (the top), and ny = −1 gives 600.
    windowX = vx + (nx + 1.0f) * vw * 0.5f;
    windowY = vh - (vy + vh * (ny + 1.0f) * 0.5f);
    // nz = −1 maps to depth 0 and nz = 1 maps to depth 1.
    depth = (nz + 1.0f) * 0.5f;
    return 1;
}

int UnprojectFromViewport(float windowX, float windowY, float depth, float& x, float& y, float& z,
                          const float projection[16], const float view[16], const int viewport[4])
{
    float a[16], inverse[16];
    // This uses the same projection · view order as ProjectToViewport, so its inverse takes
    // normalized coordinates back to world space.
    Multiply(projection, view, a);
    Invert(a, inverse);
    float vx = static_cast<float>(viewport[0]), vy = static_cast<float>(viewport[1]);
    float vw = static_cast<float>(viewport[2]), vh = static_cast<float>(viewport[3]);
    // Window y is not flipped here, so it counts upward. Example: windowX 400 in an 800-wide
    // viewport starting at 0 gives an x of 0.
    const float ndc[4] = {(windowX - vx) / vw * 2.0f - 1.0f, (windowY - vy) / vh * 2.0f - 1.0f, depth * 2.0f - 1.0f,
                          1.0f};
    float r[4];
    Transform(inverse, ndc, r);
    // The outputs stay unwritten when the result has w = 0.
    if (r[3] == 0.0f) return 0;
    x = r[0] / r[3];
    y = r[1] / r[3];
    z = r[2] / r[3];
    return 1;
}

int ProjectToWindow(float x, float y, float z, float& windowX, float& windowY, float& depth,
                    const float projection[16], const float view[16])
{
    int viewport[4];
    // The viewport is read from OpenGL on each call, so it follows any glViewport change.
    CurrentViewport(viewport);
    return ProjectToViewport(x, y, z, windowX, windowY, depth, projection, view, viewport);
}

int UnprojectFromWindow(float windowX, float windowY, float depth, float& x, float& y, float& z,
                        const float projection[16], const float view[16])
{
    int viewport[4];
    CurrentViewport(viewport);
    return UnprojectFromViewport(windowX, windowY, depth, x, y, z, projection, view, viewport);
}
