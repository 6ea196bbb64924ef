// Stencil shadows: switching the shadow pass on and off (ending it darkens every pixel whose
// stencil count is not 0), and the shadow volumes that objects drawn during the pass put into
// the stencil buffer.
#include <algorithm>

#include "objects3d/objects3d.h"
#include "platform/gl.h"
#include "render2d/renderer.h"
#include "render3d/rainbows3d.h"

namespace {

// The darkening rectangle: a fixed size from the viewport's top-left corner.
constexpr int DARKEN_WIDTH = 3000;
constexpr int DARKEN_HEIGHT = 2000;
constexpr float DARKEN_ALPHA = 0.5f;

void BeginShadowPass()
{
    glShadeModel(GL_FLAT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glDepthMask(GL_FALSE);
    glStencilFunc(GL_ALWAYS, 0, 0);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
}

// Half-dark black over every pixel whose stencil count is not 0, drawn by the 2D renderer's
// filled rectangle over its whole-screen viewport. That viewport and its state stay.
void DarkenShadowedPixels(OpenGLRainbows* r2)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (r2) r2->SetViewport(0, 0, 0, 0);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_ALPHA_TEST);
    if (r2) r2->alphaLevel = DARKEN_ALPHA;
    glColor4f(1, 1, 1, DARKEN_ALPHA);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, 0, 0xFFFFFFFFu);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    if (r2) r2->DrawFilledRect(0, 0, DARKEN_WIDTH, DARKEN_HEIGHT, 0);

    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    if (r2) r2->alphaLevel = 1.0f;
    glColor4f(1, 1, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void EmitPoint(const float p[3]) { glVertex4f(p[0], p[1], p[2], 1.0f); }

// The point seen from the light, at infinity.
void EmitExtruded(const float p[3], const Vector3& light)
{
    glVertex4f(p[0] - light.x, p[1] - light.y, p[2] - light.z, 0.0f);
}

// Silhouette quads, then the caps: the lit triangles as they are, the others pushed to
// infinity. Triangles the frame's list lacks are not read (ComputeLightFacing left them unlit).
void EmitShadowVolume(const MeshObjectX& part, const GrowArray<MeshVertex>& triangles, const Vector3& light,
                      int triangleCount, bool caps)
{
    int lit = std::min(triangleCount, part.faceLit.count);
    int readable = std::min(triangleCount, triangles.count / 3);
    glBegin(GL_QUADS);
    for (int t = 0; t < std::min(lit, readable); ++t) {
        if (!part.faceLit.data[t]) continue;
        for (int k = 0; k < 3; ++k) {
            int e = 3 * t + k;
            if (e >= part.edgeLinks.count || !part.edgeLinks.data[e].silhouette) continue;
            const float* a = triangles.data[e].position;
            const float* b = triangles.data[3 * t + (k + 1) % 3].position;
            EmitPoint(b);
            EmitPoint(a);
            EmitExtruded(a, light);
            EmitExtruded(b, light);
        }
    }
    glEnd();
    if (!caps) return;
    glBegin(GL_TRIANGLES);
    for (int t = 0; t < readable; ++t) {
        bool faces = t < lit && part.faceLit.data[t];
        for (int k = 0; k < 3; ++k) {
            const float* p = triangles.data[3 * t + k].position;
            if (faces) {
                EmitPoint(p);
            } else {
                EmitExtruded(p, light);
            }
        }
    }
    glEnd();
}

}  // namespace

void Rainbows3D::SetShadowPass(int on)
{
    uint8_t wanted = on ? 1 : 0;
    if (wanted == shadowPassActive) return;
    shadowPassActive = wanted;
    if (wanted) {
        BeginShadowPass();
        return;
    }
    glCullFace(GL_BACK);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    DarkenShadowedPixels(renderer2D);
    glShadeModel(GL_SMOOTH);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    SetCullMode(cullMode);
}

// Depth-pass counting: pass 1 adds the walls culling keeps with GL_BACK, pass 2 subtracts
// those it keeps with GL_FRONT. The stencil state and culling of pass 2 stay.
void DrawShadowVolume(const MeshObjectX& part, const GrowArray<MeshVertex>& triangles, const Vector3& light, bool caps)
{
    int triangleCount = part.frames.count > 0 ? part.frames[0].triangles.count / 3 : 0;
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDepthFunc(GL_LEQUAL);

    glEnable(GL_CULL_FACE);
    glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glCullFace(GL_BACK);
    EmitShadowVolume(part, triangles, light, triangleCount, caps);

    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    glCullFace(GL_FRONT);
    EmitShadowVolume(part, triangles, light, triangleCount, caps);

    glDepthFunc(GL_LESS);
}

void DrawPartShadowVolume(Rainbows3D& r3, MeshObjectX& part, int frame)
{
    if (frame < 0 || frame >= part.frames.count) return;
    // A frame whose triangle list differs in length from frame 0's has no volume, as drawing
    // skips it.
    if (part.frames[frame].triangles.count != part.frames[0].triangles.count) return;
    Matrix4 model = r3.ComputeModelMatrix();
    Matrix4 inverse = model;
    InvertRigidMatrix(inverse);
    const float* s = r3.specialLightPos;
    const Vector3 light = TransformPoint(inverse, {s[0], s[1], s[2]});
    glPushMatrix();
    glMultMatrixf(model.m);
    const GrowArray<MeshVertex>& triangles = part.frames[frame].triangles;
    part.ComputeLightFacing(triangles, light);
    if (r3.renderer2D) r3.renderer2D->BindSpriteTextures(-1, -1, false, nullptr);
    DrawShadowVolume(part, triangles, light, true);
    glPopMatrix();
}
