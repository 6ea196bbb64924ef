// The object table through the program's commands: building from code, loading and saving,
// queries, scaling and faces.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/dim_array.h"
#include "files/memory_files.h"
#include "render3d/object_commands.h"
#include "render3d/picking_commands.h"
#include "render3d/rainbows3d.h"
#include "tests/objects3d/object_fixtures.h"

using namespace objtest;

namespace {

class ObjectCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Minus one means no build is in progress; tests check it returns to minus one after each
        // EndObject3D.
        gBuildObject = -1;
        // The commands act on the table that gRainbows3D points to, so each test works on this
        // fixture's own r3_ and TearDown clears the pointer again.
        gRainbows3D = &r3_;
    }
    void TearDown() override
    {
        gRainbows3D = nullptr;
        gBuildObject = -1;
    }
    ObjectRecord& Obj(int n) { return r3_.objects[n]; }
    // This reads part 0, frame 0 directly, so callers must know that a frame exists;
    // BuildingFromCodeCases checks frames.count instead when a build leaves none.
    const GrowArray<MeshVertex>& Source(int n) { return Obj(n).parts[0].frames[0].source; }

    // A strip of count vertices along x, colour c.
    void BuildStrip(int object, int count, int colour = 0xFF)
    {
        StartObject3D(object);
        // Vertex i sits at x = i, with y alternating 0 and 1 and u = 0.1 * i; v is passed as 0.25
        // and reads back as -0.25.
        for (int i = 0; i < count; ++i) AddVertex3D(i, i % 2, 0, 0.1 * i, 0.25, colour);
        EndObject3D();
    }

    Rainbows3D r3_{nullptr};
    LogCapture log_;
};

}  // namespace

TEST_F(ObjectCommandsTest, BuildingFromCodeCases)
{
    struct Case {
        int vertices;
        int inUse, sourceCount, triangles;
    };
    // Traced: 3 vertices give a source of 4 (the marker plus three) and 1 triangle; 2 give 3
    // entries and no triangle but still count as in use; 1 vertex leaves the object unused with no
    // frame, which sourceCount -1 selects.
    for (const Case& c : {Case{3, 1, 4, 1}, Case{2, 1, 3, 0}, Case{1, 0, -1, 0}, Case{5, 1, 6, 3}}) {
        BuildStrip(5, c.vertices);
        EXPECT_EQ(Obj(5).inUse, c.inUse) << c.vertices;
        EXPECT_EQ(gBuildObject, -1);
        EXPECT_EQ(TriangleCount3D(5), c.triangles) << c.vertices;
        if (c.sourceCount >= 0) {
            EXPECT_EQ(Source(5).count, c.sourceCount);
            EXPECT_EQ(Source(5)[0].colour, GROUP_STRIP);
        } else {
            EXPECT_EQ(Obj(5).parts[0].frames.count, 0);  // cleared with its memory
        }
    }
    BuildStrip(5, 2);
    // The two vertices span x 0 to 1, yet the frame's radius stays zero when no triangle is
    // formed.
    EXPECT_EQ(Obj(5).parts[0].frames[0].radius, 0.0f);
}

TEST_F(ObjectCommandsTest, LargeObjectsFromCodeKeepEveryVertex)
{
    SetNormalsMode3D(0);  // vertices as added: nothing computes their normals
    for (int count : {511, 512, 4095, 4096, 12000}) {
        SCOPED_TRACE(count);
        // Each count gets its own object number: 511 gives 31, 512 gives 32, 4095 gives 115, 4096
        // gives 116 and 12000 gives 20.
        const int object = 20 + count % 100;
        StartObject3D(object);
        // Colours repeat: a palette holds at most 256 of them.
        for (int i = 0; i < count; ++i) AddVertex3D(i, i % 2, -i, 0.5 * i, 0.25, i % 200);
        EndObject3D();
        ASSERT_EQ(Obj(object).inUse, 1);
        const GrowArray<MeshVertex>& source = Source(object);
        ASSERT_EQ(source.count, count + 1);  // the strip marker first
        EXPECT_EQ(source[0].colour, GROUP_STRIP);
        for (int i = 0; i < count; ++i) {
            const MeshVertex& v = source[i + 1];
            ASSERT_EQ(v.position[0], float(i)) << i;
            ASSERT_EQ(v.position[1], float(i % 2)) << i;
            ASSERT_EQ(v.position[2], float(-i)) << i;
            ASSERT_EQ(v.u, 0.5f * float(i)) << i;
            // v is stored negated, so 0.25 comes back as -0.25.
            ASSERT_EQ(v.v, -0.25f) << i;
            ASSERT_EQ(v.colour, uint32_t(i % 200)) << i;
            // The colour's low byte is scaled to 0..1: colour 199 gives 199 / 255.
            ASSERT_EQ(v.rgba[0], float(i % 200) / 255.0f) << i;
            ASSERT_EQ(v.normal[0], 0.0f) << i;
            ASSERT_EQ(v.vectorA[2], 0.0f) << i;
        }
        // A single strip of n vertices yields n - 2 triangles.
        EXPECT_EQ(TriangleCount3D(object), count - 2);
    }
}

TEST_F(ObjectCommandsTest, VerticesGroupsAndCommandsWithoutABuild)
{
    // With no build started, the vertex, strip and end commands leave object 0 without any parts.
    AddVertex3D(1, 2, 3, 0, 0, 0);
    NewStrip3D();
    EndObject3D();
    EXPECT_EQ(Obj(0).parts.count, 0);
    StartObject3D(7);
    AddVertex3D(1, 2, 3, 0.5, 0.25, 0x0000FF00);
    // The three group calls add entries at indices 2 to 4, after the start marker at 0 and the
    // vertex at 1.
    r3_.BeginGroup(0);
    r3_.BeginGroup(2);
    r3_.BeginGroup(9);
    AddVertex3D(9, 9, 9, 0, 0, static_cast<int>(0xFFFFFFFD));
    const MeshVertex& v = Source(7)[1];
    EXPECT_EQ(v.v, -0.25f);
    EXPECT_EQ(v.u, 0.5f);
    // Colour 0x0000FF00 reads as red 0, green 1 and alpha 1.
    EXPECT_EQ(v.rgba[0], 0.0f);
    EXPECT_EQ(v.rgba[1], 1.0f);
    EXPECT_EQ(v.rgba[3], 1.0f);
    EXPECT_EQ(Source(7)[2].colour, GROUP_TRIANGLES);
    EXPECT_EQ(Source(7)[3].colour, GROUP_FAN);
    EXPECT_EQ(Source(7)[4].colour, GROUP_STRIP);
    EXPECT_EQ(Source(7)[4].rgba[2], 1.0f);
    // The vertex added after the groups sits at index 5, and its colour reads back equal to
    // GROUP_FAN.
    EXPECT_EQ(Source(7)[5].colour, GROUP_FAN);
    EXPECT_EQ(Obj(7).inUse, 0);  // being built: not in use
    // A second start moves the building; the first stays unfinished and unused.
    StartObject3D(8);
    EndObject3D();
    EXPECT_EQ(Obj(7).inUse, 0);
    // Object 7 keeps all six entries: the start marker, two vertices and three group entries.
    EXPECT_EQ(Source(7).count, 6);
    // Numbers outside the table change nothing.
    StartObject3D(4096);
    StartObject3D(-1);
    // The EndObject3D on object 8 reset the build, and neither out-of-range start set it again.
    EXPECT_EQ(gBuildObject, -1);
    EXPECT_EQ(TriangleCount3D(4096), 0);
}

TEST_F(ObjectCommandsTest, NormalsModesAndFaces)
{
    struct Case {
        int set, mode;
    };
    for (const Case& c : {Case{4, 1}, Case{-1, -1}, Case{2, 2}, Case{3, 0}}) {
        // The cases trace the mapping: 4 gives 1, 3 gives 0, while -1 and 2 are kept.
        SetNormalsMode3D(c.set);
        EXPECT_EQ(r3_.normalsMode, c.mode) << c.set;
    }
    // Mode 0: no normals computed; a face reads zero normals and v as stored (negated).
    BuildStrip(3, 3, 0x00ABCDEF);
    DimArray<double> face;
    // A face comes back as 3 rows, one per vertex, and 9 columns; going by the assertions, column
    // 0 holds x, 3 u, 4 v, 5 the colour and 8 a normal component.
    GetFace3D(3, 0, 0, face);
    EXPECT_EQ(face.size0, 3);
    EXPECT_EQ(face.size1, 9);
    EXPECT_EQ(face.At(1, 0, 0, 0), 1.0);
    // u is kept as a float, so it reads back equal to 0.1f rather than the double 0.1.
    EXPECT_EQ(face.At(1, 3, 0, 0), 0.1f);
    EXPECT_EQ(face.At(1, 4, 0, 0), -0.25);
    EXPECT_EQ(face.At(2, 5, 0, 0), static_cast<double>(0x00ABCDEFu));
    EXPECT_EQ(face.At(0, 8, 0, 0), 0.0);
    SetNormalsMode3D(1);
    BuildStrip(3, 3);
    GetFace3D(3, 0, 0, face);
    // In mode 1 a unit normal is computed, and for this strip in the plane z = 0 column 8 is plus
    // or minus 1.
    EXPECT_EQ(std::fabs(face.At(0, 8, 0, 0)), 1.0);
    // Faces nobody holds leave zeros: -1, past the last, frame -1 and a missing frame.
    for (auto [frame, f] : {std::pair{0, -1}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{1, 0}}) {
        GetFace3D(3, frame, f, face);
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 9; ++j) EXPECT_EQ(face.At(k, j, 0, 0), 0.0) << frame << " " << f;
    }
}

TEST_F(ObjectCommandsTest, FaceOfASecondPartAndScaling)
{
    BuildStrip(1, 3);
    BuildStrip(2, 4);
    // Two parts: the first with one triangle, the second with two.
    ObjectRecord& r = Obj(1);
    r.parts.Reserve(2);
    // Object 2's part is moved into object 1's second slot, and TriangleCount3D then sums the
    // parts: 1 + 2 = 3.
    r.parts.data[1] = std::move(Obj(2).parts.data[0]);
    r.parts.count = 2;
    EXPECT_EQ(TriangleCount3D(1), 3);
    DimArray<double> face;
    // Face 1 falls in the second part because part 0 holds only one triangle.
    GetFace3D(1, 0, 1, face);
    EXPECT_EQ(face.At(0, 0, 0, 0), 0.0);  // second part's first triangle: x 0, 1, 2
    EXPECT_EQ(face.At(2, 0, 0, 0), 2.0);
    ScaleObject3D(1, 2, 2, 2);
    GetFace3D(1, 0, 1, face);
    // Scaling multiplies positions, so x = 2 becomes 4, and every part is flagged for its static
    // buffer to be rebuilt.
    EXPECT_EQ(face.At(2, 0, 0, 0), 4.0);
    EXPECT_EQ(r.parts[0].staticBufferStale, 1);
    EXPECT_EQ(r.parts[1].staticBufferStale, 1);
}

TEST_F(ObjectCommandsTest, PalettesAbove256ColoursAreRefused)
{
    StartObject3D(9);
    // The 257 distinct colours exceed one palette, so the build is refused, its frames are freed
    // and the build state is cleared.
    for (int i = 0; i < 257; ++i) AddVertex3D(i, 0, 0, 0, 0, i);
    EndObject3D();
    EXPECT_EQ(Obj(9).inUse, 0);
    EXPECT_EQ(Obj(9).parts[0].frames.count, 0);
    EXPECT_EQ(gBuildObject, -1);
}

TEST_F(ObjectCommandsTest, FirstFreeAndRebuildKeepsStorage)
{
    EXPECT_EQ(FirstFreeObject3D(), 0);
    BuildStrip(0, 3);
    BuildStrip(1, 3);
    EXPECT_EQ(FirstFreeObject3D(), 2);
    // The pointer is kept so the test can check that rebuilding reuses the same vertex storage.
    const MeshVertex* storage = Source(0).data;
    BuildStrip(0, 4);
    EXPECT_EQ(Source(0).data, storage);  // rebuilt in place
    // A started build marks object 0 as not in use, so it counts as free again.
    StartObject3D(0);
    EXPECT_EQ(FirstFreeObject3D(), 0);
    for (int i = 0; i < OBJECT_COUNT; ++i) Obj(i).inUse = 1;
    EXPECT_EQ(FirstFreeObject3D(), -1);
    for (int i = 0; i < OBJECT_COUNT; ++i) Obj(i).inUse = 0;
}

TEST_F(ObjectCommandsTest, SaveAndLoadRoundTrip)
{
    ScratchFolder dir;
    SetNormalsMode3D(2);
    BuildStrip(4, 6, 0x336699);
    std::string path = dir.Path("strip.ddd");
    EXPECT_EQ(SaveObject3D(path.c_str(), 4), 1);
    EXPECT_EQ(LoadObject3D(path.c_str(), 5), 1);
    EXPECT_EQ(Obj(5).inUse, 1);
    EXPECT_EQ(Obj(5).multiPart, 0);
    // Six vertices in one strip give 4 triangles after the round trip.
    EXPECT_EQ(TriangleCount3D(5), 4);
    // Every source entry is compared, including the strip marker at index 0.
    for (int k = 0; k < Source(4).count; ++k) {
        EXPECT_EQ(Source(5)[k].position[0], Source(4)[k].position[0]);
        EXPECT_EQ(Source(5)[k].v, Source(4)[k].v);
        EXPECT_EQ(Source(5)[k].colour, Source(4)[k].colour);
    }
    // Saving an unused object writes nothing and reports 1; a memory name or a missing folder 0.
    EXPECT_EQ(SaveObject3D(dir.Path("none.ddd").c_str(), 100), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("none.ddd")));
    EXPECT_EQ(SaveObject3D("mem://       4.       1", 4), 0);
    EXPECT_EQ(SaveObject3D(dir.Path("no/folder.ddd").c_str(), 4), 0);
    // Object 4096 lies outside the table, so the save reports 0.
    EXPECT_EQ(SaveObject3D(path.c_str(), 4096), 0);
    // A name found nowhere changes nothing; an empty or broken file empties and reports 0.
    EXPECT_EQ(LoadObject3D(dir.Path("missing.ddd").c_str(), 5), 0);
    EXPECT_EQ(Obj(5).inUse, 1);
    WriteFileBytes(dir.Path("empty.ddd"), "");
    EXPECT_EQ(LoadObject3D(dir.Path("empty.ddd").c_str(), 5), 0);
    // A failed load of an existing object leaves it unused, with no parts.
    EXPECT_EQ(Obj(5).inUse, 0);
    EXPECT_EQ(Obj(5).parts.count, 0);
}

TEST_F(ObjectCommandsTest, LoadKeepsFramesOfDifferentLengthsAndRefusesZeroFrames)
{
    // Frame 0 a triangle, frame 1 two triangles: the object loads, and the tests that cannot
    // take frame 1 alongside frame 0 skip it, as drawing does.
    std::vector<DddVertexSpec> one = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {0, 1, 0, 0, 1}};
    std::vector<DddVertexSpec> two = one;
    two.push_back({1, 1, 0, 0, 1});
    ScratchFolder dir;
    WriteFileBytes(dir.Path("uneven.ddd"), Ddd2({GROUP_STRIP, 0xFF}, {}, {one, two}));
    ASSERT_EQ(LoadObject3D(dir.Path("uneven.ddd").c_str(), 6), 1);
    EXPECT_EQ(Obj(6).inUse, 1);
    ASSERT_EQ(Obj(6).parts.count, 1);
    // Triangle lists count indices: one triangle gives 3 and two give 6.
    EXPECT_EQ(Obj(6).parts[0].frames[0].triangles.count, 3);
    EXPECT_EQ(Obj(6).parts[0].frames[1].triangles.count, 6);
    // frame0Triangles keeps frame 0's indices so that frames of other lengths can be set aside.
    EXPECT_EQ(Obj(6).parts[0].frame0Triangles.count, 3);
    EXPECT_GT(Obj(6).parts[0].frames[1].radius, 0.0f);  // every frame's bounds
    EXPECT_EQ(HitSphere3D(6, 0, 0.2, 0.2, 0.2, 0), 1);
    // Frame 1 cannot be tested alongside frame 0's triangles, so the test skips it and reports a
    // miss.
    EXPECT_EQ(HitSphere3D(6, 1, 0.2, 0.2, 0.2, 0), 0);
    // An uneven file loads without any log line naming it.
    EXPECT_EQ(log_.Text().find(dir.Path("uneven.ddd")), std::string::npos);
    WriteFileBytes(dir.Path("none.ddd"), Ddd2({}, {}, {}));
    // A file with no frames is refused.
    EXPECT_EQ(LoadObject3D(dir.Path("none.ddd").c_str(), 6), 0);
    WriteFileBytes(dir.Path("even.ddd"), Ddd2({GROUP_STRIP, 0xFF}, {}, {one, one}));
    EXPECT_EQ(LoadObject3D(dir.Path("even.ddd").c_str(), 6), 1);
    EXPECT_EQ(Obj(6).parts[0].frames.count, 2);
}
