// Edge adjacency and light facing of mesh parts: the data the stencil shadow volumes are built
// from. Welding goes through a spatial hash and edge matching through one sorted pass, with
// exactly the results of comparing every vertex and every edge with all the others.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "objects3d/objects3d.h"

namespace {

// Welding tolerance per axis, in float as the positions are.
constexpr float WELD_TOLERANCE = 0.00001f;
// Cells of the weld hash are WELD_TOLERANCE wide: two welded positions lie in neighbouring
// cells on every axis. Cell numbers are held to +-2^40; positions that far out are farther
// apart than the tolerance unless equal, so sharing a cell there only costs time.
constexpr double CELLS_PER_UNIT = 100000.0;
constexpr double CELL_LIMIT = 1099511627776.0;
constexpr int EDGE_LINK_GROWTH = 64;

bool Welds(const float a[3], const float b[3])
{
    return std::fabs(a[0] - b[0]) < WELD_TOLERANCE && std::fabs(a[1] - b[1]) < WELD_TOLERANCE &&
           std::fabs(a[2] - b[2]) < WELD_TOLERANCE;
}

bool IsFinite(const float p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

int64_t CellOf(float x)
{
    double c = std::floor(static_cast<double>(x) * CELLS_PER_UNIT);
    return static_cast<int64_t>(std::clamp(c, -CELL_LIMIT, CELL_LIMIT));
}

// Open-addressing table from a cell to the chain of vertices inserted in it, in index order.
class WeldGrid {
public:
    explicit WeldGrid(int vertexCount) : next_(static_cast<size_t>(vertexCount), -1)
    {
        size_t size = 64;
        while (size < static_cast<size_t>(vertexCount) * 2) size *= 2;
        cells_.resize(size);
    }

    // The smallest inserted index whose position welds with p, or -1.
    int FindSmallest(const float p[3], const MeshVertex* vertices) const
    {
        int64_t cx = CellOf(p[0]), cy = CellOf(p[1]), cz = CellOf(p[2]);
        int best = -1;
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    const Cell* cell = Lookup(cx + dx, cy + dy, cz + dz);
                    if (!cell) continue;
                    // The chain is in index order: its first match is its smallest.
                    for (int j = cell->head; j >= 0 && (best < 0 || j < best); j = next_[static_cast<size_t>(j)]) {
                        if (Welds(vertices[j].position, p)) {
                            best = j;
                            break;
                        }
                    }
                }
            }
        }
        return best;
    }

    // Indices come in increasing order, so appending keeps each chain sorted.
    void Insert(int index, const float p[3])
    {
        int64_t cx = CellOf(p[0]), cy = CellOf(p[1]), cz = CellOf(p[2]);
        size_t mask = cells_.size() - 1;
        size_t s = Hash(cx, cy, cz) & mask;
        while (cells_[s].head >= 0 && !(cells_[s].x == cx && cells_[s].y == cy && cells_[s].z == cz)) {
            s = (s + 1) & mask;
        }
        Cell& cell = cells_[s];
        if (cell.head < 0) {
            cell = Cell{cx, cy, cz, index, index};
            return;
        }
        next_[static_cast<size_t>(cell.tail)] = index;
        cell.tail = index;
    }

private:
    struct Cell {
        int64_t x = 0, y = 0, z = 0;
        int head = -1;  // -1: empty slot
        int tail = -1;
    };

    static size_t Hash(int64_t x, int64_t y, int64_t z)
    {
        uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
        h ^= static_cast<uint64_t>(z) * 0x165667B19E3779F9ull + (h >> 32);
        h ^= h >> 31;
        return static_cast<size_t>(h);
    }

    const Cell* Lookup(int64_t x, int64_t y, int64_t z) const
    {
        size_t mask = cells_.size() - 1;
        for (size_t s = Hash(x, y, z) & mask;; s = (s + 1) & mask) {
            const Cell& cell = cells_[s];
            if (cell.head < 0) return nullptr;
            if (cell.x == x && cell.y == y && cell.z == z) return &cell;
        }
    }

    std::vector<Cell> cells_;  // at most half full
    std::vector<int> next_;    // next vertex of the same cell, -1 at the end
};

// Each vertex gets the first vertex at or before it that welds with it. Welding is not
// transitive, so every distinct position stays searchable; an exact repeat of its weld target
// never is the first match of anything and stays out. A vertex with a NaN or infinite
// coordinate welds with nothing, itself included, and keeps its own index.
std::vector<int> WeldCorners(const MeshVertex* vertices, int count)
{
    std::vector<int> weld(static_cast<size_t>(count));
    WeldGrid grid(count);
    for (int i = 0; i < count; ++i) {
        const float* p = vertices[i].position;
        if (!IsFinite(p)) {
            weld[static_cast<size_t>(i)] = i;
            continue;
        }
        int j = grid.FindSmallest(p, vertices);
        if (j < 0) j = i;
        weld[static_cast<size_t>(i)] = j;
        const float* q = vertices[j].position;
        if (j == i || p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) grid.Insert(i, p);
    }
    return weld;
}

}  // namespace

// Comparing each edge with the edges of all later triangles, in triangle order, and linking
// both sides of every match, comes down to this per group of edges joining the same two welded
// corners: the edges of the group's first triangle are still unlinked when reached and end
// with the group's last triangle (or none when the group has no later triangle); every edge
// of a later triangle was linked by them, is skipped when reached, and ends with the first.
void MeshObjectX::BuildEdgeAdjacency()
{
    if (edgeLinks.count != 0 || frames.count == 0) return;
    const GrowArray<MeshVertex>& corners = frames[0].triangles;
    int triangleCount = corners.count / 3;
    int edgeCount = triangleCount * 3;
    edgeLinks.growStep = edgeLinks.minCapacity = EDGE_LINK_GROWTH;
    edgeLinks.Reserve(edgeCount);
    for (int e = 0; e < edgeCount; ++e) edgeLinks.data[e] = EdgeLink{};
    edgeLinks.count = edgeCount;
    if (edgeCount == 0) return;

    std::vector<int> weld = WeldCorners(corners.data, edgeCount);
    // (unordered corner pair, edge): sorting groups the edges and keeps each group in order.
    std::vector<std::pair<uint64_t, int>> keyed(static_cast<size_t>(edgeCount));
    for (int e = 0; e < edgeCount; ++e) {
        int first = e - e % 3;
        auto a = static_cast<uint32_t>(weld[static_cast<size_t>(e)]);
        auto b = static_cast<uint32_t>(weld[static_cast<size_t>(first + (e - first + 1) % 3)]);
        if (a > b) std::swap(a, b);
        keyed[static_cast<size_t>(e)] = {static_cast<uint64_t>(a) << 32 | b, e};
    }
    std::sort(keyed.begin(), keyed.end());

    for (size_t start = 0; start < keyed.size();) {
        size_t end = start + 1;
        while (end < keyed.size() && keyed[end].first == keyed[start].first) ++end;
        int firstTriangle = keyed[start].second / 3;
        int lastTriangle = keyed[end - 1].second / 3;
        for (size_t k = start; k < end; ++k) {
            int triangle = keyed[k].second / 3;
            int neighbour = triangle != firstTriangle ? firstTriangle : lastTriangle != firstTriangle ? lastTriangle : -1;
            edgeLinks.data[keyed[k].second].neighbour = neighbour;
        }
        start = end;
    }
}

void MeshObjectX::ComputeLightFacing(const GrowArray<MeshVertex>& triangles, const Vector3& light)
{
    int triangleCount = frames.count > 0 ? frames[0].triangles.count / 3 : 0;
    // A frame shorter than frame 0 is not read past its end: its missing triangles are unlit.
    int readable = std::min(triangleCount, triangles.count / 3);
    faceLit.growStep = faceLit.minCapacity = EDGE_LINK_GROWTH;
    faceLit.Reserve(triangleCount);
    faceLit.count = triangleCount;
    for (int t = 0; t < triangleCount; ++t) {
        if (t >= readable) {
            faceLit.data[t] = 0;
            continue;
        }
        const float* a = triangles.data[3 * t].position;
        const float* b = triangles.data[3 * t + 1].position;
        const float* c = triangles.data[3 * t + 2].position;
        float u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        float v[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        float m[3] = {(a[0] + b[0] + c[0]) * 0.33333334f, (a[1] + b[1] + c[1]) * 0.33333334f,
                      (a[2] + b[2] + c[2]) * 0.33333334f};
        float facing = n[0] * (light.x - m[0]) + n[1] * (light.y - m[1]) + n[2] * (light.z - m[2]);
        faceLit.data[t] = facing >= 0.0f ? 1 : 0;
    }
    // Links beyond this frame's triangles (a mesh changed since its links were built) count
    // as open edges.
    int edgeCount = std::min(edgeLinks.count, triangleCount * 3);
    for (int e = 0; e < edgeCount; ++e) {
        EdgeLink& link = edgeLinks.data[e];
        int n = link.neighbour;
        bool open = n < 0 || n >= triangleCount;
        link.silhouette = faceLit.data[e / 3] && (open || !faceLit.data[n]) ? 1 : 0;
    }
}
