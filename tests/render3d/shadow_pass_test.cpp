// Stencil shadows: the geometry of shadow volumes (captured from the GL table), the state the
// shadow pass switches, the darkening, and stencil counts of a cube over a plane.
#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "scene3d_fixture.h"

namespace {

using Point4 = std::array<float, 4>;

struct Batch {
    GLenum mode;
    std::vector<Point4> points;
};

// While alive, glBegin, glEnd and glVertex4f record instead of drawing.
class VolumeRecorder {
public:
    static inline std::vector<Batch> batches;

    VolumeRecorder() : saved_(gGl)
    {
        batches.clear();
        gGl.Begin = [](GLenum mode) { batches.push_back(Batch{mode, {}}); };
        gGl.End = [] {};
        gGl.Vertex4f = [](GLfloat x, GLfloat y, GLfloat z, GLfloat w) { batches.back().points.push_back({x, y, z, w}); };
    }
    ~VolumeRecorder() { gGl = saved_; }
    VolumeRecorder(const VolumeRecorder&) = delete;
    VolumeRecorder& operator=(const VolumeRecorder&) = delete;

private:
    GlFunctions saved_;
};

// A part whose frame 0 triangle list holds the corners, three per triangle.
void SetTriangles(MeshObjectX& part, const std::vector<std::array<float, 3>>& corners)
{
    part.frames.Append(MeshFrame());
    for (const auto& c : corners) {
        MeshVertex v;
        v.position[0] = c[0];
        v.position[1] = c[1];
        v.position[2] = c[2];
        part.frames[0].triangles.Append(v);
    }
}

using gltest::BoxCorners;
using gltest::Corners;
using gltest::MakeTriangleObject;

void SetBox(MeshObjectX& part, const std::array<float, 3>& centre, float h) { SetTriangles(part, BoxCorners(centre, h)); }

// The square y = 0, |x| and |z| up to h, clockwise seen from above.
Corners PlaneCorners(float h)
{
    const std::array<float, 3> q[4] = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}};
    return {q[0], q[2], q[1], q[0], q[3], q[2]};
}

// Every directed edge of the recorded surface against its reverse: equal counts for a closed,
// consistently wound surface.
bool RecordedSurfaceIsClosed(const std::vector<Batch>& batches)
{
    std::map<std::pair<Point4, Point4>, int> edges;
    for (const Batch& b : batches) {
        size_t size = b.mode == GL_QUADS ? 4 : 3;
        for (size_t first = 0; first + size <= b.points.size(); first += size) {
            for (size_t k = 0; k < size; ++k) {
                const Point4& from = b.points[first + k];
                const Point4& to = b.points[first + (k + 1) % size];
                ++edges[{from, to}];
                --edges[{to, from}];
            }
        }
    }
    for (const auto& [edge, balance] : edges) {
        if (balance != 0) return false;
    }
    return true;
}

class ShadowPassTest : public gltest::Scene3DTest {
protected:
    static GLint Integer(GLenum which)
    {
        GLint v = 0;
        glGetIntegerv(which, &v);
        return v;
    }
    static bool Flag(GLenum which)
    {
        GLboolean v = GL_FALSE;
        glGetBooleanv(which, &v);
        return v != GL_FALSE;
    }
    // Stencil count at screen pixel (x, y), y counted from the top.
    static int StencilAt(int x, int y)
    {
        gltest::SetPackState();
        uint8_t s = 0;
        glReadPixels(x, gltest::SCREEN_HEIGHT - 1 - y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
        return s;
    }
    // Screen position of a world point under the current camera.
    std::array<int, 2> ScreenOf(float x, float y, float z) const
    {
        const int viewport[4] = {0, 0, gltest::SCREEN_WIDTH, gltest::SCREEN_HEIGHT};
        float sx = 0, sy = 0, depth = 0;
        ProjectToViewport(x, y, z, sx, sy, depth, r3_->projection.m, r3_->view.m, viewport);
        return {static_cast<int>(sx), static_cast<int>(sy)};
    }
    // Stencil 1 on the screen rectangle (x, y from the top), 0 elsewhere.
    static void MarkStencil(int x, int y, int w, int h)
    {
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, gltest::SCREEN_HEIGHT - y - h, w, h);
        glClearStencil(1);
        glClear(GL_STENCIL_BUFFER_BIT);
        glClearStencil(0);
        glDisable(GL_SCISSOR_TEST);
    }
};

}  // namespace

TEST_F(ShadowPassTest, OneTriangleGivesThreeQuadsAndItsCapInEachPass)
{
    MeshObjectX part;
    SetTriangles(part, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});  // (A - B) x (C - B) = (0, 0, -1)
    part.BuildEdgeAdjacency();
    const Vector3 light{0, 0, -5};
    part.ComputeLightFacing(part.frames[0].triangles, light);
    {
        VolumeRecorder recorder;
        DrawShadowVolume(part, part.frames[0].triangles, light, true);
    }
    const std::vector<Point4> quads = {
        {1, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 5, 0}, {1, 0, 5, 0},   // edge A-B pushed away from the light
        {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 0, 5, 0}, {0, 1, 5, 0},   // edge B-C
        {0, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 5, 0}, {0, 0, 5, 0}};  // edge C-A
    const std::vector<Point4> cap = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    const auto& got = VolumeRecorder::batches;
    ASSERT_EQ(got.size(), 4u);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(got[2 * pass].mode, static_cast<GLenum>(GL_QUADS));
        EXPECT_EQ(got[2 * pass].points, quads) << "pass " << pass;
        EXPECT_EQ(got[2 * pass + 1].mode, static_cast<GLenum>(GL_TRIANGLES));
        EXPECT_EQ(got[2 * pass + 1].points, cap) << "pass " << pass;
    }

    // Seen from the other side: no quads, the cap pushed to infinity; without caps nothing.
    part.ComputeLightFacing(part.frames[0].triangles, Vector3{0, 0, 5});
    {
        VolumeRecorder recorder;
        DrawShadowVolume(part, part.frames[0].triangles, Vector3{0, 0, 5}, true);
        ASSERT_EQ(VolumeRecorder::batches.size(), 4u);
        EXPECT_TRUE(VolumeRecorder::batches[0].points.empty());
        EXPECT_EQ(VolumeRecorder::batches[1].points,
                  (std::vector<Point4>{{0, 0, -5, 0}, {1, 0, -5, 0}, {0, 1, -5, 0}}));
        VolumeRecorder::batches.clear();
        DrawShadowVolume(part, part.frames[0].triangles, Vector3{0, 0, 5}, false);
        ASSERT_EQ(VolumeRecorder::batches.size(), 2u);
        EXPECT_TRUE(VolumeRecorder::batches[0].points.empty());
        EXPECT_TRUE(VolumeRecorder::batches[1].points.empty());
    }
}

TEST_F(ShadowPassTest, AClosedTetrahedronGivesAClosedVolume)
{
    MeshObjectX part;
    std::array<float, 3> top{0, 1, 0}, p1{-1, -1, -1}, p2{1, -1, -1}, p3{0, -1, 1};
    SetTriangles(part, {top, p1, p2, top, p2, p3, top, p3, p1, p1, p3, p2});
    part.BuildEdgeAdjacency();
    const Vector3 light{0.25f, 10, 0.5f};
    part.ComputeLightFacing(part.frames[0].triangles, light);
    VolumeRecorder recorder;
    DrawShadowVolume(part, part.frames[0].triangles, light, true);
    const auto batches = VolumeRecorder::batches;
    ASSERT_EQ(batches.size(), 4u);
    // The three base edges of the lit sides; three lit caps and the base pushed away.
    EXPECT_EQ(batches[0].points.size(), 12u);
    ASSERT_EQ(batches[1].points.size(), 12u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(batches[1].points[i][3], 1.0f) << i;
    EXPECT_EQ(batches[1].points[9], (Point4{p1[0] - 0.25f, p1[1] - 10, p1[2] - 0.5f, 0}));
    for (size_t i = 9; i < 12; ++i) EXPECT_EQ(batches[1].points[i][3], 0.0f) << i;
    EXPECT_TRUE(RecordedSurfaceIsClosed({batches[0], batches[1]}));
    EXPECT_EQ(batches[2].points, batches[0].points);
    EXPECT_EQ(batches[3].points, batches[1].points);
}

TEST_F(ShadowPassTest, APartTakesTheLightIntoObjectSpace)
{
    StartScene();
    MeshObjectX part;
    SetTriangles(part, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}});  // facing down
    part.BuildEdgeAdjacency();
    r3_->SetLight(-3, 0xFFFFFF, 10, 5, 3, 0, 0, 0, 1, false);
    // Turned a quarter about y, then moved: the light at (10, 5, 3) is at (-3, 5, 0) in the
    // part's own space.
    r3_->Move(10, 0, 0);
    r3_->Rotate(90, 0, 1, 0);
    {
        VolumeRecorder recorder;
        DrawPartShadowVolume(*r3_, part, 0);
        DrawPartShadowVolume(*r3_, part, 1);  // no such frame: nothing
        ASSERT_EQ(VolumeRecorder::batches.size(), 4u);
        const std::vector<Point4>& cap = VolumeRecorder::batches[1].points;
        const Point4 want[3] = {{3, -5, 0, 0}, {3, -5, 1, 0}, {4, -5, 0, 0}};
        ASSERT_EQ(cap.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(cap[static_cast<size_t>(i)][static_cast<size_t>(k)], want[i][k], 1e-5) << i;
        }
    }
    EXPECT_EQ(part.faceLit[0], 0);
    EXPECT_EQ(Integer(GL_MODELVIEW_STACK_DEPTH), 1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(r_->boundSprite, -1);
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(Integer(GL_STENCIL_PASS_DEPTH_PASS), GL_DECR);  // pass 2's state stays
    EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_FRONT);
    r3_->SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShadowPassTest, FramesWhoseTriangleListsDifferFromFrameZeroGiveNoVolume)
{
    StartScene();
    MeshObjectX part;
    SetTriangles(part, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}});
    part.frames.Append(part.frames[0]);
    part.frames.Append(MeshFrame());  // frame 2: no triangles
    for (int k = 0; k < 3; ++k) part.frames[1].triangles.Append(part.frames[0].triangles[k]);  // frame 1: two
    part.BuildEdgeAdjacency();
    r3_->SetLight(-3, 0xFFFFFF, 0, 5, 0, 0, 0, 0, 1, false);
    for (int frame : {1, 2}) {
        VolumeRecorder recorder;
        DrawPartShadowVolume(*r3_, part, frame);
        EXPECT_TRUE(VolumeRecorder::batches.empty()) << frame;
        EXPECT_EQ(part.faceLit.count, 0) << frame;  // not even the facing is worked out
    }
    {
        VolumeRecorder recorder;
        DrawPartShadowVolume(*r3_, part, 0);
        EXPECT_EQ(VolumeRecorder::batches.size(), 4u);
    }
    r3_->SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShadowPassTest, SwitchingOnSetsTheCountingState)
{
    StartScene();
    r3_->SetShadowPass(1);
    GLboolean colour[4] = {1, 1, 1, 1};
    glGetBooleanv(GL_COLOR_WRITEMASK, colour);
    EXPECT_EQ((std::array<int, 4>{colour[0], colour[1], colour[2], colour[3]}), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_FALSE(Flag(GL_DEPTH_WRITEMASK));
    EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_FLAT);
    EXPECT_EQ(Integer(GL_STENCIL_FUNC), GL_ALWAYS);
    EXPECT_EQ(Integer(GL_STENCIL_REF), 0);
    EXPECT_EQ(Integer(GL_STENCIL_VALUE_MASK), 0);
    EXPECT_EQ(Integer(GL_STENCIL_FAIL), GL_KEEP);
    EXPECT_EQ(Integer(GL_STENCIL_PASS_DEPTH_FAIL), GL_KEEP);
    EXPECT_EQ(Integer(GL_STENCIL_PASS_DEPTH_PASS), GL_INVERT);

    // On again changes nothing.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glShadeModel(GL_SMOOTH);
    r3_->SetShadowPass(1);
    EXPECT_TRUE(Flag(GL_COLOR_WRITEMASK));
    EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);
    r3_->SetShadowPass(0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShadowPassTest, SwitchingOffLeavesThe2DViewportAndTheCullMode)
{
    struct Case {
        int cullMode;
        bool culling;
        GLint frontFace;
    };
    for (const Case& c : {Case{0, false, GL_CCW}, Case{1, true, GL_CW}, Case{-1, true, GL_CCW}, Case{5, true, GL_CCW}}) {
        StartScene();
        r3_->SetCullMode(c.cullMode);
        r3_->SetLight(0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 90, false);
        Matrix4 projection = GlMatrix(GL_PROJECTION_MATRIX);
        r3_->SetShadowPass(1);
        r3_->SetShadowPass(0);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) != 0, c.culling) << c.cullMode;
        EXPECT_EQ(Integer(GL_FRONT_FACE), c.frontFace) << c.cullMode;
        EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_BACK) << c.cullMode;
        EXPECT_EQ(r3_->cullMode, c.cullMode);
        // The rest is alike for every cull mode.
        EXPECT_TRUE(Flag(GL_DEPTH_WRITEMASK));
        EXPECT_TRUE(Flag(GL_COLOR_WRITEMASK));
        EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LESS);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));  // the 2D state of the whole-screen viewport
        EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);
        EXPECT_EQ(r_->alphaLevel, 1.0f);
        float colour[4] = {};
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_EQ((std::array<float, 4>{colour[0], colour[1], colour[2], colour[3]}),
                  (std::array<float, 4>{1, 1, 1, 1}));
        EXPECT_EQ((std::array<int, 4>{r_->viewport[0], r_->viewport[1], r_->viewport[2], r_->viewport[3]}),
                  (std::array<int, 4>{0, 0, 640, 480}));
        // The matrices come back from their stacks: the scene's projection, not the 2D one.
        EXPECT_TRUE(gltest::MatrixNear(GlMatrix(GL_PROJECTION_MATRIX), projection));
        EXPECT_EQ(Integer(GL_MODELVIEW_STACK_DEPTH), 1);
        EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(ShadowPassTest, EndingThePassDarkensPixelsWithAStencilCount)
{
    StartScene();
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    MarkStencil(100, 100, 50, 40);
    // Off while off: nothing drawn, the stencil kept.
    r3_->SetShadowPass(0);
    EXPECT_TRUE(gltest::PixelNear(120, 120, 0xFFFFFF));
    EXPECT_EQ(StencilAt(120, 120), 1);

    r3_->SetShadowPass(1);
    r3_->SetShadowPass(0);
    // Black at alpha byte 127 over white: 255 x 128 / 255.
    EXPECT_TRUE(gltest::PixelNear(120, 120, 0x808080));
    EXPECT_TRUE(gltest::PixelNear(100, 100, 0x808080));
    EXPECT_TRUE(gltest::PixelNear(149, 139, 0x808080));
    EXPECT_TRUE(gltest::PixelNear(150, 120, 0xFFFFFF));
    EXPECT_TRUE(gltest::PixelNear(99, 120, 0xFFFFFF));
    EXPECT_TRUE(gltest::PixelNear(639, 479, 0xFFFFFF));
    EXPECT_EQ(StencilAt(120, 120), 0);  // cleared

    // A black transparent colour makes the rectangle's alpha 0: nothing darkens.
    PackedColour savedKey = r_->transparentColour;
    r_->transparentColour = 0;
    glClear(GL_COLOR_BUFFER_BIT);
    MarkStencil(0, 0, 640, 480);
    r3_->SetShadowPass(1);
    r3_->SetShadowPass(0);
    r_->transparentColour = savedKey;
    EXPECT_TRUE(gltest::PixelNear(120, 120, 0xFFFFFF));
    EXPECT_TRUE(gltest::PixelNear(0, 0, 0xFFFFFF));
}

// The receiver (a white plane at y = 0) and the caster (a grey box floating above it) drawn
// with plain GL, then the box's volume drawn during the pass as mesh drawing does it.
// The volumes count by the winding the last SetCullMode3D 1 or -1 chose, whatever the mode is
// now: after 1, cull mode 0 still shadows.
TEST_F(ShadowPassTest, ABoxOverAPlaneIsShadowedOnlyWithClockwiseWinding)
{
    MeshObjectX box;
    SetBox(box, {0, 10, 0}, 5);
    box.BuildEdgeAdjacency();
    struct Case {
        int earlierMode, cullMode;  // SetCullMode3D with each, in this order
        bool shadows;
    };
    for (const Case& c : {Case{0, 0, false}, Case{0, 1, true}, Case{1, 0, true}, Case{-1, 0, false}}) {
        Start3D(1, 1000, 45);
        r3_->SetCamera(0, 80, 80, 0, 0, 0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glVertex3f(-60, 0, -60);
        glVertex3f(-60, 0, 60);
        glVertex3f(60, 0, 60);
        glVertex3f(60, 0, -60);
        glEnd();
        glColor4f(0.5f, 0.5f, 0.5f, 1);
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < box.frames[0].triangles.count; ++i) {
            const float* p = box.frames[0].triangles[i].position;
            glVertex3f(p[0], p[1], p[2]);
        }
        glEnd();
        glColor4f(1, 1, 1, 1);

        SetCullMode3D(c.earlierMode);
        SetCullMode3D(c.cullMode);
        r3_->SetLight(-3, 0xFFFFFF, 60, 100, 0, 0, 0, 0, 1, false);
        ASSERT_EQ(r3_->shadowPassActive, 1);
        DrawPartShadowVolume(*r3_, box, 0);
        // The light is above and to the right: the box's top and right sides face it, and its
        // shadow falls on the plane left of the box.
        EXPECT_EQ(box.faceLit[6], 1);   // +y side, first triangle
        EXPECT_EQ(box.faceLit[2], 1);   // +x side
        EXPECT_EQ(box.faceLit[4], 0);   // -y side
        EXPECT_EQ(box.faceLit[10], 0);  // +z side: the light is level with its centre

        std::array<int, 2> shadow = ScreenOf(-12, 0, 0), top = ScreenOf(0, 15, 0);
        std::array<int, 2> open = ScreenOf(25, 0, 0), openFar = ScreenOf(-30, 0, 25);
        if (c.shadows) {
            EXPECT_NE(StencilAt(shadow[0], shadow[1]), 0);
            EXPECT_NE(StencilAt(top[0], top[1]), 0);  // the near cap lies on the box itself
        } else {
            std::vector<uint8_t> stencil(static_cast<size_t>(640 * 480), 0xFF);
            gltest::SetPackState();
            glReadPixels(0, 0, 640, 480, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
            EXPECT_EQ(std::count(stencil.begin(), stencil.end(), 0), 640 * 480);
        }
        EXPECT_EQ(StencilAt(open[0], open[1]), 0);
        EXPECT_EQ(StencilAt(openFar[0], openFar[1]), 0);

        End3D();
        EXPECT_EQ(r3_->shadowPassActive, 0);
        EXPECT_TRUE(gltest::PixelNear(shadow[0], shadow[1], c.shadows ? 0x808080 : 0xFFFFFF, 1))
            << c.earlierMode << " " << c.cullMode;
        EXPECT_TRUE(gltest::PixelNear(top[0], top[1], c.shadows ? 0x404040 : 0x808080, 1))
            << c.earlierMode << " " << c.cullMode;
        EXPECT_TRUE(gltest::PixelNear(open[0], open[1], 0xFFFFFF)) << c.earlierMode << " " << c.cullMode;
        EXPECT_TRUE(gltest::PixelNear(openFar[0], openFar[1], 0xFFFFFF)) << c.earlierMode << " " << c.cullMode;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        r3_->SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0, false);
    }
}

// The same scene through the object commands: the plane and the box drawn, then the box again
// with the shadow light set, which draws only its volume.
TEST_F(ShadowPassTest, ObjectsDrawnDuringThePassCountTheirVolumes)
{
    MakeTriangleObject(*r3_, 1, PlaneCorners(60), 0xFFFFFF);
    MakeTriangleObject(*r3_, 2, BoxCorners({0, 10, 0}, 5), 0x808080);
    for (int cullMode : {0, 1}) {
        SCOPED_TRACE(cullMode);
        Start3D(1, 1000, 45);
        r3_->SetCamera(0, 80, 80, 0, 0, 0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SetCullMode3D(cullMode);
        SetTextures3D(-1, -1);
        DrawObject3D(1, 0);
        DrawObject3D(2, 0);
        const std::vector<uint8_t> before = gltest::ReadScreen(0, 0, gltest::SCREEN_WIDTH, gltest::SCREEN_HEIGHT);

        SetLight3D(-3, 0xFFFFFF, 60, 100, 0, 0, 0, 0, 1);
        ASSERT_EQ(r3_->shadowPassActive, 1);
        DrawObject3D(2, 0);
        EXPECT_FALSE(r3_->objects[2].parts[0].edgeLinks.count == 0);
        EXPECT_EQ(gltest::ReadScreen(0, 0, gltest::SCREEN_WIDTH, gltest::SCREEN_HEIGHT), before);  // no colour

        const std::array<int, 2> shadow = ScreenOf(-12, 0, 0), top = ScreenOf(0, 15, 0), open = ScreenOf(25, 0, 0);
        std::vector<uint8_t> stencil(static_cast<size_t>(640 * 480), 0xFF);
        gltest::SetPackState();
        glReadPixels(0, 0, 640, 480, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
        if (cullMode == 0) {
            EXPECT_EQ(std::count(stencil.begin(), stencil.end(), 0), 640 * 480);
        } else {
            EXPECT_NE(StencilAt(shadow[0], shadow[1]), 0);
            EXPECT_NE(StencilAt(top[0], top[1]), 0);  // the near cap lies on the box itself
            EXPECT_EQ(StencilAt(open[0], open[1]), 0);
        }

        End3D();
        if (cullMode == 0) {
            EXPECT_EQ(gltest::ReadScreen(0, 0, gltest::SCREEN_WIDTH, gltest::SCREEN_HEIGHT), before);
        } else {
            EXPECT_TRUE(gltest::PixelNear(shadow[0], shadow[1], 0x808080, 1));
            EXPECT_TRUE(gltest::PixelNear(top[0], top[1], 0x404040, 1));
            EXPECT_TRUE(gltest::PixelNear(open[0], open[1], 0xFFFFFF));
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(ShadowPassTest, APartOutOfViewStillGivesItsVolume)
{
    MakeTriangleObject(*r3_, 2, BoxCorners({0, 0, 0}, 5), 0x808080);
    StartScene();
    SetLight3D(-3, 0xFFFFFF, 0, 100, 0, 0, 0, 0, 1);
    Move3D(0, 0, 300);  // behind the camera
    {
        VolumeRecorder recorder;
        DrawObject3D(2, 0);
        EXPECT_FALSE(VolumeRecorder::batches.empty());
    }
    End3D();
}
