// The collision, picking and projection commands: argument conversion, the debug shapes of
// debug mode, and forwarding to the 3D renderer.
#include "render3d/picking_commands.h"

#include "render2d/renderer.h"
#include "runtime/window_proc.h"
#include "objects3d/objects3d.h"
#include "render3d/rainbows3d.h"

namespace {

// The low byte holds red, so 0x0000FF is red, 0x00FF00 green and 0x00FFFF yellow, as the header's
// debug colours say.
constexpr int HIT_COLOUR = 0x0000FF;
constexpr int MISS_COLOUR = 0x00FF00;
constexpr int RAY_MISS_COLOUR = 0x0000FF;
constexpr int RAY_FRONT_COLOUR = 0x00FF00;
constexpr int RAY_BEHIND_COLOUR = 0x00FFFF;
constexpr int HIT_WIDTH = 5;
constexpr int MISS_WIDTH = 1;
// The length of the debug line drawn when the ray hits nothing.
constexpr float RAY_MISS_LENGTH = 1000.0f;

float F(double x) { return static_cast<float>(x); }

Vector3 V(double x, double y, double z) { return {F(x), F(y), F(z)}; }

// The renderer when the object number is one of the table's.
Rainbows3D* ObjectCommandRenderer(int object)
{
    // Only the number's range is checked here; the record's length and in-use state are left to
    // the renderer's object tests.
    return gRainbows3D && object >= 0 && object < OBJECT_COUNT ? gRainbows3D : nullptr;
}

}  // namespace

int HitSphere3D(int object, int frame, double radius, double x, double y, double z)
{
    Rainbows3D* r3 = ObjectCommandRenderer(object);
    if (!r3) return 0;
    Vector3 centre = V(x, y, z);
    int hit = r3->ObjectHitsSphere(object, frame, F(radius), centre) ? 1 : 0;
    if (gDebugMode) r3->DrawDebugSphere(centre, F(radius), hit ? HIT_COLOUR : MISS_COLOUR, hit ? HIT_WIDTH : MISS_WIDTH);
    return hit;
}

int HitBox3D(int object, int frame, double cx, double cy, double cz, double sx, double sy, double sz)
{
    Rainbows3D* r3 = ObjectCommandRenderer(object);
    if (!r3) return 0;
    Vector3 centre = V(cx, cy, cz);
    // Each axis is half the size, so sx = 4 gives a1 = (2, 0, 0), reaching 2 either side of the
    // centre.
    Vector3 a1{F(sx) / 2, 0, 0}, a2{0, F(sy) / 2, 0}, a3{0, 0, F(sz) / 2};
    int hit = r3->ObjectHitsBox(object, frame, centre, a1, a2, a3) ? 1 : 0;
    if (gDebugMode) {
        r3->DrawDebugBox(centre, a1, a2, a3, hit ? HIT_COLOUR : MISS_COLOUR, hit ? HIT_WIDTH : MISS_WIDTH);
    }
    return hit;
}

int SphereHitsBox3D(double x, double y, double z, double r, double sx, double sy, double sz)
{
    if (!gRainbows3D) return 0;
    // The half sizes are handed on; the box sits at the current transform, not at a centre given
    // here.
    return gRainbows3D->SphereHitsBox(V(x, y, z), F(r), F(sx) / 2, F(sy) / 2, F(sz) / 2) ? 1 : 0;
}

double RayDistance3D(int object, int frame, double ox, double oy, double oz, double dx, double dy, double dz)
{
    Rainbows3D* r3 = ObjectCommandRenderer(object);
    if (!r3) return 0;
    Vector3 origin = V(ox, oy, oz), direction = V(dx, dy, dz);
    float distance = r3->ObjectRayDistance(object, frame, origin, direction);
    if (gDebugMode) {
        // The direction is normalised only for drawing; the renderer received the direction as
        // given.
        Vector3 unit = NormaliseVector(direction);
        // A negative distance scales the unit vector backwards, so a hit behind the origin is
        // drawn behind it.
        float length = distance != 0.0f ? distance : RAY_MISS_LENGTH;
        Vector3 end{origin.x + unit.x * length, origin.y + unit.y * length, origin.z + unit.z * length};
        int colour = distance > 0.0f ? RAY_FRONT_COLOUR : distance < 0.0f ? RAY_BEHIND_COLOUR : RAY_MISS_COLOUR;
        // Hits, in front or behind, are drawn 5 wide; a miss is drawn 1 wide.
        r3->DrawLine(origin, end, colour, F(distance != 0.0f ? HIT_WIDTH : MISS_WIDTH));
    }
    // The float distance is widened to double; 0 still means no hit.
    return distance;
}

int LastHitFace3D() { return LastHitFace(); }

int WorldToScreen3D(double x, double y, double z, double& sx, double& sy, double& depth)
{
    if (!gRainbows3D) return 0;
    float wx = 0, wy = 0, wz = 0;
    // When the projection fails, the outputs keep their old values and 0 is returned.
    if (!ProjectToWindow(F(x), F(y), F(z), wx, wy, wz, gRainbows3D->projection.m, gRainbows3D->view.m)) return 0;
    sx = wx;
    sy = wy;
    depth = wz;
    return 1;
}

int ScreenToWorld3D(double sx, double sy, double depth, double& x, double& y, double& z)
{
    if (!gRainbows3D || !gRainbows3D->renderer2D) return 0;
    // OpenGL counts rows from the bottom of the drawing target (a framebuffer screen's own).
    double windowY = gRainbows3D->renderer2D->TargetHeight() - 1 - sy;
    float wx = 0, wy = 0, wz = 0;
    if (!UnprojectFromWindow(F(sx), F(windowY), F(depth), wx, wy, wz, gRainbows3D->projection.m, gRainbows3D->view.m)) {
        return 0;
    }
    x = wx;
    y = wy;
    z = wz;
    return 1;
}
