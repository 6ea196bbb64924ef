// The path-finding commands over the runtime's arrays.
#include "pathfind/find_path.h"

#include <cstdint>

#include "pathfind/planner.h"

int FindPath(DimArray<double>& costs, DimArray<int>& path, double weight, int startX, int startY,
             int goalX, int goalY)
{
    AStarPlanner planner;
    PlanRequest req;
    req.startX = startX;
    req.startY = startY;
    req.goalX = goalX;
    req.goalY = goalY;
    req.diagonalCostSqrt2 = 1;
    req.hashBits = 8;
    req.weight = static_cast<float>(ClampWeight(weight));
    req.width = costs.size0;
    req.height = costs.size1;
    req.costs = costs.data;
    // The grid is read straight from the storage: it must hold every cell.
    if (static_cast<int64_t>(req.width) * req.height > costs.capacity) return 0;
    if (!planner.Setup(req)) return 0;
    planner.Reset();
    planner.Search();
    const int n = planner.PathLength();
    if (n == 0) {
        path.Dim(0, 0, 0, 0);
        return 0;
    }
    path.Dim(n, 2, 0, 0);
    int row = n - 1;
    for (const Node* p = planner.path; p != nullptr; p = p->parent, --row) {
        path.At(row, 0, 0, 0) = p->x;
        path.At(row, 1, 0, 0) = p->y;
    }
    planner.Clear();
    return path.size0;
}

int FindPathToFloatArray(DimArray<double>& costs, DimArray<double>& path, double weight, int startX,
                         int startY, int goalX, int goalY)
{
    DimArray<int> cells;
    const int n = FindPath(costs, cells, weight, startX, startY, goalX, goalY);
    path.Dim(cells.size0, 2, 0, 0);
    for (int i = 0; i < cells.size0; ++i) {
        path.At(i, 0, 0, 0) = cells.At(i, 0, 0, 0);
        path.At(i, 1, 0, 0) = cells.At(i, 1, 0, 0);
    }
    return n;
}

int FindPathFromIntMap(DimArray<int>& costs, DimArray<int>& path, double weight, int startX, int startY,
                       int goalX, int goalY)
{
    DimArray<double> values;
    values.Dim(costs.size0, costs.size1, 0, 0);
    for (int j = 0; j < costs.size1; ++j) {
        for (int i = 0; i < costs.size0; ++i) values.At(i, j, 0, 0) = costs.At(i, j, 0, 0);
    }
    return FindPath(values, path, weight, startX, startY, goalX, goalY);
}
