// Shared by the literal and the fast search: the neighbour order and the fast search's index.
#pragma once
#include <cstdint>

#include "pathfind/planner.h"

struct NeighbourStep {
    int dx;
    int dy;
    bool diagonal;
};
// The order in which a node's neighbours are queued.
inline constexpr NeighbourStep NEIGHBOUR_STEPS[8] = {
    {-1, -1, true}, {0, -1, false}, {1, -1, true}, {1, 0, false},
    {-1, 0, false}, {-1, 1, true},  {0, 1, false}, {1, 1, true},
};

// The cell one step s from (x, y): its position and cell number. False when it lies outside the
// grid or is blocked.
inline bool OpenNeighbour(const PlanRequest& r, const float* grid, int x, int y, const NeighbourStep& s, int& nx,
                          int& ny, int64_t& cell)
{
    nx = x + s.dx;
    ny = y + s.dy;
    if (nx < 0 || nx >= r.width || ny < 0 || ny >= r.height) return false;
    cell = nx + static_cast<int64_t>(ny) * r.width;
    return grid[cell] != -1.0f;
}

// Manhattan distance from (x, y) to the goal.
inline int64_t GoalDistance(const PlanRequest& r, int x, int y)
{
    return (r.goalX > x ? r.goalX - static_cast<int64_t>(x) : static_cast<int64_t>(x) - r.goalX) +
           (r.goalY > y ? r.goalY - static_cast<int64_t>(y) : static_cast<int64_t>(y) - r.goalY);
}

// The neighbour of n one step s away: its cell number and the keys of reaching it through n.
// False when it lies outside the grid or is blocked.
inline bool StepTo(const PlanRequest& r, const float* grid, const Node* n, const NeighbourStep& s,
                   int& nx, int& ny, int64_t& cell, StepKeys& key)
{
    if (!OpenNeighbour(r, grid, n->x, n->y, s, nx, ny, cell)) return false;
    const float k = s.diagonal && r.diagonalCostSqrt2 ? DIAGONAL_COST_FACTOR : 1.0f;
    key = ComputeStepKeys(n->g, grid[cell], k, GoalDistance(r, nx, ny), r.weight);
    return true;
}

// The fast search's own state: the node of every cell with its place in a binary heap ordered
// by (f, queue number), the queue number taken anew by every push. That is the open list's own
// order: lowest f first, equal f in the order queued. Also the reachability fill's marks and
// stack.
struct Planner::CellIndex {
    struct Entry {
        float f;
        uint32_t cell;
        uint64_t seq;
    };
    struct Cell {
        uint32_t node;  // pool number + 1 of the cell's node; 0 while the cell was never reached
        int32_t heapPos;  // place in heap, or CLOSED
    };
    static constexpr int32_t CLOSED = -1;

    int64_t cellCount = 0;
    // Zero when made, and the cells a search reached are zeroed again after it: no search
    // writes the cells it never reaches.
    Cell* cells = nullptr;
    Entry* heap = nullptr;  // one entry per open cell at most
    uint32_t heapSize = 0;
    uint64_t nextSeq = 0;
    // A cell is marked by the fill under way when its entry equals fillMark; a new fill takes
    // the next mark, so none clears the marks of the last.
    uint32_t* fillMarks = nullptr;
    uint32_t fillMark = 0;
    uint32_t* fillStack = nullptr;  // cells marked and not yet expanded

    // Null when the memory cannot be had.
    static CellIndex* Make(int64_t cells);
    // The bytes an index of that many cells holds.
    static int64_t HeldBytes(int64_t cells)
    {
        return cells * static_cast<int64_t>(sizeof(Cell) + sizeof(Entry) + 2 * sizeof(uint32_t));
    }
    ~CellIndex();
};
