// Drawing 3D objects: frame choice and blending, the view test on the bounding sphere, the
// working copy, buffer objects or client memory, textures on one or two units, sphere maps.
#include <algorithm>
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

float ColumnLength(const Matrix4& m, int c)
{
    const float* col = m.m + 4 * c;
    return std::sqrt(col[0] * col[0] + col[1] * col[1] + col[2] * col[2]);
}

// The largest length of the first three columns; 1 when the upper 3 x 3 part is the identity.
float RadiusScale(const Matrix4& m)
{
    if (UpperIsIdentity(m)) return 1.0f;
    float largest = 0.0f;
    for (int c = 0; c < 3; ++c) largest = std::max(largest, ColumnLength(m, c));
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

// Special light modes.
constexpr uint8_t BUMP_MODE = 1;
constexpr uint8_t CEL_MODE = 2;
constexpr uint8_t SHADOW_MODE = 3;

constexpr size_t LIGHT_VECTOR_AT = offsetof(MeshVertex, lightVector);
constexpr size_t CEL_COORDS_AT = offsetof(MeshVertex, vectorB);  // its first two floats

// The outline is this fraction of the view's half-height at the object's distance.
constexpr float OUTLINE_SCALE = 0.003f;
// Cel coordinates stay off the ramp's outer columns.
constexpr float CEL_S_LOW = 0.05f;
constexpr float CEL_S_HIGH = 0.95f;

float Dot(const float a[3], const Vector3& b) { return a[0] * b.x + a[1] * b.y + a[2] * b.z; }

Vector3 ToVector(const float p[3]) { return {p[0], p[1], p[2]}; }

// Mean length of the first three columns, squared; 1 when the upper 3 x 3 part is the identity.
float MeanScaleSquared(const Matrix4& m)
{
    if (UpperIsIdentity(m)) return 1.0f;
    const float mean = (ColumnLength(m, 0) + ColumnLength(m, 1) + ColumnLength(m, 2)) / 3.0f;
    return mean * mean;
}

// What each mode needs before drawing: normals (tangents for bump), the cel texture, the edge
// links. Computing normals rebuilds the triangle lists, which marks the static buffer stale.
void PrepareSpecialLight(MeshObjectX& part, uint8_t mode, int normalsMode, bool bgra)
{
    if (mode == CEL_MODE) {
        part.ComputeNormals(1, 0, 0);
        part.BuildCelTexture(bgra);
    } else if (mode == BUMP_MODE) {
        part.ComputeNormals(1, normalsMode == 2 ? 1 : 0, 1);
    } else if (mode == SHADOW_MODE) {
        part.ComputeNormals(1, 0, 0);
        part.BuildEdgeAdjacency();
    }
}

// The per-vertex light terms of the special modes, light in object space: bump's light vector
// in the vertex's tangent frame (tangents of frame b when blended), cel's ramp coordinates.
void SetLightTerms(MeshVertex& v, const MeshVertex& tangents, const Vector3& light, uint8_t mode, float celRowScale)
{
    const Vector3 l = NormaliseVector({light.x - v.position[0], light.y - v.position[1], light.z - v.position[2]});
    if (mode == BUMP_MODE) {
        v.lightVector[0] = Dot(tangents.vectorA, l) * 0.5f + 0.5f;
        v.lightVector[1] = Dot(tangents.vectorB, l) * 0.5f + 0.5f;
        v.lightVector[2] = Dot(v.normal, l) * 0.5f + 0.5f;
    } else if (mode == CEL_MODE) {
        const Vector3 n = NormaliseVector(ToVector(v.normal));
        const float s = n.x * l.x + n.y * l.y + n.z * l.z;
        v.vectorB[0] = s < CEL_S_LOW ? CEL_S_LOW : (s > CEL_S_HIGH ? CEL_S_HIGH : s);
        v.vectorB[1] = (static_cast<float>(v.paletteIndex) + 0.5f) * celRowScale;
    }
}

// The special light in object space and the mode whose light terms the copy gets (0: none).
struct LightTerms {
    Vector3 light;
    uint8_t mode;
};

// frame0Triangles := frame a's triangles, blended towards frame b by weight w, with the light
// terms and the texture offset.
void FillWorkingCopy(MeshObjectX& part, const MeshFrame& frameA, const MeshFrame& frameB, float w,
                     const LightTerms& terms, float offsetU, float offsetV)
{
    MeshVertex* out = part.frame0Triangles.data;
    const MeshVertex* va = frameA.triangles.data;
    const MeshVertex* vb = frameB.triangles.data;
    for (int i = 0; i < part.frame0Triangles.count; ++i) {
        MeshVertex& v = out[i];
        v = va[i];
        if (w != 0) {
            for (int k = 0; k < 3; ++k) {
                v.position[k] = vb[i].position[k] + (va[i].position[k] - vb[i].position[k]) * w;
                v.normal[k] = vb[i].normal[k] + (va[i].normal[k] - vb[i].normal[k]) * w;
            }
        }
        if (terms.mode != 0) SetLightTerms(v, w != 0 ? vb[i] : va[i], terms.light, terms.mode, part.celRowScale);
        v.u += offsetU;
        v.v += offsetV;
    }
}

// Normals for lights and sphere maps, the draw, then every switch of the draw back off.
void DrawTriangleArrays(uintptr_t base, int count, bool normals, bool sphereMap, bool unitOneArray)
{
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
}

// The bound sprites: the first on unit 0, the second on unit 1 when asked. Returns whether
// unit 1 got a coordinate array.
bool SetSpriteUnits(uintptr_t base, GLuint first, GLuint second, bool useSecond)
{
    if (useSecond) {
        gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, second);
        gGlExtensions.glClientActiveTextureARB(GL_TEXTURE1);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, UV_AT));
        gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
        gGlExtensions.glClientActiveTextureARB(GL_TEXTURE0);
    }
    glBindTexture(GL_TEXTURE_2D, first);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, UV_AT));
    return useSecond;
}

// Unit 0 combines the primary colour (the light vector) with its texture, the normal map, by
// a dot product; unit 1 modulates that with the surface texture.
void SetBumpUnits(uintptr_t base)
{
    const GlExtensionPointers& p = gGlExtensions;
    p.glActiveTextureARB(GL_TEXTURE1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    p.glClientActiveTextureARB(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, UV_AT));
    p.glActiveTextureARB(GL_TEXTURE0);
    p.glClientActiveTextureARB(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, UV_AT));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, LIGHT_VECTOR_AT));
}

// Unit 1 looks up the cel texture at the ramp coordinates; unit 0 keeps the bound sprite.
void SetCelUnits(uintptr_t base, GLuint celTexture, GLuint sprite, bool textured)
{
    const GlExtensionPointers& p = gGlExtensions;
    p.glActiveTextureARB(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, celTexture);
    glEnable(GL_TEXTURE_2D);
    p.glClientActiveTextureARB(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, CEL_COORDS_AT));
    p.glActiveTextureARB(GL_TEXTURE0);
    p.glClientActiveTextureARB(GL_TEXTURE0);
    if (!textured) return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, sprite);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, UV_AT));
}

// Binds the named buffer (created when missing) and fills it; returns the attribute base: 0
// into the bound buffer, else the vertices' address in client memory.
uintptr_t UploadVertices(uint32_t& buffer, const MeshVertex* vertices, int count, bool fill, GLenum usage)
{
    if (!HasBufferObjects()) return reinterpret_cast<uintptr_t>(vertices);
    const GlExtensionPointers& p = gGlExtensions;
    if (buffer == 0) {
        GLuint name = 0;
        p.glGenBuffersARB(1, &name);
        buffer = name;
        fill = true;
    }
    if (buffer == 0) return reinterpret_cast<uintptr_t>(vertices);
    p.glBindBufferARB(GL_ARRAY_BUFFER, buffer);
    if (fill) {
        const GLsizeiptrARB bytes = static_cast<GLsizeiptrARB>(count) * MESH_VERTEX_STRIDE;
        p.glBufferDataARB(GL_ARRAY_BUFFER, bytes, vertices, usage);
    }
    return 0;
}

// The textures bound before the outline, bound again: through the part's texture list when
// the mesh is drawn with one and both numbers lie inside it (or are -1), else the sprite table.
void RebindLastTextures(OpenGLRainbows& r2, const GrowArray<int32_t>* list)
{
    auto inside = [&](int s) { return s < 0 || s < list->count; };
    const bool useList = list && list->count > 0 && inside(r2.boundSprite) && inside(r2.boundSprite2);
    r2.BindSpriteTextures(r2.boundSprite, r2.boundSprite2, r2.boundMipmapped == 1, useList ? list->data : nullptr);
}

struct ModelMatrices {
    Matrix4 matrix;
    Matrix4 inverse;  // rigid
};

// The black rim of cel shading: the working copy pushed out along its normals by a width that
// keeps about the same size on screen, drawn with the culled side swapped so only the rim
// behind the object shows. Lighting stays off afterwards; the caller binds the textures again.
void DrawCelOutline(Rainbows3D& r3, MeshObjectX& part, const ModelMatrices& model, const Vector3& centre, float radius)
{
    const Vector3 e = TransformPoint(model.inverse, ToVector(r3.eye));
    const Vector3 d{e.x - centre.x, e.y - centre.y, e.z - centre.z};
    const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
    const float distance = squared > 1e-7f ? std::sqrt(squared) : 0.0f;
    float width = distance * r3.viewTangent * OUTLINE_SCALE / MeanScaleSquared(model.matrix);
    // Wider than half the object: no rim (nor for a width that is not a number).
    if (!(width <= radius * 0.5f)) return;
    if (width < 1e-7f) width = 1e-7f;

    r3.SetCullMode(-r3.cullMode);
    const int count = part.frame0Triangles.count;
    MeshVertex* v = part.frame0Triangles.data;
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) v[i].position[k] += v[i].normal[k] * width;
    }
    const uintptr_t base = UploadVertices(part.streamBuffer, v, count, true, GL_STREAM_DRAW);

    const bool multitexture = HasMultitexture();
    if (multitexture) {
        gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glColor4f(0, 0, 0, 1);
    glDepthFunc(GL_LEQUAL);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, POSITION_AT));
    glDrawArrays(GL_TRIANGLES, 0, count);
    glDepthFunc(GL_LESS);
    glDisableClientState(GL_VERTEX_ARRAY);

    r3.SetCullMode(-r3.cullMode);
    if (gGlExtensions.glBindBufferARB) gGlExtensions.glBindBufferARB(GL_ARRAY_BUFFER, 0);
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
    const float radiusA = part.frames.data[a].radius;
    const Vector3 centreA = part.frames.data[a].centre;
    const bool special = specialLightOn != 0;
    const uint8_t mode = specialLightMode;

    // Visibility of frame a's bounding sphere; volumes of parts out of view still cast shadows.
    const Matrix4 m = ComputeModelMatrix();
    const Vector3 centre = TransformPoint(m, centreA);
    const bool volumeOnly = special && mode == SHADOW_MODE;
    if (!volumeOnly && !SphereInFrustum(centre.x, centre.y, centre.z, radiusA * RadiusScale(m))) return 0;

    // Colour.
    if (part.hasColours || r2.alphaLevel != 1.0f) {
        glColor4f(1, 1, 1, r2.alphaLevel);
        glEnable(GL_COLOR_MATERIAL);
    }

    if (special) PrepareSpecialLight(part, mode, normalsMode, r2.hasBgra != 0);

    // Triangle lists (frame storage may have moved above: look the frames up afterwards).
    if (part.frame0Triangles.count == 0) part.BuildTriangleLists();
    const int count = part.frame0Triangles.count;
    const MeshFrame& frameA = part.frames.data[a];
    const MeshFrame& frameB = part.frames.data[b];
    // Every frame drawn must hold as many triangle vertices as the working list.
    if (frameA.triangles.count != count || frameB.triangles.count != count) {
        glColor4f(1, 1, 1, r2.alphaLevel);
        glDisable(GL_COLOR_MATERIAL);
        return 0;
    }

    // In shadow mode the part gives only its volume, unblended, for the light in object space.
    if (volumeOnly) {
        DrawPartShadowVolume(*this, part, a);
        return 0;
    }
    Matrix4 inverse = m;
    InvertRigidMatrix(inverse);
    const Vector3 light = TransformPoint(inverse, ToVector(specialLightPos));

    // Working copy: frame a as stored, or blended, lit and offset into frame0Triangles.
    const bool multitexture = HasMultitexture();
    const MeshVertex* vertices = nullptr;
    uint32_t* buffer = nullptr;
    bool staticList = false;
    if (!special && w == 0 && textureOffsetU == 0 && textureOffsetV == 0) {
        vertices = frameA.triangles.data;
        staticList = a == 0;
        buffer = staticList ? &part.staticBuffer : &part.streamBuffer;
    } else {
        const uint8_t terms = special && multitexture ? mode : 0;
        FillWorkingCopy(part, frameA, frameB, w, {light, terms}, textureOffsetU, textureOffsetV);
        vertices = part.frame0Triangles.data;
        buffer = &part.streamBuffer;
    }

    // Upload into the buffer object (the static one only when new or stale), or client memory.
    const bool fill = !staticList || part.staticBufferStale;
    const uintptr_t base =
        UploadVertices(*buffer, vertices, count, fill, staticList ? GL_STATIC_DRAW : GL_STREAM_DRAW);
    if (staticList && base == 0) part.staticBufferStale = 0;

    // Arrays and textures: the special modes' units, or the bound sprites.
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, POSITION_AT));
    bool unitOneArray = false;
    const bool textured = r2.boundSprite >= 0;
    if (special && multitexture && mode == BUMP_MODE) {
        SetBumpUnits(base);
        unitOneArray = true;
    } else if (special && multitexture && mode == CEL_MODE) {
        SetCelUnits(base, part.celTexture, textured ? SpriteTexture(r2, r2.boundSprite, textureList) : 0, textured);
        unitOneArray = true;
    } else {
        if (textured) {
            const GLuint second = r2.boundSprite2 >= 0 ? SpriteTexture(r2, r2.boundSprite2, textureList) : 0;
            unitOneArray = SetSpriteUnits(base, SpriteTexture(r2, r2.boundSprite, textureList), second,
                                          r2.boundSprite2 >= 0 && multitexture);
        }
        if (part.hasColours) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(4, GL_FLOAT, MESH_VERTEX_STRIDE, Attribute(base, RGBA_AT));
        }
    }

    // The model matrix.
    glPushMatrix();
    glMultMatrixf(m.m);

    DrawTriangleArrays(base, count, lightMask != 0 || sphereMap != 0, sphereMap != 0, unitOneArray);

    if (special && mode == CEL_MODE) {
        if (cullMode != 0) DrawCelOutline(*this, part, {m, inverse}, centreA, radiusA);
        // The cel texture left on unit 1 (or, after the outline, no texture on either unit)
        // gives way to the program's textures, so the next draw finds the units it bound.
        RebindLastTextures(r2, textureList);
    }

    // Both units back to modulation, unit 0 active; matrix, colour and colour material back.
    if (multitexture) {
        gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    glPopMatrix();
    // White while colour material still follows the colour: the material gives up the
    // outline's black (or a part's own colours) before it is left alone for lit draws.
    glColor4f(1, 1, 1, r2.alphaLevel);
    glDisable(GL_COLOR_MATERIAL);
    return 0;
}
