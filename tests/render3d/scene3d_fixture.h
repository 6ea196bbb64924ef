// A 3D renderer over the shared test window, with the 3D globals put back between tests.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "../render2d/gl_harness.h"
#include "runtime/window_proc.h"
#include "objects3d/object_store.h"
#include "objects3d/objects3d.h"
#include "platform/debugger.h"
#include "render3d/commands3d.h"
#include "render3d/rainbows3d.h"
#include "render3d/scene3d.h"

namespace gltest {

// The command layer's and the shader loader's globals as a program starts.
inline void Reset3DGlobals()
{
    g3DTexture1 = -1;
    g3DTexture2 = -1;
    g3DCullMode = 0;
    g3DMipFlag = 0;
    gShaderSupportReported = 0;
    gLastHitFace = -1;
    CelRamp.Release();
    gBuildObject = -1;
}

using Corners = std::vector<std::array<float, 3>>;

// A closed box around centre with half size h, each triangle turning (A - B) x (C - B)
// outward: clockwise seen from outside, as meshes are.
inline Corners BoxCorners(const std::array<float, 3>& centre, float h)
{
    Corners corners;
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-1.0f, 1.0f}) {
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            std::array<float, 3> q[4];
            const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                q[k] = centre;
                q[k][static_cast<size_t>(axis)] += side * h;
                q[k][static_cast<size_t>(u)] += su[k] * h;
                q[k][static_cast<size_t>(v)] += sv[k] * h;
            }
            // q runs counter-clockwise seen from +axis; outside is the side's direction.
            if (side > 0) {
                corners.insert(corners.end(), {q[0], q[2], q[1], q[0], q[3], q[2]});
            } else {
                corners.insert(corners.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
            }
        }
    }
    return corners;
}

// Object n of the renderer's table made of the triangles' corners in one colour, as a loader
// leaves it.
inline void MakeTriangleObject(Rainbows3D& r3, int n, const Corners& corners, uint32_t colour)
{
    ObjectRecord& record = r3.objects[n];
    record.Empty();
    record.parts.Append(MeshObjectX());
    MeshObjectX& part = record.parts[0];
    part.frames.Append(MeshFrame());
    GrowArray<MeshVertex>& source = part.frames[0].source;
    MeshVertex marker;
    marker.colour = GROUP_TRIANGLES;
    source.Append(marker);
    for (const auto& c : corners) {
        MeshVertex v;
        std::copy(c.begin(), c.end(), v.position);
        v.colour = colour;
        ColourToRgba(colour, v.rgba);
        source.Append(v);
    }
    ASSERT_EQ(part.BuildPalette(), 1);
    part.BuildTriangleLists();
    part.ComputeBounds();
    record.inUse = 1;
}

class Scene3DTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        Reset3DGlobals();
        savedDebugMode_ = gDebugMode;
        r3_ = new Rainbows3D(r_);
        gRainbows3D = r3_;
        r_->alphaLevel = 1.0f;
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override
    {
        if (r3_) {
            r3_->UseShader(-1);
            delete r3_;
            gRainbows3D = nullptr;
            r_->renderer3D = nullptr;
        }
        gDebugMode = savedDebugMode_;
        ForceDebuggerAttached(false);
        Reset3DGlobals();
        if (r_) {
            glDisable(GL_LIGHTING);
            glDisable(GL_FOG);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_ALPHA_TEST);
            glDisable(GL_CULL_FACE);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
            r_->BindSpriteTextures(-1, -1, false, nullptr);
            glDisable(GL_COLOR_MATERIAL);
            r_->LeaveScreen();
            for (RenderScreen& screen : r_->screens) screen.Destroy();
        }
        GlTest::TearDown();
    }

    // Camera at (0, 0, distance) looking at the origin, 45-degree view over the whole window.
    void StartScene(float distance = 100)
    {
        Start3D(1, 1000, 45);
        r3_->SetCamera(0, 0, distance, 0, 0, 0);
    }

    // A 16 x 16 sprite of one opaque colour: it fills its texture, so texture coordinates
    // anywhere in 0..1 read the colour.
    void MakeSprite(int id, uint8_t r, uint8_t g, uint8_t b)
    {
        RgbaImage image;
        ASSERT_TRUE(image.Resize(16, 16));
        for (int i = 0; i < 256; ++i) {
            uint8_t* p = image.pixels + i * 4;
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
        ASSERT_EQ(r_->SpriteFromImage(id, image, false), 1);
    }

    static Matrix4 GlMatrix(GLenum which)
    {
        Matrix4 m{};
        glGetFloatv(which, m.m);
        return m;
    }

    // Render screen n on sprite s, width x height, selected; through a framebuffer object
    // unless hidden holds GL_HIDE_FRAMEBUFFER_OBJECTS, then emulated on the window.
    void SelectNewScreen(unsigned hidden, int n, int s, int width, int height)
    {
        HideGlExtensions(hidden);
        r_->CreateRenderScreen(n, s, width, height);
        ASSERT_EQ(r_->screens[n].width != 0, (hidden & GL_HIDE_FRAMEBUFFER_OBJECTS) == 0);
        ASSERT_EQ(r_->SelectRenderScreen(n), s);
    }

    Rainbows3D* r3_ = nullptr;
    int savedDebugMode_ = 0;
};

inline ::testing::AssertionResult MatrixNear(const Matrix4& got, const Matrix4& want, float tolerance = 1e-6f)
{
    for (int i = 0; i < 16; ++i) {
        if (!(std::fabs(got.m[i] - want.m[i]) <= tolerance)) {
            return ::testing::AssertionFailure() << "element " << i << " is " << got.m[i] << ", expected " << want.m[i];
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace gltest
