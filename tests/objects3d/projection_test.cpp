// Screen-world projection: the documented cases and round trips through a camera.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "objects3d/objects3d.h"
#include "platform/gl.h"

namespace {

// Used as both projection and model-view, so a point's normalised coordinates are its own
// coordinates; the viewport is x, y, width, height.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const int kViewport[4] = {0, 0, 640, 480};

// Perspective and look-at matrices as the camera builds them (column order).
void Perspective(float fovY, float aspect, float n, float f, float out[16])
{
    // t is the cotangent of half the vertical field of view, with degrees turned to radians by the
    // factor pi/180; for 60 degrees t is 1/tan(30°), about 1.732.
    float t = 1.0f / std::tan(fovY * 0.5f * 0.017453292f);
    // Column order: the -1 in column 2 puts -z_eye into w, and column 3 carries the depth offset;
    // with n = 1 and f = 100 the two depth terms are -101/99 and -200/99.
    const float m[16] = {t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
    std::copy(m, m + 16, out);
}

void LookAt(const float eye[3], const float target[3], float out[16])
{
    // The forward axis from eye to target; eye and target must differ, or fl is 0.
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float& c : f) c /= fl;
    // Side axis; it is zero when the forward axis is parallel to y, so the camera must not look
    // straight up or down.
    float s[3] = {f[1] * 0 - f[2] * 1, f[2] * 0 - f[0] * 0, f[0] * 1 - f[1] * 0};  // f x up(0, 1, 0)
    float sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (float& c : s) c /= sl;
    // u = s x f needs no normalising, since s and f are already unit and perpendicular.
    float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    // The rows are s, u and -f, and the last column moves the eye to the origin, so the target
    // lands on the negative z axis.
    const float m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0,
                         -(s[0] * eye[0] + s[1] * eye[1] + s[2] * eye[2]),
                         -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]),
                         f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2], 1};
    std::copy(m, m + 16, out);
}

}  // namespace

TEST(Projection, IdentityMatricesMapTheUnitCubeOntoTheViewport)
{
    float x = 0, y = 0, z = 0;
    // Window x = 0 + (0 + 1) / 2 * 640 = 320, and depth (0 + 1) / 2 = 0.5.
    ASSERT_EQ(ProjectToViewport(0, 0, 0, x, y, z, kIdentity, kIdentity, kViewport), 1);
    EXPECT_EQ(x, 320.0f);
    EXPECT_EQ(y, 240.0f);
    EXPECT_EQ(z, 0.5f);
    ASSERT_EQ(ProjectToViewport(1, 1, 1, x, y, z, kIdentity, kIdentity, kViewport), 1);
    // For y = 1 the downward measure gives 480 - (1 + 1) / 2 * 480 = 0.
    EXPECT_EQ(x, 640.0f);
    EXPECT_EQ(y, 0.0f) << "window y runs downward";
    EXPECT_EQ(z, 1.0f);
    ASSERT_EQ(UnprojectFromViewport(320, 240, 0.5f, x, y, z, kIdentity, kIdentity, kViewport), 1);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    ASSERT_EQ(UnprojectFromViewport(640, 480, 1, x, y, z, kIdentity, kIdentity, kViewport), 1);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f) << "input y runs upward";
    EXPECT_EQ(z, 1.0f);
    // The viewport's y offset enters the downward measure as written.
    const int lifted[4] = {10, 20, 640, 480};
    // x gains the offset: 10 + 320 = 330. y measures 20 + 240 = 260 upward, then 480 - 260 = 220.
    ASSERT_EQ(ProjectToViewport(0, 0, 0, x, y, z, kIdentity, kIdentity, lifted), 1);
    EXPECT_EQ(x, 330.0f);
    EXPECT_EQ(y, 480.0f - (20.0f + 240.0f));
}

TEST(Projection, FailuresLeaveTheOutputsAlone)
{
    float flat[16];
    std::copy(kIdentity, kIdentity + 16, flat);
    flat[15] = 0.0f;  // last row all zeros: w = 0 for every point
    float x = 7, y = 8, z = 9;
    // Returns 0 and writes nothing, so the preset 7, 8 and 9 stay.
    EXPECT_EQ(ProjectToViewport(1, 2, 3, x, y, z, flat, kIdentity, kViewport), 0);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(y, 8.0f);
    EXPECT_EQ(z, 9.0f);
    // An all-zero P cannot be inverted: the normalised coordinates come back themselves.
    const float zero[16] = {};
    // (160 / 640) * 2 - 1 = -0.5, (360 / 480) * 2 - 1 = 0.5 and 0.25 * 2 - 1 = -0.5, and the call
    // still reports 1.
    ASSERT_EQ(UnprojectFromViewport(160, 360, 0.25f, x, y, z, zero, kIdentity, kViewport), 1);
    EXPECT_EQ(x, -0.5f);
    EXPECT_EQ(y, 0.5f);
    EXPECT_EQ(z, -0.5f);
    // w = 0 after the inversion.
    float wless[16];
    std::copy(kIdentity, kIdentity + 16, wless);
    // This matrix is its own inverse: window centre at depth 0.5 is (0, 0, 0, 1), which maps to
    // (0, 0, 1, 0).
    wless[10] = wless[15] = 0.0f;  // z and w swap places: depth 0.5 gives w = 0
    wless[11] = wless[14] = 1.0f;
    // x is preset again so that the check shows the failing call wrote nothing.
    x = 7;
    EXPECT_EQ(UnprojectFromViewport(320, 240, 0.5f, x, y, z, wless, kIdentity, kViewport), 0);
    EXPECT_EQ(x, 7.0f);
}

TEST(Projection, RoundTripThroughACamera)
{
    float p[16], v[16];
    // Points lie at most 2.5·√3 from the target, which is about 10.9 from the eye, so each one
    // stays between the near plane at 1 and the far plane at 100, and its depth lies strictly
    // inside (0, 1).
    Perspective(60, 640.0f / 480.0f, 1, 100, p);
    const float eye[3] = {3, 4, 10}, target[3] = {0, 1, 0};
    LookAt(eye, target, v);
    // A fixed seed makes the 200 points the same on every run.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> s(-2.5f, 2.5f);
    for (int i = 0; i < 200; ++i) {
        float wx, wy, wz;
        const float px = s(rng), py = 1 + s(rng), pz = s(rng);
        ASSERT_EQ(ProjectToViewport(px, py, pz, wx, wy, wz, p, v, kViewport), 1);
        EXPECT_GT(wz, 0.0f);
        EXPECT_LT(wz, 1.0f);
        float x, y, z;
        // Window y back to the upward measure.
        ASSERT_EQ(UnprojectFromViewport(wx, 480 - wy, wz, x, y, z, p, v, kViewport), 1);
        // The tolerance allows for float error through the matrix inverse.
        EXPECT_NEAR(x, px, 2e-3) << i;
        EXPECT_NEAR(y, py, 2e-3) << i;
        EXPECT_NEAR(z, pz, 2e-3) << i;
    }
}

TEST(Projection, TheWrappersReadOpenGLsViewport)
{
    auto saved = gGl.GetIntegerv;
    // The stub answers only GL_VIEWPORT, with a 200 x 100 viewport at the origin; the saved
    // function is put back at the end, and only EXPECT checks come before that.
    gGl.GetIntegerv = [](GLenum what, GLint* v) {
        if (what != GL_VIEWPORT) return;
        v[0] = 0, v[1] = 0, v[2] = 200, v[3] = 100;
    };
    float x, y, z;
    EXPECT_EQ(ProjectToWindow(0, 0, 0, x, y, z, kIdentity, kIdentity), 1);
    EXPECT_EQ(x, 100.0f);
    EXPECT_EQ(y, 50.0f);
    EXPECT_EQ(UnprojectFromWindow(200, 100, 1, x, y, z, kIdentity, kIdentity), 1);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f);
    gGl.GetIntegerv = saved;
}
