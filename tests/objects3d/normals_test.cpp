// Colour palettes, weld numbers, normals, tangents and bitangents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "tests/objects3d/mesh_fixtures.h"

namespace {

// Double-precision vector used to compute expected results on the test side, apart from the float
// fields of MeshVertex.
struct V3 {
    double x, y, z;
};

// Divides each component by the length; a zero vector gives NaN components, so zero-area
// expectations are written as literal zeros instead.
V3 Unit(V3 v)
{
    double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return V3{v.x / l, v.y / l, v.z / l};
}

// Unnormalised cross product (c - b) x (b - a), whose length is twice the triangle's area, so
// summing these weights faces by area. For (0,0,0), (0,3,0), (4,0,0): e = (4,-3,0), f = (0,3,0),
// giving (0,0,12).
V3 FaceNormal(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c)
{
    double e[3], f[3];
    for (int i = 0; i < 3; ++i) {
        e[i] = c.position[i] - b.position[i];
        f[i] = b.position[i] - a.position[i];
    }
    return V3{e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
}

V3 Sum(V3 a, V3 b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Neg(V3 a) { return V3{-a.x, -a.y, -a.z}; }

// Compares the float normal with the double expectation to within 1e-6; what labels the failing
// check.
void ExpectNormal(const MeshVertex& v, V3 n, const char* what)
{
    EXPECT_NEAR(v.normal[0], n.x, 1e-6) << what;
    EXPECT_NEAR(v.normal[1], n.y, 1e-6) << what;
    EXPECT_NEAR(v.normal[2], n.z, 1e-6) << what;
}

// ComputeNormals writes its results back into the source vertices, so the expectations read them
// from there.
const MeshVertex& Src(const MeshObjectX& part, int k, int frame = 0) { return part.frames[frame].source[k]; }

}  // namespace

TEST(Normals, OneTriangleGetsItsUnitFaceNormal)
{
    MeshObjectX part;
    AddFrame(part, {Marker(GROUP_TRIANGLES), MakeVertex(0, 0, 0), MakeVertex(0, 3, 0), MakeVertex(4, 0, 0)});
    part.BuildPalette();
    part.ComputeNormals(1, 0, 0);
    // For these corners the face normal is (0,0,12), so every corner should carry (0,0,1).
    V3 n = Unit(FaceNormal(Src(part, 1), Src(part, 2), Src(part, 3)));
    for (int k = 1; k <= 3; ++k) ExpectNormal(Src(part, k), n, "corner");
    ExpectNormal(Src(part, 0), n, "the marker takes entry 0");
    EXPECT_EQ(part.normalsValid, 1);
    // Only normals were asked for, so the tangent flag stays clear.
    EXPECT_EQ(part.tangentsValid, 0);
    // The triangle lists carry the new normals.
    ExpectNormal(part.frames[0].triangles[2], n, "triangle list");
    ExpectNormal(part.frame0Triangles[0], n, "frame 0 copy");
}

TEST(Normals, StripNormalsPointToOneSide)
{
    // Planar strip of six corners: every normal is the plane's.
    MeshObjectX flat;
    // All six corners lie in z = 0, so every corner must get (0,0,1) even though successive strip
    // triangles alternate their winding.
    AddFrame(flat, {Marker(GROUP_STRIP), MakeVertex(0, 0, 0), MakeVertex(0, 1, 0), MakeVertex(1, 0, 0),
                    MakeVertex(1, 1, 0), MakeVertex(2, 0, 0), MakeVertex(2, 1, 0)});
    flat.BuildPalette();
    flat.ComputeNormals(1, 0, 0);
    for (int k = 1; k <= 6; ++k) ExpectNormal(Src(flat, k), V3{0, 0, 1}, "planar strip");

    // Folded strip a b c d: a has the first triangle's normal, b and c the sum of both, d the
    // second's; the second face normal is taken with the opposite sign.
    MeshObjectX fold;
    AddFrame(fold, {Marker(GROUP_STRIP), MakeVertex(0, 0, 0), MakeVertex(0, 1, 0), MakeVertex(1, 0, 0),
                    MakeVertex(1, 1, 1)});
    fold.BuildPalette();
    fold.ComputeNormals(1, 0, 0);
    V3 n1 = FaceNormal(Src(fold, 1), Src(fold, 2), Src(fold, 3));
    // The second strip triangle b c d winds the other way. Here e = (0,1,1) and f = (1,-1,0) give
    // (1,1,-1), and negating it gives (-1,-1,1).
    V3 n2 = Neg(FaceNormal(Src(fold, 2), Src(fold, 3), Src(fold, 4)));
    ExpectNormal(Src(fold, 1), Unit(n1), "a");
    ExpectNormal(Src(fold, 2), Unit(Sum(n1, n2)), "b");
    ExpectNormal(Src(fold, 3), Unit(Sum(n1, n2)), "c");
    ExpectNormal(Src(fold, 4), Unit(n2), "d");
    // After the sign flip, d's normal has z > 0, the same side as the first triangle.
    EXPECT_GT(Src(fold, 4).normal[2], 0.0f);
}

TEST(Normals, FanFirstCornerSumsEveryTriangle)
{
    MeshObjectX part;
    AddFrame(part, {Marker(GROUP_FAN), MakeVertex(0, 0, 0), MakeVertex(1, 0, 0), MakeVertex(1, 1, 0.5f),
                    MakeVertex(0, 1, 0)});
    part.BuildPalette();
    part.ComputeNormals(1, 0, 0);
    // Corner 1 belongs to both fan triangles, so it gets the area-weighted sum; corners 2 and 4
    // each belong to only one.
    V3 n1 = FaceNormal(Src(part, 1), Src(part, 2), Src(part, 3));
    V3 n2 = FaceNormal(Src(part, 1), Src(part, 3), Src(part, 4));
    ExpectNormal(Src(part, 1), Unit(Sum(n1, n2)), "a");
    ExpectNormal(Src(part, 2), Unit(n1), "b");
    ExpectNormal(Src(part, 4), Unit(n2), "d");
}

TEST(Normals, WeldJoinsCornersAtOnePosition)
{
    auto build = [](MeshObjectX& part) {
        // Corners 2 and 4 share (1,0,0) and corners 3 and 5 share (0,1,0), but each corner keeps
        // its own vertex.
        AddFrame(part, {Marker(GROUP_TRIANGLES), MakeVertex(0, 0, 0), MakeVertex(1, 0, 0), MakeVertex(0, 1, 0),
                        MakeVertex(1, 0, 0), MakeVertex(0, 1, 0), MakeVertex(1, 1, 1)});
        part.BuildPalette();
    };
    MeshObjectX plain, welded;
    build(plain);
    build(welded);
    plain.ComputeNormals(1, 0, 0);
    // The second argument turns welding on. Corners at one position then share the summed normal,
    // while without it each corner has only its own face's normal.
    welded.ComputeNormals(1, 1, 0);
    V3 n1 = FaceNormal(Src(plain, 1), Src(plain, 2), Src(plain, 3));
    V3 n2 = FaceNormal(Src(plain, 4), Src(plain, 5), Src(plain, 6));
    ExpectNormal(Src(plain, 2), Unit(n1), "own face, first");
    ExpectNormal(Src(plain, 4), Unit(n2), "own face, second");
    ExpectNormal(Src(welded, 2), Unit(Sum(n1, n2)), "welded, first");
    ExpectNormal(Src(welded, 4), Unit(Sum(n1, n2)), "welded, second");
    ExpectNormal(Src(welded, 1), Unit(n1), "unshared corner");
}

TEST(Normals, TablesPersistAcrossFramesAndZeroAreaStaysZero)
{
    MeshObjectX part;
    for (int f = 0; f < 2; ++f) {
        AddFrame(part, {Marker(GROUP_TRIANGLES), MakeVertex(0, 0, 0), MakeVertex(0, 2, 0), MakeVertex(2, 0, 0),
                        MakeVertex(5, 5, 5), MakeVertex(5, 5, 5), MakeVertex(6, 6, 6)});
    }
    // Frame 1 moves a corner: its normals include frame 0's sums.
    part.frames[1].source[3].position[2] = 2.0f;
    part.BuildPalette();
    part.ComputeNormals(1, 0, 0);
    V3 n0 = FaceNormal(Src(part, 1), Src(part, 2), Src(part, 3));
    V3 n1 = FaceNormal(Src(part, 1, 1), Src(part, 2, 1), Src(part, 3, 1));
    ExpectNormal(Src(part, 1), Unit(n0), "frame 0");
    // Frame 1's entry starts from frame 0's already normalised result, and frame 1's unnormalised
    // face normal is added to it.
    ExpectNormal(Src(part, 1, 1), Unit(Sum(Unit(n0), n1)), "frame 1 adds to frame 0's entry");
    for (int f = 0; f < 2; ++f) {
        // Corners 4 to 6 are collinear, so their cross product is zero and the normal stays zero
        // rather than becoming NaN.
        for (int k = 4; k <= 6; ++k) ExpectNormal(Src(part, k, f), V3{0, 0, 0}, "zero area");
    }
}

TEST(Normals, TangentsFollowTextureCoordinatesAndCarryOverDegenerateTriangles)
{
    MeshObjectX part;
    // The first triangle's texture coordinates run along x and y with its positions, so its
    // tangent is (1,0,0) and its bitangent has y = 1.
    AddFrame(part, {Marker(GROUP_TRIANGLES), MakeVertex(0, 0, 0, 0xFFFFFF, 0, 0), MakeVertex(1, 0, 0, 0xFFFFFF, 1, 0),
                    MakeVertex(0, 1, 0, 0xFFFFFF, 0, 1),
                    // identical texture coordinates: the previous triangle's values
                    MakeVertex(0, 0, 3, 0xFFFFFF, 0.5f, 0.5f), MakeVertex(0, 3, 3, 0xFFFFFF, 0.5f, 0.5f),
                    MakeVertex(3, 0, 3, 0xFFFFFF, 0.5f, 0.5f)});
    part.BuildPalette();
    part.ComputeNormals(0, 0, 1);
    EXPECT_EQ(part.tangentsValid, 1);
    EXPECT_EQ(part.normalsValid, 1);  // set by any call that does work
    // Corner 4 belongs to the triangle with identical texture coordinates, so it must carry corner
    // 1's tangent vectors.
    for (int k : {1, 4}) {
        const MeshVertex& v = Src(part, k);
        EXPECT_FLOAT_EQ(v.vectorA[0], 1.0f) << k;
        EXPECT_FLOAT_EQ(v.vectorA[1], 0.0f) << k;
        EXPECT_FLOAT_EQ(v.vectorB[1], 1.0f) << k;
        EXPECT_EQ(v.normal[2], 0.0f) << "normals not asked for";
    }
    // A first triangle without texture extent gets zeros.
    MeshObjectX flat;
    // A lone triangle without a marker or palette. With no earlier triangle to copy from, its
    // tangent vectors stay zero.
    AddFrame(flat, {MakeVertex(0, 0, 0), MakeVertex(1, 0, 0), MakeVertex(0, 1, 0)});
    flat.ComputeNormals(0, 0, 1);
    EXPECT_EQ(Src(flat, 0).vectorA[0], 0.0f);
    EXPECT_EQ(Src(flat, 0).vectorB[1], 0.0f);
}

TEST(Normals, ValidFlagsMakeTheCallLazy)
{
    MeshObjectX part;
    AddFrame(part, {MakeVertex(0, 0, 0), MakeVertex(1, 0, 0), MakeVertex(0, 1, 0)});
    // With the flag preset, a normals-only request returns at once and leaves the triangle lists
    // unbuilt.
    part.normalsValid = 1;
    part.ComputeNormals(1, 0, 0);
    EXPECT_EQ(part.frames[0].triangles.count, 0);  // not even the lists are rebuilt
    EXPECT_EQ(Src(part, 0).normal[2], 0.0f);
    // Tangents are still invalid, so this call does work and builds the lists, but it does not
    // recompute the normals that are flagged valid.
    part.ComputeNormals(1, 0, 1);  // tangents only
    EXPECT_EQ(part.tangentsValid, 1);
    EXPECT_EQ(Src(part, 0).normal[2], 0.0f);
    EXPECT_EQ(part.frames[0].triangles.count, 3);
    // Nothing without frames or without vertices in frame 0.
    MeshObjectX empty;
    // A part with no frames and then one with an empty frame both return without setting the flag.
    empty.ComputeNormals(1, 1, 1);
    AddFrame(empty, {});
    empty.ComputeNormals(1, 1, 1);
    EXPECT_EQ(empty.normalsValid, 0);
}

TEST(Normals, WeldNumbers)
{
    struct Case {
        float x, y, z;
        uint32_t weld;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each case is traced in the table. For example, x = 0.9 gives 230 (0.9 * 256 = 230.4,
    // truncated). NaN and -inf give 0, and +inf or huge coordinates saturate to all ones.
    for (const Case& c : {Case{-1.5f, 0, 0, 0xFFFFFE80u}, Case{1, 0, 0, 256u}, Case{0, 1.0f / 256, 0, 256u},
                          Case{0, 0, 1, 0x01000000u}, Case{0.9f, 0, 0, 230u},
                          Case{1e15f, 0, 0, static_cast<uint32_t>(static_cast<uint64_t>(1e15f * 256.0))},
                          Case{nan, 0, 0, 0u}, Case{inf, 0, 0, 0xFFFFFFFFu}, Case{-inf, 0, 0, 0u},
                          Case{3e38f, 3e38f, 3e38f, 0xFFFFFFFFu}}) {
        const float p[3] = {c.x, c.y, c.z};
        EXPECT_EQ(WeldNumber(p), c.weld) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(Normals, PaletteInOrderOfFirstAppearance)
{
    MeshObjectX part;
    // Entries follow first appearance across every frame: the marker's group value first, then the
    // default colour, then blue in frame 0, then red in frame 1.
    AddFrame(part, {Marker(GROUP_STRIP), MakeVertex(0, 0, 0), MakeVertex(1, 0, 0), MakeVertex(0, 1, 0),
                    MakeVertex(1, 1, 0, 0x000000FF)});
    AddFrame(part, {MakeVertex(0, 0, 0, 0x00FF0000), MakeVertex(0, 0, 0, 0x000000FF)});
    ASSERT_EQ(part.BuildPalette(), 1);
    ASSERT_EQ(part.palette.count, 4);
    EXPECT_EQ(part.palette[0], GROUP_STRIP);
    EXPECT_EQ(part.palette[1], 0x00FFFFFFu);
    EXPECT_EQ(part.palette[2], 0x000000FFu);
    EXPECT_EQ(part.palette[3], 0x00FF0000u);
    int expected[] = {0, 1, 1, 1, 2};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Src(part, k).paletteIndex, expected[k]) << k;
    // Frame 1's colours continue the same palette: red is new and takes 3, and blue reuses 2.
    EXPECT_EQ(Src(part, 0, 1).paletteIndex, 3);
    EXPECT_EQ(Src(part, 1, 1).paletteIndex, 2);
}

TEST(Normals, PaletteRefusesAColourPastTheByteIndex)
{
    MeshObjectX part;
    MeshFrame& f = AddFrame(part, {});
    // 256 distinct colours fill indices 0 to 255, the most a byte index holds.
    for (uint32_t i = 0; i < 256; ++i) f.source.Append(MakeVertex(0, 0, 0, i));
    EXPECT_EQ(part.BuildPalette(), 1);
    EXPECT_EQ(Src(part, 255).paletteIndex, 255);
    f.source.Append(MakeVertex(0, 0, 0, 17));  // a repeat still fits
    EXPECT_EQ(part.BuildPalette(), 1);
    // A 257th distinct colour makes BuildPalette return 0 and leaves the palette at 256 entries.
    f.source.Append(MakeVertex(0, 0, 0, 256));
    EXPECT_EQ(part.BuildPalette(), 0);
    EXPECT_EQ(part.palette.count, 256);
}

namespace {

// Random parts of strips, fans and triangle groups over several frames, with positions drawn
// from a small grid so that corners repeat.
void RandomPart(MeshObjectX& part, std::mt19937& rng)
{
    // Grid steps of 0.5 and 0.25 keep positions on a small lattice so that welds happen. Lengths
    // may be zero, and kind 3 adds no marker.
    std::uniform_int_distribution<int> grid(-6, 6), len(0, 9), group(0, 3), frameCount(1, 3);
    std::uniform_real_distribution<float> uv(-1.0f, 1.0f);
    const uint32_t markers[] = {GROUP_TRIANGLES, GROUP_STRIP, GROUP_FAN};
    int frames = frameCount(rng);
    std::vector<MeshVertex> layout;
    for (int g = 0, groups = 1 + len(rng); g < groups; ++g) {
        int kind = group(rng);
        if (kind < 3) layout.push_back(Marker(markers[kind]));
        for (int i = 0, n = len(rng); i < n; ++i) {
            layout.push_back(MakeVertex(grid(rng) * 0.5f, grid(rng) * 0.25f, grid(rng) * 0.5f, 0x00FFFFFF, uv(rng), uv(rng)));
        }
    }
    for (int f = 0; f < frames; ++f) {
        MeshFrame& frame = AddFrame(part, {});
        for (MeshVertex v : layout) {
            // In later frames, some corners with the default colour (never markers) move up by
            // 0.5, so the frames differ. The extra draw keeps both engine copies in step, because
            // both parts make the same calls.
            if (f > 0 && v.colour == 0x00FFFFFF && len(rng) < 3) v.position[1] += 0.5f;
            frame.source.Append(v);
        }
    }
    part.BuildPalette();
}

// Compares every source vertex byte for byte, plus the triangle-list counts. Both parts come from
// the same draws, so their frame counts match.
bool SameVectors(const MeshObjectX& a, const MeshObjectX& b)
{
    for (int f = 0; f < a.frames.count; ++f) {
        for (int k = 0; k < a.frames[f].source.count; ++k) {
            if (std::memcmp(&a.frames[f].source[k], &b.frames[f].source[k], sizeof(MeshVertex)) != 0) return false;
        }
        if (a.frames[f].triangles.count != b.frames[f].triangles.count) return false;
    }
    return true;
}

}  // namespace

TEST(Normals, HashedWeldSearchMatchesTheBackwardScanBitForBit)
{
    // A fixed seed makes every round reproducible.
    std::mt19937 rng(20240522);
    for (int round = 0; round < 300; ++round) {
        // Copying the engine gives the second part exactly the same draws as the first.
        std::mt19937 copy = rng;
        MeshObjectX hashed, backward;
        RandomPart(hashed, rng);
        RandomPart(backward, copy);
        // Rounds alternate between welding off and on, so both weld paths are compared.
        int weld = round % 2;
        // The fourth argument picks the weld search. Both searches must give identical vertices,
        // tangents included.
        hashed.ComputeNormals(1, weld, 1, WeldSearch::Hashed);
        backward.ComputeNormals(1, weld, 1, WeldSearch::Backward);
        ASSERT_TRUE(SameVectors(hashed, backward)) << "round " << round;
    }
}
