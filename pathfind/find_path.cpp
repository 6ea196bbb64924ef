// The path-finding commands over the runtime's arrays.
#include "pathfind/find_path.h"

#include <cstdint>

#include "pathfind/planner.h"

namespace {

// The planner every call on this thread sets up again: its grid, pool and index are made once
// for the largest grid in use, not page by page on every call. A grid of less than a quarter of
// that size gets buffers of its own size (the large ones are given back); a workspace above
// FIND_PATH_KEPT_WORKSPACE_BYTES is given back when its call ends; the thread's end frees them.
AStarPlanner& Workspace()
{
    thread_local AStarPlanner planner;
    return planner;
}

int PlanPath(AStarPlanner& planner, DimArray<double>& costs, DimArray<int>& path, double weight, int startX,
             int startY, int goalX, int goalY)
{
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
    // An unreachable goal answers at once: the search would go over every reachable cell, and
    // with a weight above 0.5 reopen them over and over, for minutes on a large grid.
    if (!planner.GoalReachable()) {
        path.Dim(0, 0, 0, 0);
        return 0;
    }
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
    // No Clear: the next Setup starts the pool, open list and closed set afresh, and counting
    // the closed set back walks every node the search reached.
    return path.size0;
}

}  // namespace

int FindPath(DimArray<double>& costs, DimArray<int>& path, double weight, int startX, int startY,
             int goalX, int goalY)
{
    AStarPlanner& planner = Workspace();
    const int n = PlanPath(planner, costs, path, weight, startX, startY, goalX, goalY);
    if (planner.HeldBytes() > FIND_PATH_KEPT_WORKSPACE_BYTES) planner.FreeWorkspace();
    return n;
}

int64_t FindPathWorkspaceBytes() { return Workspace().HeldBytes(); }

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
