// Collision primitives on 32-bit floats: points, rays, spheres, oriented boxes and cones
// against triangles and polygons.
#include <algorithm>
#include <cmath>

#include "objects3d/objects3d.h"

namespace {

Vector3 Sub(const Vector3& a, const Vector3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Add(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Mul(const Vector3& a, float s) { return Vector3{a.x * s, a.y * s, a.z * s}; }
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Length, counted only when the squared length exceeds 1e-7.
float Length(const Vector3& v)
{
    float sq = Dot(v, v);
    // Compared in double: a vector shorter than about 3.2e-4 (length 1e-4, squared 1e-8) counts as
    // length 0, and NormaliseVector then returns it unchanged.
    return sq > 1e-7 ? std::sqrt(sq) : 0.0f;
}

// Projection range of the triangle on an axis against the box's; true when they are apart.
bool SeparatesOn(const Vector3& axis, const Vector3& c, const Vector3& a1, const Vector3& a2, const Vector3& a3,
                 const Vector3& v0, const Vector3& v1, const Vector3& v2)
{
    // Axes need not be unit length, since both ranges scale alike. A zero axis, such as the cross
    // of parallel vectors, projects everything to 0 and never separates.
    float r = std::fabs(Dot(axis, a1)) + std::fabs(Dot(axis, a2)) + std::fabs(Dot(axis, a3));
    float m = Dot(axis, c);
    float p0 = Dot(axis, v0), p1 = Dot(axis, v1), p2 = Dot(axis, v2);
    float lo = std::min({p0, p1, p2});
    float hi = std::max({p0, p1, p2});
    return hi < m - r || lo > m + r;
}

}  // namespace

Vector3 NormaliseVector(Vector3 v)
{
    float len = Length(v);
    if (len == 0.0f) return v;
    return Vector3{v.x / len, v.y / len, v.z / len};
}

Vector3 TriangleNormal(const Vector3& c0, const Vector3& c1, const Vector3& c2)
{
    // (c2 - c0) × (c1 - c0) reverses the usual order. In a right-handed frame the normal faces the
    // side from which the corners run clockwise.
    return NormaliseVector(Cross(Sub(c2, c0), Sub(c1, c0)));
}

void RayPlaneIntersection(Vector3& out, const Vector3& n, const Vector3& p0, const Vector3& p1, float d)
{
    // The plane is n·x + d = 0. With dir of unit length, t is a distance along the line and is not
    // limited to the segment. A parallel line, or p0 equal to p1, leaves out at p0.
    Vector3 dir = NormaliseVector(Sub(p1, p0));
    float k = Dot(n, dir);
    if (k == 0.0f) {
        out = p0;
        return;
    }
    float t = -(Dot(n, p0) + d) / k;
    out = Add(p0, Mul(dir, t));
}

int PointInPolygon(const Vector3& p, const Vector3* corners, int count)
{
    // Sums the angles each edge subtends at p. They reach 2π only for a point on the plane and
    // inside a convex polygon, so the threshold sits just below 2π to allow for rounding. Zero
    // corners give 0.
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        Vector3 a = Sub(corners[i], p);
        Vector3 b = Sub(corners[(i + 1) % count], p);
        float product = Length(a) * Length(b);
        // A point within about 3e-4 of a corner skips both edges there, and its sum then falls
        // short, so it comes out as outside.
        if (product <= 1e-8) continue;
        // Rounding can put the quotient just outside [-1, 1], where acos has no value.
        float q = std::clamp(Dot(a, b) / product, -1.0f, 1.0f);
        sum += std::acos(q);
    }
    return sum >= 6.2203536f ? 1 : 0;
}

int RayHitsPolygon(const Vector3* corners, const Vector3& p0, const Vector3& p1, int count)
{
    if (count < 3) return 0;
    Vector3 n = TriangleNormal(corners[0], corners[1], corners[2]);
    float d = -Dot(n, corners[0]);
    // The two ends' signed distances must differ in sign, so a segment lying in the plane or
    // ending on it gives 0.
    if ((Dot(n, p0) + d) * (Dot(n, p1) + d) >= 0.0f) return 0;
    Vector3 crossing;
    RayPlaneIntersection(crossing, n, p0, p1, d);
    return PointInPolygon(crossing, corners, count);
}

// distance is n·(p - q), signed, and a true distance when n has unit length. The result is 1
// within tol, 2 beyond tol on n's side, and 0 otherwise, which includes a distance of exactly tol.
int ClassifyPointPlane(const Vector3& p, const Vector3& n, const Vector3& q, float tol, float& distance)
{
    distance = Dot(n, p) - Dot(n, q);
    if (std::fabs(distance) < tol) return 1;
    if (distance > tol) return 2;
    return 0;
}

// Clamps p's projection to each edge in turn and returns 1 at the first nearest point strictly
// closer than r. Example: edge (0,0,0) to (2,0,0) and p (1,1,0) give nearest (1,0,0) and gap 1, so
// r 1.5 gives 1 and r 1 does not.
int ClosestPointOnEdges(const Vector3& p, const Vector3* corners, int count, float r)
{
    for (int i = 0; i < count; ++i) {
        const Vector3& from = corners[i];
        const Vector3& to = corners[(i + 1) % count];  // the last edge closes the polygon
        Vector3 e = Sub(to, from);
        float len = std::sqrt(Dot(e, e));
        Vector3 closest = from;
        if (len >= 1e-8) {
            Vector3 u{e.x / len, e.y / len, e.z / len};
            float s = Dot(u, Sub(p, from));
            if (s >= len) {
                closest = to;
            } else if (s > 0.0f) {
                closest = Add(from, Mul(u, s));
            }
        }
        Vector3 gap = Sub(p, closest);
        if (std::sqrt(Dot(gap, gap)) < r) return 1;
    }
    return 0;
}

int SphereHitsTriangle(const Triangle3& tri, const Vector3& centre, int count, float r)
{
    const Vector3 corners[3] = {tri.c0, tri.c1, tri.c2};
    count = std::min(count, 3);
    Vector3 n = TriangleNormal(tri.c0, tri.c1, tri.c2);
    float dist = 0.0f;
    // Only a centre within r of the plane can hit. If its foot on the plane lies inside the
    // triangle it is a hit; otherwise the nearest edge points decide.
    if (ClassifyPointPlane(centre, n, tri.c0, r, dist) != 1) return 0;
    Vector3 projected = Sub(centre, Mul(n, dist));
    if (PointInPolygon(projected, corners, count)) return 1;
    return ClosestPointOnEdges(centre, corners, count, r);
}

// Separating-axis test for a box with centre c and half-extent vectors a1 to a3. It tries the
// three box axes, the triangle's normal and the nine box-axis × edge crosses, and returns 0 at the
// first that separates.
int BoxHitsTriangle(const Vector3& c, const Vector3& a1, const Vector3& a2, const Vector3& a3, const Vector3& v0,
                    const Vector3& v1, const Vector3& v2)
{
    const Vector3 halfAxes[3] = {a1, a2, a3};
    for (const Vector3& a : halfAxes) {
        if (SeparatesOn(a, c, a1, a2, a3, v0, v1, v2)) return 0;
    }
    const Vector3 edges[3] = {Sub(v1, v0), Sub(v2, v1), Sub(v0, v2)};
    if (SeparatesOn(Cross(edges[0], Sub(v2, v0)), c, a1, a2, a3, v0, v1, v2)) return 0;
    for (const Vector3& a : halfAxes) {
        for (const Vector3& e : edges) {
            if (SeparatesOn(Cross(a, e), c, a1, a2, a3, v0, v1, v2)) return 0;
        }
    }
    return 1;
}

// t runs along the unnormalised p1 - p0, so 1 is p1 and negative values lie before p0. 0 also
// means a degenerate triangle, a parallel line or a crossing outside, so a hit at p0 looks the
// same.
float RayTriangleDistance(const Triangle3& tri, const Vector3& p0, const Vector3& p1)
{
    Vector3 e1 = Sub(tri.c1, tri.c0);
    Vector3 e2 = Sub(tri.c2, tri.c0);
    Vector3 n = Cross(e1, e2);
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return 0.0f;
    Vector3 dir = Sub(p1, p0);
    float k = Dot(n, dir);
    if (k == 0.0f) return 0.0f;
    float t = -Dot(n, Sub(p0, tri.c0)) / k;
    Vector3 q = Sub(Add(p0, Mul(dir, t)), tri.c0);
    float e1e2 = Dot(e1, e2), e1e1 = Dot(e1, e1), e2e2 = Dot(e2, e2);
    float qe1 = Dot(q, e1), qe2 = Dot(q, e2);
    // s and w are the crossing's weights on e1 and e2. Example: triangle (0,0,0), (1,0,0), (0,1,0)
    // with p0 (0.2,0.2,1) and p1 (0.2,0.2,-1) gives k -2, t 0.5, den -1, s 0.2 and w 0.2, so 0.5
    // is returned.
    float den = e1e2 * e1e2 - e1e1 * e2e2;
    float s = (e1e2 * qe2 - e2e2 * qe1) / den;
    if (s < 0.0f || s > 1.0f) return 0.0f;
    float w = (e1e2 * qe1 - e1e1 * qe2) / den;
    if (w < 0.0f || s + w > 1.0f) return 0.0f;
    return t;
}

namespace {

// One edge of the cone test, from its first end (difference d, axis projection adD, phi) along e.
bool ConeTouchesEdge(const Vector3& A, float c2, const Vector3& d, float adD, float phi, const Vector3& e,
                     bool firstFlagged, bool secondFlagged)
{
    // Along the edge D + t·e the cone measure is q2·t² + 2·q1·t + phi. With q2 < 0, its peak at t
    // = -q1/q2 is non-negative when q1² >= phi·q2. q1 >= 0 and q1 <= -q2 keep that t within 0 to
    // 1, and q2·adD <= q1·adE keeps the peak on the axis side of the apex.
    float adE = Dot(A, e);
    float q2 = adE * adE - c2 * Dot(e, e);
    if (!(q2 < 0.0f)) return false;
    float q1 = adD * adE - c2 * Dot(e, d);
    if (firstFlagged) {
        if (secondFlagged) return q1 >= 0.0f && q1 <= -q2 && q1 * q1 >= phi * q2;
        return q1 >= 0.0f && q2 * adD <= q1 * adE && q1 * q1 >= phi * q2;
    }
    return q1 <= -q2 && q2 * adD <= q1 * adE && q1 * q1 >= phi * q2;
}

}  // namespace

// A corner X lies in the cone (apex V, axis A taken as unit) when A·(X - V) >= 0 and phi >= 0.
// Corners on the axis side get a flag bit; with none flagged, the whole triangle lies behind the
// apex.
int ConeHitsTriangle(const Vector3& A, const Vector3& V, float cosA, const Triangle3& tri)
{
    const Vector3 c[3] = {tri.c0, tri.c1, tri.c2};
    float c2 = cosA * cosA;
    Vector3 D[3];
    float adD[3], phi[3];
    int flags = 0;
    for (int i = 0; i < 3; ++i) {
        D[i] = Sub(c[i], V);
        adD[i] = Dot(A, D[i]);
        phi[i] = adD[i] * adD[i] - c2 * Dot(D[i], D[i]);
        if (adD[i] >= 0.0f) {
            if (phi[i] >= 0.0f) return 1;
            flags |= 1 << i;
        }
    }
    if (!flags) return 0;
    const int ends[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& edge : ends) {
        int p = edge[0], q = edge[1];
        bool pf = (flags >> p) & 1, qf = (flags >> q) & 1;
        if (!pf && !qf) continue;
        if (ConeTouchesEdge(A, c2, D[p], adD[p], phi[p], Sub(c[q], c[p]), pf, qf)) return 1;
    }
    // Last comes whether the axis line crosses the triangle. U is ndA times that crossing measured
    // from corner 0. With W = N × U, w2 and -w1 are ndA·ndN times its weights on e1 and e2, so the
    // tests ask that both weights be non-negative and sum to at most 1, with signs reversed when N
    // faces away from A.
    Vector3 e1 = Sub(c[1], c[0]), e2 = Sub(c[2], c[0]);
    Vector3 N = Cross(e1, e2);
    float ndA = Dot(N, A), ndD = Dot(N, D[0]);
    Vector3 U = Sub(Mul(A, ndD), Mul(D[0], ndA));
    Vector3 W = Cross(N, U);
    float w1 = Dot(W, e1), w2 = Dot(W, e2), ndN = Dot(N, N);
    if (ndA >= 0.0f) return w1 <= 0.0f && w2 >= 0.0f && w2 - w1 <= ndA * ndN ? 1 : 0;
    return w1 >= 0.0f && w2 <= 0.0f && w1 - w2 <= -ndA * ndN ? 1 : 0;
}

int SphereHitsCentredBox(const Vector3& p, float radiusSquared, float hx, float hy, float hz)
{
    // Squared distance from p to a box centred at the origin, summed over the axes where p lies
    // outside; touching counts as a hit. Example: p (3,0,0) with half sizes 1 sums to 4.
    float sum = 0.0f;
    const float coord[3] = {p.x, p.y, p.z}, half[3] = {hx, hy, hz};
    for (int i = 0; i < 3; ++i) {
        if (coord[i] < -half[i]) {
            sum += (coord[i] + half[i]) * (coord[i] + half[i]);
        } else if (coord[i] > half[i]) {
            sum += (coord[i] - half[i]) * (coord[i] - half[i]);
        }
    }
    return sum <= radiusSquared ? 1 : 0;
}
