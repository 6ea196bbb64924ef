// The path-finding commands: one A* search on a two-dimensional cost array, four neighbours.
#pragma once
#include <cstdint>

#include "core/dim_array.h"

// The calling thread keeps its path-finding workspace between calls up to this size: the grids a
// game plans on every frame (1024 x 1024 takes about 96 MB) are set up without new memory, while
// a call on a larger grid gives its workspace back when it ends.
inline constexpr int64_t FIND_PATH_KEPT_WORKSPACE_BYTES = int64_t{128} << 20;

// Cells from start to goal into path ([n][2]: x, then y); the count, or 0. An invalid request
// (start or goal outside, start equal to goal, no positive cost) leaves path as it was; no path
// empties it. weight is clamped to 0..1, NaN giving 0.
int FindPath(DimArray<double>& costs, DimArray<int>& path, double weight, int startX, int startY,
             int goalX, int goalY);
// As FindPath, the path as numbers; the result array is emptied whenever there is no path.
int FindPathToFloatArray(DimArray<double>& costs, DimArray<double>& path, double weight, int startX,
                         int startY, int goalX, int goalY);
// As FindPath, the costs given as integers.
int FindPathFromIntMap(DimArray<int>& costs, DimArray<int>& path, double weight, int startX, int startY,
                       int goalX, int goalY);
// The bytes of workspace the calling thread keeps between calls.
int64_t FindPathWorkspaceBytes();
