// A host's outgoing queue on a table slot whose raw peer reads only when the test says: the
// socket is offered the queue before the bound is judged, an unjudged queue (the host's own
// connection) only waits, and the frames come out whole and in order.
#include <gtest/gtest.h>

#include <string>

#include "net/outgoing_queue_internal.h"
#include "net/sockets.h"
#include "raw_peer.h"

namespace {

constexpr size_t LIMIT = 64 * 1024;
constexpr size_t MOST = 64u << 20;  // no loopback socket takes this much unread

class OutgoingQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSocketLayer();
        SocketsInit();
        ASSERT_TRUE(peer_.Listen());
        slot_ = SocketConnectTcp(MakeSocketAddress(127, 0, 0, 1, peer_.Port()), 2000);
        ASSERT_GE(slot_, 0);
        ASSERT_TRUE(peer_.Accept());
    }
    void TearDown() override { ResetSocketLayer(); }

    // Frame n: 1 KiB of text beginning with n.
    static NetMessage Frame(int n)
    {
        std::string text = std::to_string(n);
        text.resize(NET_PAYLOAD_MAX, '.');
        NetMessage m;
        MakeNetMessage(m, NET_MSG_DATA, 102, 101, text.data(), int(text.size()));
        return m;
    }

    // Frames pushed at time now, each written at once, until the socket is full and more than
    // waiting bytes wait (or a push fails): how many went in.
    int FillPast(NetOutgoingQueue& q, size_t waiting, int64_t now)
    {
        int n = 0;
        while (size_t(n) * NET_FRAME_MAX < MOST && !(q.Full() && q.Waiting() > waiting)) {
            if (!q.Push(slot_, Frame(n), now)) break;
            ++n;
            q.Write(slot_, now);
        }
        return n;
    }

    RawPeer peer_;
    int slot_ = -1;
};

}  // namespace

TEST_F(OutgoingQueueTest, BoundCountsOnlyWhatTheSocketLeftBehind)
{
    NetOutgoingQueue q(LIMIT);
    // Pushed without a write of their own: each push that would pass the bound writes first.
    int pushed = 0;
    while (size_t(pushed) * NET_FRAME_MAX < MOST && q.Push(slot_, Frame(pushed), 0)) ++pushed;
    EXPECT_GT(size_t(pushed) * (NET_HEADER_BYTES + NET_PAYLOAD_MAX), 2 * LIMIT);  // the socket took its fill
    EXPECT_EQ(q.Waiting(), 0u);  // an overflowed queue holds nothing
    EXPECT_FALSE(q.Push(slot_, Frame(0), 0));
    EXPECT_TRUE(q.Stuck(slot_, 0, 5000));
    NetMessage m;
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(peer_.ReadFrame(m), 1);
        EXPECT_EQ(std::stoi(m.payload), n);
    }
}

TEST_F(OutgoingQueueTest, WaitingBytesThatTakeNoByteAreStuckUnlessUnjudged)
{
    for (bool judged : {true, false}) {
        SCOPED_TRACE(judged ? "judged" : "unjudged");
        TearDown();
        SetUp();
        NetOutgoingQueue q(LIMIT, judged);
        const size_t waiting = judged ? LIMIT / 2 : 4 * LIMIT;  // past the limit only unjudged
        const int pushed = FillPast(q, waiting, 1000);
        ASSERT_TRUE(q.Full());
        ASSERT_GT(q.Waiting(), waiting);
        EXPECT_FALSE(q.Stuck(slot_, 1000 + 4999, 5000));
        EXPECT_EQ(q.Stuck(slot_, 1000 + 5000, 5000), judged);

        // Once the peer reads, every frame comes out whole and in order.
        NetMessage m;
        for (int n = 0; n < pushed; ++n) {
            q.Write(slot_, 2000);
            ASSERT_EQ(peer_.ReadFrame(m), 1) << "frame " << n;
            ASSERT_EQ(std::stoi(m.payload), n);
        }
        EXPECT_EQ(q.Waiting(), 0u);
        EXPECT_FALSE(q.Stuck(slot_, 1000000, 5000));
    }
}
