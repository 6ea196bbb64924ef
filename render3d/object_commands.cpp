// The renderer's object-table members and the program's object commands.
#include "render3d/object_commands.h"

#include "render2d/renderer.h"
#include "core/dim_array.h"
#include "files/data_archive.h"
#include "render3d/rainbows3d.h"

// ---- Rainbows3D's object table -----------------------------------------------------------

void Rainbows3D::StartObject(int n, int groupType) { StartTableObject(objects, n, groupType); }

// The group type is handed on unchanged, so 0, 2 and any other value give the three group kinds
// the renderer's BeginGroup tells apart.
void Rainbows3D::BeginGroup(int groupType) { BeginTableGroup(objects, groupType); }

void Rainbows3D::AddVertex(float x, float y, float z, float u, float v, uint32_t colour)
{
    AddTableVertex(objects, x, y, z, u, v, colour);
}

// The normals mode is read when the object is finished, so SetNormalsMode3D only affects an object
// if it is called before EndObject3D.
void Rainbows3D::EndObject() { EndTableObject(objects, normalsMode); }

int Rainbows3D::LoadObject(const char* name, int n)
{
    // Without a 2D renderer, the object's images are keyed by the default transparent colour.
    uint32_t key = renderer2D ? renderer2D->transparentColour : DEFAULT_TRANSPARENT_COLOUR;
    return LoadTableObject(objects, name, n, key);
}

int Rainbows3D::SaveObject(const char* name, int n) { return SaveTableObject(objects, name, n); }

// ---- Commands ------------------------------------------------------------------------------

namespace {

// Gives the record only when the renderer exists and the number lies both below OBJECT_COUNT and
// below the table's current length. Callers rely on a non-null result meaning gRainbows3D is set
// too.
ObjectRecord* CommandRecord(int object)
{
    if (!gRainbows3D || object < 0 || object >= OBJECT_COUNT || object >= gRainbows3D->objects.count) return nullptr;
    return &gRainbows3D->objects.data[object];
}

}  // namespace

void StartObject3D(int object)
{
    // Group type 1 makes the first group a strip.
    if (gRainbows3D) gRainbows3D->StartObject(object, 1);
}

void AddVertex3D(double x, double y, double z, double u, double v, int colour)
{
    if (!gRainbows3D) return;
    gRainbows3D->AddVertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(u),
                           static_cast<float>(v), static_cast<uint32_t>(colour));
}

void NewStrip3D()
{
    // Each new group is also a strip (type 1).
    if (gRainbows3D) gRainbows3D->BeginGroup(1);
}

void EndObject3D()
{
    if (gRainbows3D) gRainbows3D->EndObject();
}

void SetNormalsMode3D(int n)
{
    // The C++ remainder truncates, so 5 gives 2 and 4 gives 1.
    if (gRainbows3D) gRainbows3D->normalsMode = n % 3;
}

int LoadObject3D(const BasicString& name, int object)
{
    // The number is checked before the name is resolved, so a bad number never touches the
    // archive.
    if (!CommandRecord(object)) return 0;
    char resolved[ARCHIVE_NAME_SIZE] = {};
    // A name that does not resolve returns 0 and leaves the object as it was.
    if (!ResolveArchivePath(gDataArchive, name.c_str(), resolved, 1)) return 0;
    return gRainbows3D->LoadObject(resolved, object);
}

int SaveObject3D(const BasicString& name, int object)
{
    if (!CommandRecord(object)) return 0;
    // Unlike LoadObject3D, the name is written as given, without resolving it through the archive.
    return gRainbows3D->SaveObject(name.c_str(), object);
}

int FirstFreeObject3D()
{
    if (!gRainbows3D) return -1;
    // The loop stops at the smaller of the fixed table size and the current length, so an emptied
    // table gives -1.
    for (int i = 0; i < OBJECT_COUNT && i < gRainbows3D->objects.count; ++i) {
        if (!gRainbows3D->objects.data[i].inUse) return i;
    }
    return -1;
}

int TriangleCount3D(int object)
{
    ObjectRecord* r = CommandRecord(object);
    if (!r) return 0;
    int64_t vertices = 0;
    for (int p = 0; p < r->parts.count; ++p) {
        const MeshObjectX& part = r->parts.data[p];
        // Only frame 0 is counted, and parts with no frames add nothing. The vertex counts are
        // summed before dividing: parts with 6 and 9 vertices give 15 / 3 = 5.
        if (part.frames.count > 0) vertices += part.frames.data[0].triangles.count;
    }
    return static_cast<int>(vertices / 3);
}

void ScaleObject3D(int object, double x, double y, double z)
{
    ObjectRecord* r = CommandRecord(object);
    if (!r) return;
    for (int p = 0; p < r->parts.count; ++p) {
        // Every part is scaled with the same float-rounded factors.
        r->parts.data[p].ScaleMesh(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    }
}

void GetFace3D(int object, int frame, int face, DimArray<double>& array)
{
    ObjectRecord* r = CommandRecord(object);
    if (!r) return;
    // The array is sized before the face and frame checks, so a bad face or frame still leaves a 3
    // x 9 array. A bad object number returns before this and leaves the array untouched.
    array.Dim(3, 9, 0, 0);
    if (face < 0 || frame < 0) return;  // no part holds a negative face or frame
    // Face numbers run across the parts in order. With 4 triangles in part 0 and 6 in part 1, face
    // 5 is part 1's triangle 1, whose vertices are 3 to 5.
    int64_t before = 0;
    for (int p = 0; p < r->parts.count; ++p) {
        const MeshObjectX& part = r->parts.data[p];
        if (part.frames.count == 0) continue;
        // A part without this frame holds no triangles in it.
        int triangles = frame < part.frames.count ? part.frames.data[frame].triangles.count / 3 : 0;
        if (face < before + triangles) {
            // Three vertices per triangle, so local triangle t starts at vertex t * 3.
            const MeshVertex* corner = part.frames.data[frame].triangles.data + (face - before) * 3;
            for (int k = 0; k < 3; ++k) {
                const MeshVertex& v = corner[k];
                const double values[9] = {v.position[0], v.position[1], v.position[2], v.u, v.v,
                                          static_cast<double>(v.colour), v.normal[0], v.normal[1], v.normal[2]};
                // Row k holds corner k; the colour is the packed integer, widened to double.
                for (int j = 0; j < 9; ++j) array.At(k, j, 0, 0) = values[j];
            }
            return;
        }
        before += triangles;
    }
}
