// Colour palettes, weld numbers, and vertex normals, tangents and bitangents of mesh parts.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/saturate.h"
#include "objects3d/objects3d.h"

namespace {

// The welded vertices of one ComputeNormals call: each weld number at most once. normal,
// vectorA and vectorB accumulate sums; colour holds the weld number.
class WeldTable {
public:
    explicit WeldTable(WeldSearch search) : search_(search) {}

    int Size() const { return static_cast<int>(entries_.size()); }
    MeshVertex& operator[](int i) { return entries_[static_cast<size_t>(i)]; }

    // The entry holding the weld number, appended (all zero) when there is none.
    int Find(uint32_t weld)
    {
        int found = search_ == WeldSearch::Hashed ? FindHashed(weld) : FindBackward(weld);
        if (found >= 0) return found;
        MeshVertex entry;
        entry.colour = weld;
        entries_.push_back(entry);
        int index = Size() - 1;
        if (search_ == WeldSearch::Hashed) InsertHashed(weld, index);
        return index;
    }

private:
    int FindBackward(uint32_t weld) const
    {
        for (int i = Size() - 1; i >= 0; --i) {
            if (entries_[static_cast<size_t>(i)].colour == weld) return i;
        }
        return -1;
    }

    // Weld numbers of grid positions share their low bits: mix every bit into every bit.
    static size_t Hash(uint32_t h)
    {
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
        return h;
    }

    // Open addressing; a slot holds entry index + 1, 0 = empty.
    int FindHashed(uint32_t weld) const
    {
        if (slots_.empty()) return -1;
        size_t mask = slots_.size() - 1;
        for (size_t s = Hash(weld) & mask;; s = (s + 1) & mask) {
            int held = slots_[s];
            if (held == 0) return -1;
            if (entries_[static_cast<size_t>(held - 1)].colour == weld) return held - 1;
        }
    }

    void InsertHashed(uint32_t weld, int index)
    {
        if (entries_.size() * 2 > slots_.size()) {  // keep the load at one half or below
            slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
            for (int i = 0; i < Size(); ++i) Place(entries_[static_cast<size_t>(i)].colour, i);
            return;  // the new entry was placed with the others
        }
        Place(weld, index);
    }

    void Place(uint32_t weld, int index)
    {
        size_t mask = slots_.size() - 1;
        size_t s = Hash(weld) & mask;
        while (slots_[s] != 0) s = (s + 1) & mask;
        slots_[s] = index + 1;
    }

    WeldSearch search_;
    std::vector<MeshVertex> entries_;
    std::vector<int> slots_;
};

struct WindowCorner {
    int entry;
    const MeshVertex* vertex;
};

void AddTriple(float sum[3], const float add[3])
{
    sum[0] += add[0];
    sum[1] += add[1];
    sum[2] += add[2];
}

// In place, when the squared length exceeds 1e-7; shorter sums stay as they are.
void NormaliseInPlace(float t[3])
{
    float sq = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
    if (!(sq > 1e-7)) return;
    float len = std::sqrt(sq);
    t[0] /= len;
    t[1] /= len;
    t[2] /= len;
}

void CopyTriple(float dst[3], const float src[3])
{
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

bool IsMarker(uint32_t colour) { return colour == GROUP_TRIANGLES || colour == GROUP_STRIP || colour == GROUP_FAN; }

// The per-call state of the normals computation.
struct NormalsPass {
    bool normals, weld, tangents;
    WeldTable table;
    float tangent[3] = {};    // carried over a triangle without texture extent
    float bitangent[3] = {};

    // Face normal (c - b) x (b - a), negated when asked, added to the three corners.
    void AddFaceNormal(const WindowCorner w[3], bool negate)
    {
        const float* a = w[0].vertex->position;
        const float* b = w[1].vertex->position;
        const float* c = w[2].vertex->position;
        float e[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        float f[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        float n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
        if (negate) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
        for (int i = 0; i < 3; ++i) AddTriple(table[w[i].entry].normal, n);
    }

    void AddTangents(const WindowCorner w[3])
    {
        const MeshVertex& a = *w[0].vertex;
        const MeshVertex& b = *w[1].vertex;
        const MeshVertex& c = *w[2].vertex;
        float du1 = b.u - a.u, dv1 = b.v - a.v, du2 = c.u - a.u, dv2 = c.v - a.v;
        float det = du1 * dv2 - dv1 * du2;
        if (std::fabs(det) > 1e-5) {
            for (int i = 0; i < 3; ++i) {
                float e1 = b.position[i] - a.position[i];
                float e2 = c.position[i] - a.position[i];
                tangent[i] = (dv2 * e1 - dv1 * e2) / det;
                bitangent[i] = (du1 * e2 - du2 * e1) / det;
            }
        }
        for (int i = 0; i < 3; ++i) {
            AddTriple(table[w[i].entry].vectorA, tangent);
            AddTriple(table[w[i].entry].vectorB, bitangent);
        }
    }

    // Accumulates one frame; entryOf receives each source vertex's entry (-1 for a marker).
    void SumFrame(const GrowArray<MeshVertex>& source, std::vector<int>& entryOf)
    {
        uint32_t mode = GROUP_TRIANGLES;
        int w = 0;
        int parity = 0;
        WindowCorner window[3] = {};
        for (int k = 0; k < source.count; ++k) {
            const MeshVertex& v = source.data[k];
            if (IsMarker(v.colour)) {
                mode = v.colour;
                w = 0;
                parity = 0;
                entryOf[static_cast<size_t>(k)] = -1;
                continue;
            }
            uint32_t number = weld ? WeldNumber(v.position) : static_cast<uint32_t>(k);
            int entry = table.Find(number);
            entryOf[static_cast<size_t>(k)] = entry;
            window[w++] = WindowCorner{entry, &v};
            if (w < 3) continue;
            // A strip's window shifts by one corner, so its winding alternates: every second
            // triangle turns its normal round to face the same side as the first.
            if (normals) AddFaceNormal(window, mode == GROUP_STRIP && parity == 1);
            if (tangents) AddTangents(window);
            if (mode == GROUP_STRIP) {
                window[0] = window[1];
                window[1] = window[2];
                w = 2;
                parity = 1 - parity;
            } else if (mode == GROUP_FAN) {
                window[1] = window[2];
                w = 2;
            } else {
                w = 0;
            }
        }
    }

    // Every source vertex takes its entry's normalised values; markers take entry 0's.
    void SpreadFrame(GrowArray<MeshVertex>& source, const std::vector<int>& entryOf)
    {
        for (int k = 0; k < source.count; ++k) {
            int entry = entryOf[static_cast<size_t>(k)];
            if (entry < 0) {
                if (table.Size() == 0) continue;
                entry = 0;
            }
            MeshVertex& e = table[entry];
            MeshVertex& v = source.data[k];
            if (normals) {
                NormaliseInPlace(e.normal);
                CopyTriple(v.normal, e.normal);
            }
            if (tangents) {
                NormaliseInPlace(e.vectorB);
                CopyTriple(v.vectorB, e.vectorB);
                NormaliseInPlace(e.vectorA);
                CopyTriple(v.vectorA, e.vectorA);
            }
        }
    }
};

}  // namespace

uint32_t WeldNumber(const float position[3])
{
    double value = static_cast<double>(position[0]) * 256.0 + static_cast<double>(position[1]) * 65536.0 +
                   static_cast<double>(position[2]) * 16777216.0;
    return static_cast<uint32_t>(static_cast<uint64_t>(SaturateToInt64(value)));
}

int MeshObject::BuildPalette()
{
    palette.count = 0;
    for (int f = 0; f < frames.count; ++f) {
        GrowArray<MeshVertex>& source = frames.data[f].source;
        for (int k = 0; k < source.count; ++k) {
            MeshVertex& v = source.data[k];
            int i = 0;
            while (i < palette.count && palette.data[i] != v.colour) ++i;
            if (i == palette.count) {
                if (palette.count == MAX_PALETTE_ENTRIES) return 0;
                palette.Append(v.colour);
            }
            v.paletteIndex = static_cast<uint8_t>(i);
        }
    }
    return 1;
}

void MeshObjectX::ComputeNormals(int normals, int weld, int tangents, WeldSearch search)
{
    if (frames.count == 0 || frames.data[0].source.count == 0) return;
    if (normalsValid) normals = 0;
    if (tangentsValid) tangents = 0;
    if (!normals && !tangents) return;
    normalsValid = 1;
    int largest = 0;
    for (int f = 0; f < frames.count; ++f) largest = std::max(largest, frames.data[f].source.count);
    std::vector<int> entryOf(static_cast<size_t>(largest));
    NormalsPass pass{normals != 0, weld != 0, tangents != 0, WeldTable(search)};
    // One table for the whole call: later frames add to the sums of the earlier ones.
    for (int f = 0; f < frames.count; ++f) {
        pass.SumFrame(frames.data[f].source, entryOf);
        pass.SpreadFrame(frames.data[f].source, entryOf);
    }
    if (tangents) tangentsValid = 1;
    BuildTriangleLists();
}
