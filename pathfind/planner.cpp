// Planner set-up and lifetime, the shared step keys, and the A* search as a sorted open list
// over a hashed closed set.
#include "pathfind/planner.h"

#include <cfloat>
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/maths.h"
#include "pathfind/planner_internal.h"

// ---- Numbers shared by every search ----

double ClampWeight(double w)
{
    // Max(NaN, 0) is 0, so a NaN weight plans cheapest first.
    return Min(Max(w, 0.0), 1.0);
}

namespace {

// The cell's value as a float, or 0 (blocked) when it is not a finite number.
float CellValue(double v) { return std::isfinite(v) ? ToFloatSaturated(v) : 0.0f; }

bool RequestFits(const PlanRequest& r)
{
    if (r.width <= 0 || r.height <= 0 || r.costs == nullptr) return false;
    if (static_cast<int64_t>(r.width) * r.height > INT_MAX) return false;
    if (r.nodePoolSize < 0 || r.openCapacity < 0) return false;
    if (r.startX < 0 || r.startX >= r.width || r.startY < 0 || r.startY >= r.height) return false;
    if (r.goalX < 0 || r.goalX >= r.width || r.goalY < 0 || r.goalY >= r.height) return false;
    return r.startX != r.goalX || r.startY != r.goalY;
}

// Puts node into the open list at its place by f (descending), in front of equal f; a full
// list refuses it.
void InsertSorted(FixedDeque<Node*>& open, Node* node)
{
    uint32_t lo = 0;
    uint32_t hi = open.Size();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if ((*open.At(mid))->f > node->f) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    open.Insert(lo, node);
}

void Assign(Node* m, Node* parent, int x, int y, StepKeys k)
{
    m->parent = parent;
    m->x = x;
    m->y = y;
    m->g = k.g;
    m->f = k.f;
}

// Position of the open node of cell (x, y), searched from the back; -1 when none.
int64_t FindOpen(FixedDeque<Node*>& open, int x, int y)
{
    for (int64_t i = static_cast<int64_t>(open.Size()) - 1; i >= 0; --i) {
        Node* p = *open.At(static_cast<uint32_t>(i));
        if (p != nullptr && p->x == x && p->y == y) return i;
    }
    return -1;
}

}  // namespace

// ---- Planner ----

Planner::~Planner()
{
    Planner::Clear();
    delete[] grid;
    FreeCellIndex();
}

void Planner::FreeGrid()
{
    if (grid == nullptr) return;
    delete[] grid;
    grid = nullptr;
    gridHeld = 0;
    ForgetRequest();
}

int64_t Planner::HeldBytes() const
{
    int64_t bytes = gridHeld * static_cast<int64_t>(sizeof(float)) + factory.HeldBytes() + open.HeldBytes() +
                    closed.BucketCount() * static_cast<int64_t>(sizeof(Node*));
    if (cells != nullptr) bytes += CellIndex::HeldBytes(cells->cellCount);
    return bytes;
}

void Planner::FreeWorkspace()
{
    // No node is counted back: the pool goes whole.
    open.Reset(0);
    closed.Clear();
    factory.Free();
    FreeGrid();
    FreeCellIndex();
    ForgetRequest();
    ready = 1;
}

void Planner::ForgetRequest()
{
    searchCalls = 0;
    path = nullptr;
    request = PlanRequest{};
}

void Planner::FreeCellIndex()
{
    delete cells;
    cells = nullptr;
}

int Planner::Setup(const PlanRequest& req)
{
    if (!RequestFits(req)) return 0;
    // The pool is about to be replaced: nothing may keep pointing at its nodes.
    open.Clear();
    closed.Clear();
    const int64_t cellCount = static_cast<int64_t>(req.width) * req.height;
    if (grid != nullptr && KeepBuffer(gridHeld, cellCount)) {
        ForgetRequest();
    } else {
        FreeGrid();
        grid = new (std::nothrow) float[cellCount];
        if (grid == nullptr) return 0;
        gridHeld = cellCount;
    }
    float maximum = -1.0f;
    for (int64_t i = 0; i < cellCount; ++i) {
        float v = CellValue(req.costs[i]);
        if (v <= 0.0f) {
            grid[i] = -1.0f;
            continue;
        }
        grid[i] = v;
        if (v > maximum) maximum = v;
    }
    if (maximum < 0.0f) return 0;
    for (int64_t i = 0; i < cellCount; ++i) {
        if (grid[i] > 0.0f) grid[i] = ToFloatSaturated(static_cast<double>(grid[i]) / maximum + 1.0);
    }
    const int64_t poolSize = req.nodePoolSize != 0 ? req.nodePoolSize : cellCount;
    const int64_t openSize = req.openCapacity != 0 ? req.openCapacity : cellCount;
    if (!factory.Allocate(static_cast<unsigned>(poolSize))) return 0;
    if (!open.Reset(static_cast<uint32_t>(openSize))) return 0;
    closed.Resize(static_cast<unsigned>(req.hashBits));
    request = req;
    request.weight = static_cast<float>(ClampWeight(req.weight));
    path = nullptr;
    searchCalls = 0;
    ready = 1;
    // Without the index (short of memory) every search is the literal one. A kept index is
    // zero over every cell: each search zeroes the cells it reached.
    if (poolSize < cellCount || openSize < cellCount) {
        FreeCellIndex();
    } else if (cells == nullptr || !KeepBuffer(cells->cellCount, cellCount)) {
        FreeCellIndex();
        cells = CellIndex::Make(cellCount);
    }
    return 1;
}

int Planner::GoalReachable()
{
    if (grid == nullptr || request.width <= 0) return 0;
    if (cells == nullptr) return 1;
    const PlanRequest& r = request;
    CellIndex& ix = *cells;
    if (++ix.fillMark == 0) {
        std::fill(ix.fillMarks, ix.fillMarks + ix.cellCount, 0u);
        ix.fillMark = 1;
    }
    const uint32_t mark = ix.fillMark;
    const int64_t goal = r.goalX + static_cast<int64_t>(r.goalY) * r.width;
    const int64_t start = r.startX + static_cast<int64_t>(r.startY) * r.width;
    ix.fillMarks[start] = mark;
    ix.fillStack[0] = static_cast<uint32_t>(start);
    uint32_t top = 1;
    while (top > 0) {
        const uint32_t c = ix.fillStack[--top];
        const int x = static_cast<int>(c % static_cast<uint32_t>(r.width));
        const int y = static_cast<int>(c / static_cast<uint32_t>(r.width));
        // The neighbours nearest the goal go on the stack last, so the fill heads for the goal
        // and a reachable goal is usually found long before every cell is marked.
        struct Next {
            uint32_t cell;
            int64_t distance;
        } next[8];
        int count = 0;
        for (const NeighbourStep& s : NEIGHBOUR_STEPS) {
            if (s.diagonal && !r.allowDiagonals) continue;
            int nx, ny;
            int64_t cell;
            if (!OpenNeighbour(r, grid, x, y, s, nx, ny, cell) || ix.fillMarks[cell] == mark) continue;
            if (cell == goal) return 1;
            ix.fillMarks[cell] = mark;
            Next n{static_cast<uint32_t>(cell), GoalDistance(r, nx, ny)};
            int at = count++;
            for (; at > 0 && next[at - 1].distance < n.distance; --at) next[at] = next[at - 1];
            next[at] = n;
        }
        for (int i = 0; i < count; ++i) ix.fillStack[top++] = next[i].cell;
    }
    return 0;
}

int Planner::Reset()
{
    ready = 0;
    searchCalls = 0;
    path = nullptr;
    return 1;
}

void Planner::Clear()
{
    for (uint32_t i = 0; i < open.Size(); ++i) {
        if (*open.At(i) != nullptr) factory.GiveBack();
    }
    open.Clear();
    closed.ReleaseNodes(factory);
    path = nullptr;
    ready = 1;
}

double Planner::PathCost() const { return path != nullptr ? path->g : -1.0; }

int Planner::PathLength() const
{
    int n = 0;
    for (const Node* p = path; p != nullptr; p = p->parent) ++n;
    return n;
}

// ---- AStarPlanner ----

int AStarPlanner::Reset()
{
    Planner::Reset();
    Node* start = factory.Take();
    if (start == nullptr) return 0;
    *start = Node{nullptr, request.startX, request.startY, 0.0f, 0.0f, nullptr};
    if (open.PushBack(start)) return 1;
    factory.GiveBack();
    return 0;
}

int AStarPlanner::Search()
{
    // Never set up, or the last Setup failed (its request is gone).
    if (grid == nullptr || request.width <= 0) {
        ++searchCalls;
        ready = 1;
        path = nullptr;
        return 1;
    }
    // The fast search starts only from a fresh Reset: the start node alone and nothing closed.
    if (cells != nullptr && factory.used == 1 && open.Size() == 1) return SearchFast();
    return SearchLiteral();
}

int AStarPlanner::SearchLiteral()
{
    ++searchCalls;
    const PlanRequest& r = request;
    NodeHashIterator it;
    it.Init(&closed);
    while (!open.Empty()) {
        Node* n = *open.Back();
        open.PopBack();
        if (n->x == r.goalX && n->y == r.goalY) {
            closed.Insert(n);
            ready = 1;
            path = n;
            return 1;
        }
        for (const NeighbourStep& s : NEIGHBOUR_STEPS) {
            if (s.diagonal && !r.allowDiagonals) continue;
            int nx, ny;
            int64_t cell;
            StepKeys key;
            if (!StepTo(r, grid, n, s, nx, ny, cell, key)) continue;
            if (Node* m = it.Find(nx, ny)) {
                if (!(key.g >= m->g)) {
                    it.Unlink();
                    Assign(m, n, nx, ny, key);
                    InsertSorted(open, m);
                }
                continue;
            }
            const int64_t i = FindOpen(open, nx, ny);
            if (i >= 0) {
                Node* m = *open.At(static_cast<uint32_t>(i));
                if (!(key.g >= m->g)) {
                    open.Erase(static_cast<uint32_t>(i));
                    Assign(m, n, nx, ny, key);
                    InsertSorted(open, m);
                }
                continue;
            }
            Node* m = factory.Take();
            if (m == nullptr) continue;  // the pool ran dry: this way is not taken
            Assign(m, n, nx, ny, key);
            m->next = nullptr;
            InsertSorted(open, m);
        }
        closed.Insert(n);
    }
    ready = 1;
    path = nullptr;
    return 1;
}
