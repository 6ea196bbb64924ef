// The program's commands on the 3D object table: building from code, loading, saving, scaling
// and queries. Object numbers outside 0..4095 do nothing and give 0; nothing happens without
// the 3D renderer.
#pragma once
#include "core/basic_string.h"

template <typename T>
struct DimArray;

// Starts building the object with a strip.
void StartObject3D(int object);
void AddVertex3D(double x, double y, double z, double u, double v, int colour);
// A new strip in the object being built.
void NewStrip3D();
void EndObject3D();
// Normals mode := n % 3 (truncating: -1 gives -1).
void SetNormalsMode3D(int n);
// Resolves the name through the data archive and loads it when found; 1 when loaded. A name
// found nowhere does nothing and sets no error code.
int LoadObject3D(const BasicString& name, int object);
int SaveObject3D(const BasicString& name, int object);
// Lowest object number not in use, -1 when all are.
int FirstFreeObject3D();
// Triangles of frame 0 over all parts.
int TriangleCount3D(int object);
void ScaleObject3D(int object, double x, double y, double z);
// The face's three corners as a 3 x 9 array (position, u, v, packed colour, normal); zeros
// when no part holds the face in that frame.
void GetFace3D(int object, int frame, int face, DimArray<double>& array);
