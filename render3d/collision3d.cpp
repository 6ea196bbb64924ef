// Collision and picking of the object table: spheres, oriented boxes, rays and cones in world
// coordinates against one frame of an object placed by the current transform.
#include <bit>
#include <cmath>
#include <cstdint>

#include "objects3d/objects3d.h"
#include "render3d/rainbows3d.h"

int gLastHitFace = -1;

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;
// How far along its direction the cone's axis point is taken before the move to object space.
constexpr float CONE_AXIS_LENGTH = 10000.0f;

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Mul(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 ToVector(const float p[3]) { return {p[0], p[1], p[2]}; }

// A rough square root from the exponent bits: only its square is used, and inputs below 1 give
// a negative estimate.
float SqrtEst(float x)
{
    uint32_t bits = std::bit_cast<uint32_t>(x);
    bits = ((bits - 0x3F800000u) >> 1) + 0x3F800000u;
    return std::bit_cast<float>(bits);
}

// World to object space through the rigid inverse of the current model matrix. Lengths are
// kept, so a scaled transform makes the tests inexact.
class ObjectSpace {
public:
    explicit ObjectSpace(Rainbows3D& r3) : inverse_(r3.ComputeModelMatrix()) { InvertRigidMatrix(inverse_); }

    Vector3 Point(const Vector3& p) const { return TransformPoint(inverse_, p); }
    // A direction or half axis v given at base, whose object-space image is baseImage.
    Vector3 Direction(const Vector3& base, const Vector3& baseImage, const Vector3& v) const
    {
        return Sub(Point(Add(base, v)), baseImage);
    }

private:
    Matrix4 inverse_;
};

// The frame the tests read, or null when the index is out of range (negative included), the
// frame holds no whole triangle, or its triangle list differs in length from frame 0's (such a
// frame is skipped, as drawing skips it).
const MeshFrame* TestedFrame(const MeshObjectX& part, int frame)
{
    if (static_cast<uint32_t>(frame) >= static_cast<uint32_t>(part.frames.count)) return nullptr;
    const MeshFrame& f = part.frames.data[frame];
    if (f.triangles.count != part.frames.data[0].triangles.count) return nullptr;
    return f.triangles.count > 2 ? &f : nullptr;
}

Triangle3 TriangleAt(const MeshFrame& f, int i)
{
    const MeshVertex* v = f.triangles.data + i;
    return {ToVector(v[0].position), ToVector(v[1].position), ToVector(v[2].position)};
}

// The record's parts when the object can be hit: a number in range and a record in use.
const ObjectRecord* HittableRecord(const Rainbows3D& r3, int object)
{
    if (object < 0 || object >= OBJECT_COUNT || object >= r3.objects.count) return nullptr;
    const ObjectRecord& record = r3.objects.data[object];
    return record.inUse ? &record : nullptr;
}

}  // namespace

int LastHitFace() { return gLastHitFace / 3; }

// ---- One part --------------------------------------------------------------------------

int Rainbows3D::MeshHitsBox(const MeshObjectX& part, int frame, const Vector3& centre, const Vector3& axis1,
                            const Vector3& axis2, const Vector3& axis3)
{
    gLastHitFace = -1;
    const MeshFrame* f = TestedFrame(part, frame);
    if (!f) return 0;
    ObjectSpace space(*this);
    Vector3 c = space.Point(centre);
    Vector3 g = Add(Add(axis1, axis2), axis3);
    Vector3 offset = Sub(c, f->centre);
    if (f->radius * f->radius + Dot(g, g) < Dot(offset, offset)) return 0;
    Vector3 a1 = space.Direction(centre, c, axis1);
    Vector3 a2 = space.Direction(centre, c, axis2);
    Vector3 a3 = space.Direction(centre, c, axis3);
    for (int i = 0; i + 3 <= f->triangles.count; i += 3) {
        Triangle3 t = TriangleAt(*f, i);
        if (BoxHitsTriangle(c, a1, a2, a3, t.c0, t.c1, t.c2)) {
            gLastHitFace = i;
            return 1;
        }
    }
    return 0;
}

int Rainbows3D::MeshHitsSphere(const MeshObjectX& part, int frame, float radius, const Vector3& centre)
{
    gLastHitFace = -1;
    const MeshFrame* f = TestedFrame(part, frame);
    if (!f) return 0;
    Vector3 c = ObjectSpace(*this).Point(centre);
    Vector3 offset = Sub(c, f->centre);
    float reach = radius + f->radius;
    if (reach * reach < Dot(offset, offset)) return 0;
    Vector3 toFirst = Sub(c, ToVector(f->triangles.data[0].position));
    if (radius * radius >= Dot(toFirst, toFirst)) return 1;  // no triangle named
    for (int i = 0; i + 3 <= f->triangles.count; i += 3) {
        if (SphereHitsTriangle(TriangleAt(*f, i), c, 3, radius)) {
            gLastHitFace = i;
            return 1;
        }
    }
    return 0;
}

float Rainbows3D::MeshRayDistance(const MeshObjectX& part, int frame, const Vector3& origin,
                                  const Vector3& direction)
{
    gLastHitFace = -1;
    const MeshFrame* f = TestedFrame(part, frame);
    if (!f) return 0.0f;
    Vector3 d = NormaliseVector(direction);
    ObjectSpace space(*this);
    Vector3 o = space.Point(origin);
    Vector3 q = space.Point(Add(origin, d));
    float front = 0.0f, behind = 0.0f;
    int frontFace = -1, behindFace = -1;
    for (int i = 0; i + 3 <= f->triangles.count; i += 3) {
        float t = RayTriangleDistance(TriangleAt(*f, i), o, q);
        if (t > 0.0f && (frontFace < 0 || t < front)) {
            front = t;
            frontFace = i;
        } else if (t < 0.0f && (behindFace < 0 || t > behind)) {
            behind = t;
            behindFace = i;
        }
    }
    if (frontFace >= 0) {
        gLastHitFace = frontFace;
        return front;
    }
    gLastHitFace = behindFace;
    return behindFace >= 0 ? behind : 0.0f;
}

int Rainbows3D::MeshHitsCone(const MeshObjectX& part, int frame, const Vector3& apex, const Vector3& direction,
                             float angle)
{
    const MeshFrame* f = TestedFrame(part, frame);
    if (!f) return 0;
    ObjectSpace space(*this);
    Vector3 v = space.Point(apex);
    Vector3 a = space.Point(Add(apex, Mul(direction, CONE_AXIS_LENGTH)));
    Vector3 u = NormaliseVector(Sub(a, v));

    float tanA = std::tan(angle * DEGREES_TO_RADIANS);
    Vector3 w = Sub(f->centre, v);
    float s = Dot(u, w);
    float radiusSq = f->radius * f->radius;
    if (s < 0.0f) {
        if (radiusSq < Dot(w, w)) return 0;
    } else {
        Vector3 along = Mul(u, s);
        Vector3 p = Sub(w, along);
        float rc = tanA * SqrtEst(Dot(along, along));
        if (!(rc * rc + radiusSq > Dot(p, p))) return 0;
    }
    float cosA = std::cos(angle * DEGREES_TO_RADIANS);
    for (int i = 0; i + 3 <= f->triangles.count; i += 3) {
        if (ConeHitsTriangle(u, v, cosA, TriangleAt(*f, i))) return 1;
    }
    return 0;
}

// ---- Objects ---------------------------------------------------------------------------

int Rainbows3D::ObjectHitsBox(int object, int frame, const Vector3& centre, const Vector3& axis1,
                              const Vector3& axis2, const Vector3& axis3)
{
    const ObjectRecord* record = HittableRecord(*this, object);
    if (!record) return 0;
    for (int p = 0; p < record->parts.count; ++p) {
        if (MeshHitsBox(record->parts.data[p], frame, centre, axis1, axis2, axis3)) return 1;
    }
    return 0;
}

int Rainbows3D::ObjectHitsSphere(int object, int frame, float radius, const Vector3& centre)
{
    const ObjectRecord* record = HittableRecord(*this, object);
    if (!record) return 0;
    for (int p = 0; p < record->parts.count; ++p) {
        if (MeshHitsSphere(record->parts.data[p], frame, radius, centre)) return 1;
    }
    return 0;
}

int Rainbows3D::ObjectHitsCone(int object, int frame, const Vector3& apex, const Vector3& direction, float angle)
{
    const ObjectRecord* record = HittableRecord(*this, object);
    if (!record) return 0;
    for (int p = 0; p < record->parts.count; ++p) {
        if (MeshHitsCone(record->parts.data[p], frame, apex, direction, angle)) return 1;
    }
    return 0;
}

float Rainbows3D::ObjectRayDistance(int object, int frame, const Vector3& origin, const Vector3& direction)
{
    const ObjectRecord* record = HittableRecord(*this, object);
    if (!record) return 0.0f;
    float front = 0.0f, behind = 0.0f;
    for (int p = 0; p < record->parts.count; ++p) {
        float t = MeshRayDistance(record->parts.data[p], frame, origin, direction);
        if (t > 0.0f && (front == 0.0f || t < front)) front = t;
        if (t < 0.0f && (behind == 0.0f || t > behind)) behind = t;
    }
    return front != 0.0f ? front : behind;
}

int Rainbows3D::SphereHitsBox(const Vector3& centre, float radius, float hx, float hy, float hz)
{
    Vector3 c = ObjectSpace(*this).Point(centre);
    return SphereHitsCentredBox(c, radius * radius, hx, hy, hz);
}
