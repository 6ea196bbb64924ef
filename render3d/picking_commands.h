// The program's collision, picking and projection commands. Object numbers outside 0..4095
// do nothing and give 0, and so does every command without the 3D renderer. In debug mode the
// collision commands draw the shape they tested.
#pragma once

// 1 when the sphere touches a triangle of the object's frame. Debug: the sphere, red and
// 5 wide on a hit, else green and 1 wide.
int HitSphere3D(int object, int frame, double radius, double x, double y, double z);
// The box of sizes sx, sy, sz (half of each either side of the centre, along the world axes).
// Debug: the box, coloured as HitSphere3D's sphere.
int HitBox3D(int object, int frame, double cx, double cy, double cz, double sx, double sy, double sz);
// 1 when the sphere touches the box of sizes sx, sy, sz centred at the current transform.
int SphereHitsBox3D(double x, double y, double z, double r, double sx, double sy, double sz);
// Distance along the unit direction to the object (negative behind the origin), 0 for no hit.
// Debug: the ray as long as the distance (1000 without a hit): red and 1 wide for no hit, green
// and 5 wide in front, yellow and 5 wide behind.
double RayDistance3D(int object, int frame, double ox, double oy, double oz, double dx, double dy, double dz);
// The triangle the last box, sphere or ray test hit in the part tested last; 0 also when none.
int LastHitFace3D();
// Window x, y (from the top of a viewport at the bottom of the window) and depth 0..1 of a
// world point with the camera's matrices. 0 with the references untouched when w is 0.
int WorldToScreen3D(double x, double y, double z, double& sx, double& sy, double& depth);
// World point of a screen position (top-left origin) and depth. 0 with the references
// untouched when w is 0. A round trip through WorldToScreen3D ends one pixel lower.
int ScreenToWorld3D(double sx, double sy, double depth, double& x, double& y, double& z);
