// The object records and the table operations: building from code, loading, saving, emptying.
#include "objects3d/object_store.h"

#include <cstring>
#include <new>

#include "files/error_log.h"
#include "render2d/renderer.h"
#include "files/file_channels.h"
#include "platform/gl.h"

// StartTableObject sets this and EndTableObject resets it. A StartTableObject with n out of range
// returns before setting it, so any build still open keeps receiving groups and vertices.
int gBuildObject = -1;

namespace {

// Every default-constructed LoadBudget starts from this value. SetObjectLoadBudget clamps it at 0,
// so it is never negative.
int64_t gObjectLoadBudget = DEFAULT_OBJECT_LOAD_BUDGET;

// With growth step and minimum capacity both 1, a reserve grows each array to exactly what is
// asked. Empty and StartTableObject reapply these after they change the arrays.
void UseSingleSteps(ObjectRecord& r)
{
    r.parts.growStep = r.parts.minCapacity = 1;
    r.textureIds.growStep = r.textureIds.minCapacity = 1;
}

// One glDeleteTextures call for the whole list when it holds any; count 0 afterwards.
void DeleteTextureList(GrowArray<int32_t>& ids)
{
    // Names are deleted only while a context is current; otherwise they are only dropped. The
    // count becomes 0 either way, so a later call can never delete the same names twice.
    if (ids.count > 0 && GlContextIsCurrent()) {
        glDeleteTextures(ids.count, reinterpret_cast<const GLuint*>(ids.data));
    }
    ids.count = 0;
}

ObjectRecord* Record(GrowArray<ObjectRecord>& table, int n)
{
    // Rejects anything outside the table's count, so n = -1 (gBuildObject with no build open)
    // gives null and the table operations do nothing.
    if (n < 0 || n >= table.count) return nullptr;
    return &table.data[n];
}

// Frame 0 of the first part of the object being built, or null when there is none.
MeshFrame* BuildFrame(GrowArray<ObjectRecord>& table)
{
    ObjectRecord* r = Record(table, gBuildObject);
    if (!r || r->parts.count < 1 || r->parts.data[0].frames.count < 1) return nullptr;
    return &r->parts.data[0].frames.data[0];
}

void AppendMarker(MeshFrame& frame, uint32_t colour)
{
    // Position, normal and uv keep the zero defaults; rgba is white, matching what ColourToRgba
    // gives reserved colours.
    MeshVertex marker;
    marker.colour = colour;
    marker.rgba[0] = marker.rgba[1] = marker.rgba[2] = marker.rgba[3] = 1.0f;
    frame.source.Append(marker);
}

}  // namespace

// ---- ObjectRecord ----------------------------------------------------------------------

ObjectRecord::ObjectRecord() { UseSingleSteps(*this); }

ObjectRecord& ObjectRecord::operator=(ObjectRecord&& other) noexcept
{
    // Without this check, Empty would destroy the parts that are about to be taken.
    if (this == &other) return *this;
    // The target's own parts and textures are freed first, so they are not lost when it is
    // overwritten.
    Empty();
    inUse = other.inUse;
    multiPart = other.multiPart;
    parts = std::move(other.parts);
    textureIds = std::move(other.textureIds);
    // The source is left unused, so it is never drawn with arrays it no longer owns.
    other.inUse = other.multiPart = 0;
    return *this;
}

void ObjectRecord::Empty()
{
    // Each part frees its memory and GL objects before the array's own storage goes.
    for (int i = 0; i < parts.count; ++i) parts.data[i].Clear(true);
    parts.Release();
    DeleteTextureList(textureIds);
    textureIds.Release();
    inUse = 0;
    multiPart = 0;
    UseSingleSteps(*this);
}

// ---- Objects built from code -----------------------------------------------------------

void StartTableObject(GrowArray<ObjectRecord>& table, int n, int groupType)
{
    ObjectRecord* r = Record(table, n);
    if (!r) return;
    // Clear(false) keeps each part's storage for reuse. The loop runs over the old count, before
    // it is set to 0 below.
    for (int i = 0; i < r->parts.count; ++i) r->parts.data[i].Clear(false);
    r->inUse = 0;
    r->multiPart = 0;
    r->parts.count = 0;
    DeleteTextureList(r->textureIds);
    UseSingleSteps(*r);
    // Room for one part; a part kept from an earlier build stays where it is.
    if (r->parts.capacity < 1) r->parts.Reserve(1);
    gBuildObject = n;
    r->parts.count = 1;
    // One empty frame; a frame kept from an earlier build keeps its storage.
    MeshObjectX& part = r->parts.data[0];
    if (part.frames.capacity < 1) part.frames.Reserve(1);
    // Frame 0 starts with empty lists whether it was just reserved or kept from an earlier build.
    part.frames.data[0].source.count = 0;
    part.frames.data[0].triangles.count = 0;
    part.frames.count = 1;
    // This must come after gBuildObject and both counts are set, because BuildFrame finds the
    // frame through them.
    BeginTableGroup(table, groupType);
}

void BeginTableGroup(GrowArray<ObjectRecord>& table, int groupType)
{
    MeshFrame* frame = BuildFrame(table);
    if (!frame) return;
    // For example, 0 gives GROUP_TRIANGLES, 2 gives GROUP_FAN, and 1 or 5 give GROUP_STRIP.
    AppendMarker(*frame, groupType == 0 ? GROUP_TRIANGLES : groupType == 2 ? GROUP_FAN : GROUP_STRIP);
}

void AddTableVertex(GrowArray<ObjectRecord>& table, float x, float y, float z, float u, float v, uint32_t colour)
{
    MeshFrame* frame = BuildFrame(table);
    if (!frame) return;
    MeshVertex vertex;
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.position[2] = z;
    vertex.u = u;
    vertex.v = -v;
    vertex.colour = colour;
    // A colour in the reserved range gets white rgba, and the vertex then counts as a marker.
    ColourToRgba(colour, vertex.rgba);
    frame->source.Append(vertex);
}

void EndTableObject(GrowArray<ObjectRecord>& table, int normalsMode)
{
    ObjectRecord* r = Record(table, gBuildObject);
    // The build is closed before any check, so even a rejected object ends it.
    gBuildObject = -1;
    if (!r || r->parts.count < 1 || r->parts.data[0].frames.count < 1) return;
    r->multiPart = 0;
    MeshObjectX& part = r->parts.data[0];
    // The count includes group markers: a marker plus two vertices (3) passes, while a marker plus
    // one vertex (2) fails. A 257th distinct colour makes BuildPalette return 0.
    if (part.frames.data[0].source.count > 2 && part.BuildPalette()) {
        r->inUse = 1;
        // Mode 1 computes normals without welding, mode 2 welds by position, and any other mode
        // computes none. Tangents are never requested here.
        if (normalsMode == 1) part.ComputeNormals(1, 0, 0);
        if (normalsMode == 2) part.ComputeNormals(1, 1, 0);
        part.BuildTriangleLists();
        // Bounds come from the triangle lists, so they are computed after the lists are built.
        part.ComputeBounds();
        return;
    }
    // A rejected build frees the part's memory rather than keeping it for reuse.
    part.Clear(true);
    r->inUse = 0;
}

// ---- The memory of one load ------------------------------------------------------------

void SetObjectLoadBudget(int64_t bytes) { gObjectLoadBudget = bytes < 0 ? 0 : bytes; }

int64_t ObjectLoadBudget() { return gObjectLoadBudget; }

int64_t VertexListBytes(int64_t n)
{
    const GrowArray<MeshVertex> fresh;
    // The capacity is reserved from empty with a fresh list's growth pair, multiplied by the
    // 92-byte stride. Example: n = 10 reserves 512 vertices, giving 47104 bytes.
    return GrowArray<MeshVertex>::CapacityAfterReserve(n, 0, fresh.growStep, fresh.minCapacity) * MESH_VERTEX_STRIDE;
}

void LogAllocationFailure(const char* name)
{
    AppendErrorLog("# malloc error\n");
    AppendErrorLogFormat("%s\n", name);
}

bool ChargeTriangleLists(LoadBudget& budget, const MeshObjectX& part, const MeshFrame& frame, bool frame0)
{
    const int64_t capacity = part.TriangleListCapacity(frame);
    // Only growth beyond the current storage is charged. Example: a capacity of 300 over an
    // existing 100 charges 200 × 92 = 18400 bytes.
    int64_t bytes = (capacity - frame.triangles.capacity) * MESH_VERTEX_STRIDE;
    if (frame0) {
        const GrowArray<MeshVertex>& copy = part.frame0Triangles;
        // The frame0Triangles copy is reserved to the same capacity under its own growth pair.
        bytes += (GrowArray<MeshVertex>::CapacityAfterReserve(capacity, copy.capacity, copy.growStep, copy.minCapacity) -
                  copy.capacity) *
                 MESH_VERTEX_STRIDE;
    }
    return budget.Charge(bytes);
}

// ---- Loading and saving ----------------------------------------------------------------

bool FinishLoadedPart(MeshObjectX& part)
{
    try {
        part.BuildTriangleLists();
    } catch (const std::bad_alloc&) {
        // A failed build clears the part with its memory, so no half-built lists remain and
        // ComputeBounds never runs on them.
        part.Clear(true);
        return false;
    }
    part.ComputeBounds();
    return true;
}

int LoadTableObject(GrowArray<ObjectRecord>& table, const char* name, int n, uint32_t transparentColour)
{
    ObjectRecord* r = Record(table, n);
    if (!r) return 0;
    // The record is emptied before any check, so every return of 0 below leaves it empty.
    r->Empty();
    if (!name || std::strlen(name) >= 1024) return 0;
    uint8_t magic[4] = {};
    {
        ReadSource source;
        if (!source.Open(name)) return 0;
        int got = 0;
        // A failed or short read leaves got below 4, which sends the file to the ".ddd" reader.
        if (!source.Read(magic, 4, &got)) got = 0;
        // The source is closed before LoadModelBundle opens the same name itself.
        if (got == 4 && std::memcmp(magic, ";DDW", 4) == 0) {
            source.Close();
            return LoadModelBundle(name, *r, transparentColour);
        }
    }
    LoadBudget budget;
    // The single part is charged against a fresh budget taken from the setting.
    if (!budget.Reserve(r->parts, 1)) {
        LogAllocationFailure(name);
        return 0;
    }
    r->parts.count = 1;
    MeshObjectX& part = r->parts.data[0];
    if (!ReadDddFile(part, name, &budget) || part.frames.count < 1 || part.frames.data[0].source.count == 0) {
        r->Empty();
        return 0;
    }
    // ReadDddFile logs its own failures; only this allocation failure is logged here.
    if (!FinishLoadedPart(part)) {
        LogAllocationFailure(name);
        r->Empty();
        return 0;
    }
    r->inUse = 1;
    r->multiPart = 0;
    return 1;
}

int SaveTableObject(GrowArray<ObjectRecord>& table, const char* name, int n)
{
    ObjectRecord* r = Record(table, n);
    if (!r) return 0;
    // Having no part or no frame counts as success.
    if (r->parts.count < 1 || r->parts.data[0].frames.count < 1) return 1;  // nothing to write
    return WriteDddFile(r->parts.data[0], name);
}
