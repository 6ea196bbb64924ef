// The planner's building blocks: search nodes and their pool, the hashed closed set and the
// fixed-capacity open list. None of them allocates while a search runs.
#pragma once
#include <cassert>
#include <cstdint>
#include <new>
#include <utility>

// Whether a buffer of held elements serves a request for needed ones: large enough, and not so
// large that a small request keeps a big grid's memory (beyond four times, it is made anew).
inline bool KeepBuffer(int64_t held, int64_t needed) { return held >= needed && held / 4 <= needed; }

// One search node; 32 bytes.
struct Node {
    Node* parent;  // node it was reached from; null for the start node
    int x;
    int y;
    float f;  // ordering key of the open list
    float g;  // cost from the start
    Node* next;  // next node in the same closed-set bucket
};

// The pool of preallocated nodes, counted out and back during a search.
class NodeFactory {
public:
    NodeFactory() = default;
    NodeFactory(const NodeFactory&) = delete;
    NodeFactory& operator=(const NodeFactory&) = delete;
    virtual ~NodeFactory();

    // A pool of n nodes, none handed out, in place of the old one (whose memory serves again
    // when KeepBuffer allows); 0 when n is 0 (old pool kept) or when the memory cannot be had
    // (the pool is then empty).
    int Allocate(unsigned n);
    // The next unused node; null when the pool is used up.
    Node* Take()
    {
        if (pool == nullptr || used >= count) return nullptr;
        // The pointer array is filled as nodes go out: a large pool that a short search barely
        // uses costs no writes (and no fresh pages) beyond what it hands out.
        if (used == filled) pool[filled++] = block + used;
        return pool[used++];
    }
    // Counts one node back. Nodes go back by count, not identity: callers return every node
    // they took before taking again.
    void GiveBack()
    {
        if (used != 0) --used;
    }
    // Node k of the pool, the one Take hands out when used is k.
    Node* NodeNumber(int k) const { return block + k; }
    // The bytes the pool's node block and pointer array hold.
    int64_t HeldBytes() const { return static_cast<int64_t>(held) * static_cast<int64_t>(sizeof(Node) + sizeof(Node*)); }
    // Gives the memory back: an empty pool of 0 nodes.
    void Free();

    int count = 0;  // nodes in the pool
    Node** pool = nullptr;  // pool[i] points into block once node i has been handed out
    int used = 0;  // nodes handed out; the next one is pool[used]

private:
    Node* block = nullptr;  // all nodes in one allocation
    int filled = 0;  // entries of pool set so far
    int held = 0;  // nodes block and pool have room for
};

// The closed set: chains of nodes keyed by cell over 2^bits buckets (bits even, 0 to 24).
class NodeHashTable {
public:
    NodeHashTable();
    // Copies share the nodes: the new bucket array holds the same chain heads.
    NodeHashTable(const NodeHashTable& other);
    NodeHashTable& operator=(const NodeHashTable& other);
    virtual ~NodeHashTable();

    // 2^b empty buckets (b above 24 is 24, an odd b one less); the old chains are dropped.
    // Returns the bits used.
    int Resize(unsigned b);
    // Low bits of x, then low bits of y.
    int BucketIndex(int x, int y) const;
    // Puts n in front of its chain; 0 for null or a node already in that chain.
    int Insert(Node* n);
    // As Insert, for a node known to be in no chain: no walk along the chain.
    void InsertNew(Node* n);
    int Count() const;
    // Every bucket empty; the nodes are not touched.
    void Clear();
    // Counts every node in the table back to the pool, then empties the buckets.
    void ReleaseNodes(NodeFactory& factory);
    int BucketCount() const { return 1 << bits; }

    Node** buckets = nullptr;  // chain heads, null for an empty bucket
    int bits = 0;
};

// Walks a NodeHashTable in bucket order and takes nodes out of their chains.
struct NodeHashIterator {
    const NodeHashTable* table = nullptr;
    int bucket = 0;
    Node* node = nullptr;  // the node it stands on, or null
    Node** link = nullptr;  // the pointer that points at node

    void Init(const NodeHashTable* t);
    // The node of cell (x, y), or null; either way the iterator stands there.
    Node* Find(int x, int y);
    // Takes the current node out of its chain and returns it (null when on none).
    Node* Unlink();
    Node* First();
    Node* Next();
    // The current node taken out of its chain; the iterator moves to the following one.
    Node* RemoveAndNext();

private:
    // From bucket b on: the first non-empty bucket's head, or null past the last.
    Node* StartAtBucket(int b);
};

// A ring buffer of fixed capacity: pushes and inserts are refused when it is full; insert and
// erase in the middle rebuild the ring unwrapped (head 0) through the second array.
template <typename T>
class FixedDeque {
public:
    explicit FixedDeque(uint32_t c = 0) { MakeArrays(c); }
    FixedDeque(const FixedDeque&) = delete;
    FixedDeque& operator=(const FixedDeque&) = delete;
    virtual ~FixedDeque() { FreeArrays(); }

    // Empty, with c slots: the arrays are kept when KeepBuffer allows, made anew otherwise; 0
    // (capacity 0) when the memory cannot be had.
    int Reset(uint32_t c)
    {
        if (c != 0 && items != nullptr && KeepBuffer(held, c)) {
            capacity = c;
            Clear();
            return 1;
        }
        FreeArrays();
        return MakeArrays(c);
    }
    void Clear()
    {
        head = tail = 0;
        empty = 1;
    }
    // The bytes both arrays hold (Reset(0) gives them back).
    int64_t HeldBytes() const { return static_cast<int64_t>(held) * static_cast<int64_t>(2 * sizeof(T)); }
    bool Empty() const { return empty != 0; }
    // Capacity 0 counts as full: there is no slot to write.
    bool Full() const { return capacity == 0 || (empty == 0 && head == tail); }
    uint32_t Size() const
    {
        if (empty) return 0;
        return head < tail ? tail - head : capacity + tail - head;
    }
    // Slot of logical element i; the caller keeps i below Size.
    T* At(uint32_t i)
    {
        assert(i < Size());
        return items + SlotOf(i);
    }
    T* Back()
    {
        assert(!Empty());
        return items + (tail == 0 ? capacity - 1 : tail - 1);
    }
    int PushBack(T p)
    {
        if (Full()) return 0;
        items[tail] = p;
        tail = tail + 1 == capacity ? 0 : tail + 1;
        empty = 0;
        return 1;
    }
    int PushFront(T p)
    {
        if (Full()) return 0;
        head = head == 0 ? capacity - 1 : head - 1;
        items[head] = p;
        empty = 0;
        return 1;
    }
    int PopBack()
    {
        if (empty) return 0;
        tail = tail == 0 ? capacity - 1 : tail - 1;
        if (tail == head) empty = 1;
        return 1;
    }
    int PopFront()
    {
        if (empty) return 0;
        head = head + 1 == capacity ? 0 : head + 1;
        if (tail == head) empty = 1;
        return 1;
    }
    // p becomes logical element i (0..Size); 0 when full or i is beyond the size.
    int Insert(uint32_t i, T p)
    {
        uint32_t size = Size();
        if (Full() || i > size) return 0;
        if (i == size) return PushBack(p);
        if (i == 0) return PushFront(p);
        for (uint32_t k = 0; k < i; ++k) scratch[k] = items[SlotOf(k)];
        scratch[i] = p;
        for (uint32_t k = i; k < size; ++k) scratch[k + 1] = items[SlotOf(k)];
        Unwrap(size + 1);
        return 1;
    }
    // Removes logical element i; 0 when i is not below the size.
    int Erase(uint32_t i)
    {
        uint32_t size = Size();
        if (i >= size) return 0;
        if (i == size - 1) return PopBack();
        if (i == 0) return PopFront();
        uint32_t to = 0;
        for (uint32_t k = 0; k < size; ++k) {
            if (k != i) scratch[to++] = items[SlotOf(k)];
        }
        Unwrap(size - 1);
        return 1;
    }

    T* items = nullptr;
    T* scratch = nullptr;
    uint32_t capacity = 0;
    uint32_t head = 0;
    uint32_t tail = 0;
    uint8_t empty = 1;

private:
    uint32_t SlotOf(uint32_t i) const
    {
        uint64_t c = static_cast<uint64_t>(head) + i;
        return static_cast<uint32_t>(c >= capacity ? c - capacity : c);
    }
    // scratch holds the n elements in order from slot 0: it becomes the ring.
    void Unwrap(uint32_t n)
    {
        std::swap(items, scratch);
        head = 0;
        tail = n == capacity ? 0 : n;
        empty = n == 0 ? 1 : 0;
    }
    int MakeArrays(uint32_t c)
    {
        capacity = 0;
        Clear();
        if (c == 0) return 1;
        items = new (std::nothrow) T[c];
        scratch = items != nullptr ? new (std::nothrow) T[c] : nullptr;
        if (scratch == nullptr) {
            FreeArrays();
            return 0;
        }
        capacity = held = c;
        return 1;
    }
    void FreeArrays()
    {
        delete[] items;
        delete[] scratch;
        items = scratch = nullptr;
        capacity = held = 0;
    }

    uint32_t held = 0;  // slots items and scratch have room for
};
