// The node pool, the closed set with its iterator, and the fixed-capacity open list.
#include "pathfind/nodes.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

// Capacity 3: a goes in front of b, and a fourth push is refused with 0.
TEST(FixedDeque, KeepsOrderAtBothEnds)
{
    Node a{}, b{}, c{};
    FixedDeque<Node*> q(3);
    EXPECT_EQ(q.PushBack(&b), 1);
    EXPECT_EQ(q.PushFront(&a), 1);
    EXPECT_EQ(q.PushBack(&c), 1);
    EXPECT_EQ(q.Size(), 3u);
    EXPECT_EQ(*q.At(0), &a);
    EXPECT_EQ(*q.Back(), &c);
    EXPECT_EQ(q.PushBack(&a), 0);
}

TEST(FixedDeque, FullDequeRefusesEveryPushAndInsert)
{
    Node n[4]{};
    FixedDeque<Node*> q(3);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(q.PushBack(&n[i]), 1);
    EXPECT_EQ(q.PushBack(&n[3]), 0);
    EXPECT_EQ(q.PushFront(&n[3]), 0);
    // Positions 0 to 3 would be valid on a deque with room, yet a full one refuses them too, and
    // its contents stay in order.
    for (uint32_t i = 0; i <= 4; ++i) EXPECT_EQ(q.Insert(i, &n[3]), 0) << i;
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(*q.At(i), &n[i]);
}

TEST(FixedDeque, RingPositions)
{
    Node n[4]{};
    FixedDeque<Node*> q(4);
    // A push in front of an empty ring wraps to the last slot.
    q.PushFront(&n[0]);
    // In a capacity 4 ring, head steps back from 0 to slot 3.
    EXPECT_EQ(q.head, 3u);
    EXPECT_EQ(*q.At(0), &n[0]);

    // With tail 0 the last element sits in the last slot; erasing it removes it alone.
    q.Clear();
    q.PushBack(&n[0]);
    q.PushBack(&n[1]);
    q.PushBack(&n[2]);
    q.PushBack(&n[3]);
    // Four pushes wrap tail to 0 and the pop moves head to 1, so position 2 is slot 3, which holds
    // n[3].
    q.PopFront();
    ASSERT_EQ(q.tail, 0u);
    EXPECT_EQ(q.Erase(2), 1);
    ASSERT_EQ(q.Size(), 2u);
    EXPECT_EQ(*q.At(0), &n[1]);
    EXPECT_EQ(*q.At(1), &n[2]);

    // An insert in the middle that fills the ring leaves it unwrapped and full.
    q.Clear();
    q.PushBack(&n[0]);
    q.PushBack(&n[1]);
    q.PushBack(&n[3]);
    // Before the insert, head is 0 and tail is 3; shifting n[3] into slot 3 wraps tail to 0, so
    // head equals tail while the ring is full, not empty.
    EXPECT_EQ(q.Insert(2, &n[2]), 1);
    EXPECT_EQ(q.head, 0u);
    EXPECT_EQ(q.tail, 0u);
    EXPECT_FALSE(q.Empty());
    EXPECT_EQ(q.PushBack(&n[0]), 0);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(*q.At(i), &n[i]);
}

TEST(FixedDeque, PositionsBeyondTheSizeAreRefused)
{
    Node n[3]{};
    // Capacity 4, head 1, tail 3: position 5 wraps onto the last element, 3 onto head.
    FixedDeque<Node*> q(4);
    q.PushBack(&n[0]);
    q.PushBack(&n[0]);
    q.PushBack(&n[1]);
    q.PopFront();
    ASSERT_EQ(q.head, 1u);
    ASSERT_EQ(q.tail, 3u);
    // With size 2, Erase accepts only 0 and 1, and Insert accepts 0 to 2, so 5 and 3 are both out
    // of range.
    EXPECT_EQ(q.Erase(5), 0);
    EXPECT_EQ(q.Insert(3, &n[2]), 0);
    ASSERT_EQ(q.Size(), 2u);
    EXPECT_EQ(*q.At(0), &n[0]);
    EXPECT_EQ(*q.At(1), &n[1]);
}

TEST(FixedDeque, CapacityZeroHoldsNothing)
{
    Node n{};
    FixedDeque<Node*> q(0);
    // With no slots, the deque counts as full from the start and every operation returns 0.
    EXPECT_TRUE(q.Full());
    EXPECT_EQ(q.PushBack(&n), 0);
    EXPECT_EQ(q.PushFront(&n), 0);
    EXPECT_EQ(q.Insert(0, &n), 0);
    EXPECT_EQ(q.PopBack(), 0);
    EXPECT_EQ(q.PopFront(), 0);
    EXPECT_EQ(q.Erase(0), 0);
    EXPECT_EQ(q.Size(), 0u);
}

// Random operations on capacities 0 to 5 against a std::deque with the same limit.
TEST(FixedDeque, MatchesABoundedStdDeque)
{
    // Eight nodes shared by every step, so the same pointer is often stored twice.
    Node pool[8]{};
    std::mt19937 rng(7);
    for (uint32_t cap = 0; cap <= 5; ++cap) {
        FixedDeque<Node*> q(cap);
        std::deque<Node*> model;
        for (int step = 0; step < 4000; ++step) {
            Node* p = &pool[rng() % 8];
            const uint32_t size = static_cast<uint32_t>(model.size());
            const bool room = size < cap;
            int op = static_cast<int>(rng() % 16);
            // Positions reach size + 3, so Insert and Erase also meet positions past the end.
            uint32_t i = static_cast<uint32_t>(rng() % (size + 4));
            SCOPED_TRACE(testing::Message() << "cap " << cap << " step " << step << " op " << op << " i " << i);
            switch (op) {
                case 0: case 1: case 2:
                    ASSERT_EQ(q.PushBack(p), room ? 1 : 0);
                    if (room) model.push_back(p);
                    break;
                case 3: case 4: case 5:
                    ASSERT_EQ(q.PushFront(p), room ? 1 : 0);
                    if (room) model.push_front(p);
                    break;
                case 6: case 7:
                    ASSERT_EQ(q.PopBack(), size > 0 ? 1 : 0);
                    if (size > 0) model.pop_back();
                    break;
                case 8: case 9:
                    ASSERT_EQ(q.PopFront(), size > 0 ? 1 : 0);
                    if (size > 0) model.pop_front();
                    break;
                case 10: case 11: case 12:
                    ASSERT_EQ(q.Insert(i, p), room && i <= size ? 1 : 0);
                    if (room && i <= size) model.insert(model.begin() + i, p);
                    break;
                case 13: case 14:
                    ASSERT_EQ(q.Erase(i), i < size ? 1 : 0);
                    if (i < size) model.erase(model.begin() + i);
                    break;
                default:
                    // Clear and Reset(cap) must both leave an empty deque with the same capacity.
                    if (rng() % 2) {
                        q.Clear();
                    } else {
                        ASSERT_EQ(q.Reset(cap), 1);
                    }
                    model.clear();
                    break;
            }
            ASSERT_EQ(q.Size(), model.size());
            ASSERT_EQ(q.Empty(), model.empty());
            ASSERT_EQ(q.Full(), model.size() == cap);
            // Element-by-element comparison after every step catches wrong wrapping that sizes
            // alone would miss.
            for (uint32_t k = 0; k < model.size(); ++k) ASSERT_EQ(*q.At(k), model[k]) << k;
            if (!model.empty()) {
                ASSERT_EQ(*q.Back(), model.back());
            }
        }
    }
}

TEST(NodeFactory, CountsNodesOutAndBack)
{
    NodeFactory f;
    // Before Allocate there are no nodes to hand out.
    EXPECT_EQ(f.Take(), nullptr);
    ASSERT_EQ(f.Allocate(2), 1);
    Node* a = f.Take();
    Node* b = f.Take();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(f.Take(), nullptr);
    // GiveBack takes back the node taken last, so the next Take hands out b again.
    f.GiveBack();
    EXPECT_EQ(f.Take(), b);
    // 0 keeps the old pool and its count.
    EXPECT_EQ(f.Allocate(0), 0);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.used, 2);
    f.GiveBack();
    f.GiveBack();
    // used counts down to 0 here after two nodes went out; the third GiveBack leaves it at 0.
    f.GiveBack();
    EXPECT_EQ(f.used, 0);
}

TEST(NodeHashTable, ResizeAndBuckets)
{
    NodeHashTable t;
    EXPECT_EQ(t.BucketCount(), 1);
    struct Case {
        unsigned ask;
        int bits;
    };
    for (Case c : {Case{7, 6}, Case{30, 24}, Case{0, 0}, Case{8, 8}}) {
        // Asked 7, 30, 0 and 8, the table settles on 6, 24, 0 and 8 bits.
        EXPECT_EQ(t.Resize(c.ask), c.bits) << c.ask;
        EXPECT_EQ(t.bits, c.bits);
    }
    t.Resize(0);
    // With no bits there is a single bucket, and every cell lands in 0.
    EXPECT_EQ(t.BucketIndex(5, 9), 0);
    t.Resize(8);
    // With 8 bits, 1 | 2 << 4 = 33, and 17 and 18 share their low four bits with 1 and 2, so both
    // pairs collide.
    EXPECT_EQ(t.BucketIndex(1, 2), 33);
    EXPECT_EQ(t.BucketIndex(17, 18), 33);
}

TEST(NodeHashTable, InsertFindUnlinkAndWalk)
{
    NodeHashTable t;
    t.Resize(2);  // four buckets: (x & 1) | (y & 1) << 1
    // Buckets: (0,0) and (2,0) go to 0, (1,0) to 1, and (1,1) and (3,3) to 3, which gives the walk
    // order checked below.
    Node n[5] = {{nullptr, 0, 0, 0, 0, nullptr}, {nullptr, 2, 0, 0, 0, nullptr},
                 {nullptr, 1, 0, 0, 0, nullptr}, {nullptr, 1, 1, 0, 0, nullptr},
                 {nullptr, 3, 3, 0, 0, nullptr}};
    for (Node& m : n) EXPECT_EQ(t.Insert(&m), 1);
    // A node already present, and a null one, are refused, and the count stays at 5.
    EXPECT_EQ(t.Insert(&n[1]), 0);
    EXPECT_EQ(t.Insert(nullptr), 0);
    EXPECT_EQ(t.Count(), 5);

    NodeHashIterator it;
    it.Init(&t);
    // Bucket order, new nodes in front of their chains.
    std::vector<Node*> seen;
    for (Node* p = it.First(); p != nullptr; p = it.Next()) seen.push_back(p);
    EXPECT_EQ(seen, (std::vector<Node*>{&n[1], &n[0], &n[2], &n[4], &n[3]}));

    EXPECT_EQ(it.Find(2, 0), &n[1]);
    EXPECT_EQ(it.Find(2, 2), nullptr);
    // Unlink acts on the node the last Find hit, so after a miss it removes nothing.
    EXPECT_EQ(it.Unlink(), nullptr);
    EXPECT_EQ(it.Find(0, 0), &n[0]);
    EXPECT_EQ(it.Unlink(), &n[0]);
    EXPECT_EQ(it.Find(0, 0), nullptr);
    EXPECT_EQ(t.Count(), 4);

    // Taking out every other node while walking.
    it.First();
    // RemoveAndNext returns the removed node and leaves the iterator on the next one; only n[2] is
    // left afterwards.
    Node* removed = it.RemoveAndNext();
    EXPECT_EQ(removed, &n[1]);
    EXPECT_EQ(it.node, &n[2]);
    EXPECT_EQ(it.Next(), &n[4]);
    EXPECT_EQ(it.RemoveAndNext(), &n[4]);
    EXPECT_EQ(it.node, &n[3]);
    EXPECT_EQ(it.RemoveAndNext(), &n[3]);
    EXPECT_EQ(it.node, nullptr);
    EXPECT_EQ(t.Count(), 1);

    NodeHashIterator none;
    // An iterator over no table finds nothing and walks nothing.
    none.Init(nullptr);
    EXPECT_EQ(none.Find(0, 0), nullptr);
    EXPECT_EQ(none.First(), nullptr);
}

TEST(NodeHashTable, CopiesShareNodesAndReleaseCountsBack)
{
    NodeFactory f;
    f.Allocate(4);
    NodeHashTable t;
    t.Resize(4);
    for (int i = 0; i < 3; ++i) {
        Node* m = f.Take();
        *m = Node{nullptr, i, i, 0, 0, nullptr};
        t.Insert(m);
    }
    NodeHashTable copy(t);
    NodeHashTable assigned;
    assigned = t;
    NodeHashTable& same = assigned;
    // Assigning a table to itself keeps its three nodes.
    assigned = same;
    NodeHashIterator it;
    it.Init(&copy);
    // The copy returns the very node held by the factory's pool, so copying shares the nodes
    // rather than duplicating them.
    EXPECT_EQ(it.Find(2, 2), f.pool[2]);
    EXPECT_EQ(assigned.Count(), 3);

    f.Take();
    // used goes from 4 to 1: the three table nodes come back, and the node taken directly stays
    // out.
    t.ReleaseNodes(f);
    EXPECT_EQ(f.used, 1);
    EXPECT_EQ(t.Count(), 0);
}
