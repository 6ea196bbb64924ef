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
        uint32_t at = static_cast<uint32_t>(ix.cells[cell].heapPos);
        ix.heap[at].f = f;
        ix.heap[at].seq = ix.nextSeq++;
        SiftDown(SiftUp(at));
    }

    uint32_t PopFirst()
    {
        uint32_t cell = ix.heap[0].cell;
        ix.cells[cell].heapPos = Planner::CellIndex::CLOSED;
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
        ix.cells[e.cell].heapPos = static_cast<int32_t>(at);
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
    ix->cells = static_cast<Cell*>(std::calloc(static_cast<size_t>(cells), sizeof(Cell)));
    ix->heap = new (std::nothrow) Entry[cells];
    ix->fillMarks = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(cells), sizeof(uint32_t)));
    ix->fillStack = new (std::nothrow) uint32_t[cells];
    if (ix->cells == nullptr || ix->heap == nullptr || ix->fillMarks == nullptr || ix->fillStack == nullptr) {
        delete ix;
        return nullptr;
    }
    return ix;
}

Planner::CellIndex::~CellIndex()
{
    std::free(cells);
    delete[] heap;
    std::free(fillMarks);
    delete[] fillStack;
}

int AStarPlanner::SearchFast()
{
    ++searchCalls;
    const PlanRequest& r = request;
    CellIndex& ix = *cells;
    CellHeap heap(ix);
    ix.heapSize = 0;
    ix.nextSeq = 0;
    const int stepCount = r.allowDiagonals ? 8 : 4;
    NeighbourStep steps[8];
    std::copy_if(std::begin(NEIGHBOUR_STEPS), std::end(NEIGHBOUR_STEPS), steps,
                 [&](const NeighbourStep& s) { return r.allowDiagonals || !s.diagonal; });
    auto cellOf = [&](const Node* m) { return static_cast<uint32_t>(m->x + static_cast<int64_t>(m->y) * r.width); };

    Node* start = *open.Back();  // node number 0: the only one handed out
    open.PopBack();
    ix.cells[cellOf(start)].node = 1;
    heap.Push(cellOf(start), start->f);
    path = nullptr;
    while (ix.heapSize > 0) {
        Node* n = factory.NodeNumber(static_cast<int>(ix.cells[heap.PopFirst()].node) - 1);
        if (n->x == r.goalX && n->y == r.goalY) {
            path = n;
            break;
        }
        for (int s = 0; s < stepCount; ++s) {
            int nx, ny;
            int64_t cell;
            StepKeys key;
            if (!StepTo(r, grid, n, steps[s], nx, ny, cell, key)) continue;
            CellIndex::Cell& slot = ix.cells[cell];
            if (slot.node == 0) {
                Node* m = factory.Take();  // cannot run dry: the pool holds a node for every cell
                *m = Node{n, nx, ny, key.f, key.g, nullptr};
                slot.node = static_cast<uint32_t>(factory.used);
                heap.Push(static_cast<uint32_t>(cell), key.f);
                continue;
            }
            Node* m = factory.NodeNumber(static_cast<int>(slot.node) - 1);
            if (key.g >= m->g) continue;
            m->parent = n;
            m->g = key.g;
            m->f = key.f;
            if (slot.heapPos == CellIndex::CLOSED) {
                heap.Push(static_cast<uint32_t>(cell), key.f);
            } else {
                heap.Requeue(static_cast<uint32_t>(cell), key.f);
            }
        }
    }

    // Hand the state over as the sorted search leaves it: closed nodes in the closed set, open
    // ones in the open list by f descending, equal f with the last queued in front. The index
    // is left zeroed for the next search.
    std::sort(ix.heap, ix.heap + ix.heapSize, [](const Entry& a, const Entry& b) { return Before(b, a); });
    for (uint32_t i = 0; i < ix.heapSize; ++i) {
        open.PushBack(factory.NodeNumber(static_cast<int>(ix.cells[ix.heap[i].cell].node) - 1));
    }
    for (int i = 0; i < factory.used; ++i) {
        Node* m = factory.NodeNumber(i);
        CellIndex::Cell& slot = ix.cells[cellOf(m)];
        if (slot.heapPos == CellIndex::CLOSED) closed.InsertNew(m);
        slot = CellIndex::Cell{0, 0};
    }
    ix.heapSize = 0;
    ready = 1;
    return 1;
}
