// The node pool and the closed set with its iterator.
#include "pathfind/nodes.h"

#include <algorithm>

// ---- NodeFactory ----

NodeFactory::~NodeFactory() { Free(); }

// Pool and block are nulled and held is set to 0, so the next Allocate cannot take the kept-buffer
// path and makes both arrays anew.
void NodeFactory::Free()
{
    delete[] pool;
    delete[] block;
    pool = nullptr;
    block = nullptr;
    count = 0;
    used = 0;
    filled = 0;
    held = 0;
}

int NodeFactory::Allocate(unsigned n)
{
    if (n == 0) return 0;
    // The counters are reset before anything else, so a reused buffer starts with no node handed
    // out and Take refills the pointer array as it goes.
    used = 0;
    filled = 0;
    // count is an int: a larger pool could not be counted.
    if (n <= static_cast<unsigned>(INT32_MAX) && block != nullptr && KeepBuffer(held, n)) {
        count = static_cast<int>(n);
        return 1;
    }
    // The old memory is released before the new is requested, so the two are never held together;
    // a request above INT32_MAX then leaves an empty pool.
    Free();
    if (n > static_cast<unsigned>(INT32_MAX)) return 0;
    pool = new (std::nothrow) Node*[n];
    block = pool != nullptr ? new (std::nothrow) Node[n] : nullptr;
    if (block == nullptr) {
        Free();
        return 0;
    }
    // held keeps the allocated size: with held 1000, a later request for 300 reuses the buffer
    // (1000 / 4 = 250 <= 300), while one for 200 allocates anew.
    count = held = static_cast<int>(n);
    return 1;
}

// ---- NodeHashTable ----

NodeHashTable::NodeHashTable() : buckets(new Node*[1]{}), bits(0) {}

NodeHashTable::NodeHashTable(const NodeHashTable& other) : bits(other.bits)
{
    buckets = new Node*[BucketCount()];
    std::copy(other.buckets, other.buckets + BucketCount(), buckets);
}

NodeHashTable& NodeHashTable::operator=(const NodeHashTable& other)
{
    if (&other == this) return *this;
    delete[] buckets;
    bits = other.bits;
    buckets = new Node*[BucketCount()];
    std::copy(other.buckets, other.buckets + BucketCount(), buckets);
    return *this;
}

NodeHashTable::~NodeHashTable() { delete[] buckets; }

int NodeHashTable::Resize(unsigned b)
{
    if (b > 24) b = 24;
    // An even bit count lets BucketIndex give x and y equal halves: b = 9 becomes 8, that is 16 x
    // 16 buckets.
    b &= ~1u;
    delete[] buckets;
    bits = static_cast<int>(b);
    buckets = new Node*[BucketCount()]{};
    return bits;
}

int NodeHashTable::BucketIndex(int x, int y) const
{
    // With bits 8, s is 4 and m is 15: cell (18, 3) lands in bucket 2 | 48 = 50.
    int s = bits / 2;
    int m = (1 << s) - 1;
    return (x & m) | ((y & m) << s);
}

int NodeHashTable::Insert(Node* n)
{
    if (n == nullptr) return 0;
    Node*& head = buckets[BucketIndex(n->x, n->y)];
    // Duplicates are found by node identity, not by coordinates: a different node for the same
    // cell is still added.
    for (Node* p = head; p != nullptr; p = p->next) {
        if (p == n) return 0;
    }
    n->next = head;
    head = n;
    return 1;
}

void NodeHashTable::InsertNew(Node* n)
{
    Node*& head = buckets[BucketIndex(n->x, n->y)];
    n->next = head;
    head = n;
}

int NodeHashTable::Count() const
{
    int n = 0;
    for (int b = 0; b < BucketCount(); ++b) {
        for (Node* p = buckets[b]; p != nullptr; p = p->next) ++n;
    }
    return n;
}

void NodeHashTable::Clear() { std::fill(buckets, buckets + BucketCount(), nullptr); }

void NodeHashTable::ReleaseNodes(NodeFactory& factory)
{
    // The pool is counted back once per node in the table, so used drops by the table's size,
    // stopping at zero.
    for (int n = Count(); n > 0; --n) factory.GiveBack();
    Clear();
}

// ---- NodeHashIterator ----

void NodeHashIterator::Init(const NodeHashTable* t)
{
    table = t;
    bucket = 0;
    node = nullptr;
    link = nullptr;
}

Node* NodeHashIterator::Find(int x, int y)
{
    if (table == nullptr) return nullptr;
    bucket = table->BucketIndex(x, y);
    // link holds the address of the pointer to node, so Unlink and RemoveAndNext can splice the
    // chain without a previous-node pointer.
    link = &table->buckets[bucket];
    for (node = *link; node != nullptr; node = *link) {
        if (node->x == x && node->y == y) return node;
        link = &node->next;
    }
    return nullptr;
}

Node* NodeHashIterator::Unlink()
{
    if (node == nullptr) return nullptr;
    *link = node->next;
    return node;
}

Node* NodeHashIterator::StartAtBucket(int b)
{
    node = nullptr;
    link = nullptr;
    if (table == nullptr) return nullptr;
    for (bucket = b; bucket < table->BucketCount(); ++bucket) {
        if (table->buckets[bucket] != nullptr) {
            link = &table->buckets[bucket];
            node = *link;
            return node;
        }
    }
    return nullptr;
}

Node* NodeHashIterator::First() { return StartAtBucket(0); }

Node* NodeHashIterator::Next()
{
    if (node == nullptr) return nullptr;
    if (node->next != nullptr) {
        link = &node->next;
        node = node->next;
        return node;
    }
    // At a chain's end the walk goes on from the next non-empty bucket.
    return StartAtBucket(bucket + 1);
}

Node* NodeHashIterator::RemoveAndNext()
{
    Node* current = node;
    if (current == nullptr) return nullptr;
    *link = current->next;  // link now points at the following node of this chain
    node = *link;
    // When the removed node ended its chain, the walk resumes at the next non-empty bucket, and
    // link is set anew there.
    if (node == nullptr) StartAtBucket(bucket + 1);
    return current;
}
