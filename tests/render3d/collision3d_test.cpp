// Collision and picking of objects placed by the transform stack: the early rejections, the
// hit face, ray distances over triangles and parts, the cone, and records not in use.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "objects3d/objects3d.h"
#include "render3d/object_commands.h"
#include "render3d/picking_commands.h"
#include "render3d/rainbows3d.h"
#include "tests/objects3d/mesh_fixtures.h"

namespace {

// A triangle in the plane x = c around the x axis, facing along x.
Triangle3 WallAt(float c) { return {{c, -1, -1}, {c, 1, -1}, {c, 0, 1}}; }
// A triangle in the plane z = 0 around (x, y, 0).
Triangle3 FloorAt(float x, float y) { return {{x - 1, y - 1, 0}, {x + 1, y - 1, 0}, {x, y + 1, 0}}; }

class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gRainbows3D = &r3_;
        gLastHitFace = -1;
        r3_.ResetLevel(0);
    }
    void TearDown() override
    {
        gRainbows3D = nullptr;
        gLastHitFace = -1;
    }

    // Appends a part of two equal frames holding the triangles to object n, which is in use.
    MeshObjectX& AddPart(int n, std::initializer_list<Triangle3> triangles)
    {
        ObjectRecord& record = r3_.objects[n];
        record.inUse = 1;
        record.parts.Append(MeshObjectX());
        MeshObjectX& part = record.parts[record.parts.count - 1];
        for (int f = 0; f < 2; ++f) {
            part.frames.Append(MeshFrame());
            for (const Triangle3& t : triangles) {
                for (const Vector3& c : {t.c0, t.c1, t.c2}) part.frames[f].triangles.Append(MakeVertex(c.x, c.y, c.z));
            }
        }
        part.ComputeBounds();
        return part;
    }

    // Box, sphere, ray and cone aimed at the floor triangle at the origin in the frame of
    // object 1 hit it (want 1) or miss, leaving no face named (want 0).
    void ExpectFloorTests(int frame, int want)
    {
        const Vector3 centre{0, 0, 0.1f}, a{0.5f, 0, 0}, b{0, 0.5f, 0}, c{0, 0, 0.5f};
        gLastHitFace = 5;
        EXPECT_EQ(r3_.ObjectHitsBox(1, frame, centre, a, b, c), want) << frame;
        EXPECT_EQ(r3_.ObjectHitsSphere(1, frame, 0.5f, centre), want) << frame;
        EXPECT_EQ(r3_.ObjectRayDistance(1, frame, {0, 0, 5}, {0, 0, -1}) != 0, want == 1) << frame;
        EXPECT_EQ(r3_.ObjectHitsCone(1, frame, {0, 0, 5}, {0, 0, -1}, 45), want) << frame;
        if (!want) {
            EXPECT_EQ(gLastHitFace, -1) << frame;
        }
    }

    Rainbows3D r3_{nullptr};
};

}  // namespace

TEST_F(CollisionTest, SphereAgainstAMovedObject)
{
    AddPart(1, {FloorAt(0, 0)});
    Move3D(10, 0, 0);
    EXPECT_EQ(HitSphere3D(1, 0, 0.5, 10, 0, 0.25), 1);
    EXPECT_EQ(HitSphere3D(1, 0, 0.5, 0, 0, 0.25), 0);  // where the object would be unmoved
}

TEST_F(CollisionTest, EdgeCasesWithTheTransformStack)
{
    // A plane of triangles; the bounding sphere is set by hand for the box's early rejection.
    MeshObjectX& big = AddPart(1, {{{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}}});
    big.frames[0].radius = 1;
    big.frames[0].centre = {};
    Move3D(5, 0, 0);
    const Vector3 a1{1, 0, 0}, zero{};
    // |G| = 1 and radius 1: 1 + 1 < 2.25 rejects before any triangle, equality goes on.
    EXPECT_EQ(r3_.ObjectHitsBox(1, 0, {6.5f, 0, 0}, a1, zero, zero), 0);
    EXPECT_EQ(r3_.ObjectHitsBox(1, 0, {6, 1, 0}, a1, zero, zero), 1);
    EXPECT_EQ(LastHitFace3D(), 0);

    // Three floor triangles along x, the object turned a quarter about z: object x is world y.
    AddPart(2, {FloorAt(0, 0), FloorAt(10, 0), FloorAt(20, 0)});
    Rotate3D(90, 0, 0, 1);
    EXPECT_EQ(HitBox3D(2, 0, 5, 20, 0, 1, 1, 1), 1);
    EXPECT_EQ(gLastHitFace, 6);
    EXPECT_EQ(LastHitFace3D(), 2);
    // A sphere around the first vertex of the list hits at once and names no triangle.
    PopMatrix3D();
    AddPart(3, {FloorAt(0, 0), FloorAt(10, 0)});
    EXPECT_EQ(HitSphere3D(3, 0, 0.5, -1, -1, 0), 1);
    EXPECT_EQ(gLastHitFace, -1);
    EXPECT_EQ(LastHitFace3D(), 0);
    // A sphere touching the second triangle away from the first vertex names it.
    EXPECT_EQ(HitSphere3D(3, 0, 0.5, 10, 0, 0.25), 1);
    EXPECT_EQ(LastHitFace3D(), 1);

    // SphereHitsBox: the box sits at the current transform's origin.
    Move3D(10, 0, 0);
    EXPECT_EQ(SphereHitsBox3D(10, 0, 0, 0.1, 2, 2, 2), 1);
    EXPECT_EQ(SphereHitsBox3D(10, 1.05, 0, 0.1, 2, 2, 2), 1);
    EXPECT_EQ(SphereHitsBox3D(10, 1.2, 0, 0.1, 2, 2, 2), 0);
    EXPECT_EQ(SphereHitsBox3D(0, 0, 0, 0.1, 2, 2, 2), 0);
}

TEST_F(CollisionTest, RayDistancesInFrontBehindAndNone)
{
    // Rays along +x from the origin of a level moved by (0, 0, 7).
    AddPart(1, {WallAt(5), WallAt(-2), WallAt(3)});
    AddPart(2, {WallAt(-2)});
    AddPart(3, {WallAt(-6), WallAt(-4)});
    Move3D(0, 0, 7);
    struct Case {
        int object;
        float dx;
        float distance;
        int face;
    };
    for (const Case& c : {Case{1, 1, 3, 2}, Case{2, 1, -2, 0}, Case{3, 1, -4, 1}, Case{1, 0, 0, 0},
                          Case{1, 4, 3, 2}, Case{1, -1, 2, 1}}) {
        gLastHitFace = 99;
        float dy = c.dx == 0 ? 1.0f : 0.0f;  // straight up passes every wall
        EXPECT_FLOAT_EQ(r3_.ObjectRayDistance(c.object, 0, {0, 0, 7}, {c.dx, dy, 0}), c.distance) << c.object;
        EXPECT_EQ(LastHitFace(), c.face) << c.object << " " << c.dx;
    }
    EXPECT_FLOAT_EQ(RayDistance3D(1, 1, 0, 0, 7, 1, 0, 0), 3.0);
}

TEST_F(CollisionTest, Parts)
{
    // Only the second part lies on the ray: its distance comes back.
    AddPart(1, {WallAt(-50)});
    AddPart(1, {WallAt(8)});
    EXPECT_FLOAT_EQ(RayDistance3D(1, 0, 0, 0, 0, 1, 0, 0), 8.0);
    // Over parts: the smallest positive, else the negative closest to 0.
    AddPart(1, {WallAt(6)});
    EXPECT_FLOAT_EQ(RayDistance3D(1, 0, 0, 0, 0, -1, 0, 0), 50.0);
    AddPart(5, {WallAt(-8)});
    AddPart(5, {WallAt(-6)});
    AddPart(5, {WallAt(-9)});
    EXPECT_FLOAT_EQ(RayDistance3D(5, 0, 0, 0, 0, 1, 0, 0), -6.0);
    // The last hit face belongs to the part tested last, which the ray missed.
    AddPart(2, {WallAt(-50), WallAt(4)});
    AddPart(2, {FloorAt(0, 0)});  // parallel to the ray
    EXPECT_FLOAT_EQ(RayDistance3D(2, 0, 0, 0, 0, 1, 0, 0), 4.0);
    EXPECT_EQ(gLastHitFace, -1);
    EXPECT_EQ(LastHitFace3D(), 0);
    // The first part that hits ends an object's box and sphere search.
    AddPart(3, {FloorAt(0, 0), FloorAt(0, 0)});
    AddPart(3, {FloorAt(30, 0)});
    EXPECT_EQ(HitBox3D(3, 0, 0.5, 0, 0, 1, 1, 1), 1);
    EXPECT_EQ(gLastHitFace, 0);
    EXPECT_EQ(HitBox3D(3, 0, 30, 0, 0, 1, 1, 1), 1);
    EXPECT_EQ(gLastHitFace, 0);  // index in the second part's list
    EXPECT_EQ(HitBox3D(3, 0, 60, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(gLastHitFace, -1);
}

TEST_F(CollisionTest, Cone)
{
    AddPart(1, {FloorAt(0, 0)});
    gLastHitFace = 42;
    EXPECT_EQ(r3_.ObjectHitsCone(1, 0, {0, 0, 5}, {0, 0, -1}, 45), 1);
    EXPECT_EQ(r3_.ObjectHitsCone(1, 0, {0, 0, 5}, {0, 0, 1}, 45), 0);   // pointing away
    EXPECT_EQ(r3_.ObjectHitsCone(1, 0, {20, 0, 5}, {0, 0, -1}, 5), 0);  // narrow, beside it
    EXPECT_EQ(gLastHitFace, 42);
    // Moved under the cone by the transform.
    Move3D(20, 0, 0);
    EXPECT_EQ(r3_.ObjectHitsCone(1, 0, {20, 0, 5}, {0, 0, -1}, 5), 1);
}

TEST_F(CollisionTest, FramesOutOfRangeAndShortFramesGiveZero)
{
    MeshObjectX& part = AddPart(1, {FloorAt(0, 0)});
    const Vector3 centre{0, 0, 0.1f};
    for (int frame : {0, 1, 2, -1, 1 << 30}) ExpectFloorTests(frame, frame == 0 || frame == 1 ? 1 : 0);
    // Two vertices are no triangle.
    part.frames[1].triangles.count = 2;
    EXPECT_EQ(r3_.ObjectHitsSphere(1, 1, 0.5f, centre), 0);
    EXPECT_EQ(r3_.ObjectRayDistance(1, 1, {0, 0, 5}, {0, 0, -1}), 0.0f);
    // Object numbers outside the table.
    for (int object : {-1, OBJECT_COUNT}) {
        EXPECT_EQ(HitSphere3D(object, 0, 1, 0, 0, 0), 0);
        EXPECT_EQ(r3_.ObjectHitsCone(object, 0, {0, 0, 5}, {0, 0, -1}, 45), 0);
        EXPECT_EQ(RayDistance3D(object, 0, 0, 0, 5, 0, 0, -1), 0.0);
    }
}

TEST_F(CollisionTest, FramesWhoseTriangleListsDifferFromFrameZeroAreSkipped)
{
    // Frame 1 holds a second triangle (a longer list), frame 2 none of frame 0's.
    MeshObjectX& part = AddPart(1, {FloorAt(0, 0)});
    const Triangle3 extra = FloorAt(10, 0);
    for (const Vector3& c : {extra.c0, extra.c1, extra.c2}) part.frames[1].triangles.Append(MakeVertex(c.x, c.y, c.z));
    part.frames.Append(MeshFrame());
    part.ComputeBounds();
    for (int frame : {0, 1, 2}) ExpectFloorTests(frame, frame == 0 ? 1 : 0);
}

TEST_F(CollisionTest, RecordsNotInUseAreNeverHit)
{
    // A record with triangles but not in use.
    AddPart(1, {FloorAt(0, 0)});
    r3_.objects[1].inUse = 0;
    gLastHitFace = 7;
    EXPECT_EQ(HitSphere3D(1, 0, 0.5, 0, 0, 0.1), 0);
    EXPECT_EQ(HitBox3D(1, 0, 0, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(RayDistance3D(1, 0, 0, 0, 5, 0, 0, -1), 0.0);
    EXPECT_EQ(r3_.ObjectHitsCone(1, 0, {0, 0, 5}, {0, 0, -1}, 45), 0);
    EXPECT_EQ(gLastHitFace, 7);  // no mesh test ran

    // An object rebuilt from code is not read while it is being built.
    StartObject3D(4);
    for (int i = 0; i < 4; ++i) AddVertex3D(i % 2, i / 2, 0, 0, 0, 0xFF);
    EndObject3D();
    ASSERT_EQ(HitSphere3D(4, 0, 0.3, 0.5, 0.5, 0), 1);
    StartObject3D(4);
    AddVertex3D(0, 0, 0, 0, 0, 0xFF);
    AddVertex3D(1, 0, 0, 0, 0, 0xFF);
    EXPECT_EQ(HitSphere3D(4, 0, 0.3, 0.5, 0.5, 0), 0);
    EXPECT_EQ(HitBox3D(4, 0, 0.5, 0.5, 0, 1, 1, 1), 0);
    EXPECT_EQ(RayDistance3D(4, 0, 0.5, 0.5, 5, 0, 0, -1), 0.0);
    AddVertex3D(0, 1, 0, 0, 0, 0xFF);
    EndObject3D();
    EXPECT_EQ(HitSphere3D(4, 0, 0.2, 0.25, 0.25, 0), 1);
}

TEST_F(CollisionTest, HitBoxSizesAreWholeWidths)
{
    // Large triangles in the planes x = 0, y = 0 and z = 0 through the origin.
    AddPart(1, {{{0, -10, -10}, {0, 10, -10}, {0, 0, 10}}});
    AddPart(2, {{{-10, 0, -10}, {10, 0, -10}, {0, 0, 10}}});
    AddPart(3, {{{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}}});
    struct Case {
        int object;
        double cx, cy, cz;
        int hit;
    };
    // Sizes 2, 4, 6 reach 1, 2 and 3 from the centre.
    for (const Case& c : {Case{1, 0.9, 0, 0, 1}, Case{1, 1.1, 0, 0, 0}, Case{2, 0, 1.9, 0, 1}, Case{2, 0, 2.1, 0, 0},
                          Case{3, 0, 0, 2.9, 1}, Case{3, 0, 0, 3.1, 0}, Case{3, 0, 0, -2.9, 1}}) {
        EXPECT_EQ(HitBox3D(c.object, 0, c.cx, c.cy, c.cz, 2, 4, 6), c.hit) << c.object << " " << c.cx << c.cy << c.cz;
    }
}

TEST_F(CollisionTest, ScaledObjectsAreTestedAsIfUnscaledAndFurtherOut)
{
    // Scale3D 2 draws the floor triangle twice as large, but the rigid inverse scales the shape
    // up instead of down: a sphere over the drawn triangle misses, one over the unscaled
    // triangle at half the distance hits. Kept: programs collide only moved and turned objects.
    AddPart(1, {FloorAt(0, 0)});
    Scale3D(2, 2, 2);
    EXPECT_EQ(HitSphere3D(1, 0, 0.2, 0.8, 0, 0.1), 0);
    EXPECT_EQ(HitSphere3D(1, 0, 0.2, 0.2, 0, 0.05), 1);
}
