// Edge adjacency, welding and light facing of mesh parts, with the fast adjacency compared to
// the plain one on random meshes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "mesh_fixtures.h"
#include "naive_edge_adjacency.h"
#include "objects3d/objects3d.h"

namespace {

using Corner = std::array<float, 3>;

// A part whose frame 0 holds the triangles (three corners each) as its triangle list.
void SetTriangles(MeshObjectX& part, const std::vector<Corner>& corners)
{
    if (part.frames.count == 0) part.frames.Append(MeshFrame());
    GrowArray<MeshVertex>& list = part.frames[0].triangles;
    list.count = 0;
    for (const Corner& c : corners) list.Append(MakeVertex(c[0], c[1], c[2]));
}

std::vector<int> Neighbours(const MeshObjectX& part)
{
    std::vector<int> out;
    for (int e = 0; e < part.edgeLinks.count; ++e) out.push_back(part.edgeLinks[e].neighbour);
    return out;
}

std::vector<int> Silhouettes(const MeshObjectX& part)
{
    std::vector<int> out;
    for (int e = 0; e < part.edgeLinks.count; ++e) out.push_back(part.edgeLinks[e].silhouette);
    return out;
}

// A tetrahedron whose faces turn their normal (A - B) x (C - B) outward: clockwise seen from
// outside, as meshes are. Face 3 is the base at y = -1, the others lean upward.
std::vector<Corner> Tetrahedron()
{
    Corner top{0, 1, 0}, p1{-1, -1, -1}, p2{1, -1, -1}, p3{0, -1, 1};
    return {top, p1, p2, top, p2, p3, top, p3, p1, p1, p3, p2};
}

}  // namespace

TEST(EdgeAdjacencyTest, TwoTrianglesShareAnEdge)
{
    MeshObjectX part;
    // Triangles 0 and 1 share the corners (1, 0, 0) and (0, 1, 0) in opposite directions.
    SetTriangles(part, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    part.BuildEdgeAdjacency();
    EXPECT_EQ(Neighbours(part), (std::vector<int>{-1, 1, -1, -1, -1, 0}));

    part.ComputeLightFacing(part.frames[0].triangles, Vector3{0, 0, -10});
    EXPECT_EQ(part.faceLit.count, 2);
    EXPECT_EQ(part.faceLit[0], 1);
    EXPECT_EQ(part.faceLit[1], 1);
    // Both lit: only the open boundary is silhouette.
    EXPECT_EQ(Silhouettes(part), (std::vector<int>{1, 0, 1, 1, 1, 0}));
}

TEST(EdgeAdjacencyTest, BuiltOnceAndOnlyWithFrames)
{
    MeshObjectX empty;
    empty.BuildEdgeAdjacency();
    EXPECT_EQ(empty.edgeLinks.count, 0);

    MeshObjectX part;
    SetTriangles(part, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    part.BuildEdgeAdjacency();
    EXPECT_EQ(part.edgeLinks.growStep, 64);
    part.edgeLinks[1].neighbour = 7;  // a second build keeps what is there
    part.BuildEdgeAdjacency();
    EXPECT_EQ(part.edgeLinks[1].neighbour, 7);
    part.Clear(false);
    SetTriangles(part, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    part.BuildEdgeAdjacency();
    EXPECT_EQ(Neighbours(part), (std::vector<int>{-1, -1, -1}));
}

TEST(EdgeAdjacencyTest, WeldingIsStrictlyBelowTheTolerancePerAxis)
{
    struct Case {
        const char* name;
        float offset;
        int axis;
        bool linked;
    };
    for (const Case& c : {Case{"0.000005 on x", 0.000005f, 0, true}, Case{"0.000005 on z", 0.000005f, 2, true},
                          Case{"0.00002 on y", 0.00002f, 1, false}, Case{"0.00002 on z", 0.00002f, 2, false},
                          Case{"0.00001 on x", 0.00001f, 0, false}}) {
        Corner moved{0, 1, 0};
        moved[static_cast<size_t>(c.axis)] += c.offset;
        MeshObjectX part;
        SetTriangles(part, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, moved});
        part.BuildEdgeAdjacency();
        EXPECT_EQ(part.edgeLinks[1].neighbour, c.linked ? 1 : -1) << c.name;
        EXPECT_EQ(part.edgeLinks[5].neighbour, c.linked ? 0 : -1) << c.name;
    }
}

TEST(EdgeAdjacencyTest, AnEdgeOfThreeTrianglesLinksFirstAndLast)
{
    MeshObjectX part;
    // Three fins on the edge from (0, 0, 0) to (0, 1, 0).
    SetTriangles(part, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1},
                        {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}});
    part.BuildEdgeAdjacency();
    EXPECT_EQ(part.edgeLinks[0].neighbour, 2);  // the last match wins
    EXPECT_EQ(part.edgeLinks[3].neighbour, 0);
    EXPECT_EQ(part.edgeLinks[6].neighbour, 0);  // overwritten with the first
}

TEST(EdgeAdjacencyTest, FastMatchesPlainOnRandomMeshes)
{
    std::mt19937 random(20251215);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int round = 0; round < 60; ++round) {
        // A small pool of corners makes shared, repeated and degenerate edges common; jitter
        // below and above the tolerance makes welding chains that are not transitive.
        int poolSize = 3 + static_cast<int>(random() % 40);
        std::vector<Corner> pool;
        std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
        for (int i = 0; i < poolSize; ++i) pool.push_back({spread(random), spread(random), spread(random)});
        int triangleCount = static_cast<int>(random() % 150);
        std::vector<Corner> corners;
        for (int i = 0; i < triangleCount * 3; ++i) {
            Corner c = pool[random() % static_cast<unsigned>(poolSize)];
            switch (random() % 8) {
            case 0:
            case 1:
            case 2:
                for (float& axis : c) axis += 0.000003f * static_cast<float>(static_cast<int>(random() % 9) - 4);
                break;
            case 3: c[random() % 3] = random() % 2 ? nan : std::numeric_limits<float>::infinity(); break;
            case 4: c = {spread(random), spread(random), spread(random)}; break;  // open boundaries
            default: break;
            }
            corners.push_back(c);
        }
        if (round % 5 == 0) corners.push_back({0, 0, 0});  // a stray corner that is not a triangle
        MeshObjectX part;
        SetTriangles(part, corners);
        part.BuildEdgeAdjacency();
        ASSERT_EQ(Neighbours(part), NaiveEdgeNeighbours(part)) << "round " << round;
    }
}

TEST(EdgeAdjacencyTest, ANaNCornerKeepsItsOwnIndex)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MeshObjectX part;
    // The edge the two triangles would share ends in a NaN corner on both sides: each NaN is
    // its own corner, so the edge stays open.
    SetTriangles(part, {{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, {1, 0, 0}, {1, 1, 0}, {nan, 1, 0}});
    part.BuildEdgeAdjacency();
    EXPECT_EQ(Neighbours(part), (std::vector<int>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Neighbours(part), NaiveEdgeNeighbours(part));
}

TEST(LightFacingTest, SilhouettesOfAClosedAndAnOpenMesh)
{
    MeshObjectX part;
    SetTriangles(part, Tetrahedron());
    part.BuildEdgeAdjacency();
    // Light above: the three leaning faces are lit, the base is not.
    part.ComputeLightFacing(part.frames[0].triangles, Vector3{0, 10, 0});
    ASSERT_EQ(part.faceLit.count, 4);
    EXPECT_EQ((std::vector<int>{part.faceLit[0], part.faceLit[1], part.faceLit[2], part.faceLit[3]}),
              (std::vector<int>{1, 1, 1, 0}));
    // Edges between two lit faces never; lit-unlit edges on the lit side only (edge 1 of each
    // leaning face runs along the base).
    EXPECT_EQ(Silhouettes(part), (std::vector<int>{0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0}));

    // Light below: only the base is lit, and all its edges are silhouettes.
    part.ComputeLightFacing(part.frames[0].triangles, Vector3{0, -10, 0});
    EXPECT_EQ(Silhouettes(part), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));

    // The base alone is an open mesh: lit, its boundary is silhouette; unlit, nothing is.
    MeshObjectX open;
    std::vector<Corner> tetra = Tetrahedron();
    SetTriangles(open, {tetra[9], tetra[10], tetra[11]});
    open.BuildEdgeAdjacency();
    open.ComputeLightFacing(open.frames[0].triangles, Vector3{0, -10, 0});
    EXPECT_EQ(Silhouettes(open), (std::vector<int>{1, 1, 1}));
    open.ComputeLightFacing(open.frames[0].triangles, Vector3{0, 10, 0});
    EXPECT_EQ(Silhouettes(open), (std::vector<int>{0, 0, 0}));
}

TEST(LightFacingTest, ALightInTheTrianglesPlaneCountsAsFacing)
{
    MeshObjectX part;
    SetTriangles(part, {{0, 0, 0}, {0, 3, 0}, {3, 0, 0}});
    part.ComputeLightFacing(part.frames[0].triangles, Vector3{5, 5, 0});  // n . (L - m) = 0
    EXPECT_EQ(part.faceLit[0], 1);
    part.ComputeLightFacing(part.frames[0].triangles, Vector3{1, 1, -1});  // n = (0, 0, 9)
    EXPECT_EQ(part.faceLit[0], 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    part.ComputeLightFacing(part.frames[0].triangles, Vector3{nan, 0, 0});
    EXPECT_EQ(part.faceLit[0], 0);
}

TEST(LightFacingTest, AShortFrameIsNotReadPastItsEnd)
{
    MeshObjectX part;
    SetTriangles(part, Tetrahedron());
    part.BuildEdgeAdjacency();
    GrowArray<MeshVertex> shorter;
    for (int i = 0; i < 4; ++i) shorter.Append(part.frames[0].triangles[i]);  // one triangle and a corner
    part.ComputeLightFacing(shorter, Vector3{0, 10, 0});
    ASSERT_EQ(part.faceLit.count, 4);
    EXPECT_EQ(part.faceLit[0], 1);
    EXPECT_EQ(part.faceLit[1], 0);
    EXPECT_EQ(part.faceLit[3], 0);
    // Links naming triangles beyond the frame count as open edges.
    part.edgeLinks[0].neighbour = 99;
    part.ComputeLightFacing(part.frames[0].triangles, Vector3{0, 10, 0});
    EXPECT_EQ(part.edgeLinks[0].silhouette, 1);
}
