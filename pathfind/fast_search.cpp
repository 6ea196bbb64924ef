// The A* search over a per-cell index and a binary heap: the same order, path and counts as
// the sorted open list, in O(n log n). The open list and closed set are filled at the end.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

#include "pathfind/planner_internal.h"

namespace {

using Entry = Planner::CellIndex::Entry;

bool Before(const Entry& a, const Entry& b) { return a.f < b.f || (a.f == b.f && a.seq < b.seq); }

class CellHeap {
public:
    explicit CellHeap(Planner::CellIndex& index) : ix(index) {}

    void Push(uint32_t cell, float f)
    {
        uint32_t at = ix.heapSize++;
        ix.heap[at] = Entry{f, cell, ix.nextSeq++};
        SiftUp(at);
    }

    // A queued cell takes a new key and the next queue number.
    void Requeue(uint32_t cell, float f)
    {
        uint32_t at = static_cast<uint32_t>(ix.heapPos[cell]);
        ix.heap[at].f = f;
        ix.heap[at].seq = ix.nextSeq++;
        SiftDown(SiftUp(at));
    }

    uint32_t PopFirst()
    {
        uint32_t cell = ix.heap[0].cell;
        ix.heapPos[cell] = Planner::CellIndex::CLOSED;
        if (--ix.heapSize > 0) {
            Place(0, ix.heap[ix.heapSize]);
            SiftDown(0);
        }
        return cell;
    }

private:
    void Place(uint32_t at, const Entry& e)
    {
        ix.heap[at] = e;
        ix.heapPos[e.cell] = static_cast<int32_t>(at);
    }

    uint32_t SiftUp(uint32_t at)
    {
        Entry e = ix.heap[at];
        while (at > 0) {
            uint32_t up = (at - 1) / 2;
            if (!Before(e, ix.heap[up])) break;
            Place(at, ix.heap[up]);
            at = up;
        }
        Place(at, e);
        return at;
    }

    void SiftDown(uint32_t at)
    {
        Entry e = ix.heap[at];
        const uint32_t n = ix.heapSize;
        for (;;) {
            uint32_t child = 2 * at + 1;
            if (child >= n) break;
            if (child + 1 < n && Before(ix.heap[child + 1], ix.heap[child])) ++child;
            if (!Before(ix.heap[child], e)) break;
            Place(at, ix.heap[child]);
            at = child;
        }
        Place(at, e);
    }

    Planner::CellIndex& ix;
};

}  // namespace

Planner::CellIndex* Planner::CellIndex::Make(int64_t cells)
{
    auto* ix = new (std::nothrow) CellIndex;
    if (ix == nullptr) return nullptr;
    ix->cellCount = cells;
    ix->node = new (std::nothrow) Node*[cells];
    ix->heapPos = new (std::nothrow) int32_t[cells];
    ix->heap = new (std::nothrow) Entry[cells];
    if (ix->node == nullptr || ix->heapPos == nullptr || ix->heap == nullptr) {
        delete ix;
        return nullptr;
    }
    return ix;
}

Planner::CellIndex::~CellIndex()
{
    delete[] node;
    delete[] heapPos;
    delete[] heap;
}

int AStarPlanner::SearchFast()
{
    ++searchCalls;
    const PlanRequest& r = request;
    CellIndex& ix = *cells;
    CellHeap heap(ix);
    std::fill(ix.node, ix.node + ix.cellCount, nullptr);
    ix.heapSize = 0;
    ix.nextSeq = 0;
    const int stepCount = r.allowDiagonals ? 8 : 4;
    NeighbourStep steps[8];
    std::copy_if(std::begin(NEIGHBOUR_STEPS), std::end(NEIGHBOUR_STEPS), steps,
                 [&](const NeighbourStep& s) { return r.allowDiagonals || !s.diagonal; });

    Node* start = *open.Back();
    open.PopBack();
    const uint32_t startCell = static_cast<uint32_t>(start->x + static_cast<int64_t>(start->y) * r.width);
    ix.node[startCell] = start;
    heap.Push(startCell, start->f);
    path = nullptr;
    while (ix.heapSize > 0) {
        Node* n = ix.node[heap.PopFirst()];
        if (n->x == r.goalX && n->y == r.goalY) {
            path = n;
            break;
        }
        for (int s = 0; s < stepCount; ++s) {
            const int nx = n->x + steps[s].dx;
            const int ny = n->y + steps[s].dy;
            if (nx < 0 || nx >= r.width || ny < 0 || ny >= r.height) continue;
            const uint32_t cell = static_cast<uint32_t>(nx + static_cast<int64_t>(ny) * r.width);
            const float c = grid[cell];
            if (c == -1.0f) continue;
            const float k = steps[s].diagonal && r.diagonalCostSqrt2 ? DIAGONAL_COST_FACTOR : 1.0f;
            const int64_t h = std::llabs(static_cast<int64_t>(r.goalX) - nx) +
                              std::llabs(static_cast<int64_t>(r.goalY) - ny);
            const StepKeys key = ComputeStepKeys(n->g, c, k, h, r.weight);
            Node* m = ix.node[cell];
            if (m == nullptr) {
                m = factory.Take();  // cannot run dry: the pool holds a node for every cell
                *m = Node{n, nx, ny, key.f, key.g, nullptr};
                ix.node[cell] = m;
                heap.Push(cell, key.f);
            } else if (!(key.g >= m->g)) {
                m->parent = n;
                m->g = key.g;
                m->f = key.f;
                if (ix.heapPos[cell] == CellIndex::CLOSED) {
                    heap.Push(cell, key.f);
                } else {
                    heap.Requeue(cell, key.f);
                }
            }
        }
    }

    // Hand the state over as the sorted search leaves it: closed nodes in the closed set, open
    // ones in the open list by f descending, equal f with the last queued in front.
    for (int i = 0; i < factory.used; ++i) {
        Node* m = factory.pool[i];
        if (ix.heapPos[m->x + static_cast<int64_t>(m->y) * r.width] == CellIndex::CLOSED) closed.InsertNew(m);
    }
    std::sort(ix.heap, ix.heap + ix.heapSize, [](const Entry& a, const Entry& b) { return Before(b, a); });
    for (uint32_t i = 0; i < ix.heapSize; ++i) open.PushBack(ix.node[ix.heap[i].cell]);
    ix.heapSize = 0;
    ready = 1;
    return 1;
}
