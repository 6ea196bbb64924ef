// The transform stack, its commands and the rigid inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/dim_array.h"
#include "platform/gl.h"
#include "render3d/rainbows3d.h"

namespace {

// Apply: Multiplies the point as (x, y, z, 1) by the column-major matrix, so m[12..14] carry the
// move; the bottom row is never read, because every matrix these tests build keeps it at (0, 0, 0,
// 1).
struct P3 {
    float x, y, z;
};

P3 Apply(const Matrix4& m, P3 p)
{
    const float* a = m.m;
    return P3{a[0] * p.x + a[4] * p.y + a[8] * p.z + a[12], a[1] * p.x + a[5] * p.y + a[9] * p.z + a[13],
              a[2] * p.x + a[6] * p.y + a[10] * p.z + a[14]};
}

// Each coordinate must match within 1e-5, and the label names the failing case.
void ExpectPoint(P3 got, P3 want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}

// Compares bit for bit, with no tolerance, so it holds only when two matrices were built by the
// very same arithmetic.
bool SameMatrix(const Matrix4& a, const Matrix4& b)
{
    for (int i = 0; i < 16; ++i) {
        if (a.m[i] != b.m[i]) return false;
    }
    return true;
}

// A renderer as a scene leaves it: level 0 reset, published in gRainbows3D.
class TransformStackTest : public ::testing::Test {
protected:
    // Publishing the renderer in gRainbows3D is what lets the free commands (Move3D, Rotate3D and
    // the rest) act on it; TearDown clears the global before deleting, so no command can reach the
    // freed object.
    void SetUp() override
    {
        r3_ = new Rainbows3D(nullptr);
        r3_->ResetLevel(0);
        gRainbows3D = r3_;
    }
    void TearDown() override
    {
        gRainbows3D = nullptr;
        delete r3_;
    }
    P3 Transform(P3 p) { return Apply(r3_->ComputeModelMatrix(), p); }
    Rainbows3D* r3_ = nullptr;
};

}  // namespace

// Turning 90 degrees about y takes (1, 0, 0) to (0, 0, -1), and adding the move (5, 0, 0) gives
// (5, 0, -1): the later rotation acts on the vertex before the earlier move.
TEST_F(TransformStackTest, MoveThenRotateTurnsFirstAndMovesAfter)
{
    Move3D(5, 0, 0);
    Rotate3D(90, 0, 1, 0);
    ExpectPoint(Transform({1, 0, 0}), {5, 0, -1}, "turned about y, then moved");
}

TEST_F(TransformStackTest, StepRulesOnTransformedVertices)
{
    struct Case {
        const char* what;
        void (*steps)();
        P3 in, out;
    };
    // Worked numbers: in the first case the rotation is dropped, so (1, 0, 0) scales to (2, 0, 0)
    // and moves to (3, 2, 3); 120 degrees about (1, 1, 1) cycles x to y; sixteen turns of 22.5
    // degrees make 360, so only an applied 17th turn of 45 would move the point off (1, 0, 0).
    const Case cases[] = {
        {"scale empties the rotations and keeps the move", [] { Move3D(1, 2, 3); Rotate3D(90, 0, 0, 1); Scale3D(2, 2, 2); },
         {1, 0, 0}, {3, 2, 3}},
        {"move keeps the scale", [] { Scale3D(2, 3, 4); Move3D(1, 1, 1); }, {1, 1, 1}, {3, 4, 5}},
        {"length of a single axis does not matter", [] { Rotate3D(90, 0, 0, 5); }, {1, 0, 0}, {0, 1, 0}},
        {"its sign turns the other way", [] { Rotate3D(90, 0, 0, -1); }, {1, 0, 0}, {0, -1, 0}},
        {"a tiny single axis still turns", [] { Rotate3D(90, 0.00005, 0, 0); }, {0, 1, 0}, {0, 0, 1}},
        {"a short general axis does nothing", [] { Rotate3D(90, 0.00005, 0.00005, 0); }, {0, 1, 0}, {0, 1, 0}},
        {"the zero axis does nothing", [] { Rotate3D(90, 0, 0, 0); }, {0, 1, 0}, {0, 1, 0}},
        {"general axis", [] { Rotate3D(120, 1, 1, 1); }, {1, 0, 0}, {0, 1, 0}},
        {"rotations apply in the order added", [] { Rotate3D(90, 0, 0, 1); Rotate3D(90, 1, 0, 0); }, {1, 0, 0}, {0, 0, 1}},
        {"a 17th rotation is ignored",
         [] { for (int i = 0; i < 17; ++i) Rotate3D(i < 16 ? 22.5 : 45, 0, 0, 1); }, {1, 0, 0}, {1, 0, 0}},
    };
    // Level 0 is reset for each case because steps pile up on the level they run on.
    for (const Case& c : cases) {
        r3_->ResetLevel(0);
        c.steps();
        ExpectPoint(Transform(c.in), c.out, c.what);
    }
}

TEST_F(TransformStackTest, AChangeAfterComputingRecomputesFromTheSeed)
{
    Rotate3D(30, 0, 1, 0);
    r3_->ComputeModelMatrix();
    Rotate3D(40, 1, 0, 0);
    // The second computation has to rebuild from the level's seed; if it reused the first result,
    // the exact comparison with a fresh run would fail.
    Matrix4 late = r3_->ComputeModelMatrix();
    r3_->ResetLevel(0);
    Rotate3D(30, 0, 1, 0);
    Rotate3D(40, 1, 0, 0);
    EXPECT_TRUE(SameMatrix(late, r3_->ComputeModelMatrix()));
    // Neutral steps cost nothing: a unit scale and zero move leave the seed as it is.
    r3_->ResetLevel(0);
    Move3D(0, 0, 0);
    Scale3D(1, 1, 1);
    // Exact equality with the identity shows that neither neutral step rounded anything into the
    // matrix.
    EXPECT_TRUE(SameMatrix(r3_->ComputeModelMatrix(), IDENTITY_MATRIX));
}

TEST_F(TransformStackTest, PushAndPopStayWithinSixteenLevels)
{
    Move3D(1, 0, 0);
    for (int i = 0; i < 16; ++i) {
        PushMatrix3D();
        Move3D(1, 0, 0);
    }
    // Sixteen pushes from level 0 reach only level 15. The expected x = 16 counts level 0's move
    // plus one unit for each of the fifteen pushed levels.
    EXPECT_EQ(r3_->currentLevel, 15);
    ExpectPoint(Transform({0, 0, 0}), {16, 0, 0}, "fifteen pushes took effect");
    PopMatrix3D();
    PopMatrix3D();
    PopMatrix3D();
    EXPECT_EQ(r3_->currentLevel, 12);
    ExpectPoint(Transform({0, 0, 0}), {13, 0, 0}, "level 12 as it was");
    // A pushed level starts from the matrix below, without steps.
    PushMatrix3D();
    // The new level is marked valid, and its scale starts at 1.
    EXPECT_EQ(r3_->levels[13].valid, 1);
    EXPECT_EQ(r3_->levels[13].scale[1], 1.0f);
    ExpectPoint(Transform({0, 0, 0}), {13, 0, 0}, "new level copies its seed");
    while (r3_->currentLevel > 0) PopMatrix3D();
    ExpectPoint(Transform({0, 0, 0}), {1, 0, 0}, "level 0 kept its move");
    // Popping at level 0 leaves the index at 0 but empties the level, so the identity comes back.
    PopMatrix3D();
    EXPECT_EQ(r3_->currentLevel, 0);
    EXPECT_TRUE(SameMatrix(r3_->ComputeModelMatrix(), IDENTITY_MATRIX));
}

TEST_F(TransformStackTest, ArraysExchangeSixteenNumbers)
{
    DimArray<double> a;
    a.Dim(4, 4, 0, 0);
    MultMatrix3D(a);  // a 4 x 4 array is not a matrix here
    // The 4 x 4 array is refused, so no multiply is counted.
    EXPECT_EQ(r3_->levels[0].multCount, 0);
    Move3D(7, 8, 9);
    GetMatrix3D(a);
    // GetMatrix3D gives the array one dimension of 16 in column-major order, so the move lands at
    // 12..14.
    EXPECT_EQ(a.size0, 16);
    EXPECT_EQ(a.size1, 0);
    EXPECT_EQ(a.At(12, 0, 0, 0), 7.0);
    EXPECT_EQ(a.At(14, 0, 0, 0), 9.0);
    EXPECT_EQ(a.At(0, 0, 0, 0), 1.0);
    // A move of (0, 0.5, 0) in as a matrix, after the level's own move.
    DimArray<double> m;
    m.Dim(16, 0, 0, 0);
    for (int i = 0; i < 16; ++i) m.At(i, 0, 0, 0) = IDENTITY_MATRIX.m[i];
    // Index 13 is the y entry of the move column.
    m.At(13, 0, 0, 0) = 0.5;
    r3_->ResetLevel(0);
    Move3D(1, 0, 0);
    Rotate3D(90, 0, 0, 1);
    MultMatrix3D(m);
    // The z turn takes (1, 0, 0) to (0, 1, 0), the level's move makes it (1, 1, 0), and the matrix
    // adds 0.5 in y, giving (1, 1.5, 0).
    ExpectPoint(Transform({1, 0, 0}), {1, 1.5, 0}, "rotated, moved, then the matrix");
    for (int i = 0; i < 16; ++i) MultMatrix3D(m);
    EXPECT_EQ(r3_->levels[0].multCount, 16);
    // The count was already 1, so only 15 of these 16 calls count. Sixteen matrices of 0.5 in y
    // put the origin at (1, 8, 0).
    ExpectPoint(Transform({0, 0, 0}), {1, 8, 0}, "a 17th matrix is ignored");
    DimArray<double> empty;
    GetMatrix3D(empty);
    EXPECT_EQ(empty.size0, 16);
}

TEST_F(TransformStackTest, ChainOfSixteenStepsStaysWithinFloatTolerance)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-180, 180), comp(-1, 1);
    double ref[16];
    for (int i = 0; i < 16; ++i) ref[i] = IDENTITY_MATRIX.m[i];
    // Multiplies ref by b on the right, both column-major, so ref ends up as the product in call
    // order.
    auto mulRef = [&](const double b[16]) {
        double out[16];
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) {
                double s = 0;
                for (int k = 0; k < 4; ++k) s += ref[4 * k + row] * b[4 * col + k];
                out[4 * col + row] = s;
            }
        std::copy(out, out + 16, ref);
    };
    std::vector<std::array<double, 4>> rotations;
    for (int i = 0; i < 16; ++i) {
        Matrix4 f = IDENTITY_MATRIX;
        double d[16];
        for (int k = 0; k < 16; ++k) {
            // Skipping k % 4 == 3 keeps the bottom row at (0, 0, 0, 1). Every other entry, the
            // move column included, shifts by up to 0.1.
            if (k % 4 != 3) f.m[k] = static_cast<float>(IDENTITY_MATRIX.m[k] + 0.1 * comp(rng));
            d[k] = f.m[k];
        }
        r3_->MultMatrix(f);
        mulRef(d);
        rotations.push_back({angle(rng), comp(rng), comp(rng), comp(rng)});
        r3_->Rotate(static_cast<float>(rotations.back()[0]), static_cast<float>(rotations.back()[1]),
                    static_cast<float>(rotations.back()[2]), static_cast<float>(rotations.back()[3]));
    }
    // The rotations go into the reference last and in reverse order, after every matrix, so the
    // first rotation added is the first applied to a vertex, as in the ordering case above.
    for (int i = 15; i >= 0; --i) {
        // The angle and axis pass through float exactly as the renderer received them, and the
        // constant converts degrees to radians.
        double a = static_cast<float>(rotations[i][0]) * 0.017453292519943295;
        double x = static_cast<float>(rotations[i][1]), y = static_cast<float>(rotations[i][2]),
               z = static_cast<float>(rotations[i][3]);
        double l = std::sqrt(x * x + y * y + z * z);
        x /= l, y /= l, z /= l;
        double c = std::cos(a), s = std::sin(a), q = 1 - c;
        // The rotation about the unit axis (x, y, z), written column by column.
        double r[16] = {c + x * x * q, x * y * q + z * s, x * z * q - y * s, 0, x * y * q - z * s, c + y * y * q,
                        y * z * q + x * s, 0, x * z * q + y * s, y * z * q - x * s, c + z * z * q, 0, 0, 0, 0, 1};
        mulRef(r);
    }
    const Matrix4& m = r3_->ComputeModelMatrix();
    // The tolerance grows with the size of each entry: 1e-4 times (1 + |ref|).
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], ref[i], 1e-4 * (1 + std::fabs(ref[i]))) << i;
}

TEST_F(TransformStackTest, RigidInverseCarriesThePointBack)
{
    Move3D(1, 2, 3);
    Rotate3D(30, 0, 0, 1);
    // The matrix moves the origin to (1, 2, 3), so its inverse must carry (1, 2, 3) back to the
    // origin.
    Matrix4 inverse = r3_->ComputeModelMatrix();
    InvertRigidMatrix(inverse);
    ExpectPoint(Apply(inverse, {1, 2, 3}), {0, 0, 0}, "back to the origin");
    ExpectPoint(Apply(inverse, Transform({0.5f, -2, 4})), {0.5f, -2, 4}, "any point");
    EXPECT_EQ(inverse.m[3], 0.0f);
    EXPECT_EQ(inverse.m[15], 1.0f);
    // Scaled: the transpose, not the inverse.
    r3_->ResetLevel(0);
    Scale3D(2, 2, 2);
    Matrix4 scaled = r3_->ComputeModelMatrix();
    InvertRigidMatrix(scaled);
    // The transpose of the diagonal scale is the same scale, so (1, 0, 0) still comes out as (2,
    // 0, 0).
    ExpectPoint(Apply(scaled, {1, 0, 0}), {2, 0, 0}, "scale kept");
}

TEST_F(TransformStackTest, ApplyMultipliesOpenGLsMatrix)
{
    // Static, because the lambda below must capture nothing to convert to the function pointer in
    // gGl.
    static std::vector<float> seen;
    seen.clear();
    auto saved = gGl.MultMatrixf;
    gGl.MultMatrixf = [](const GLfloat* m) { seen.assign(m, m + 16); };
    Move3D(4, 5, 6);
    r3_->ApplyModelMatrix();
    // The hook is restored before any ASSERT, so a failing check cannot leave it installed for
    // later tests.
    gGl.MultMatrixf = saved;
    ASSERT_EQ(seen.size(), 16u);
    EXPECT_EQ(seen[12], 4.0f);
    EXPECT_EQ(seen[14], 6.0f);
    // Without a renderer the commands do nothing.
    gRainbows3D = nullptr;
    Move3D(1, 1, 1);
    PushMatrix3D();
    DimArray<double> a;
    GetMatrix3D(a);
    // With no renderer, GetMatrix3D leaves the array undimensioned.
    EXPECT_EQ(a.size0, 0);
}
