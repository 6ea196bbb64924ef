// Starting 3D mode, the camera, the projection and view matrices, frustum planes and culling.
#include <cmath>

#include "render2d/renderer.h"
#include "platform/gl.h"
#include "render3d/scene3d.h"

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;
// 89 degrees in radians, as float: the widest view tangent.
const float TAN_89_DEGREES = static_cast<float>(std::tan(1.5533430576324463));

// tan(e) for the half-angle of the view, by its odd polynomial.
float HalfAngleTangent(float e)
{
    // A series in e squared, tan e ≈ e + e³/3 + 2e⁵/15 + …; for e = π/4 (a 90-degree view) it
    // gives about 1.
    float e2 = e * e;
    return e * (1 + e2 * (0.3333314f + e2 * (0.1333924f + e2 * (0.05337406f + e2 * (0.02456509f +
                                                                                   e2 * (0.002900525f + e2 * 0.009516809f))))));
}

struct Axis {
    float x, y, z;
};

Axis Cross(Axis a, Axis b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Unit length unless the vector is zero, which stays zero.
Axis NormaliseNonZero(Axis v)
{
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged, so LookAtMatrix gets zero axes instead of dividing by
    // zero when eye equals target or up lies along the view direction.
    if (length == 0.0f) return v;
    return {v.x / length, v.y / length, v.z / length};
}

float Dot(Axis a, Axis b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// The glFrustum matrix in column-major order; m[11] = -1 copies -z into w for the perspective
// divide.
Matrix4 FrustumMatrix(float l, float r, float b, float t, float n, float f)
{
    Matrix4 m = {};
    m.m[0] = 2 * n / (r - l);
    m.m[5] = 2 * n / (t - b);
    m.m[8] = (r + l) / (r - l);
    m.m[9] = (t + b) / (t - b);
    m.m[10] = -(f + n) / (f - n);
    m.m[11] = -1;
    m.m[14] = -2 * f * n / (f - n);
    return m;
}

// The glOrtho matrix in column-major order: eye-space depth -n maps to -1 and -f maps to 1.
Matrix4 OrthoMatrix(float l, float r, float b, float t, float n, float f)
{
    Matrix4 m = {};
    m.m[0] = 2 / (r - l);
    m.m[5] = 2 / (t - b);
    m.m[10] = -2 / (f - n);
    m.m[12] = -(r + l) / (r - l);
    m.m[13] = -(t + b) / (t - b);
    m.m[14] = -(f + n) / (f - n);
    m.m[15] = 1;
    return m;
}

Matrix4 LookAtMatrix(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                     float upY, float upZ)
{
    Axis eye{eyeX, eyeY, eyeZ};
    Axis z = NormaliseNonZero({eyeX - targetX, eyeY - targetY, eyeZ - targetZ});
    Axis x = NormaliseNonZero(Cross({upX, upY, upZ}, z));
    Axis y = NormaliseNonZero(Cross(z, x));
    Matrix4 m = {};
    const Axis rows[3] = {x, y, z};
    // Each axis becomes a row of the rotation, which in column-major storage sits at m[r], m[4 +
    // r] and m[8 + r]; the last column moves the eye to the origin. An eye at the origin looking
    // at (0,0,-1) with up (0,1,0) gives the identity.
    for (int row = 0; row < 3; ++row) {
        m.m[row] = rows[row].x;
        m.m[4 + row] = rows[row].y;
        m.m[8 + row] = rows[row].z;
        m.m[12 + row] = -Dot(rows[row], eye);
    }
    m.m[15] = 1;
    return m;
}

void MakeFrustumMatrix(float left, float right, float bottom, float top, float nearPlane, float farPlane, Matrix4& out)
{
    out = FrustumMatrix(left, right, bottom, top, nearPlane, farPlane);
    // Multiplies onto GL's current matrix, so the GL projection keeps whatever Begin3D loaded
    // first (the rotation on a rotated screen), while out holds the frustum alone.
    glMultMatrixf(out.m);
}

void MakeOrthoMatrix(float left, float right, float bottom, float top, float nearPlane, float farPlane, Matrix4& out)
{
    out = OrthoMatrix(left, right, bottom, top, nearPlane, farPlane);
    glMultMatrixf(out.m);
}

void MakeLookAtMatrix(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                      float upY, float upZ, Matrix4& out)
{
    out = LookAtMatrix(eyeX, eyeY, eyeZ, targetX, targetY, targetZ, upX, upY, upZ);
    // Loads rather than multiplies, so any model transform on the GL stack is replaced by the
    // view.
    glLoadMatrixf(out.m);
}

void Rainbows3D::Begin3D(float near_, float far_, float fov)
{
    OpenGLRainbows* r2 = renderer2D;
    if (!r2) return;
    r2->depthDirty = 1;
    SetShadowPass(0);
    // Takes the tangent of fov + 5 degrees, held at tan 89° once fov exceeds 84; fov 60 gives tan
    // 65° ≈ 2.14. The orthographic branch below overrides this value.
    viewTangent = fov + 5 > 89 ? TAN_89_DEGREES : std::tan((fov + 5) * DEGREES_TO_RADIANS);
    cameraUp[0] = 0;
    cameraUp[1] = 1;
    cameraUp[2] = 0;
    nearPlane = near_;
    farPlane = far_;

    int vx = r2->viewport[0], vy = r2->viewport[1], vw = r2->viewport[2], vh = r2->viewport[3];
    // The same rotated mapping as SetViewport, with width and height swapped.
    if (r2->screenRotated && r2->currentScreen == -1) {
        glViewport(r2->screenWidth - vy - vh - 1, r2->screenHeight - vx - vw, vh, vw);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glRotatef(-90, 0, 0, 1);
    } else {
        // A framebuffer screen counts its rows from its own height, as its 2D drawing does.
        glViewport(vx, r2->TargetHeight() - vh - vy, vw, vh);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
    }
    float aspect = static_cast<float>(vw) / static_cast<float>(vh);

    // Half the view angle in radians, so a positive fov is the full vertical angle.
    float t = HalfAngleTangent(std::fabs(fov) * 3.1415927f / 360);
    if (fov > 0) {
        // With fov 90, near 1 and a 640 x 480 viewport (aspect 1.333), t ≈ 1, so the frustum spans
        // x -1.333..1.333 and y -1..1 at the near plane.
        float h = near_ * t;
        MakeFrustumMatrix(-aspect * h, aspect * h, -h, h, near_, far_, projection);
    } else {
        // A zero or negative fov gives an orthographic box 100 times the near-plane half-height;
        // fov -90 with near 1 spans y -100..100.
        float h = near_ * t * 100;
        MakeOrthoMatrix(-aspect * h, aspect * h, -h, h, near_, far_, projection);
        viewTangent = TAN_89_DEGREES;
    }

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.05f);
    glColor4f(1, 1, 1, r2->alphaLevel);
    glDisable(GL_FOG);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_POLYGON_OFFSET_POINT);
    glDisable(GL_AUTO_NORMAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    const GLfloat oneSided[1] = {0};
    glLightModelfv(GL_LIGHT_MODEL_TWO_SIDE, oneSided);

    sphereMap = 0;
    currentLevel = 0;
    ResetLevel(0);
    specialLightOn = 0;

    // The culling switched on above ends off here, matching cullMode 0 as SetCullMode(0) would
    // leave it.
    cullMode = 0;
    glDisable(GL_CULL_FACE);

    textureOffsetU = 0;
    textureOffsetV = 0;
    r2->BindSpriteTextures(-1, -1, false, nullptr);

    eye[0] = eye[1] = eye[2] = 0;
    target[0] = 0;
    target[1] = 0;
    target[2] = -1;
    MakeLookAtMatrix(eye[0], eye[1], eye[2], target[0], target[1], target[2], cameraUp[0], cameraUp[1], cameraUp[2],
                     view);

    ResetLevel(0);
    // The planes follow the new projection and view only; the model transform is not part of them.
    ExtractFrustumPlanes();
}

void Rainbows3D::SetCameraUp(float x, float y, float z)
{
    cameraUp[0] = x;
    cameraUp[1] = y;
    cameraUp[2] = z;
}

void Rainbows3D::SetCamera(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ)
{
    eye[0] = eyeX;
    eye[1] = eyeY;
    eye[2] = eyeZ;
    target[0] = targetX;
    target[1] = targetY;
    target[2] = targetZ;
    // The up vector from SetCameraUp takes effect only here. SetCameraUp alone leaves the view
    // unchanged, and Begin3D resets up to +y.
    MakeLookAtMatrix(eyeX, eyeY, eyeZ, targetX, targetY, targetZ, cameraUp[0], cameraUp[1], cameraUp[2], view);
    currentLevel = 0;
    ResetLevel(0);
    ExtractFrustumPlanes();
}

void Rainbows3D::ExtractFrustumPlanes()
{
    Matrix4 c = MultiplyMatrices(projection, view);
    // row(i, k) is row i, column k of the column-major product.
    auto row = [&](int i, int k) { return c.m[4 * k + i]; };
    // right, left, bottom, top, far, near: row 3 -/+ rows 0, 1, 2.
    const int rows[6] = {0, 0, 1, 1, 2, 2};
    // Each plane is row 3 plus sign times another row. Dividing by the normal's length makes a·x +
    // b·y + c·z + d a signed distance, which SphereInFrustum compares with the radius.
    const float signs[6] = {-1, 1, 1, -1, -1, 1};
    for (int p = 0; p < 6; ++p) {
        float v[4];
        for (int k = 0; k < 4; ++k) v[k] = row(3, k) + signs[p] * row(rows[p], k);
        float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        frustum[p] = FrustumPlane{v[0] / length, v[1] / length, v[2] / length, v[3] / length};
    }
}

bool Rainbows3D::SphereInFrustum(float x, float y, float z, float radius) const
{
    for (const FrustumPlane& p : frustum) {
        // A sphere is rejected only when its centre lies more than radius behind some plane, so a
        // sphere just outside a frustum corner still passes.
        if (p.a * x + p.b * y + p.c * z + p.d < -radius) return false;
    }
    return true;
}

void Rainbows3D::SetCullMode(int mode)
{
    cullMode = static_cast<int8_t>(mode);
    if (mode == 0) {
        glDisable(GL_CULL_FACE);
    } else if (mode == 1) {
        // Mode 1 takes clockwise as front and culls back faces, so counter-clockwise triangles
        // vanish; mode -1 culls clockwise ones. Any other mode is stored but leaves GL unchanged.
        glFrontFace(GL_CW);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else if (mode == -1) {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
    }
}

void Rainbows3D::EndPassClearDepth()
{
    SetShadowPass(0);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void Rainbows3D::SetTextureOffset(float u, float v)
{
    textureOffsetU = u;
    textureOffsetV = v;
}
