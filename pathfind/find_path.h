// The path-finding commands: one A* search on a two-dimensional cost array, four neighbours.
#pragma once
#include "core/dim_array.h"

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
