// The transform stack: levels of move, rotation, scale and multiplied-matrix steps, their
// matrix computed on demand, the rigid inverse, and the transform commands.
#include <algorithm>
#include <cmath>

#include "core/dim_array.h"
#include "platform/gl.h"
#include "render3d/rainbows3d.h"

namespace {

// π / 180 in float, so 90 degrees becomes about 1.5708 radians.
constexpr float DEGREES_TO_RADIANS = 0.017453292f;

// The identity with three elements replaced: first, first + stride, first + 2 x stride.
Matrix4 IdentityWith(int first, int stride, const float v[3])
{
    Matrix4 m = IDENTITY_MATRIX;
    // The matrices are column-major: Translation writes elements 12, 13 and 14 (the fourth
    // column), and Scaling writes 0, 5 and 10 (the diagonal).
    for (int i = 0; i < 3; ++i) m.m[first + i * stride] = v[i];
    return m;
}

Matrix4 Translation(const float t[3]) { return IdentityWith(12, 1, t); }
Matrix4 Scaling(const float s[3]) { return IdentityWith(0, 5, s); }

// Columns c0, c1, c2 of the upper 3 x 3; the rest identity.
Matrix4 FromColumns(const float c0[3], const float c1[3], const float c2[3])
{
    // Each group of four floats is one column, so c0 fills elements 0 to 2.
    return Matrix4{{c0[0], c0[1], c0[2], 0, c1[0], c1[1], c1[2], 0, c2[0], c2[1], c2[2], 0, 0, 0, 0, 1}};
}

// The rotation of one step; false when its axis is too short to turn about.
bool RotationMatrix(const TransformRotation& r, Matrix4& out)
{
    float radians = r.angle * DEGREES_TO_RADIANS;
    float s = std::sin(radians);
    float c = std::cos(radians);
    // Exactly one non-zero component takes the coordinate-axis shortcut; any other count takes the
    // normalised general formula.
    int nonZero = (r.x != 0.0f) + (r.y != 0.0f) + (r.z != 0.0f);
    if (nonZero == 1) {
        // A coordinate axis: only the component's sign counts.
        float sign = (r.x + r.y + r.z) < 0.0f ? -1.0f : 1.0f;
        float sn = s * sign;
        if (r.x != 0.0f) {
            const float c0[3] = {1, 0, 0}, c1[3] = {0, c, sn}, c2[3] = {0, -sn, c};
            out = FromColumns(c0, c1, c2);
        } else if (r.y != 0.0f) {
            const float c0[3] = {c, 0, -sn}, c1[3] = {0, 1, 0}, c2[3] = {sn, 0, c};
            out = FromColumns(c0, c1, c2);
        } else {
            const float c0[3] = {c, sn, 0}, c1[3] = {-sn, c, 0}, c2[3] = {0, 0, 1};
            out = FromColumns(c0, c1, c2);
        }
        return true;
    }
    float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    // An all-zero axis also lands here (nonZero 0, length 0), and Compute then skips that step.
    if (!(length > 0.0001)) return false;
    float x = r.x / length, y = r.y / length, z = r.z / length;
    float q = 1.0f - c;
    // The axis-angle rotation with the normalised axis, written column by column; for example, (1,
    // 1, 0) normalises to about (0.707, 0.707, 0).
    const float c0[3] = {c + x * x * q, x * y * q + z * s, x * z * q - y * s};
    const float c1[3] = {x * y * q - z * s, c + y * y * q, y * z * q + x * s};
    const float c2[3] = {x * z * q + y * s, y * z * q - x * s, c + z * z * q};
    out = FromColumns(c0, c1, c2);
    return true;
}

}  // namespace

Matrix4 MultiplyMatrices(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            // Element (row, col) is row of a times column of b, summed in double; since out = a ×
            // b, b acts on a point first.
            for (int k = 0; k < 4; ++k) sum += static_cast<double>(a.m[4 * k + row]) * b.m[4 * col + k];
            out.m[4 * col + row] = static_cast<float>(sum);
        }
    }
    return out;
}

void InvertRigidMatrix(Matrix4& m)
{
    // -R^T t from the untouched upper 3 x 3, whose columns are m[4i], m[4i+1], m[4i+2].
    float t[3];
    // This is valid only when the upper 3 × 3 is a pure rotation; with a scale in it the result is
    // not the true inverse.
    for (int i = 0; i < 3; ++i) t[i] = -(m.m[4 * i] * m.m[12] + m.m[4 * i + 1] * m.m[13] + m.m[4 * i + 2] * m.m[14]);
    std::swap(m.m[1], m.m[4]);
    std::swap(m.m[2], m.m[8]);
    std::swap(m.m[6], m.m[9]);
    m.m[12] = t[0];
    m.m[13] = t[1];
    m.m[14] = t[2];
    // The bottom row is forced to 0 0 0 1, whatever it held before.
    m.m[3] = m.m[7] = m.m[11] = 0.0f;
    m.m[15] = 1.0f;
}

Vector3 TransformPoint(const Matrix4& m, const Vector3& p)
{
    const float* e = m.m;
    // The point's w is taken as 1 and nothing is divided by w, so only affine matrices give the
    // right point.
    return {e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12], e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13],
            e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14]};
}

// ---- TransformLevel --------------------------------------------------------------------

void TransformLevel::Reset(const Matrix4& seed)
{
    multCount = 0;
    rotationCount = 0;
    scale[0] = scale[1] = scale[2] = 1.0f;
    move[0] = move[1] = move[2] = 0.0f;
    matrix = seed;
    // A reset level is already valid: its matrix is the seed with no steps to add.
    valid = 1;
}

void TransformLevel::Compute()
{
    // valid == 1 means matrix already holds the composed result; Restart clears it and puts the
    // seed back, so each rebuild starts from the seed.
    if (valid == 1) return;
    Matrix4 m = matrix;
    // The result is seed × mults × translation × rotations (last added first) × scale. A point is
    // scaled first, then turned by the first rotation added, then by the later ones, then moved,
    // then put through the mults.
    for (int i = 0; i < std::clamp(multCount, 0, MAX_LEVEL_STEPS); ++i) m = MultiplyMatrices(m, mults[i]);
    if (move[0] != 0.0f || move[1] != 0.0f || move[2] != 0.0f) m = MultiplyMatrices(m, Translation(move));
    for (int i = std::clamp(rotationCount, 0, MAX_LEVEL_STEPS) - 1; i >= 0; --i) {
        Matrix4 r;
        if (RotationMatrix(rotations[i], r)) m = MultiplyMatrices(m, r);
    }
    if (scale[0] != 1.0f || scale[1] != 1.0f || scale[2] != 1.0f) m = MultiplyMatrices(m, Scaling(scale));
    matrix = m;
    valid = 1;
}

// ---- Rainbows3D's transform operations --------------------------------------------------

namespace {

// Level 0 starts from the identity and each higher level from the stored matrix of the level below
// it.
const Matrix4& SeedOf(const Rainbows3D& r, int level) { return level > 0 ? r.levels[level - 1].matrix : IDENTITY_MATRIX; }

// A change: the level starts again from its seed.
TransformLevel& Restart(Rainbows3D& r)
{
    TransformLevel& level = r.levels[r.currentLevel];
    // Every change rebuilds from the seed, and the steps already stored are applied again at the
    // next Compute.
    level.matrix = SeedOf(r, r.currentLevel);
    level.valid = 0;
    return level;
}

}  // namespace

const Matrix4& Rainbows3D::ComputeModelMatrix()
{
    levels[currentLevel].Compute();
    return levels[currentLevel].matrix;
}

void Rainbows3D::ApplyModelMatrix() { glMultMatrixf(ComputeModelMatrix().m); }

void Rainbows3D::Move(float x, float y, float z)
{
    TransformLevel& level = Restart(*this);
    // Move and Scale clear the stored mults and rotations: after Rotate then Move, the rotation is
    // gone, while an earlier Scale stays.
    level.multCount = level.rotationCount = 0;
    level.move[0] = x;
    level.move[1] = y;
    level.move[2] = z;
}

void Rainbows3D::Scale(float x, float y, float z)
{
    TransformLevel& level = Restart(*this);
    level.multCount = level.rotationCount = 0;
    level.scale[0] = x;
    level.scale[1] = y;
    level.scale[2] = z;
}

void Rainbows3D::Rotate(float angle, float x, float y, float z)
{
    TransformLevel& level = Restart(*this);
    // Past MAX_LEVEL_STEPS further rotations are dropped, but the level has still been restarted.
    if (level.rotationCount >= MAX_LEVEL_STEPS) return;
    level.rotations[level.rotationCount++] = TransformRotation{angle, x, y, z};
}

void Rainbows3D::MultMatrix(const Matrix4& m)
{
    TransformLevel& level = Restart(*this);
    if (level.multCount >= MAX_LEVEL_STEPS) return;
    level.mults[level.multCount++] = m;
}

void Rainbows3D::PushMatrix()
{
    // At the top level a push does nothing, so a matching pop then leaves the level below.
    if (currentLevel >= MAX_TRANSFORM_LEVELS - 1) return;
    // The parent is composed first, so the child's seed is its full current matrix.
    ComputeModelMatrix();
    ++currentLevel;
    levels[currentLevel].Reset(levels[currentLevel - 1].matrix);
}

void Rainbows3D::PopMatrix()
{
    // A pop leaves the popped level's contents in place, and the next push resets them; at level 0
    // a pop resets to the identity instead.
    if (currentLevel > 0) {
        --currentLevel;
        return;
    }
    ResetLevel(0);
}

void Rainbows3D::ResetLevel(int level)
{
    if (level < 0 || level >= MAX_TRANSFORM_LEVELS) return;
    levels[level].Reset(SeedOf(*this, level));
}

// ---- Commands --------------------------------------------------------------------------

namespace {

// Only a one-dimensional array of exactly 16 elements counts as a matrix.
bool IsMatrixArray(const DimArray<double>& a) { return a.dimCount == 1 && a.size0 == 16 && a.size1 == 0; }

}  // namespace

void Move3D(double x, double y, double z)
{
    if (gRainbows3D) gRainbows3D->Move(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void Rotate3D(double angle, double x, double y, double z)
{
    if (gRainbows3D) {
        gRainbows3D->Rotate(static_cast<float>(angle), static_cast<float>(x), static_cast<float>(y),
                            static_cast<float>(z));
    }
}

void Scale3D(double x, double y, double z)
{
    if (gRainbows3D) gRainbows3D->Scale(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void PushMatrix3D()
{
    if (gRainbows3D) gRainbows3D->PushMatrix();
}

void PopMatrix3D()
{
    if (gRainbows3D) gRainbows3D->PopMatrix();
}

void GetMatrix3D(DimArray<double>& array)
{
    if (!gRainbows3D) return;
    // Any other shape is redimensioned to 16 elements, which are filled in column-major order, so
    // elements 12 to 14 hold the translation.
    if (!IsMatrixArray(array)) array.Dim(16, 0, 0, 0);
    const Matrix4& m = gRainbows3D->ComputeModelMatrix();
    for (int i = 0; i < 16; ++i) array.At(i, 0, 0, 0) = m.m[i];
}

void MultMatrix3D(DimArray<double>& array)
{
    // Unlike GetMatrix3D, an array of the wrong shape is ignored rather than reshaped.
    if (!gRainbows3D || !IsMatrixArray(array)) return;
    Matrix4 m;
    // Each double is narrowed to float before the step is stored.
    for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(array.At(i, 0, 0, 0));
    gRainbows3D->MultMatrix(m);
}
