// Drawing 3D objects: frame choice and blending, the view test on the bounding sphere, the
// working copy, buffer objects or client memory, textures on one or two units, sphere maps.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/saturate.h"
#include "objects3d/objects3d.h"
#include "platform/gl.h"
#include "render2d/renderer.h"
#include "render3d/rainbows3d.h"

namespace {

// Byte offsets of the attributes in a vertex.
constexpr size_t POSITION_AT = offsetof(MeshVertex, position);
constexpr size_t NORMAL_AT = offsetof(MeshVertex, normal);
constexpr size_t UV_AT = offsetof(MeshVertex, u);
constexpr size_t RGBA_AT = offsetof(MeshVertex, rgba);

// An attribute's address in client memory, or its offset into the bound buffer (base 0).
const void* Attribute(uintptr_t base, size_t offset) { return reinterpret_cast<const void*>(base + offset); }

bool UpperIsIdentity(const Matrix4& m)
{
    const float* e = m.m;
    return e[0] == 1 && e[1] == 0 && e[2] == 0 && e[4] == 0 && e[5] == 1 && e[6] == 0 && e[8] == 0 && e[9] == 0 &&
           e[10] == 1;
}

// The largest length of the first three columns; 1 when the upper 3 x 3 part is the identity.
float RadiusScale(const Matrix4& m)
{
    if (UpperIsIdentity(m)) return 1.0f;
    float largest = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const float* col = m.m + 4 * c;
        float length = std::sqrt(col[0] * col[0] + col[1] * col[1] + col[2] * col[2]);
        if (length > largest) largest = length;
    }
    return largest;
}

int ClampFrame(int64_t frame, int count)
{
    if (frame < 0) return 0;
    if (frame > count - 1) return count - 1;
    return static_cast<int>(frame);
}

// The frames drawn and the weight of frame a.
struct FramePick {
    int a, b;
    float w;
};

FramePick PickFrames(int count, int from, int to, float t, bool blend)
{
    int64_t a, b;
    float w;
    if (blend) {
        if (t > 1 || t < 0) t = std::fabs(std::fmod(t, 1.0f));
        float p = static_cast<float>(from) + static_cast<float>(int64_t{to} - from) * t;
        int64_t k = SaturateToInt(p);
        if (from < to) {
            a = k;
            b = k + 1;
            w = 1 - (p - static_cast<float>(k));
        } else if (from > to) {
            a = k + 1;
            b = k;
            w = p - static_cast<float>(k);
        } else {
            a = from;
            b = to;
            w = 0;
        }
    } else {
        a = to;
        b = from;
        w = t;
    }
    return {ClampFrame(a, count), ClampFrame(b, count), w};
}

// The OpenGL texture of a bound sprite: the list's entry inside the list (0 outside it), else
// the sprite table's texture through its checked lookup.
GLuint SpriteTexture(const OpenGLRainbows& r, int sprite, const GrowArray<int32_t>* list)
{
    if (list) {
        if (sprite < 0 || sprite >= list->count) return 0;
        return static_cast<GLuint>(list->data[sprite]);
    }
    const SpriteSlot* slot = r.SpriteAt(sprite);
    if (!slot) return 0;
    return static_cast<GLuint>(r.boundMipmapped == 1 ? slot->mipTexture : slot->texture);
}

// An index into a bundle's texture list, -1 when it lies outside.
int ListIndex(int index, const GrowArray<int32_t>& list) { return index >= 0 && index < list.count ? index : -1; }

bool HasMultitexture()
{
    const GlExtensionPointers& p = gGlExtensions;
    return p.glActiveTextureARB && p.glClientActiveTextureARB && p.glMultiTexCoord2fARB;
}

bool HasBufferObjects()
{
    const GlExtensionPointers& p = gGlExtensions;
    return p.glBindBufferARB && p.glGenBuffersARB && p.glBufferDataARB;
}

}  // namespace

int Rainbows3D::DrawObject(int object, int from, int to, float t, bool blend)
{
    if (object < 0 || object >= OBJECT_COUNT || object >= objects.count || !renderer2D) return 0;
    ObjectRecord& record = objects.data[object];
    // A record being built or emptied holds no drawable mesh.
    if (!record.inUse) return 0;
    if (!record.multiPart) {
        if (record.parts.count > 0) DrawMesh(record.parts.data[0], from, to, t, blend, nullptr);
        return 0;
    }
    const GrowArray<int32_t>& list = record.textureIds;
    for (int i = 0; i < record.parts.count; ++i) {
        MeshObjectX& part = record.parts.data[i];
        if (list.count > 0) {
            renderer2D->BindSpriteTextures(ListIndex(part.textureIndex1, list), ListIndex(part.textureIndex2, list),
                                           false, list.data);
        } else {
            renderer2D->BindSpriteTextures(-1, -1, false, nullptr);
        }
        DrawMesh(part, from, to, t, blend, &list);
    }
    return 0;
}

int Rainbows3D::DrawMesh(MeshObjectX& part, int from, int to, float t, bool blend,
                         const GrowArray<int32_t>* textureList)
{
    if (!renderer2D) return 0;
    OpenGLRainbows& r2 = *renderer2D;

    // Nothing to draw without a frame holding vertices.
    if (part.frames.count == 0 || part.frames.data[0].source.count == 0) return 0;

    // Frames and weight.
    const FramePick pick = PickFrames(part.frames.count, from, to, t, blend);
    const int a = pick.a;
    const int b = pick.b;
    const float w = pick.w;
    const MeshFrame& frameA = part.frames.data[a];
    const MeshFrame& frameB = part.frames.data[b];

    // Visibility of frame a's bounding sphere.
    const Matrix4 m = ComputeModelMatrix();
    const float* e = m.m;
    const float cx = e[0] * frameA.centre.x + e[4] * frameA.centre.y + e[8] * frameA.centre.z + e[12];
    const float cy = e[1] * frameA.centre.x + e[5] * frameA.centre.y + e[9] * frameA.centre.z + e[13];
    const float cz = e[2] * frameA.centre.x + e[6] * frameA.centre.y + e[10] * frameA.centre.z + e[14];
    if (!SphereInFrustum(cx, cy, cz, frameA.radius * RadiusScale(m))) return 0;

    // Colour.
    if (part.hasColours || r2.alphaLevel != 1.0f) {
        glColor4f(1, 1, 1, r2.alphaLevel);
        glEnable(GL_COLOR_MATERIAL);
    }

    // Triangle lists.
    if (part.frame0Triangles.count == 0) part.BuildTriangleLists();
    const int count = part.frame0Triangles.count;
    // Every frame drawn must hold as many triangle vertices as the working list.
    if (frameA.triangles.count != count || frameB.triangles.count != count) {
        glDisable(GL_COLOR_MATERIAL);
        glColor4f(1, 1, 1, r2.alphaLevel);
        return 0;
    }

    // Working copy: frame a as stored, or blended and offset into frame0Triangles.
    const MeshVertex* vertices = nullptr;
    uint32_t* buffer = nullptr;
    bool staticList = false;
    if (w == 0 && textureOffsetU == 0 && textureOffsetV == 0) {
        vertices = frameA.triangles.data;
        staticList = a == 0;
        buffer = staticList ? &part.staticBuffer : &part.streamBuffer;
    } else {
        MeshVertex* out = part.frame0Triangles.data;
        const MeshVertex* va = frameA.triangles.data;
        const MeshVertex* vb = frameB.triangles.data;
        for (int i = 0; i < count; ++i) {
            MeshVertex& v = out[i];
            v = va[i];
            if (w != 0) {
                for (int k = 0; k < 3; ++k) {
                    v.position[k] = vb[i].position[k] + (va[i].position[k] - vb[i].position[k]) * w;
                    v.normal[k] = vb[i].normal[k] + (va[i].normal[k] - vb[i].normal[k]) * w;
                }
            }
            v.u += textureOffsetU;
            v.v += textureOffsetV;
        }
        vertices = out;
        buffer = &part.streamBuffer;
    }

    // Upload into the buffer object, or hand over client memory.
    const GLsizeiptrARB bytes = static_cast<GLsizeiptrARB>(count) * MESH_VERTEX_STRIDE;
    uintptr_t base = reinterpret_cast<uintptr_t>(vertices);
    if (HasBufferObjects()) {
        const GlExtensionPointers& p = gGlExtensions;
        bool created = false;
        if (*buffer == 0) {
            GLuint name = 0;
            p.glGenBuffersARB(1, &name);
            *buffer = name;
            created = true;
        }
        if (*buffer != 0) {
            p.glBindBufferARB(GL_ARRAY_BUFFER, *buffer);
            if (!staticList) {
                p.glBufferDataARB(GL_ARRAY_BUFFER, bytes, vertices, GL_STREAM_DRAW);
            } else if (created || part.staticBufferStale) {
                // A mesh that changed shape since the fill is filled again.
                p.glBufferDataARB(GL_ARRAY_BUFFER, bytes, vertices, GL_STATIC_DRAW);
                part.staticBufferStale = 0;
            }
            base = 0;  // offsets into the bound buffer
        }
    }

    // Arrays and textures (plain drawing: the units get the bound sprites).
    const bool multitexture = HasMultitexture();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, POSITION_AT));
    bool unitOneArray = false;
    const bool textured = r2.boundSprite >= 0;
    if (textured) {
        if (r2.boundSprite2 >= 0 && multitexture) {
            gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, SpriteTexture(r2, r2.boundSprite2, textureList));
            gGlExtensions.glClientActiveTextureARB(GL_TEXTURE1);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, UV_AT));
            gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
            gGlExtensions.glClientActiveTextureARB(GL_TEXTURE0);
            unitOneArray = true;
        }
        glBindTexture(GL_TEXTURE_2D, SpriteTexture(r2, r2.boundSprite, textureList));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, UV_AT));
    }
    if (part.hasColours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, RGBA_AT));
    }

    // The model matrix.
    glPushMatrix();
    glMultMatrixf(m.m);

    // Normals for lights and sphere maps.
    const bool normals = lightMask != 0 || sphereMap != 0;
    if (normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, NORMAL_AT));
    }
    if (sphereMap) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
    }

    // Draw, then every switch of the draw back off.
    glDrawArrays(GL_TRIANGLES, 0, count);
    if (sphereMap) {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (unitOneArray) {
        gGlExtensions.glClientActiveTextureARB(GL_TEXTURE1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gGlExtensions.glClientActiveTextureARB(GL_TEXTURE0);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    if (gGlExtensions.glBindBufferARB) gGlExtensions.glBindBufferARB(GL_ARRAY_BUFFER, 0);

    // Both units back to modulation, unit 0 active; matrix, colour material and colour back.
    if (multitexture) {
        gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    glPopMatrix();
    glDisable(GL_COLOR_MATERIAL);
    glColor4f(1, 1, 1, r2.alphaLevel);
    return 0;
}
