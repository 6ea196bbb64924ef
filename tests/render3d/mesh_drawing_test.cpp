// Drawing objects on the real-GL harness: frame choice and blending, the view test, buffer
// objects against client memory, one and two textures, bundle texture lists, sphere maps and
// the state a draw leaves.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "objects3d/object_store.h"
#include "render3d/object_commands.h"
#include "scene3d_fixture.h"

namespace {

constexpr uint32_t RED = 0x0000FF;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr float HALF = 3.0f;  // half the side of the test quads

// Counts every call that reaches the GL table while alive.
int gGlCalls = 0;
GlFunctions gRealGl;
#define RUCKUS_COUNTING_ENTRY(ret, name, params, args) \
    ret Counting##name params                          \
    {                                                  \
        ++gGlCalls;                                    \
        return gRealGl.name args;                      \
    }
RUCKUS_GL_FUNCTIONS(RUCKUS_COUNTING_ENTRY)
#undef RUCKUS_COUNTING_ENTRY

class GlCallCounter {
public:
    GlCallCounter()
    {
        gGlCalls = 0;
        gRealGl = gGl;
#define RUCKUS_INSTALL_ENTRY(ret, name, params, args) gGl.name = Counting##name;
        RUCKUS_GL_FUNCTIONS(RUCKUS_INSTALL_ENTRY)
#undef RUCKUS_INSTALL_ENTRY
    }
    ~GlCallCounter() { gGl = gRealGl; }
    GlCallCounter(const GlCallCounter&) = delete;
    GlCallCounter& operator=(const GlCallCounter&) = delete;
};

// Records the vertex counts drawn and the switches turned on while alive.
std::vector<GLsizei> gDraws;
std::vector<GLenum> gEnabled;
std::vector<GLenum> gClientEnabled;
GlFunctions gSavedGl;

class DrawRecorder {
public:
    DrawRecorder()
    {
        gDraws.clear();
        gEnabled.clear();
        gClientEnabled.clear();
        gSavedGl = gGl;
        gGl.DrawArrays = [](GLenum mode, GLint first, GLsizei count) {
            gDraws.push_back(count);
            gSavedGl.DrawArrays(mode, first, count);
        };
        gGl.Enable = [](GLenum cap) {
            gEnabled.push_back(cap);
            gSavedGl.Enable(cap);
        };
        gGl.EnableClientState = [](GLenum array) {
            gClientEnabled.push_back(array);
            gSavedGl.EnableClientState(array);
        };
    }
    ~DrawRecorder() { gGl = gSavedGl; }
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;
};

bool Contains(const std::vector<GLenum>& v, GLenum x) { return std::find(v.begin(), v.end(), x) != v.end(); }

MeshVertex Corner(float x, float y, uint32_t colour, float u, float v)
{
    MeshVertex m;
    m.position[0] = x;
    m.position[1] = y;
    m.colour = colour;
    ColourToRgba(colour, m.rgba);
    m.u = u;
    m.v = v;
    m.normal[2] = 1;
    return m;
}

// One frame per centre: a square of side 2 x HALF around (centre, 0, 0) as two triangles.
void FillQuadPart(MeshObjectX& part, const std::vector<float>& centres, uint32_t colour)
{
    for (float cx : centres) {
        part.frames.Append(MeshFrame());
        GrowArray<MeshVertex>& source = part.frames[part.frames.count - 1].source;
        source.Append(Corner(0, 0, GROUP_TRIANGLES, 0, 0));
        source.Append(Corner(cx - HALF, -HALF, colour, 0, 0));
        source.Append(Corner(cx + HALF, -HALF, colour, 1, 0));
        source.Append(Corner(cx + HALF, HALF, colour, 1, 1));
        source.Append(Corner(cx - HALF, -HALF, colour, 0, 0));
        source.Append(Corner(cx + HALF, HALF, colour, 1, 1));
        source.Append(Corner(cx - HALF, HALF, colour, 0, 1));
    }
    ASSERT_EQ(part.BuildPalette(), 1);
    part.BuildTriangleLists();
    part.ComputeBounds();
}

// A 1 x 1 texture of one colour; the caller owns the name.
GLuint SolidTexture(uint8_t r, uint8_t g, uint8_t b)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const uint8_t texel[4] = {r, g, b, 255};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

class MeshDrawTest : public gltest::Scene3DTest {
protected:
    void SetUp() override
    {
        Scene3DTest::SetUp();
        if (HasFatalFailure()) return;
        savedExtensions_ = gGlExtensions;
        StartScene();
        glColor4f(1, 1, 1, 1);
    }
    void TearDown() override
    {
        gGlExtensions = savedExtensions_;
        Scene3DTest::TearDown();
    }

    // Object n of one part, filled by fill.
    ObjectRecord& MakeRecord(int n, const std::function<void(MeshObjectX&)>& fill)
    {
        ObjectRecord& record = r3_->objects[n];
        record.Empty();
        record.parts.Append(MeshObjectX());
        fill(record.parts[0]);
        record.inUse = 1;
        return record;
    }

    ObjectRecord& MakeObject(int n, const std::vector<float>& centres, uint32_t colour)
    {
        return MakeRecord(n, [&](MeshObjectX& part) { FillQuadPart(part, centres, colour); });
    }

    // Builds object n from code as the program would: a strip square around the origin.
    void BuildSquare(int n, int colour)
    {
        StartObject3D(n);
        AddVertex3D(-HALF, -HALF, 0, 0, 0, colour);
        AddVertex3D(HALF, -HALF, 0, 1, 0, colour);
        AddVertex3D(-HALF, HALF, 0, 0, 1, colour);
        AddVertex3D(HALF, HALF, 0, 1, 1, colour);
        EndObject3D();
    }

    // Screen pixel of a world point in the plane z = 0.
    void ScreenOf(float x, float y, int& sx, int& sy) const
    {
        const int viewport[4] = {0, 0, gltest::SCREEN_WIDTH, gltest::SCREEN_HEIGHT};
        float wx = 0, wy = 0, depth = 0;
        ProjectToViewport(x, y, 0, wx, wy, depth, r3_->projection.m, r3_->view.m, viewport);
        sx = static_cast<int>(wx);
        sy = static_cast<int>(wy);
    }

    ::testing::AssertionResult WorldPixel(float x, float y, uint32_t rgb, int tolerance = 2) const
    {
        int sx = 0, sy = 0;
        ScreenOf(x, y, sx, sy);
        return gltest::PixelNear(sx, sy, rgb, tolerance);
    }

    static void ClearScreen()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    static std::vector<uint8_t> Screen() { return gltest::ReadScreen(0, 0, gltest::SCREEN_WIDTH, gltest::SCREEN_HEIGHT); }

    // Client memory with multitexturing still there.
    static void NullBufferObjects()
    {
        gGlExtensions.glBindBufferARB = nullptr;
        gGlExtensions.glGenBuffersARB = nullptr;
        gGlExtensions.glBufferDataARB = nullptr;
    }

    GlExtensionPointers savedExtensions_{};
};

}  // namespace

TEST_F(MeshDrawTest, FramesAndWeights)
{
    // Frame k is the square at x = 10 k - 20.
    ObjectRecord& record = MakeObject(1, {-20, -10, 0, 10, 20}, RED);
    MeshObjectX& part = record.parts[0];
    struct Case {
        const char* name;
        std::function<void()> draw;
        float centre;  // of the square drawn
        bool copied;   // drawn from a working copy
    };
    const Case cases[] = {
        {"frame 2 unblended", [] { DrawObject3D(1, 2); }, 0, false},
        {"0 to 4 at 0.5", [] { DrawObjectAnimated3D(1, 0, 4, 0.5, 1); }, 0, true},
        {"0 to 4 at 0.6", [] { DrawObjectAnimated3D(1, 0, 4, 0.6, 1); }, 4, true},
        {"0 to 4 at 1.25", [] { DrawObjectAnimated3D(1, 0, 4, 1.25, 1); }, -10, true},
        {"0 to 4 at -0.25", [] { DrawObjectAnimated3D(1, 0, 4, -0.25, 1); }, -10, true},
        {"0 to 4 at -1.3", [] { DrawObjectAnimated3D(1, 0, 4, -1.3, 1); }, -8, true},
        {"4 to 0 at 0.3", [] { DrawObjectAnimated3D(1, 4, 0, 0.3, 1); }, 8, true},
        {"3 to 3 blended", [] { DrawObjectAnimated3D(1, 3, 3, 0.7, 1); }, 10, false},
        {"1 to 3 unblended at 0.25", [] { DrawObjectAnimated3D(1, 1, 3, 0.25, 0); }, -5, true},
        {"frame 9 is the last", [] { DrawObject3D(1, 9); }, 20, false},
        {"frame -3 is the first", [] { DrawObject3D(1, -3); }, -20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float before = part.frame0Triangles[0].position[0];
        ClearScreen();
        c.draw();
        EXPECT_TRUE(WorldPixel(c.centre, 0, RED));
        EXPECT_TRUE(WorldPixel(c.centre + HALF + 2, 0, 0));
        EXPECT_TRUE(WorldPixel(c.centre - HALF - 2, 0, 0));
        const float first = part.frame0Triangles[0].position[0];
        if (c.copied) {
            EXPECT_NEAR(first, c.centre - HALF, 1e-4);
        } else {
            EXPECT_EQ(first, before);
        }
    }
    // Frame 0 unblended went through the static buffer, the others through the stream buffer.
    EXPECT_NE(part.staticBuffer, 0u);
    EXPECT_NE(part.streamBuffer, 0u);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(MeshDrawTest, NothingIsDrawnOrCalled)
{
    MakeObject(1, {0}, RED);
    r_->alphaLevel = 0.5f;
    // Behind the camera (it sits at z = 100 looking down -z).
    Move3D(0, 0, 150);
    {
        GlCallCounter counter;
        EXPECT_EQ(r3_->DrawObject(1, 0, 0, 0, false), 0);
        EXPECT_EQ(gGlCalls, 0);
    }
    EXPECT_EQ(r3_->objects[1].parts[0].staticBuffer, 0u);
    Move3D(0, 0, 0);
    // Numbers outside the table, and a record being built (its palette still empty).
    StartObject3D(7);
    AddVertex3D(0, 0, 0, 0, 0, RED);
    AddVertex3D(1, 0, 0, 0, 0, RED);
    AddVertex3D(0, 1, 0, 0, 0, RED);
    {
        GlCallCounter counter;
        for (int n : {4096, -1, INT32_MAX, INT32_MIN, 7}) EXPECT_EQ(r3_->DrawObject(n, 0, 0, 0, false), 0) << n;
        EXPECT_EQ(gGlCalls, 0);
    }
    DrawRecorder recorder;
    DrawObject3D(7, 0);
    EXPECT_TRUE(gDraws.empty());
    EndObject3D();
    DrawObject3D(7, 0);
    EXPECT_EQ(gDraws, (std::vector<GLsizei>{3}));
}

TEST_F(MeshDrawTest, ExtremeNumbers)
{
    MakeObject(1, {-20, -10, 0, 10, 20}, RED);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int ends[] = {INT32_MIN, -1, 0, 4, INT32_MAX};
    for (double t : {nan, inf, -inf, 1e300, -1e300, 0.5}) {
        for (int from : ends) {
            for (int to : ends) {
                for (int blend : {0, 1}) EXPECT_EQ(DrawObjectAnimated3D(1, from, to, t, blend), 0);
            }
        }
    }
    for (int frame : ends) EXPECT_EQ(DrawObject3D(1, frame), 0);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(MeshDrawTest, FramesOfAnotherLengthDrawNothing)
{
    ObjectRecord& record = MakeObject(2, {0, 10}, RED);
    MeshFrame& second = record.parts[0].frames[1];
    for (int i = 0; i < 3; ++i) second.triangles.Append(Corner(0, 0, RED, 0, 0));
    DrawRecorder recorder;
    DrawObject3D(2, 1);
    DrawObjectAnimated3D(2, 0, 1, 0.5, 1);
    EXPECT_TRUE(gDraws.empty());
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    DrawObject3D(2, 0);
    EXPECT_EQ(gDraws, (std::vector<GLsizei>{6}));
}

TEST_F(MeshDrawTest, BufferObjectsAndClientMemoryDrawTheSame)
{
    // A coloured square on the left, a white one textured green on the right.
    MakeObject(2, {-10}, RED);
    MakeObject(3, {10}, WHITE);
    MakeSprite(5, 0, 255, 0);
    auto drawBoth = [&] {
        ClearScreen();
        SetTextures3D(-1, -1);
        DrawObject3D(2, 0);
        SetTextures3D(5, -1);
        DrawObject3D(3, 0);
        EXPECT_TRUE(WorldPixel(-10, 0, RED));
        EXPECT_TRUE(WorldPixel(10, 0, 0x00FF00));
        EXPECT_TRUE(WorldPixel(0, 0, 0));
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
        return Screen();
    };
    std::vector<uint8_t> buffers = drawBoth();
    // The static buffer holds frame 0 as GL_STATIC_DRAW, 92 bytes a vertex.
    const MeshObjectX& part = r3_->objects[2].parts[0];
    ASSERT_NE(part.staticBuffer, 0u);
    EXPECT_EQ(part.streamBuffer, 0u);
    GLint usage = 0, size = 0;
    gGlExtensions.glBindBufferARB(GL_ARRAY_BUFFER, part.staticBuffer);
    gGlExtensions.glGetBufferParameterivARB(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    gGlExtensions.glGetBufferParameterivARB(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    gGlExtensions.glBindBufferARB(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(usage, GL_STATIC_DRAW);
    EXPECT_EQ(size, 6 * 92);

    NullBufferObjects();
    EXPECT_TRUE(buffers == drawBoth()) << "client memory with multitexturing";
    gGlExtensions = savedExtensions_;
    gltest::HideGlExtensions(GL_HIDE_MULTITEXTURE);
    ASSERT_EQ(gGlExtensions.glBindBufferARB, nullptr);
    EXPECT_TRUE(buffers == drawBoth()) << "client memory on one texture unit";
}

TEST_F(MeshDrawTest, ScaleThenDrawAgainOnBothPaths)
{
    std::vector<uint8_t> pictures[2][2];
    for (int path = 0; path < 2; ++path) {
        SCOPED_TRACE(path == 0 ? "buffer objects" : "client memory");
        if (path == 1) gltest::HideGlExtensions(GL_HIDE_MULTITEXTURE);
        const int n = 4 + path;
        BuildSquare(n, RED);
        ClearScreen();
        DrawObject3D(n, 0);
        EXPECT_TRUE(WorldPixel(0, 0, RED));
        EXPECT_TRUE(WorldPixel(1.5f * HALF, 0, 0));
        pictures[path][0] = Screen();
        ScaleObject3D(n, 2, 2, 2);
        ClearScreen();
        DrawObject3D(n, 0);
        EXPECT_TRUE(WorldPixel(1.5f * HALF, 0, RED));
        EXPECT_TRUE(WorldPixel(2.5f * HALF, 0, 0));
        pictures[path][1] = Screen();
        const MeshObjectX& part = r3_->objects[n].parts[0];
        EXPECT_EQ(part.staticBuffer != 0, path == 0);
        if (path == 0) {
            EXPECT_EQ(part.staticBufferStale, 0);
        }
    }
    EXPECT_TRUE(pictures[0][0] == pictures[1][0]);
    EXPECT_TRUE(pictures[0][1] == pictures[1][1]);
}

TEST_F(MeshDrawTest, TwoTexturesOnTwoUnits)
{
    MakeObject(3, {0}, WHITE);
    MakeSprite(5, 255, 128, 255);
    MakeSprite(6, 128, 255, 255);
    ClearScreen();
    SetTextures3D(5, 6);
    DrawObject3D(3, 0);
    // Modulated: unit 0 holds the first sprite, unit 1 the second.
    EXPECT_TRUE(WorldPixel(0, 0, 0xFF8080, 2));
    GLint unit0 = 0, unit1 = 0;
    gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit1);
    gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit0);
    EXPECT_EQ(unit0, r_->sprites[5].texture);
    EXPECT_EQ(unit1, r_->sprites[6].texture);
    // One unit only: the first sprite alone (unit 1 switched off as a program's start leaves it).
    r_->BindSpriteTextures(-1, -1, false, nullptr);
    gltest::HideGlExtensions(GL_HIDE_MULTITEXTURE);
    ClearScreen();
    SetTextures3D(5, 6);
    DrawObject3D(3, 0);
    EXPECT_TRUE(WorldPixel(0, 0, 0xFF80FF, 2));
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(MeshDrawTest, BundleTextureLists)
{
    // Part 0 names list entry 0 and one outside the list; part 1 only an entry outside it.
    ObjectRecord& record = MakeObject(6, {-10}, WHITE);
    record.parts.Append(MeshObjectX());
    FillQuadPart(record.parts[1], {10}, WHITE);
    record.multiPart = 1;
    record.parts[0].textureIndex1 = 0;
    record.parts[0].textureIndex2 = 7;
    record.parts[1].textureIndex1 = 3;
    record.parts[1].textureIndex2 = -1;
    record.textureIds.Append(static_cast<int32_t>(SolidTexture(0, 255, 0)));
    ClearScreen();
    DrawObject3D(6, 0);
    EXPECT_TRUE(WorldPixel(-10, 0, 0x00FF00));
    EXPECT_TRUE(WorldPixel(10, 0, WHITE));
    // An empty list draws every part untextured.
    uint32_t name = static_cast<uint32_t>(record.textureIds[0]);
    DeleteGlTexture(name);
    record.textureIds.count = 0;
    SetTextures3D(0, -1);
    ClearScreen();
    DrawObject3D(6, 0);
    EXPECT_TRUE(WorldPixel(-10, 0, WHITE));
    EXPECT_TRUE(WorldPixel(10, 0, WHITE));
    EXPECT_EQ(r_->boundSprite, -1);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(MeshDrawTest, SpriteNumbersOutsideTheTable)
{
    MakeObject(3, {0}, WHITE);
    DrawRecorder recorder;
    SetTextures3D(70000, -5);
    DrawObject3D(3, 0);
    SetTextures3D(-5, 70000);
    DrawObject3D(3, 0);
    SetTextures3D(70000, 70001);
    DrawObject3D(3, 0);
    EXPECT_EQ(gDraws, (std::vector<GLsizei>{6, 6, 6}));
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(MeshDrawTest, TextureOffsetGoesOnACopy)
{
    ObjectRecord& record = MakeObject(2, {0, 0}, WHITE);
    MeshObjectX& part = record.parts[0];
    SetTextureOffset3D(0.5, 0.25);
    for (int i = 0; i < 2; ++i) {
        DrawObjectAnimated3D(2, 0, 1, 0.5, 1);
        EXPECT_EQ(part.frame0Triangles[1].u, 1.5f);
        EXPECT_EQ(part.frame0Triangles[1].v, 0.25f);
    }
    EXPECT_EQ(part.frames[0].triangles[1].u, 1.0f);
    EXPECT_EQ(part.frames[1].triangles[1].u, 1.0f);
    // Frame 0 with an offset goes through the stream buffer too.
    DrawObject3D(2, 0);
    EXPECT_EQ(part.staticBuffer, 0u);
    EXPECT_NE(part.streamBuffer, 0u);
}

TEST_F(MeshDrawTest, NormalsSphereMapsAndTheStateLeft)
{
    MakeObject(3, {0}, RED);
    MakeSprite(5, 255, 255, 255);
    r_->alphaLevel = 0.5f;
    struct Case {
        int lightMask, sphereMap;
        bool normals;
    };
    for (Case c : {Case{0, 0, false}, Case{1, 0, true}, Case{0, 1, true}, Case{4, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "lights " << c.lightMask << ", sphere map " << c.sphereMap);
        r3_->lightMask = static_cast<uint8_t>(c.lightMask);
        SetSphereMap3D(c.sphereMap);
        SetTextures3D(5, 5);
        GLint depthBefore = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
        const Matrix4 before = GlMatrix(GL_MODELVIEW_MATRIX);
        {
            DrawRecorder recorder;
            DrawObject3D(3, 0);
            EXPECT_EQ(Contains(gClientEnabled, GL_NORMAL_ARRAY), c.normals);
            EXPECT_EQ(Contains(gEnabled, GL_TEXTURE_GEN_S), c.sphereMap != 0);
            EXPECT_EQ(Contains(gEnabled, GL_TEXTURE_GEN_T), c.sphereMap != 0);
            EXPECT_TRUE(Contains(gClientEnabled, GL_COLOR_ARRAY));
            EXPECT_EQ(gDraws.size(), 1u);
        }
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
        for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY}) {
            EXPECT_FALSE(glIsEnabled(array)) << array;
        }
        GLint value = 0;
        gGlExtensions.glClientActiveTextureARB(GL_TEXTURE1);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        gGlExtensions.glClientActiveTextureARB(GL_TEXTURE0);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &value);
        EXPECT_EQ(value, GL_TEXTURE0);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
        EXPECT_EQ(value, GL_TEXTURE0);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
        EXPECT_EQ(value, 0);
        for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
            gGlExtensions.glActiveTextureARB(unit);
            glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
            EXPECT_EQ(value, GL_MODULATE) << unit;
        }
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &value);
        EXPECT_EQ(value, depthBefore);
        EXPECT_TRUE(gltest::MatrixNear(GlMatrix(GL_MODELVIEW_MATRIX), before, 0));
        EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
        float colour[4] = {};
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_EQ(colour[0], 1.0f);
        EXPECT_EQ(colour[1], 1.0f);
        EXPECT_EQ(colour[2], 1.0f);
        EXPECT_EQ(colour[3], 0.5f);
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
    }
}

// ---- Special lights: bump mapping, cel shading and its outline ----

namespace {

constexpr uint32_t BLUE = 0xFF0000;
constexpr float SPHERE_RADIUS = 20.0f;

// A sphere of triangles around the origin, each turned clockwise seen from outside (the
// normals point out); the half x < 0 in one colour, the other in another.
void FillSpherePart(MeshObjectX& part, uint32_t left, uint32_t right)
{
    constexpr int RINGS = 24, SEGMENTS = 48;
    constexpr float PI = 3.14159265f;
    auto at = [](int ring, int segment) {
        float theta = PI * static_cast<float>(ring) / RINGS;
        float phi = 2 * PI * static_cast<float>(segment) / SEGMENTS;
        return std::array<float, 3>{SPHERE_RADIUS * std::sin(theta) * std::cos(phi),
                                    SPHERE_RADIUS * std::cos(theta),
                                    SPHERE_RADIUS * std::sin(theta) * std::sin(phi)};
    };
    part.frames.Append(MeshFrame());
    GrowArray<MeshVertex>& source = part.frames[0].source;
    source.Append(Corner(0, 0, GROUP_TRIANGLES, 0, 0));
    auto triangle = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
        float e[3], f[3], m[3];
        for (int k = 0; k < 3; ++k) {
            e[k] = a[k] - b[k];
            f[k] = c[k] - b[k];
            m[k] = a[k] + b[k] + c[k];
        }
        float n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
        if (n[0] * m[0] + n[1] * m[1] + n[2] * m[2] < 0) std::swap(b, c);
        const uint32_t colour = m[0] < 0 ? left : right;
        for (const auto& p : {a, b, c}) {
            MeshVertex v = Corner(p[0], p[1], colour, 0, 0);
            v.position[2] = p[2];
            source.Append(v);
        }
    };
    for (int ring = 0; ring < RINGS; ++ring) {
        for (int s = 0; s < SEGMENTS; ++s) {
            if (ring > 0) triangle(at(ring, s), at(ring, s + 1), at(ring + 1, s));
            if (ring < RINGS - 1) triangle(at(ring, s + 1), at(ring + 1, s + 1), at(ring + 1, s));
        }
    }
    ASSERT_EQ(part.BuildPalette(), 1);
    part.BuildTriangleLists();
    part.ComputeBounds();
}

class SpecialLightTest : public MeshDrawTest {
protected:
    ObjectRecord& MakeSphere(int n, uint32_t left, uint32_t right)
    {
        return MakeRecord(n, [&](MeshObjectX& part) { FillSpherePart(part, left, right); });
    }

    // Screen pixel of the sphere's front surface point with unit normal (nx, ny, sqrt(...)).
    ::testing::AssertionResult SpherePixel(float nx, float ny, uint32_t rgb, int tolerance) const
    {
        const float nz = std::sqrt(1 - nx * nx - ny * ny);
        const int viewport[4] = {0, 0, gltest::SCREEN_WIDTH, gltest::SCREEN_HEIGHT};
        float wx = 0, wy = 0, depth = 0;
        ProjectToViewport(nx * SPHERE_RADIUS, ny * SPHERE_RADIUS, nz * SPHERE_RADIUS, wx, wy, depth,
                          r3_->projection.m, r3_->view.m, viewport);
        return gltest::PixelNear(static_cast<int>(wx), static_cast<int>(wy), rgb, tolerance);
    }

    // Pixels of the screen's middle row that are black (each channel below 24).
    static int BlackInMiddleRow()
    {
        std::vector<uint8_t> row = gltest::ReadScreen(0, gltest::SCREEN_HEIGHT / 2, gltest::SCREEN_WIDTH, 1);
        int black = 0;
        for (size_t i = 0; i < row.size(); i += 4) {
            if (row[i] < 24 && row[i + 1] < 24 && row[i + 2] < 24) ++black;
        }
        return black;
    }

    static void ClearWhite()
    {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    static GLint EnvMode(GLenum unit)
    {
        GLint mode = 0;
        if (gGlExtensions.glActiveTextureARB) gGlExtensions.glActiveTextureARB(unit);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        if (gGlExtensions.glActiveTextureARB) gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
        return mode;
    }
};

}  // namespace

TEST_F(SpecialLightTest, BumpMappingLightsAFlatNormalMapByTheDotProduct)
{
    // The square's normals point to -z (clockwise seen from there); u runs along x, v along y.
    MeshObjectX& part = MakeObject(3, {0}, WHITE).parts[0];
    MakeSprite(5, 255, 128, 64);   // surface
    MakeSprite(6, 128, 128, 255);  // normal map: straight out of the surface
    ClearScreen();
    DrawObject3D(3, 0);
    ASSERT_NE(part.staticBuffer, 0u);
    ASSERT_EQ(part.staticBufferStale, 0);

    struct Case {
        float lightZ;
        uint32_t rgb;
    };
    // Along the normal: the dot product is 1, so the surface shows in full; against it: 0.
    for (Case c : {Case{-1000, 0x4080FF}, Case{1000, 0}}) {
        SCOPED_TRACE(c.lightZ);
        SetLight3D(-1, 0xFFFFFF, 0, 0, c.lightZ, 0, 0, 0, 1);
        SetTextures3D(5, 6);
        ClearScreen();
        DrawObject3D(3, 0);
        EXPECT_TRUE(WorldPixel(0, 0, c.rgb, 3));
        EXPECT_TRUE(WorldPixel(HALF + 2, 0, 0));
        EXPECT_EQ(EnvMode(GL_TEXTURE0), GL_MODULATE);
        EXPECT_EQ(EnvMode(GL_TEXTURE1), GL_MODULATE);
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
    }
    EXPECT_NEAR(part.frame0Triangles[0].lightVector[2], 0.0f, 1e-5);  // the last light: against
    // Tangents came with the normals, which rebuilt the triangle lists: the next plain draw
    // refills the static buffer.
    EXPECT_EQ(part.tangentsValid, 1);
    EXPECT_EQ(part.staticBufferStale, 1);
    SetLight3D(-1, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 0);
    SetTextures3D(5, -1);
    ClearScreen();
    DrawObject3D(3, 0);
    EXPECT_EQ(part.staticBufferStale, 0);
    EXPECT_TRUE(WorldPixel(0, 0, 0x4080FF, 1));
}

TEST_F(SpecialLightTest, CelShadingReadsTheRampBandsOfEachPaletteRow)
{
    MeshObjectX& part = MakeSphere(4, RED, BLUE).parts[0];
    const uint8_t ramp[2] = {80, 240};  // dark below the middle of the light term, light above
    r3_->SetCelRamp(ramp, 2);
    SetLight3D(-2, 0xFFFFFF, 0, 0, 1000, 0, 0, 0, 1);
    SetTextures3D(-1, -1);
    ClearWhite();
    DrawObject3D(4, 0);
    ASSERT_NE(part.celTexture, 0u);
    EXPECT_EQ(part.celRowScale, 0.25f);  // the group marker, red and blue: 4 rows
    // The light term is the normal's z: facing the light, or seen edge-on.
    EXPECT_TRUE(SpherePixel(-0.2f, 0.1f, 0x0000F0, 4));
    EXPECT_TRUE(SpherePixel(0.2f, -0.1f, 0xF00000, 4));
    EXPECT_TRUE(SpherePixel(-0.95f, 0, 0x000050, 4));
    EXPECT_TRUE(SpherePixel(0.95f, 0, 0x500000, 4));
    EXPECT_TRUE(SpherePixel(0, 0.95f, 0x000050, 4) || SpherePixel(0, 0.95f, 0x500000, 4));
    EXPECT_EQ(EnvMode(GL_TEXTURE1), GL_MODULATE);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(SpecialLightTest, CelOutlineNeedsCullingAndLeavesLightingOff)
{
    MakeSphere(4, RED, BLUE);
    MakeSprite(5, 255, 255, 255);
    struct Case {
        int cullMode;
        bool outline;
    };
    for (Case c : {Case{0, false}, Case{1, true}, Case{-1, false}}) {
        SCOPED_TRACE(c.cullMode);
        SetCullMode3D(c.cullMode);
        SetLight3D(0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 180);  // switches lighting on
        SetLight3D(-2, 0xFFFFFF, 0, 0, 1000, 0, 0, 0, 1);
        SetTextures3D(5, -1);
        ClearWhite();
        DrawObject3D(4, 0);
        // Seen from outside, clockwise faces are the front: with -1 the rim is the sphere's
        // near side and the sphere its far side, so only 1 shows a black rim around it.
        if (c.outline) {
            EXPECT_GE(BlackInMiddleRow(), 2);
        } else if (c.cullMode == 0) {
            EXPECT_EQ(BlackInMiddleRow(), 0);
        }
        EXPECT_EQ(glIsEnabled(GL_LIGHTING) == GL_FALSE, c.cullMode != 0);
        EXPECT_EQ(r3_->cullMode, c.cullMode);
        GLint front = 0;
        glGetIntegerv(GL_FRONT_FACE, &front);
        if (c.cullMode != 0) {
            EXPECT_EQ(front, c.cullMode == 1 ? GL_CW : GL_CCW);
        }
        // The sprite is bound again on unit 0, unit 1 is off.
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (c.cullMode != 0) {
            EXPECT_EQ(static_cast<GLuint>(bound), r_->sprites[5].texture);
            gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
            gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
        }
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
    }
}

TEST_F(SpecialLightTest, WithoutMultitexturingTheSpecialModesDrawPlainTexturedMeshes)
{
    MeshObjectX& part = MakeObject(3, {0}, WHITE).parts[0];
    MakeSprite(5, 255, 128, 64);
    MakeSprite(6, 128, 128, 255);
    r_->BindSpriteTextures(-1, -1, false, nullptr);  // unit 1 off, as a program's start leaves it
    gltest::HideGlExtensions(GL_HIDE_MULTITEXTURE);
    SetTextures3D(5, 6);
    ClearScreen();
    DrawObject3D(3, 0);
    const std::vector<uint8_t> plain = Screen();
    EXPECT_TRUE(WorldPixel(0, 0, 0x4080FF, 1));
    for (int id : {-1, -2}) {
        SCOPED_TRACE(id);
        SetLight3D(id, 0xFFFFFF, 0, 0, -1000, 0, 0, 0, 1);
        SetTextures3D(5, 6);
        ClearScreen();
        DrawObject3D(3, 0);
        EXPECT_TRUE(plain == Screen());
        EXPECT_EQ(EnvMode(GL_TEXTURE0), GL_MODULATE);
        // No light terms without a second unit: the copy holds the stored vertex.
        const MeshVertex& drawn = part.frame0Triangles[0];
        const MeshVertex& stored = part.frames[0].triangles[0];
        EXPECT_EQ(drawn.lightVector[2], stored.lightVector[2]);
        EXPECT_EQ(drawn.vectorB[0], stored.vectorB[0]);
        EXPECT_EQ(drawn.vectorB[1], stored.vectorB[1]);
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
    }
}

// A bundle's part names its textures in the record's list: after its outline the list's
// texture is bound again, not the sprite of the same number.
TEST_F(SpecialLightTest, TheOutlineBindsTheTextureListAgain)
{
    ObjectRecord& record = MakeObject(6, {0}, WHITE);
    record.multiPart = 1;
    record.parts[0].textureIndex1 = 0;
    record.parts[0].textureIndex2 = -1;
    const GLuint listed = SolidTexture(0, 255, 0);
    record.textureIds.Append(static_cast<int32_t>(listed));
    SetCullMode3D(1);
    SetLight3D(-2, 0xFFFFFF, 0, 0, -1000, 0, 0, 0, 1);
    DrawObject3D(6, 0);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), listed);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

// ---- What a cel object leaves behind ----

namespace {

class CelAftermathTest : public SpecialLightTest {
protected:
    void SetUp() override
    {
        SpecialLightTest::SetUp();
        if (HasFatalFailure()) return;
        // The material as the window's start leaves it: white, following no colour.
        const GLfloat white[4] = {1, 1, 1, 1};
        glDisable(GL_COLOR_MATERIAL);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        BuildSquare(7, 0xFFFFFF);  // white: no colours of its own; its normals point to -z
        MakeSphere(4, RED, BLUE);
        MakeSprite(5, 255, 128, 64);  // surface
        MakeSprite(6, 128, 255, 128);  // normal map: its dot product takes the primary green
    }

    // A frame of a cel sphere with its outline.
    void CelFrame()
    {
        StartScene();
        SetCullMode3D(1);
        SetLight3D(-2, 0xFFFFFF, 0, 0, 1000, 0, 0, 0, 1);
        SetTextures3D(-1, -1);
        ClearScreen();
        DrawObject3D(4, 0);
        EXPECT_GE(BlackInMiddleRow(), 2) << "no outline was drawn";
        End3D();
    }

    static void ExpectWhiteMaterial()
    {
        for (GLenum face : {GL_FRONT, GL_BACK}) {
            GLfloat diffuse[4] = {};
            glGetMaterialfv(face, GL_DIFFUSE, diffuse);
            EXPECT_EQ(std::vector<float>(diffuse, diffuse + 4), std::vector<float>({1, 1, 1, 1})) << face;
        }
    }
};

}  // namespace

// The frame after a cel outline: a lit white square under a green light, plain, textured and
// bump-mapped, looks as it does when drawn first, and the material's diffuse is white again.
TEST_F(CelAftermathTest, LitObjectsInTheNextFrameKeepTheirColour)
{
    struct Case {
        const char* name;
        int first, second;
        bool bump;
        uint32_t rgb;  // ambient 0.2 of a white material plus the full green light
    };
    const Case cases[] = {
        {"plain", -1, -1, false, 0x33FF33},
        {"textured", 5, -1, false, 0x0D8033},     // the surface (255, 128, 64) lit
        {"bump-mapped", 5, 6, true, 0x4080FE},  // dot product 0.995, then the surface
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool afterCel : {false, true}) {
            SCOPED_TRACE(afterCel ? "after a cel frame" : "drawn first");
            if (afterCel) CelFrame();
            StartScene();
            SetLight3D(0, 0x00FF00, 0, 0, 0, 0, 0, 1, 180);  // shining along +z onto the square
            if (c.bump) SetLight3D(-1, 0xFFFFFF, 0, 0, -1000, 0, 0, 0, 1);
            SetTextures3D(c.first, c.second);
            ClearScreen();
            DrawObject3D(7, 0);
            EXPECT_TRUE(WorldPixel(0, 0, c.rgb, 3));
            if (afterCel) ExpectWhiteMaterial();
            End3D();
        }
    }
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

// A cel draw gives every switch back as the next draw expects, with the outline and without
// (culling off, or the object too small for a rim); only lighting stays off.
TEST_F(CelAftermathTest, CelDrawLeavesTheStateItFound)
{
    struct Snapshot {
        GLfloat lineWidth;
        GLint polygonMode[2], depthFunc, frontFace, cullFaceMode, blendSrc, blendDst, active, clientActive, buffer;
        GLint bound;  // on unit 0; a unit switched off may keep any texture
        GLboolean enabled[8];
        GLfloat colour[4];
        bool operator==(const Snapshot&) const = default;
    };
    auto snapshot = [] {
        Snapshot s{};
        glGetFloatv(GL_LINE_WIDTH, &s.lineWidth);
        glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
        glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
        glGetIntegerv(GL_FRONT_FACE, &s.frontFace);
        glGetIntegerv(GL_CULL_FACE_MODE, &s.cullFaceMode);
        glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
        glGetIntegerv(GL_BLEND_DST, &s.blendDst);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &s.clientActive);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.buffer);
        glGetFloatv(GL_CURRENT_COLOR, s.colour);
        const GLenum switches[6] = {GL_CULL_FACE, GL_BLEND, GL_DEPTH_TEST, GL_COLOR_MATERIAL, GL_ALPHA_TEST, GL_FOG};
        for (int i = 0; i < 6; ++i) s.enabled[i] = glIsEnabled(switches[i]);
        for (int unit = 1; unit >= 0; --unit) {
            gGlExtensions.glActiveTextureARB(GL_TEXTURE0 + unit);
            s.enabled[6 + unit] = glIsEnabled(GL_TEXTURE_2D);
        }
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.bound);
        return s;
    };
    struct Case {
        const char* name;
        int cullMode;
        float scale;
        size_t draws;  // 2 with the outline
    };
    for (Case c : {Case{"outline", 1, 1, 2}, Case{"culling off", 0, 1, 1}, Case{"too small for a rim", 1, 0.02f, 1}}) {
        SCOPED_TRACE(c.name);
        StartScene();
        Scale3D(c.scale, c.scale, c.scale);
        SetCullMode3D(c.cullMode);
        SetLight3D(0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 180);
        SetLight3D(-2, 0xFFFFFF, 0, 0, 1000, 0, 0, 0, 1);
        SetTextures3D(5, -1);
        const Snapshot before = snapshot();
        {
            DrawRecorder recorder;
            DrawObject3D(4, 0);
            EXPECT_EQ(gDraws.size(), c.draws);
        }
        EXPECT_TRUE(snapshot() == before);
        ExpectWhiteMaterial();
        End3D();
    }
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}
