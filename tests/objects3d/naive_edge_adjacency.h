// The plain edge adjacency, kept as the reference the fast MeshObjectX::BuildEdgeAdjacency is
// checked against (tests) and timed against (bench): every vertex compared with all earlier
// ones, every edge with the edges of all later triangles.
#pragma once
#include <cmath>
#include <vector>

#include "objects3d/objects3d.h"

// Neighbours of the 3T edges of frame 0's triangles; empty without frames.
inline std::vector<int> NaiveEdgeNeighbours(const MeshObjectX& part)
{
    if (part.frames.count == 0) return {};
    const GrowArray<MeshVertex>& corners = part.frames[0].triangles;
    int triangleCount = corners.count / 3;
    int edgeCount = triangleCount * 3;
    std::vector<int> weld(static_cast<size_t>(edgeCount));
    for (int i = 0; i < edgeCount; ++i) {
        const float* p = corners.data[i].position;
        weld[static_cast<size_t>(i)] = i;  // a NaN position welds with nothing and keeps its own index
        for (int j = 0; j <= i; ++j) {
            const float* q = corners.data[j].position;
            if (std::fabs(q[0] - p[0]) < 0.00001f && std::fabs(q[1] - p[1]) < 0.00001f &&
                std::fabs(q[2] - p[2]) < 0.00001f) {
                weld[static_cast<size_t>(i)] = j;
                break;
            }
        }
    }
    std::vector<int> neighbour(static_cast<size_t>(edgeCount), -1);
    auto corner = [&](int t, int k) { return weld[static_cast<size_t>(3 * t + k % 3)]; };
    for (int i = 0; i + 1 < triangleCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (neighbour[static_cast<size_t>(3 * i + k)] != -1) continue;
            int a = corner(i, k), b = corner(i, k + 1);
            for (int l = i + 1; l < triangleCount; ++l) {
                for (int m = 0; m < 3; ++m) {
                    int c = corner(l, m), d = corner(l, m + 1);
                    if ((a == c && b == d) || (a == d && b == c)) {
                        neighbour[static_cast<size_t>(3 * i + k)] = l;
                        neighbour[static_cast<size_t>(3 * l + m)] = i;
                    }
                }
            }
        }
    }
    return neighbour;
}
