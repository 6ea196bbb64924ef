// Mesh frames and parts: triangle lists, bounds, scaling, clearing, moves and GL deletes.
#include <gtest/gtest.h>

#include <cmath>

#include "core/grow_array.h"
#include "tests/objects3d/mesh_fixtures.h"

// The strip marker turns the four corners into two triangles, abc and cbd, so six vertices. The
// centre is the mean of those six corners, (1, 1, 0), and the corner (0, 0, 0) lies sqrt(2) from
// it. With only white in the palette hasColours stays 0, and building the lists marks the static
// buffer stale.
TEST(Mesh, StripBecomesTrianglesWithBounds)
{
    MeshObjectX part;
    AddFrame(part, {Marker(GROUP_STRIP), MakeVertex(0, 0, 0), MakeVertex(0, 2, 0), MakeVertex(2, 0, 0),
                    MakeVertex(2, 2, 0)});
    ASSERT_EQ(part.BuildPalette(), 1);
    part.BuildTriangleLists();
    part.ComputeBounds();
    const MeshFrame& f = part.frames[0];
    ASSERT_EQ(f.triangles.count, 6);
    // frame0Triangles is a separate copy of frame 0's list; the scaling test below shows it keeps
    // its values when the frame is scaled.
    EXPECT_EQ(part.frame0Triangles.count, 6);
    EXPECT_EQ(f.centre.x, 1.0f);
    EXPECT_EQ(f.centre.y, 1.0f);
    EXPECT_EQ(f.radius, static_cast<float>(std::sqrt(2.0)));
    EXPECT_EQ(part.hasColours, 0);
    EXPECT_EQ(part.staticBufferStale, 1);
}

namespace {

// The triangles' corners as letters: corner i of the source (after the marker) is 'a' + i,
// told apart by its x position.
std::string Corners(const MeshFrame& f)
{
    // Each triangle corner's x position picks its letter, so a corner at x = 2 prints as 'c'. A
    // space follows every third corner except the last, giving strings such as "abc acd".
    std::string s;
    for (int i = 0; i < f.triangles.count; ++i) {
        s += static_cast<char>('a' + static_cast<int>(f.triangles[i].position[0]));
        if (i % 3 == 2 && i + 1 < f.triangles.count) s += ' ';
    }
    return s;
}

// Puts the corner at x = c - 'a', the position Corners reads back; y and z stay 0, so only x tells
// corners apart.
MeshVertex Letter(char c, uint32_t colour = 0x00FFFFFF) { return MakeVertex(static_cast<float>(c - 'a'), 0, 0, colour); }

}  // namespace

TEST(Mesh, GroupsGiveTheirTrianglesCornerByCorner)
{
    struct Case {
        const char* what;
        std::vector<MeshVertex> source;
        const char* triangles;
    };
    // In a strip every second triangle swaps its first two corners (cbd, edf), which keeps one
    // winding. A fan shares its first corner. Plain triangles take whole triples and drop a
    // trailing d and e. Vertices before any marker count as plain triangles. Corners still pending
    // when a new marker arrives are thrown away. A vertex coloured GROUP_RESERVED is an ordinary
    // corner.
    const Case cases[] = {
        {"strip", {Marker(GROUP_STRIP), Letter('a'), Letter('b'), Letter('c'), Letter('d'), Letter('e'), Letter('f')},
         "abc cbd cde edf"},
        {"fan", {Marker(GROUP_FAN), Letter('a'), Letter('b'), Letter('c'), Letter('d'), Letter('e')}, "abc acd ade"},
        {"strip of two", {Marker(GROUP_STRIP), Letter('a'), Letter('b')}, ""},
        {"group of five", {Marker(GROUP_TRIANGLES), Letter('a'), Letter('b'), Letter('c'), Letter('d'), Letter('e')},
         "abc"},
        {"before any marker", {Letter('a'), Letter('b'), Letter('c'), Letter('d'), Letter('e'), Letter('f')},
         "abc def"},
        {"corners dropped at a marker",
         {Marker(GROUP_FAN), Letter('a'), Letter('b'), Marker(GROUP_STRIP), Letter('c'), Letter('d'), Letter('e')},
         "cde"},
        {"reserved colour is a corner", {Letter('a', GROUP_RESERVED), Letter('b'), Letter('c')}, "abc"},
    };
    for (const Case& c : cases) {
        MeshObjectX part;
        MeshFrame& f = AddFrame(part, {});
        for (const MeshVertex& v : c.source) f.source.Append(v);
        part.BuildPalette();
        part.BuildTriangleLists();
        EXPECT_EQ(Corners(part.frames[0]), c.triangles) << c.what;
    }
}

TEST(Mesh, ThePaletteEntryDecidesWhatIsAMarker)
{
    MeshObjectX part;
    AddFrame(part, {Letter('a'), Letter('b'), Letter('c'), Letter('d'), Letter('e'), Letter('f')});
    // The palette is filled by hand rather than by BuildPalette, so a vertex can point at the
    // strip entry while its own colour stays white.
    part.palette.Append(0x00FFFFFF);
    part.palette.Append(GROUP_STRIP);
    // Vertex b names the strip entry although its own colour is white.
    part.frames[0].source[1].paletteIndex = 1;
    part.BuildTriangleLists();
    // b becomes the strip marker, so the lone a before it is dropped and c, d, e, f form the strip
    // cde, edf.
    EXPECT_EQ(Corners(part.frames[0]), "cde edf");
    // Mode and parity restart in every frame.
    part.frames.Append(MeshFrame(part.frames[0]));
    part.BuildTriangleLists();
    EXPECT_EQ(Corners(part.frames[1]), "cde edf");
    // An index past the palette reads the vertex's own colour.
    part.frames[0].source[1].paletteIndex = 9;
    part.frames[0].source[1].colour = GROUP_FAN;
    // With index 9 out of range, b's own colour GROUP_FAN applies, so c, d, e, f now form the fan
    // cde, cef.
    part.BuildTriangleLists();
    EXPECT_EQ(Corners(part.frames[0]), "cde cef");
}

TEST(Mesh, HasColoursCountsOnlyRealColoursOtherThanWhite)
{
    struct Case {
        std::vector<uint32_t> palette;
        int hasColours;
    };
    // Entries are compared on all 32 bits. The three group markers and 0x00FFFFFF count as no
    // colour, while 0xFF00FFFF and even 0x01FFFFFF (white with a non-zero top byte) set
    // hasColours.
    for (const Case& c : {Case{{}, 0}, Case{{0x00FFFFFF, GROUP_STRIP, GROUP_FAN, GROUP_RESERVED}, 0},
                          Case{{0x00FFFFFF, 0x000000FF}, 1}, Case{{0xFF00FFFF}, 1}, Case{{0x01FFFFFF}, 1}}) {
        MeshObjectX part;
        AddFrame(part, {});
        for (uint32_t e : c.palette) part.palette.Append(e);
        part.BuildTriangleLists();
        EXPECT_EQ(part.hasColours, c.hasColours) << c.palette.size();
    }
}

TEST(Mesh, BoundsOfTinyAndEmptyFrames)
{
    MeshObjectX part;
    // Frame 0's centre is the mean of its corners, z = (1 + 1.0001 + 1) / 3 ≈ 1.0000333, not the
    // box middle 1.00005.
    AddFrame(part, {MakeVertex(1, 1, 1), MakeVertex(1, 1, 1.0001f), MakeVertex(1, 1.0001f, 1)});
    // A marker and two corners: no triangle at all.
    AddFrame(part, {Marker(GROUP_TRIANGLES), MakeVertex(5, 5, 5), MakeVertex(6, 6, 6)});
    // These bounds are planted on a frame with no triangles; ComputeBounds must reset them to zero
    // rather than leave them standing.
    part.frames[1].radius = 7.0f;
    part.frames[1].centre = Vector3{1, 2, 3};
    part.BuildTriangleLists();
    part.ComputeBounds();
    EXPECT_EQ(part.frames[0].radius, 0.0f);
    EXPECT_NEAR(part.frames[0].centre.z, 1.0000333f, 1e-6f);
    EXPECT_EQ(part.frames[1].triangles.count, 0);
    EXPECT_EQ(part.frames[1].radius, 0.0f);
    EXPECT_EQ(part.frames[1].centre.x, 0.0f);
    EXPECT_EQ(part.frames[1].centre.y, 0.0f);
    EXPECT_EQ(part.frames[1].centre.z, 0.0f);
}

TEST(Mesh, ScalingScalesVectorsWithoutNormalisingAndKeepsFrameZeroCopy)
{
    MeshObjectX part;
    MeshVertex a = MakeVertex(0, 0, 0), b = MakeVertex(2, 0, 0), c = MakeVertex(0, 2, 0);
    for (MeshVertex* v : {&a, &b, &c}) {
        v->normal[2] = 1.0f;
        v->vectorA[0] = 1.0f;
        v->vectorB[1] = -1.0f;
    }
    AddFrame(part, {a, b, c});
    part.BuildTriangleLists();
    part.ComputeBounds();
    float radius = part.frames[0].radius;
    // Cleared here so the check at the end shows that ScaleMesh sets it again.
    part.staticBufferStale = 0;
    // Every source and triangle vertex is scaled: position, normal and both extra vectors alike,
    // so a unit normal becomes length 2. The radius doubles, while frame0Triangles keeps the
    // unscaled corner (2, 0, 0).
    part.ScaleMesh(2, 2, 2);
    for (const GrowArray<MeshVertex>* list : {&part.frames[0].triangles, &part.frames[0].source}) {
        const MeshVertex& v = (*list)[1];
        ExpectPosition(v, 4, 0, 0);
        EXPECT_EQ(v.normal[2], 2.0f);
        EXPECT_EQ(v.vectorA[0], 2.0f);
        EXPECT_EQ(v.vectorB[1], -2.0f);
    }
    EXPECT_EQ(part.frames[0].radius, 2 * radius);
    ExpectPosition(part.frame0Triangles[1], 2, 0, 0);
    EXPECT_EQ(part.staticBufferStale, 1);
}

TEST(Mesh, FrameCopyKeepsTheDestinationsBounds)
{
    MeshFrame from;
    from.source.Append(MakeVertex(1, 2, 3));
    from.radius = 5.0f;
    from.centre = Vector3{1, 1, 1};
    MeshFrame to;
    to.radius = 9.0f;
    to.centre = Vector3{7, 8, 9};
    to.triangles.Append(MakeVertex(0, 0, 0));
    // Assignment takes from's source and triangle lists (its empty triangle list empties to's) but
    // leaves to's radius and centre as they were.
    to = from;
    EXPECT_EQ(to.source.count, 1);
    EXPECT_EQ(to.triangles.count, 0);
    EXPECT_EQ(to.radius, 9.0f);
    EXPECT_EQ(to.centre.z, 9.0f);
    ExpectPosition(to.source[0], 1, 2, 3);
}

TEST(Mesh, ClearKeepsOrFreesStorageAndAlwaysDeletesGlObjects)
{
    // Both modes empty every array and delete and zero the GL names; only freeMemory gives the
    // storage back. Kept arrays hold their capacity (512 for the palette and per-frame lists) with
    // counts at 0. edgeLinks and faceLit grow in steps of 64 either way.
    for (bool freeMemory : {false, true}) {
        GlDeleteRecorder gl;
        MeshObjectX part;
        AddFrame(part, {Marker(GROUP_STRIP), MakeVertex(0, 0, 0), MakeVertex(1, 0, 0), MakeVertex(0, 1, 0)});
        AddFrame(part, {Marker(GROUP_STRIP), MakeVertex(0, 0, 0), MakeVertex(1, 0, 0), MakeVertex(0, 1, 0)});
        part.BuildPalette();
        part.ComputeNormals(1, 0, 1);
        part.edgeLinks.Append(EdgeLink{});
        part.faceLit.Append(1);
        part.staticBuffer = 11;
        // A zero name is skipped, so only buffer 11 reaches the recorder.
        part.streamBuffer = 0;
        part.celTexture = 13;
        int frameCapacity = part.frames.capacity;
        part.Clear(freeMemory);
        EXPECT_EQ(part.frames.count, 0);
        EXPECT_EQ(part.palette.count, 0);
        EXPECT_EQ(part.frame0Triangles.count, 0);
        EXPECT_EQ(part.edgeLinks.count, 0);
        EXPECT_EQ(part.faceLit.count, 0);
        EXPECT_EQ(part.normalsValid, 0);
        EXPECT_EQ(part.tangentsValid, 0);
        EXPECT_EQ(part.frames.capacity, freeMemory ? 0 : frameCapacity) << freeMemory;
        EXPECT_EQ(part.palette.capacity, freeMemory ? 0 : 512);
        if (!freeMemory) {
            EXPECT_EQ(part.frames[1].source.count, 0);
            EXPECT_EQ(part.frames[1].source.capacity, 512);
            EXPECT_EQ(part.frames[0].triangles.count, 0);
        }
        EXPECT_EQ(part.edgeLinks.growStep, 64);
        EXPECT_EQ(part.edgeLinks.minCapacity, 64);
        EXPECT_EQ(part.faceLit.growStep, 64);
        // The append reveals the capacity: 64 after freeing, the kept 512 otherwise.
        part.faceLit.Append(1);
        EXPECT_EQ(part.faceLit.capacity, freeMemory ? 64 : 512);
        EXPECT_EQ(part.staticBuffer, 0u);
        EXPECT_EQ(part.celTexture, 0u);
        EXPECT_EQ(GlDeleteRecorder::buffers, std::vector<GLuint>{11});
        EXPECT_EQ(GlDeleteRecorder::textures, std::vector<GLuint>{13});
    }
}

TEST(Mesh, PartsMoveTheirGlNamesSoEachIsDeletedOnce)
{
    GlDeleteRecorder gl;
    int64_t defaultCalls = GlDefaultCallCount();
    {
        // With a grow step and minimum of one, each Append reallocates and moves the parts already
        // held, so earlier parts are moved again.
        GrowArray<MeshObjectX> parts;  // an object's parts grow one at a time
        parts.growStep = 1;
        parts.minCapacity = 1;
        for (uint32_t i = 1; i <= 3; ++i) {
            MeshObjectX part;
            AddFrame(part, {MakeVertex(0, 0, 0), MakeVertex(1, 0, 0), MakeVertex(0, 1, 0)});
            part.staticBuffer = 10 * i;
            part.streamBuffer = 10 * i + 1;
            part.celTexture = 10 * i + 2;
            parts.Append(std::move(part));
            // A moved-from part has given up its names, so its destructor at the end of the loop
            // body deletes nothing.
            EXPECT_EQ(part.staticBuffer, 0u);
        }
        EXPECT_EQ(parts.count, 3);
        // No delete happens while the array grows; each name is deleted once, when the array
        // leaves scope.
        EXPECT_TRUE(GlDeleteRecorder::buffers.empty());
        EXPECT_EQ(parts[2].frames[0].source.count, 3);
        EXPECT_EQ(parts[1].streamBuffer, 21u);
    }
    std::vector<GLuint> buffers = GlDeleteRecorder::buffers;
    std::sort(buffers.begin(), buffers.end());
    EXPECT_EQ(buffers, (std::vector<GLuint>{10, 11, 20, 21, 30, 31}));
    std::vector<GLuint> textures = GlDeleteRecorder::textures;
    std::sort(textures.begin(), textures.end());
    EXPECT_EQ(textures, (std::vector<GLuint>{12, 22, 32}));
    EXPECT_EQ(GlDefaultCallCount(), defaultCalls);
}

TEST(Mesh, DeletesWaitForAContextAndAnEntryPoint)
{
    {
        // Without a current context, Clear still zeroes the names but no delete reaches GL.
        GlDeleteRecorder gl(false);
        MeshObjectX part;
        part.staticBuffer = 5;
        part.celTexture = 6;
        part.Clear(false);
        EXPECT_EQ(part.staticBuffer, 0u);
        EXPECT_EQ(part.celTexture, 0u);
        EXPECT_TRUE(GlDeleteRecorder::buffers.empty());
        EXPECT_TRUE(GlDeleteRecorder::textures.empty());
    }
    GlDeleteRecorder gl;
    // With the buffer entry point gone, the buffer name is still zeroed yet nothing is recorded.
    // Texture 0 is never passed on, and the shader object is deleted and zeroed as usual.
    gGlExtensions.glDeleteBuffersARB = nullptr;
    uint32_t buffer = 7, texture = 0, shader = 9;
    DeleteGlBuffer(buffer);
    DeleteGlTexture(texture);
    DeleteGlShaderObject(shader);
    EXPECT_EQ(buffer, 0u);
    EXPECT_EQ(shader, 0u);
    EXPECT_TRUE(GlDeleteRecorder::buffers.empty());
    EXPECT_TRUE(GlDeleteRecorder::textures.empty());
    EXPECT_EQ(GlDeleteRecorder::shaderObjects, std::vector<GLhandleARB>{9});
}

// Whether a context is current is the window layer's answer, whatever the 2D renderer's own
// fields hold: at exit the layer can be released under a renderer that still has them set.
TEST(Mesh, DeletesAskTheWindowLayerForACurrentContext)
{
    for (bool current : {true, false}) {
        SCOPED_TRACE(current);
        GlDeleteRecorder gl(current);
        // These renderer fields are set only to show they are ignored; the window layer's answer
        // alone decides whether deletes are made.
        gOpenGLRainbows->hwnd = 1;
        gOpenGLRainbows->glContext = 1;
        uint32_t buffer = 7, texture = 8, shader = 9;
        DeleteGlBuffer(buffer);
        DeleteGlTexture(texture);
        DeleteGlShaderObject(shader);
        gOpenGLRainbows->hwnd = 0;
        gOpenGLRainbows->glContext = 0;
        EXPECT_EQ(GlDeleteRecorder::buffers, current ? std::vector<GLuint>{7} : std::vector<GLuint>{});
        EXPECT_EQ(GlDeleteRecorder::textures, current ? std::vector<GLuint>{8} : std::vector<GLuint>{});
        EXPECT_EQ(GlDeleteRecorder::shaderObjects, current ? std::vector<GLhandleARB>{9} : std::vector<GLhandleARB>{});
    }
}

TEST(Mesh, ColourRule)
{
    float rgba[4];
    // Byte 0 is red, byte 1 green and byte 2 blue, each over 255, so 0xAB0080FF gives (1, 128/255,
    // 0). Alpha comes out 1 despite the top byte 0xAB.
    ColourToRgba(0xAB0080FF, rgba);
    EXPECT_EQ(rgba[0], 1.0f);
    EXPECT_EQ(rgba[1], 128.0f / 255.0f);
    EXPECT_EQ(rgba[2], 0.0f);
    EXPECT_EQ(rgba[3], 1.0f);
    // GROUP_RESERVED goes through the same rule; its blue channel reads 1.
    ColourToRgba(GROUP_RESERVED, rgba);
    EXPECT_EQ(rgba[2], 1.0f);
}

// Parts have one owner of their GL names; the base cannot be destroyed on its own.
static_assert(!std::is_copy_constructible_v<MeshObjectX> && !std::is_copy_assignable_v<MeshObjectX>);
// The parts test above relies on parts being moved as their array reallocates; these asserts keep
// moves available and nothrow.
static_assert(std::is_nothrow_move_constructible_v<MeshObjectX> && std::is_nothrow_move_assignable_v<MeshObjectX>);
static_assert(!std::is_destructible_v<MeshObject>);
