// 3D object data and geometry: the mesh vertex, frame and part classes with their triangle
// lists, bounds, palettes and normals; collision primitives; screen-world projection; and the
// one place OpenGL objects of meshes and shaders are deleted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/grow_array.h"

// ---- Geometry values -------------------------------------------------------------------

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Triangle3 {
    Vector3 c0, c1, c2;
};

// ---- Mesh vertex -----------------------------------------------------------------------

// Colours from GROUP_RESERVED up are never colours; the three top ones open a vertex group.
inline constexpr uint32_t GROUP_TRIANGLES = 0xFFFFFFFFu;
inline constexpr uint32_t GROUP_STRIP = 0xFFFFFFFEu;
inline constexpr uint32_t GROUP_FAN = 0xFFFFFFFDu;
inline constexpr uint32_t GROUP_RESERVED = 0xFFFFFFFCu;
// A vertex names its palette entry with one byte.
inline constexpr int MAX_PALETTE_ENTRIES = 256;

// Handed to OpenGL as interleaved arrays: the layout is fixed (checked below). New vertices are
// all zero.
struct MeshVertex {
    float position[3] = {};
    float normal[3] = {};
    float u = 0.0f;
    float v = 0.0f;             // objects built from code and older files store v negated
    float lightVector[3] = {};  // scratch of mesh drawing
    float vectorA[3] = {};      // tangent: where u grows
    float vectorB[3] = {};      // bitangent: where v grows
    uint32_t colour = 0;        // 0x00BBGGRR, or a group marker
    uint8_t paletteIndex = 0;
    uint8_t padding[3] = {};
    float rgba[4] = {};
};

inline constexpr int MESH_VERTEX_STRIDE = 92;
static_assert(sizeof(MeshVertex) == MESH_VERTEX_STRIDE);
static_assert(std::is_standard_layout_v<MeshVertex> && std::is_trivially_copyable_v<MeshVertex>);
static_assert(offsetof(MeshVertex, position) == 0 && offsetof(MeshVertex, normal) == 12);
static_assert(offsetof(MeshVertex, u) == 24 && offsetof(MeshVertex, v) == 28);
static_assert(offsetof(MeshVertex, lightVector) == 32 && offsetof(MeshVertex, vectorA) == 44);
static_assert(offsetof(MeshVertex, vectorB) == 56 && offsetof(MeshVertex, colour) == 68);
static_assert(offsetof(MeshVertex, paletteIndex) == 72 && offsetof(MeshVertex, rgba) == 76);

// rgba of a packed colour: white for the reserved values, else red in the low byte, alpha 1.
void ColourToRgba(uint32_t colour, float rgba[4]);

// ---- Mesh frame, mesh and part ---------------------------------------------------------

struct MeshFrame {
    GrowArray<MeshVertex> source;     // grouped vertices, a marker opens each group
    GrowArray<MeshVertex> triangles;  // three vertices per triangle
    float radius = 0.0f;
    Vector3 centre;

    MeshFrame() = default;
    // Copies both vertex lists into this frame's storage; radius and centre stay as they were.
    MeshFrame& operator=(const MeshFrame& other);
    MeshFrame(const MeshFrame& other) { *this = other; }
    // Takes everything, bounds included.
    MeshFrame(MeshFrame&&) noexcept = default;
    MeshFrame& operator=(MeshFrame&&) noexcept = default;
};

using ColourPalette = GrowArray<uint32_t>;

// How ComputeNormals finds a weld number in its table. Both find the same entry; the
// backward scan is the plain form, kept as the reference the hashed form is checked against.
enum class WeldSearch { Hashed, Backward };

// Base of every mesh part. Deleting through it does not compile (no virtual destructor).
class MeshObject {
public:
    MeshObject() = default;
    MeshObject(const MeshObject&) = delete;
    MeshObject& operator=(const MeshObject&) = delete;

    // Builds the triangle lists from the grouped vertices; nothing in the base.
    virtual void BuildTriangleLists() {}
    // Empties the mesh. With freeMemory the storage goes too; without it every count becomes 0
    // and storage and frames stay for reuse. Both valid flags become 0.
    void Clear(bool freeMemory);
    // Collects the distinct colours of all source vertices in order of first appearance and
    // sets every paletteIndex. Returns 0 (and stops) at a 257th distinct colour: such a mesh
    // cannot be drawn and its caller refuses it; else 1.
    int BuildPalette();

    GrowArray<MeshFrame> frames;
    GrowArray<MeshVertex> frame0Triangles;  // drawing writes interpolated frames here
    ColourPalette palette;
    int32_t normalsValid = 0;
    int32_t tangentsValid = 0;

protected:
    ~MeshObject() = default;
    MeshObject(MeshObject&&) noexcept = default;
    MeshObject& operator=(MeshObject&&) noexcept = default;
};

struct EdgeLink {
    int32_t neighbour = -1;  // triangle sharing the edge, -1 none
    uint8_t silhouette = 0;
};

// One part of a 3D object. It owns its OpenGL names alone: parts move, never copy; a move
// leaves the source's names 0.
class MeshObjectX : public MeshObject {
public:
    MeshObjectX();
    ~MeshObjectX();
    MeshObjectX(MeshObjectX&& other) noexcept;
    MeshObjectX& operator=(MeshObjectX&& other) noexcept;

    // Triangle lists of every frame, frame 0's copy and hasColours; marks the static buffer
    // stale. A vertex is a marker when its palette entry is one.
    void BuildTriangleLists() override;
    // The capacity BuildTriangleLists leaves the frame's triangle list with, worked out without
    // allocating: the reserve it makes from a third of the source count, then the exact count.
    int64_t TriangleListCapacity(const MeshFrame& frame) const;
    // Bounding sphere of every frame's triangle list; a frame without triangles gets centre
    // (0, 0, 0) and radius 0.
    void ComputeBounds();
    // Scales positions, normals, tangents and bitangents of every frame, then the bounds;
    // marks the static buffer stale. frame0Triangles is left alone.
    void ScaleMesh(float x, float y, float z);
    // The mesh's Clear, then the edge and face arrays (growth 64 afterwards) and the GL
    // objects, deleted whatever freeMemory says.
    void Clear(bool freeMemory);
    // Normals (face normals summed over the corners), optionally welded by position, and
    // tangents, for whatever is asked and not yet valid; then rebuilds the triangle lists.
    void ComputeNormals(int normals, int weld, int tangents, WeldSearch search = WeldSearch::Hashed);
    // Shadow volumes. The neighbour of every edge of frame 0's triangles (edge k of triangle t
    // joins corners k and k + 1 mod 3), built once: only while edgeLinks is empty and the part
    // has frames. Corners closer than 0.00001 on every axis are one; an edge shared by several
    // triangles links its first triangle with the last, and every later one with the first.
    void BuildEdgeAdjacency();
    // faceLit (1: the triangle of a frame's list faces the light, a point in object space) and
    // the silhouette flags: a lit triangle's edge whose neighbour is unlit or missing.
    void ComputeLightFacing(const GrowArray<MeshVertex>& triangles, const Vector3& light);
    // Builds celTexture (one row per palette entry up to MAX_PALETTE_ENTRIES, the colour times
    // CelRamp from left to right) and celRowScale when celTexture is 0; bgra uploads as
    // GL_BGRA. Needs a current context.
    void BuildCelTexture(bool bgra);

    int32_t hasColours = 0;
    uint32_t staticBuffer = 0;  // GL buffer objects and texture kept by drawing, 0 = none
    uint32_t streamBuffer = 0;
    uint32_t celTexture = 0;
    float celRowScale = 0.0f;
    GrowArray<EdgeLink> edgeLinks;
    GrowArray<uint8_t> faceLit;
    int32_t textureIndex1 = 0;
    int32_t textureIndex2 = 0;
    // Set when the triangle lists change shape; drawing refills staticBuffer and clears it.
    uint8_t staticBufferStale = 0;

private:
    void TakeFrom(MeshObjectX& other);
    int WalkGroups(const GrowArray<MeshVertex>& source, GrowArray<MeshVertex>* out) const;
};

// Brightness ramp of cel shading, dark to light (growth 128, minimum 512). Empty at start; the
// first cel texture build gives it the default 16 bytes.
extern GrowArray<uint8_t> CelRamp;
// The ramp's lifetime: its growth pair set at static construction, its storage freed at exit.
struct CelRampInitDestroy {
    CelRampInitDestroy();
    ~CelRampInitDestroy();
    CelRampInitDestroy(const CelRampInitDestroy&) = delete;
    CelRampInitDestroy& operator=(const CelRampInitDestroy&) = delete;
};

// Weld number of a position: low 32 bits of x * 256 + y * 65536 + z * 16777216, truncated
// toward zero (saturated to 64 bits first, so any float is defined).
uint32_t WeldNumber(const float position[3]);

// ---- Collision primitives --------------------------------------------------------------

// Unit length when the squared length exceeds 1e-7; shorter vectors are left as they are.
Vector3 NormaliseVector(Vector3 v);
// (c2 - c0) x (c1 - c0), normalised.
Vector3 TriangleNormal(const Vector3& c0, const Vector3& c1, const Vector3& c2);

// Where the line through p0 and p1 meets the plane n . x + d = 0; p0 when it runs parallel.
void RayPlaneIntersection(Vector3& out, const Vector3& n, const Vector3& p0, const Vector3& p1, float d);
// 1 when the angle sum around the point reaches 0.99 x 2 pi (on an edge: inside; on a corner:
// outside), else 0.
int PointInPolygon(const Vector3& p, const Vector3* corners, int count);
// 1 when the segment crosses the polygon's plane inside the polygon.
int RayHitsPolygon(const Vector3* corners, const Vector3& p0, const Vector3& p1, int count);
// 1 on the plane (|distance| < tol), 2 in front (> tol), 0 behind or at exactly tol.
int ClassifyPointPlane(const Vector3& p, const Vector3& n, const Vector3& q, float tol, float& distance);
// 1 when some edge of the polygon passes strictly closer to p than r.
int ClosestPointOnEdges(const Vector3& p, const Vector3* corners, int count, float r);
// 1 when the sphere touches the triangle (count 3; more are not read).
int SphereHitsTriangle(const Triangle3& tri, const Vector3& centre, int count, float r);
// 1 when the box (centre, half axes of any length) and the triangle overlap; touching counts.
int BoxHitsTriangle(const Vector3& c, const Vector3& a1, const Vector3& a2, const Vector3& a3,
                    const Vector3& v0, const Vector3& v1, const Vector3& v2);
// Ray parameter of the hit in units of |p1 - p0|, negative behind p0; 0 for no hit.
float RayTriangleDistance(const Triangle3& tri, const Vector3& p0, const Vector3& p1);
// 1 when the infinite cone (unit axis, apex, cosine of the half-angle) touches the triangle.
int ConeHitsTriangle(const Vector3& axis, const Vector3& apex, float cosAngle, const Triangle3& tri);
// 1 when the sphere (squared radius) touches the box from -h to +h on each axis.
int SphereHitsCentredBox(const Vector3& p, float radiusSquared, float hx, float hy, float hz);

// ---- Screen-world projection -----------------------------------------------------------
// Matrices are 16 floats, element 4 x column + row; the viewport is x, y, width, height.

// Window position of a world point: x from the viewport's left, y downward (vh - ...), depth
// 0..1. Returns 0 and leaves the outputs alone when the point projects with w = 0.
int ProjectToViewport(float x, float y, float z, float& windowX, float& windowY, float& depth,
                      const float projection[16], const float view[16], const int viewport[4]);
// World point of a window position whose y counts upward; a singular P x V inverts to the
// identity. Returns 0 and leaves the outputs alone when the result has w = 0.
int UnprojectFromViewport(float windowX, float windowY, float depth, float& x, float& y, float& z,
                          const float projection[16], const float view[16], const int viewport[4]);
// The same with OpenGL's current viewport.
int ProjectToWindow(float x, float y, float z, float& windowX, float& windowY, float& depth,
                    const float projection[16], const float view[16]);
int UnprojectFromWindow(float windowX, float windowY, float depth, float& x, float& y, float& z,
                        const float projection[16], const float view[16]);

// ---- Deleting OpenGL objects -----------------------------------------------------------
// The one seam for deletes of meshes and shaders: name 0 is skipped, and so is the call when
// no context is current (shutdown destroys the window and its context before the 3D data).
// The name becomes 0 either way.

// 1 while the window layer has a context current.
bool GlContextIsCurrent();
// Buffer objects need the extension entry point; without it the name is only forgotten.
void DeleteGlBuffer(uint32_t& name);
void DeleteGlTexture(uint32_t& name);
void DeleteGlShaderObject(uint32_t& handle);
