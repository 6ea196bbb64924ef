// Collision primitives: the documented cases, the mended edges, and brute-force oracles.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "objects3d/objects3d.h"

namespace {

// Used only to turn the cone tests' degrees into radians.
constexpr float kPi = 3.14159265358979f;

Triangle3 Tri(Vector3 a, Vector3 b, Vector3 c) { return Triangle3{a, b, c}; }

}  // namespace

TEST(Collision, SphereTouchesATriangleThroughAnEdge)
{
    Triangle3 t = Tri({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
    // The triangle lies in the z = 0 plane and the sphere's radius is 1. A centre 0.5 from the y =
    // 0 edge hits, and one 1.5 from it misses.
    EXPECT_EQ(SphereHitsTriangle(t, {2, -0.5f, 0}, 3, 1.0f), 1);
    EXPECT_EQ(SphereHitsTriangle(t, {2, -1.5f, 0}, 3, 1.0f), 0);
    EXPECT_EQ(SphereHitsTriangle(t, {1, 1, 0.5f}, 3, 1.0f), 1);
}

TEST(Collision, DocumentedCases)
{
    const Vector3 square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const Vector3 tri[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    EXPECT_EQ(PointInPolygon({1, 1, 0}, square, 4), 1);
    EXPECT_EQ(PointInPolygon({5, 5, 0}, tri, 3), 0);
    // A corner counts as outside, while a point inside an edge counts as inside.
    EXPECT_EQ(PointInPolygon({0, 0, 0}, tri, 3), 0) << "a corner is outside";
    EXPECT_EQ(PointInPolygon({2, 0, 0}, tri, 3), 1) << "an edge is inside";

    Triangle3 unit = Tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Results as checked: 1.0 is the distance along the segment to a hit. -1 comes when the
    // triangle lies behind p0. 0 means no hit, which covers a miss, a parallel segment, and a hit
    // exactly at p0.
    EXPECT_EQ(RayTriangleDistance(unit, {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}), 1.0f);
    EXPECT_EQ(RayTriangleDistance(unit, {0.25f, 0.25f, 1}, {0.25f, 0.25f, 2}), -1.0f);
    EXPECT_EQ(RayTriangleDistance(unit, {0.25f, 0.25f, 0}, {0.25f, 0.25f, 1}), 0.0f) << "a hit at p0 reads as none";
    EXPECT_EQ(RayTriangleDistance(unit, {2, 2, 1}, {2, 2, 0}), 0.0f);
    EXPECT_EQ(RayTriangleDistance(unit, {0, 0, 1}, {1, 0, 1}), 0.0f) << "parallel";

    const Vector3 a1{1, 0, 0}, a2{0, 1, 0}, a3{0, 0, 1};
    // Unit half axes around the origin. A triangle at z = 1 touching the top face counts as a hit,
    // and one at 1.001 misses.
    EXPECT_EQ(BoxHitsTriangle({0, 0, 0}, a1, a2, a3, {-3, -3, 1}, {3, -3, 1}, {0, 3, 1}), 1) << "touching";
    EXPECT_EQ(BoxHitsTriangle({0, 0, 0}, a1, a2, a3, {-3, -3, 1.001f}, {3, -3, 1.001f}, {0, 3, 1.001f}), 0);
    // With its third half axis zero the box is a flat square in z = 0, which still overlaps a
    // triangle in that plane.
    EXPECT_EQ(BoxHitsTriangle({0, 0, 0}, a1, a2, {0, 0, 0}, {-3, -3, 0}, {3, -3, 0}, {0, 3, 0}), 1)
        << "a zero axis never separates";

    // A unit box with a sphere at x = 2: radius 1 just touches it, 0.99 misses, and a zero radius
    // inside the box hits.
    EXPECT_EQ(SphereHitsCentredBox({2, 0, 0}, 1.0f, 1, 1, 1), 1);
    EXPECT_EQ(SphereHitsCentredBox({2, 0, 0}, 0.99f, 1, 1, 1), 0);
    EXPECT_EQ(SphereHitsCentredBox({0.5f, -0.5f, 0}, 0.0f, 1, 1, 1), 1);

    Triangle3 floor = Tri({-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
    float cos45 = std::cos(45 * 0.017453292f);
    EXPECT_EQ(ConeHitsTriangle({0, 0, -1}, {0, 0, 5}, cos45, floor), 1) << "the axis pierces the face";
    EXPECT_EQ(ConeHitsTriangle({0, 0, 1}, {0, 0, 5}, cos45, floor), 0) << "behind the apex";
    // A 5° cone straight down from (0, 0, 5) misses a triangle off to the side near (3..4, 3..4,
    // 0).
    EXPECT_EQ(ConeHitsTriangle({0, 0, -1}, {0, 0, 5}, std::cos(5 * 0.017453292f), Tri({3, 3, 0}, {4, 3, 0}, {3, 4, 0})), 0);
    EXPECT_EQ(ConeHitsTriangle({0, 0, -1}, {0, 0, 5}, cos45, Tri({0, 0, 2}, {9, 0, 2}, {0, 9, 2})), 1) << "a corner";
}

TEST(Collision, PlaneBoundariesAreStrict)
{
    float dist = 0.0f;
    const Vector3 up{0, 0, 1}, origin{0, 0, 0};
    struct Case {
        float z;
        int side;
    };
    for (const Case& c : {Case{0.25f, 1}, Case{-0.25f, 1}, Case{0.5f, 0}, Case{0.75f, 2}, Case{-0.75f, 0}}) {
        // A point closer than 0.5 to the plane on either side gives 1, and one more than 0.5 above
        // gives 2. Exactly 0.5, like -0.75, gives 0, and dist receives the signed offset.
        EXPECT_EQ(ClassifyPointPlane({3, 3, c.z}, up, origin, 0.5f, dist), c.side) << c.z;
        EXPECT_EQ(dist, c.z);
    }
    Triangle3 t = Tri({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
    EXPECT_EQ(SphereHitsTriangle(t, {1, 1, 1}, 3, 1.0f), 0) << "touching the plane is a miss";
    const Vector3 seg[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    // A point exactly the radius from the nearest edge is a miss. A radius just over it is a hit.
    EXPECT_EQ(ClosestPointOnEdges({2, -1, 0}, seg, 3, 1.0f), 0) << "exactly r away";
    EXPECT_EQ(ClosestPointOnEdges({2, -1, 0}, seg, 3, 1.0001f), 1);
}

TEST(Collision, TheClosingEdgeRunsBackToTheFirstCorner)
{
    // Nearest edge is c2 -> c0 (the y axis): read from the three corners alone.
    auto* corners = new Vector3[3]{{0, 0, 0}, {4, 0, 5}, {0, 4, 0}};
    // The point is 0.5 from the y-axis edge, so a radius of 0.6 reaches it and 0.4 does not. The
    // heap block holds exactly three corners, so closing the polygon must wrap to index 0 rather
    // than read a fourth entry.
    EXPECT_EQ(ClosestPointOnEdges({-0.5f, 2, 0}, corners, 3, 0.6f), 1);
    EXPECT_EQ(ClosestPointOnEdges({-0.5f, 2, 0}, corners, 3, 0.4f), 0);
    EXPECT_EQ(SphereHitsTriangle(Tri(corners[0], corners[1], corners[2]), {-0.5f, 2, 0.01f}, 3, 0.6f), 1);
    delete[] corners;
}

TEST(Collision, PointsOnEdgesOfSkewedTrianglesCountAsInside)
{
    std::mt19937 rng(11);
    // z is scaled by 0.3 so the triangles tilt only mildly. Points fall 5% to 95% along each edge,
    // and the fixed seed repeats the same 1200 points on every run.
    std::uniform_real_distribution<float> coord(-3.1f, 3.3f), along(0.05f, 0.95f);
    int inside = 0, total = 0;
    for (int round = 0; round < 400; ++round) {
        Vector3 c[3];
        for (Vector3& v : c) v = Vector3{coord(rng), coord(rng), coord(rng) * 0.3f};
        for (int e = 0; e < 3; ++e) {
            const Vector3& a = c[e];
            const Vector3& b = c[(e + 1) % 3];
            float t = along(rng);
            Vector3 p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
            inside += PointInPolygon(p, c, 3);
            ++total;
        }
    }
    // Degenerate triangles aside (very thin ones lose the angle sum to rounding), every point
    // on an edge counts; none may fail through an undefined arc cosine.
    EXPECT_GE(inside, total * 99 / 100);
}

TEST(Collision, RaysThroughPlanesAndPolygons)
{
    Vector3 out;
    RayPlaneIntersection(out, {0, 0, 1}, {1, 2, 5}, {1, 2, 3}, -1.0f);
    EXPECT_EQ(out.z, 1.0f);
    EXPECT_EQ(out.x, 1.0f);
    RayPlaneIntersection(out, {0, 0, 1}, {1, 2, 5}, {3, 2, 5}, -1.0f);
    EXPECT_EQ(out.x, 1.0f) << "parallel: p0";
    const Vector3 quad[4] = {{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}};
    EXPECT_EQ(RayHitsPolygon(quad, {1, 1, 1}, {1, 1, -1}, 4), 1);
    EXPECT_EQ(RayHitsPolygon(quad, {3, 1, 1}, {3, 1, -1}, 4), 0);
    EXPECT_EQ(RayHitsPolygon(quad, {1, 1, 1}, {1, 1, 0.5f}, 4), 0) << "both ends on one side";
    EXPECT_EQ(RayHitsPolygon(quad, {1, 1, 1}, {1, 1, 0}, 4), 0) << "an end on the plane";
    Vector3 n = TriangleNormal({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(n.z, -1.0f);
    Vector3 tiny = NormaliseVector({0.0001f, 0, 0});
    EXPECT_EQ(tiny.x, 0.0001f) << "too short to normalise";
}

namespace {

// Samples of a triangle on a barycentric grid.
template <typename F>
void ForSamples(const Triangle3& t, int n, F f)
{
    // Takes every i, j with i + j ≤ n, which is (n + 1)(n + 2) / 2 points, 7381 for n = 120. The
    // weights a, b, c always sum to 1.
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; i + j <= n; ++j) {
            double a = static_cast<double>(i) / n, b = static_cast<double>(j) / n, c = 1 - a - b;
            f(a * t.c0.x + b * t.c1.x + c * t.c2.x, a * t.c0.y + b * t.c1.y + c * t.c2.y,
              a * t.c0.z + b * t.c1.z + c * t.c2.z);
        }
    }
}

// The fixed seed gives each oracle test the same sequence. Triangle corners lie in the cube from
// -2 to 2.
struct Rng {
    std::mt19937 gen{20240522};
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    Vector3 Point(float r) { return Vector3{Uniform(-r, r), Uniform(-r, r), Uniform(-r, r)}; }
    Triangle3 Triangle() { return Triangle3{Point(2), Point(2), Point(2)}; }
};

constexpr int kSamples = 120;  // grid spacing below 0.04 on triangles of size up to 7

}  // namespace

TEST(Collision, SphereAgreesWithSampledDistanceAwayFromTheBoundary)
{
    Rng rng;
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
        Triangle3 t = rng.Triangle();
        Vector3 c = rng.Point(3);
        float r = rng.Uniform(0.2f, 2.0f);
        double best = 1e30;
        ForSamples(t, kSamples, [&](double x, double y, double z) {
            best = std::min(best, std::sqrt((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) + (z - c.z) * (z - c.z)));
        });
        // Cases within 0.08 of touching are skipped, because grid sampling can overstate the true
        // distance by up to about the grid spacing.
        if (std::fabs(best - r) < 0.08) continue;
        ++compared;
        EXPECT_EQ(SphereHitsTriangle(t, c, 3, r), best < r ? 1 : 0) << "round " << round;
    }
    EXPECT_GT(compared, 300);
}

TEST(Collision, BoxAgreesWithSampledOverlapAwayFromTheBoundary)
{
    Rng rng;
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
        Triangle3 t = rng.Triangle();
        Vector3 c = rng.Point(2.5f);
        // Orthogonal half axes of random lengths in a random orientation.
        Vector3 u = NormaliseVector(rng.Point(1));
        // w only has to differ from u in direction. Then v = u × w and w = v × u give three
        // mutually orthogonal directions.
        Vector3 w = NormaliseVector(Vector3{u.y * 0.3f - u.z, u.z * 0.7f - u.x * 0.3f, u.x - u.y * 0.7f});
        Vector3 v{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        w = Vector3{v.y * u.z - v.z * u.y, v.z * u.x - v.x * u.z, v.x * u.y - v.y * u.x};
        const Vector3 dirs[3] = {u, NormaliseVector(v), NormaliseVector(w)};
        float len[3];
        Vector3 axes[3];
        for (int i = 0; i < 3; ++i) {
            len[i] = rng.Uniform(0.2f, 1.5f);
            axes[i] = Vector3{dirs[i].x * len[i], dirs[i].y * len[i], dirs[i].z * len[i]};
        }
        // Largest excess over the box on any axis, minimised over the triangle: <= 0 inside.
        double best = 1e30;
        ForSamples(t, kSamples, [&](double x, double y, double z) {
            double excess = -1e30;
            for (int i = 0; i < 3; ++i) {
                double proj = (x - c.x) * dirs[i].x + (y - c.y) * dirs[i].y + (z - c.z) * dirs[i].z;
                // Positive excess means the sample lies outside the box along that axis, by that
                // much.
                excess = std::max(excess, std::fabs(proj) - len[i]);
            }
            best = std::min(best, excess);
        });
        if (std::fabs(best) < 0.08) continue;
        ++compared;
        EXPECT_EQ(BoxHitsTriangle(c, axes[0], axes[1], axes[2], t.c0, t.c1, t.c2), best < 0 ? 1 : 0)
            << "round " << round;
    }
    EXPECT_GT(compared, 300);
}

TEST(Collision, ConeAgreesWithSampledAnglesAwayFromTheBoundary)
{
    Rng rng;
    int compared = 0, hits = 0;
    for (int round = 0; round < 400; ++round) {
        Triangle3 t = rng.Triangle();
        Vector3 apex = rng.Point(5);
        Vector3 axis = NormaliseVector(rng.Point(1));
        float half = rng.Uniform(10, 60) * kPi / 180;
        // Angle between the axis and the direction to each sample, less the half-angle; the
        // apex kept away from the triangle so that angles change slowly between samples.
        double best = 1e30, nearest = 1e30;
        ForSamples(t, kSamples, [&](double x, double y, double z) {
            double dx = x - apex.x, dy = y - apex.y, dz = z - apex.z;
            double l = std::sqrt(dx * dx + dy * dy + dz * dz);
            nearest = std::min(nearest, l);
            // Rounding can push the cosine just past ±1, and the clamp keeps acos defined.
            double cosine = std::clamp((dx * axis.x + dy * axis.y + dz * axis.z) / l, -1.0, 1.0);
            best = std::min(best, std::acos(cosine) - half);
        });
        // Apexes within 1 of the triangle are skipped along with near-boundary cases. Requiring
        // more than 30 hits makes sure both answers are tested.
        if (nearest < 1.0 || std::fabs(best) < 0.08) continue;
        ++compared;
        hits += best < 0;
        EXPECT_EQ(ConeHitsTriangle(axis, apex, std::cos(half), t), best < 0 ? 1 : 0) << "round " << round;
    }
    EXPECT_GT(compared, 200);
    EXPECT_GT(hits, 30);
}
