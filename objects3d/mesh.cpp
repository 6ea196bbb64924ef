// Mesh frames and parts: construction, moves, clearing, triangle lists, bounds and scaling.
#include <cmath>
#include <utility>

#include "objects3d/objects3d.h"

namespace {

// dst := src, count by count, in dst's own storage.
void CopyVertices(GrowArray<MeshVertex>& dst, const GrowArray<MeshVertex>& src)
{
    // Count drops to 0 before Reserve and is set to src.count only after the copy loop, so each
    // indexed write goes into storage reserved for src.count vertices.
    dst.count = 0;
    dst.Reserve(src.count);
    for (int i = 0; i < src.count; ++i) dst.data[i] = src.data[i];
    dst.count = src.count;
}

void ScaleTriple(float t[3], float x, float y, float z)
{
    t[0] *= x;
    t[1] *= y;
    t[2] *= z;
}

// Normals and both tangent-space vectors get the same per-axis factors as positions and are not
// renormalised here: with x = 2, normal (1,0,0) becomes (2,0,0).
void ScaleVertices(GrowArray<MeshVertex>& list, float x, float y, float z)
{
    for (int i = 0; i < list.count; ++i) {
        MeshVertex& v = list.data[i];
        ScaleTriple(v.position, x, y, z);
        ScaleTriple(v.normal, x, y, z);
        ScaleTriple(v.vectorA, x, y, z);
        ScaleTriple(v.vectorB, x, y, z);
    }
}

// Empties a list; its storage goes only with freeMemory.
template <typename T>
void EmptyList(GrowArray<T>& list, bool freeMemory)
{
    if (freeMemory) list.Release();
    list.count = 0;
}

}  // namespace

void ColourToRgba(uint32_t colour, float rgba[4])
{
    // Values at or above GROUP_RESERVED give opaque white; below it, red is the low byte and blue
    // the third. For example, 0x0000FF00 gives (0, 1, 0, 1), and alpha is 1 in every case.
    if (colour >= GROUP_RESERVED) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f;
        return;
    }
    rgba[0] = static_cast<float>(colour & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    rgba[3] = 1.0f;
}

// ---- MeshFrame -------------------------------------------------------------------------

MeshFrame& MeshFrame::operator=(const MeshFrame& other)
{
    // Only the two vertex lists are copied, into this frame's own storage; centre, radius and any
    // other fields keep their values.
    if (this == &other) return *this;
    CopyVertices(source, other.source);
    CopyVertices(triangles, other.triangles);
    return *this;
}

// ---- MeshObject ------------------------------------------------------------------------

void MeshObject::Clear(bool freeMemory)
{
    EmptyList(palette, freeMemory);
    EmptyList(frame0Triangles, freeMemory);
    if (freeMemory) {
        frames.Release();
    } else {
        // Every constructed frame, in use or not, keeps its storage for the next build.
        for (int i = 0; i < frames.capacity; ++i) {
            frames.data[i].source.count = 0;
            frames.data[i].triangles.count = 0;
        }
        frames.count = 0;
    }
    // Both flags go to 0 so that the next ComputeNormals call recomputes instead of skipping.
    normalsValid = 0;
    tangentsValid = 0;
}

// ---- MeshObjectX -----------------------------------------------------------------------

MeshObjectX::MeshObjectX() = default;

MeshObjectX::~MeshObjectX() { Clear(true); }

// The base moves first; TakeFrom then zeroes the other's GL names, so its destructor's Clear(true)
// deletes none of the names now held here.
MeshObjectX::MeshObjectX(MeshObjectX&& other) noexcept : MeshObject(std::move(other)) { TakeFrom(other); }

MeshObjectX& MeshObjectX::operator=(MeshObjectX&& other) noexcept
{
    if (this == &other) return *this;
    Clear(true);  // our own GL names go before we take the other's
    MeshObject::operator=(std::move(other));
    TakeFrom(other);
    return *this;
}

// The part's own fields; the base has moved already.
void MeshObjectX::TakeFrom(MeshObjectX& other)
{
    hasColours = other.hasColours;
    // std::exchange leaves 0 behind, and the Delete helpers skip a name of 0, so the moved-from
    // part deletes nothing.
    staticBuffer = std::exchange(other.staticBuffer, 0u);
    streamBuffer = std::exchange(other.streamBuffer, 0u);
    celTexture = std::exchange(other.celTexture, 0u);
    celRowScale = other.celRowScale;
    edgeLinks = std::move(other.edgeLinks);
    faceLit = std::move(other.faceLit);
    textureIndex1 = other.textureIndex1;
    textureIndex2 = other.textureIndex2;
    staticBufferStale = other.staticBufferStale;
}

void MeshObjectX::Clear(bool freeMemory)
{
    MeshObject::Clear(freeMemory);
    EmptyList(edgeLinks, freeMemory);
    EmptyList(faceLit, freeMemory);
    // After emptying, both lists grow in steps of 64 again, whether or not their storage was
    // released.
    edgeLinks.growStep = edgeLinks.minCapacity = 64;
    faceLit.growStep = faceLit.minCapacity = 64;
    // A name is deleted only while a GL context is current; otherwise it is just set to 0.
    DeleteGlBuffer(staticBuffer);
    DeleteGlBuffer(streamBuffer);
    DeleteGlTexture(celTexture);
}

void MeshObjectX::BuildTriangleLists()
{
    // Frame 0 must exist because its triangles are copied below.
    if (frames.count == 0) return;
    for (int f = 0; f < frames.count; ++f) {
        MeshFrame& frame = frames.data[f];
        GrowArray<MeshVertex>& out = frame.triangles;
        out.count = 0;
        // TriangleListCapacity repeats these two Reserve calls in this order through
        // CapacityAfterReserve. Changing one without the other breaks the match with what
        // ConvertFrames charges for the remaining frames.
        out.Reserve(frame.source.count / 3);
        // One step to the final capacity: the same capacity growth by appends reaches, without
        // the copy at every growth step (TriangleListCapacity foretells it).
        out.Reserve(WalkGroups(frame.source, nullptr));
        WalkGroups(frame.source, &out);
    }
    frame0Triangles.count = 0;
    // frame0Triangles gets frame 0's triangles with the same capacity.
    frame0Triangles.Reserve(frames.data[0].triangles.capacity);
    CopyVertices(frame0Triangles, frames.data[0].triangles);
    hasColours = 0;
    // Only a real colour other than white counts: a palette of {0x00FFFFFF} gives 0, while
    // {0x00FFFFFF, 0x000000FF} gives 1.
    for (int i = 0; i < palette.count; ++i) {
        if (palette.data[i] < GROUP_RESERVED && palette.data[i] != 0x00FFFFFFu) hasColours = 1;
    }
    // The vertex data changed, so the static buffer is flagged stale.
    staticBufferStale = 1;
}

// Predicts the triangles list's capacity without building it, by applying both Reserve steps of
// BuildTriangleLists to the current capacity.
int64_t MeshObjectX::TriangleListCapacity(const MeshFrame& frame) const
{
    const GrowArray<MeshVertex>& out = frame.triangles;
    int64_t first = GrowArray<MeshVertex>::CapacityAfterReserve(frame.source.count / 3, out.capacity, out.growStep,
                                                                out.minCapacity);
    return GrowArray<MeshVertex>::CapacityAfterReserve(WalkGroups(frame.source, nullptr), first, out.growStep,
                                                       out.minCapacity);
}

// Walks the grouped vertices as the triangle lists take them; appends the triangles' corners
// to out when given. Returns the number of triangle vertices.
int MeshObjectX::WalkGroups(const GrowArray<MeshVertex>& source, GrowArray<MeshVertex>* out) const
{
    int made = 0;
    uint32_t mode = GROUP_TRIANGLES;
    int j = 0;
    int parity = 0;
    const MeshVertex* corner[3] = {};
    for (int k = 0; k < source.count; ++k) {
        const MeshVertex& v = source.data[k];
        // The palette decides; an index past it falls back to the vertex's own colour.
        uint32_t entry = v.paletteIndex < palette.count ? palette.data[v.paletteIndex] : v.colour;
        // A marker resets the window, so corners left over before it (fewer than three) make no
        // triangle.
        if (entry == GROUP_STRIP || entry == GROUP_TRIANGLES || entry == GROUP_FAN) {
            mode = entry;
            j = 0;
            parity = 0;
            continue;
        }
        corner[j++] = &v;
        if (j < 3) continue;
        made += 3;
        if (out) {
            for (const MeshVertex* c : corner) out->Append(*c);
        }
        // For strip a,b,c,d,e this emits abc, cbd, cde. Swapping into slot 0, then slot 1, flips
        // every second triangle so that all keep the first one's winding.
        if (mode == GROUP_STRIP) {
            j = 2;
            corner[parity == 0 ? 0 : 1] = corner[2];
            parity = 1 - parity;
        } else if (mode == GROUP_FAN) {
            j = 2;
            corner[1] = corner[2];
        } else {
            j = 0;
        }
    }
    return made;
}

void MeshObjectX::ComputeBounds()
{
    for (int f = 0; f < frames.count; ++f) {
        MeshFrame& frame = frames.data[f];
        const GrowArray<MeshVertex>& tri = frame.triangles;
        frame.centre = Vector3{};
        frame.radius = 0.0f;
        if (tri.count == 0) continue;  // no mean of no points: the origin and radius 0
        double sx = 0.0, sy = 0.0, sz = 0.0;
        for (int i = 0; i < tri.count; ++i) {
            sx += tri.data[i].position[0];
            sy += tri.data[i].position[1];
            sz += tri.data[i].position[2];
        }
        // The centre is the mean over triangle corners, so a vertex shared by several triangles,
        // like a fan's hub, weighs once per triangle.
        double scale = 1.0 / tri.count;
        frame.centre = Vector3{static_cast<float>(sx * scale), static_cast<float>(sy * scale),
                               static_cast<float>(sz * scale)};
        for (int i = 0; i < tri.count; ++i) {
            double dx = static_cast<double>(tri.data[i].position[0]) - frame.centre.x;
            double dy = static_cast<double>(tri.data[i].position[1]) - frame.centre.y;
            double dz = static_cast<double>(tri.data[i].position[2]) - frame.centre.z;
            double d2 = dx * dx + dy * dy + dz * dz;
            // Corners within about 3.2e-4 of the centre (squared distance 1e-7) are skipped; the
            // radius is the largest remaining distance.
            if (d2 <= 1e-7) continue;
            float d = static_cast<float>(std::sqrt(d2));
            if (d > frame.radius) frame.radius = d;
        }
    }
}

void MeshObjectX::ScaleMesh(float x, float y, float z)
{
    for (int f = 0; f < frames.count; ++f) {
        ScaleVertices(frames.data[f].triangles, x, y, z);
        ScaleVertices(frames.data[f].source, x, y, z);
    }
    // Bounds are recomputed from the scaled triangle lists, and the static buffer is flagged
    // stale.
    ComputeBounds();
    staticBufferStale = 1;
}
