// A host's lingering closes on table slots whose raw peers act as the test says, on a clock the
// test sets: a socket is kept while its member sends or takes what the host's socket holds, and
// closed once its member closes, it has been quiet for the quiet bound, or the whole bound has
// passed; past the limit, a further one closes the oldest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/lingering_closes_internal.h"
#include "net/sockets.h"
#include "net/thread_shim.h"
#include "raw_peer.h"

namespace {

constexpr int QUIET_MS = 1000;
constexpr int TOTAL_MS = 10000;
constexpr int HOUR_MS = 3600 * 1000;
constexpr int WAIT_MS = 2000;  // real time for loopback bytes to move

class LingeringClosesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSocketLayer();
        SocketsInit();
    }
    void TearDown() override { ResetSocketLayer(); }

    // A table slot connected to peer, which accepts it; -1 when that fails.
    static int Connect(RawPeer& peer)
    {
        if (!peer.Listen()) return -1;
        const int slot = SocketConnectTcp(MakeSocketAddress(127, 0, 0, 1, peer.Port()), WAIT_MS);
        return slot >= 0 && peer.Accept() ? slot : -1;
    }

    // One round of the host's at now, every kept socket taken for ready, as a wait that found
    // bytes or a close on it says.
    static void Round(NetLingeringCloses& l, int64_t now)
    {
        for (int i = 0; i < l.Count(); ++i) l.NoteReady(i, true);
        l.Serve(now);
    }

    // Waits (in real time) until slot has bytes or a close waiting.
    static void AwaitReadable(int slot) { SocketsWaitReadable(&slot, 1, WAIT_MS); }
    // Waits (in real time) until the peer's side has taken all slot sent, its end of sending
    // included: a loaded machine may deliver that acknowledgement only a while later, after
    // rounds that follow each other without a wait.
    static void AwaitTaken(int slot)
    {
        for (const int64_t end = SocketClockMs() + WAIT_MS; SocketUnsentBytes(slot) != 0 && SocketClockMs() < end;) {
            ThreadSleep(1);
        }
    }
};

}  // namespace

// The member closes, goes quiet, or never stops sending: closed at its close, at the first round
// after the quiet bound, or after the whole bound, and not before.
TEST_F(LingeringClosesTest, ClosesAtTheMembersCloseOrItsQuietOrWholeBound)
{
    enum class Member { Closes, Quiet, KeepsSending };
    const struct {
        const char* name;
        Member member;
        int64_t keptUntil;  // ms after the drop it is still kept; closed at the next round after
        int64_t closedAt;
    } cases[] = {
        {"closes", Member::Closes, -1, 0},
        // The member's acknowledgement of the host's end of sending is a sign of its own, seen
        // at the first round that looks at the socket (at 250 ms): when a loaded machine
        // delivers it after the drop, the quiet bound counts from there.
        {"quiet", Member::Quiet, QUIET_MS - 1, QUIET_MS + QUIET_MS / 4},
        {"keeps sending", Member::KeepsSending, TOTAL_MS - 1, TOTAL_MS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        const int slot = Connect(peer);
        ASSERT_GE(slot, 0);
        NetLingeringCloses lingering(QUIET_MS, TOTAL_MS, 4);
        lingering.Close(slot, false, 0);
        ASSERT_EQ(lingering.Count(), 1);
        EXPECT_EQ(peer.Read(1), "");  // the host's sending side ended at the drop
        AwaitTaken(slot);
        if (c.member == Member::Closes) {
            peer.CloseConnection();
            AwaitReadable(slot);
        }
        for (int64_t now = 0; now <= c.keptUntil; now += QUIET_MS / 4) {
            if (c.member == Member::KeepsSending) {
                ASSERT_TRUE(peer.Send(std::string(1024, 's')));
                AwaitReadable(slot);
            }
            Round(lingering, now);
            ASSERT_EQ(lingering.Count(), 1) << now << " ms after the drop";
        }
        if (c.member == Member::KeepsSending) {
            ASSERT_TRUE(peer.Send(std::string(1024, 's')));
            AwaitReadable(slot);
        }
        Round(lingering, c.closedAt);
        EXPECT_EQ(lingering.Count(), 0);
        EXPECT_EQ(UsedSocketSlots(), 0);
        ResetSocketLayer();
        SocketsInit();
    }
}

// A member that resumes and reads slowly, a little every while under the quiet bound, takes
// everything the host's socket held for it, in order, then the end, however long that takes
// in all within the whole bound: each byte it takes counts as the socket's progress.
TEST_F(LingeringClosesTest, AMemberThatReadsSlowlyGetsAllTheHostsSocketHeld)
{
    RawPeer peer;
    const int slot = Connect(peer);
    ASSERT_GE(slot, 0);
    // The host's socket and the member's fill up, as they do for a member that stopped reading.
    // Byte n of what the host sends is n % 251.
    std::string chunk(64 * 1024, '\0');
    const auto from = [&chunk](int64_t at) {
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = char((at + int64_t(i)) % 251);
    };
    int64_t sent = 0;
    from(sent);
    for (int r; (r = SocketSendNow(slot, chunk.data(), int(chunk.size()))) != -2;) {
        ASSERT_GT(r, 0);
        sent += r;
        from(sent);
    }
    ASSERT_GT(SocketUnsentBytes(slot), 0);
    NetLingeringCloses lingering(QUIET_MS, HOUR_MS, 4);
    lingering.Close(slot, false, 0);
    int64_t now = 0;
    int64_t got = 0;
    bool inOrder = true;
    for (int unsent = SocketUnsentBytes(slot); unsent > 0; unsent = SocketUnsentBytes(slot)) {
        // The member reads until the host's socket has sent on some of what it held.
        while (got < sent && SocketUnsentBytes(slot) == unsent) {
            const std::string part = peer.Read(64 * 1024);
            ASSERT_FALSE(part.empty()) << "after " << got << " of " << sent << " bytes";
            for (size_t i = 0; i < part.size(); ++i) inOrder = inOrder && part[i] == char((got + int64_t(i)) % 251);
            got += int64_t(part.size());
            for (int64_t until = SocketClockMs() + 20; SocketUnsentBytes(slot) == unsent && SocketClockMs() < until;) {
                SocketsWaitReadable(&slot, 1, 1);
            }
        }
        // All read: the host's side learns that it was taken.
        for (int64_t until = SocketClockMs() + WAIT_MS; got == sent && SocketUnsentBytes(slot) > 0 && SocketClockMs() < until;) {
            SocketsWaitReadable(&slot, 1, 1);
        }
        now += QUIET_MS - 1;
        Round(lingering, now);
        ASSERT_EQ(lingering.Count(), 1) << now << " ms after the drop, " << got << " of " << sent << " bytes read";
    }
    EXPECT_GT(now, 2 * QUIET_MS);
    const std::string rest = peer.Read(int(sent - got) + 1);
    got += int64_t(rest.size());
    EXPECT_EQ(got, sent);
    EXPECT_TRUE(inOrder);
    peer.CloseConnection();
    AwaitReadable(slot);
    Round(lingering, now);
    EXPECT_EQ(lingering.Count(), 0);
}

// As many as the limit are kept; a further one closes the oldest at once. One whose member had
// closed already is not kept.
TEST_F(LingeringClosesTest, PastTheLimitTheOldestCloses)
{
    constexpr int LIMIT = 2;
    RawPeer peers[LIMIT + 2];
    std::vector<int> slots;
    for (RawPeer& p : peers) {
        slots.push_back(Connect(p));
        ASSERT_GE(slots.back(), 0);
    }
    NetLingeringCloses lingering(QUIET_MS, TOTAL_MS, LIMIT);
    for (int i = 0; i < LIMIT; ++i) lingering.Close(slots[size_t(i)], false, 0);
    EXPECT_EQ(lingering.Count(), LIMIT);
    EXPECT_EQ(UsedSocketSlots(), LIMIT + 2);
    lingering.Close(slots[LIMIT], false, 1);
    ASSERT_EQ(lingering.Count(), LIMIT);
    EXPECT_EQ(lingering.Slot(0), slots[1]);
    EXPECT_EQ(lingering.Slot(1), slots[LIMIT]);
    EXPECT_EQ(UsedSocketSlots(), LIMIT + 1);
    lingering.Close(slots[LIMIT + 1], true, 1);
    EXPECT_EQ(lingering.Count(), LIMIT);
    EXPECT_EQ(UsedSocketSlots(), LIMIT);
}
