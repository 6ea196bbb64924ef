// A peer is judged by what it takes, with the patience its connection's grain calls for
// (SocketPeerPatienceMs). A member sending bursts to a stand-in host that reads it at a set rate,
// for every rate, with and without relays, bursts below and past what the sockets hold, short
// and long texts: where the host takes 40 KB a second or more, every send returns 1 and every
// text arrives in order, then the leave; so too where it takes 20 KB a second, on the system's
// own buffers (whose grain is real), a burst it takes within the end's bound; below that an
// in-order prefix arrives, nothing whose send failed, everything whose send returned 1 when the
// connection ended in order, and the end is over within its bound. Hostile hosts (one that
// relays but never reads, a stopped process) hold a member's end only the patience; a peer that
// never reads holds a send the patience; one that reads 200 KB a second behind a full send queue
// has every send go through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "member_processes.h"
#include "net/outgoing_queue_internal.h"
#include "net/session_commands.h"
#include "net/sockets.h"
#include "platform/sockets.h"
#include "raw_peer.h"
#include "session_fixture.h"
#include "stand_in_host.h"

namespace {

constexpr uint16_t MEMBER_ID = 200;
constexpr int RELAY_EVERY_MS = 200;
// The buffers of a cell's sockets (the system doubles them): the send queue they make is a few
// hundred KB, so that a burst past it goes through a 40 KB-a-second host in seconds.
constexpr int MEMBER_SEND_BUFFER = 65536;
constexpr int HOST_RECEIVE_BUFFER = 65536;
// The slowest rate at which every send must go through.
constexpr int RATE_THAT_KEEPS_UP = 40000;
// Cells of slower hosts run on the system's buffers, where what a host took shows in real steps;
// the burst below the queue is then one such a host takes within the end's bound, past what the
// host's socket takes at once.
constexpr int FLOOR_BURST_BYTES = 150000;
// A stand-in serves this much longer than it takes to read a burst at its rate.
constexpr int SERVE_MARGIN_MS = 40000;

void SetSendBuffer(int fd, int bytes) { setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes); }

int SlotHandle(NetSession& s)
{
    const int slot = Locked(s, [&] { return s.connectionSlot; });
    return slot < 0 ? -1 : gSocketTable[slot].handle;
}

// What a member's socket and its host's together take of a burst while the host reads nothing,
// with the cells' buffers: sent a KB at a time without waiting until the sockets take no more.
int SendQueueBytes()
{
    RawPeer peer;
    if (!peer.Listen(10, HOST_RECEIVE_BUFFER)) return 0;
    SocketsInit();
    const int slot = SocketConnectTcp(ResolveHost("127.0.0.1", peer.Port()), 2000);
    if (slot < 0 || !peer.Accept()) {
        SocketsShutdown();
        return 0;
    }
    SetSendBuffer(gSocketTable[slot].handle, MEMBER_SEND_BUFFER);
    const std::string chunk(1024, 'q');
    int total = 0;
    for (int still = 0; still < 5;) {
        const int n = SocketSendNow(slot, chunk.data(), int(chunk.size()));
        if (n > 0) {
            total += n;
            still = 0;
            continue;
        }
        ++still;
        ThreadSleep(20);
    }
    SocketClose(slot);
    SocketsShutdown();
    return total;
}

struct Cell {
    int rate;  // bytes a second the host reads
    bool relays;
    bool pastQueue;  // a burst of 1.75 times the send queue, else half of it
    int textBytes;

    bool SystemBuffers() const { return rate < RATE_THAT_KEEPS_UP; }
    // Every send returns 1 and every text arrives, then the leave.
    bool AllArrive() const { return rate >= RATE_THAT_KEEPS_UP || (rate >= NET_PEER_FLOOR_RATE && !pastQueue); }
    std::string Name() const
    {
        return std::to_string(rate / 1000) + " KB/s, " + (relays ? "relays" : "no relays") + ", burst " +
               (pastQueue ? "past" : "below") + " the queue, texts of " + std::to_string(textBytes) + " B" +
               (SystemBuffers() ? ", the system's buffers" : "");
    }
};

std::vector<Cell> Table()
{
    std::vector<Cell> cells;
    for (int rate : {10000, 20000, 40000, 60000, 100000, 200000, 400000}) {
        for (bool relays : {false, true}) {
            for (bool past : {false, true}) {
                for (int bytes : {20, 200, 1000}) cells.push_back(Cell{rate, relays, past, bytes});
            }
        }
    }
    return cells;
}

// What one cell did: the sends that returned 1 (the first ones, up to the first that did not),
// whether a later send returned 0 too, how long the end took after the sends, and what the
// stand-in host took.
struct Outcome {
    int burst = 0;  // bytes
    int texts = 0;
    int sent = 0;
    bool laterSendFailed = true;
    int64_t endMs = 0;
    StandInTaken taken;
};

void RunCell(NetSession& member, RawPeer& host, const Cell& cell, int queueBytes, Outcome& out)
{
    const int burst = cell.pastQueue            ? queueBytes * 7 / 4
                      : cell.SystemBuffers() ? FLOOR_BURST_BYTES
                                             : queueBytes / 2;
    out.burst = burst;
    out.texts = burst / (NET_HEADER_BYTES + cell.textBytes);
    StandInHost how;
    how.bytesPerSecond = cell.rate;
    how.relayEveryMs = cell.relays ? RELAY_EVERY_MS : 0;
    how.memberId = MEMBER_ID;
    how.lastMs = SocketClockMs() + int64_t(burst) * 1000 / cell.rate + SERVE_MARGIN_MS;
    std::atomic<bool> stop{false};
    std::thread serving([&] { ServeAsStandIn(host, how, stop, out.taken); });
    for (int k = 0; k < out.texts; ++k) {
        const std::string text = Numbered(k, size_t(cell.textBytes));
        if (NetSendText(member, MEMBER_ID, 0, BasicString(text.c_str())) != 1) break;
        ++out.sent;
    }
    if (out.sent < out.texts) {
        out.laterSendFailed = NetSendText(member, MEMBER_ID, 0, BasicString("later")) == 0;
    }
    NetPlayerLeave(member, MEMBER_ID);
    const int64_t start = SocketClockMs();
    NetSessionEnd(member);
    out.endMs = SocketClockMs() - start;
    serving.join();  // at the connection's end, or after its own bound
}

// A member beside a host that takes nothing: texts of 1000 B from player from until the sockets
// take no more (the last send waits, and gives up after the patience), then the end.
struct FilledEnd {
    int sent = 0;
    int unsent = 0;
    int64_t endMs = 0;
    int patienceMs = 0;  // the connection's patience for its host
};

FilledEnd FillAndEnd(NetSession& member, int from)
{
    const int slot = Locked(member, [&] { return member.connectionSlot; });
    std::atomic<int> sent{0};
    std::thread sending([&] {
        const std::string text = Numbered(0, 1000);
        while (NetSendText(member, from, 0, BasicString(text.c_str())) == 1) ++sent;
    });
    FilledEnd out;
    out.patienceMs = SocketPeerPatienceMs(slot);
    // Full once bytes wait unsent and stay so for half a second: the peer's receive buffer fills
    // first, which a starved sending thread may take longer than that to do.
    const int64_t fillBy = SocketClockMs() + 30000;
    for (int last = -1; (out.unsent == 0 || out.unsent != last) && SocketClockMs() < fillBy;) {
        last = out.unsent;
        ThreadSleep(500);
        out.unsent = std::max(SocketUnsentBytes(slot), 0);
    }
    const int64_t start = SocketClockMs();
    NetSessionEnd(member);
    out.endMs = SocketClockMs() - start;
    sending.join();
    out.sent = sent;
    return out;
}

using PeerPatienceTest = LiveSessionTest;

}  // namespace

// The whole table at once, each cell a member with its own stand-in host, so that it takes as
// long as its slowest cell.
TEST_F(PeerPatienceTest, MemberBurstsToHostsAtEveryRate)
{
    const int queueBytes = SendQueueBytes();
    ASSERT_GT(queueBytes, 0);
    std::printf("[ queue    ] a cell's sockets take %d bytes while its host reads nothing\n", queueBytes);
    const std::vector<Cell> cells = Table();
    std::vector<std::unique_ptr<RawPeer>> hosts;
    std::vector<NetSession*> members;
    for (const Cell& cell : cells) {
        hosts.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(hosts.back()->Listen(10, cell.SystemBuffers() ? 0 : HOST_RECEIVE_BUFFER));
        NetSession& member = Make();
        ASSERT_TRUE(StartMember(member, hosts.back()->Port()));
        ASSERT_TRUE(hosts.back()->Accept());
        if (!cell.SystemBuffers()) SetSendBuffer(SlotHandle(member), MEMBER_SEND_BUFFER);
        SocketSetNoDelay(Locked(member, [&] { return member.connectionSlot; }));
        auto* p = new NetPlayer();
        p->id = MEMBER_ID;
        std::strcpy(p->name, "member");
        Locked(member, [&] {
            member.localPlayers.Append(p);
            return 0;
        });
        members.push_back(&member);
    }
    std::vector<Outcome> outcomes(cells.size());
    const GapWatch gaps;
    std::vector<std::thread> running;
    for (size_t i = 0; i < cells.size(); ++i) {
        running.emplace_back([&, i] { RunCell(*members[i], *hosts[i], cells[i], queueBytes, outcomes[i]); });
    }
    for (std::thread& t : running) t.join();

    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        const Outcome& o = outcomes[i];
        // The bytes the host had still to take as the end began were at most what the sockets
        // hold, or the burst.
        const int64_t endBoundMs = NetMemberEndMs(std::max(queueBytes, o.burst)) + 1000 + gaps.LongestMs();
        SCOPED_TRACE(cell.Name());
        std::printf("[ cell     ] %s: %d of %d sent, %zu arrived, leave %d, %s, the end took %lld ms\n",
                    cell.Name().c_str(), o.sent, o.texts, o.taken.numbers.size(), int(o.taken.leave),
                    !o.taken.ended ? "no end" : o.taken.reset ? "reset" : "closed", static_cast<long long>(o.endMs));
        EXPECT_EQ(NetSessionRunning(*members[i]), 0);
        EXPECT_LE(o.endMs, endBoundMs) << "the longest gap " << gaps.LongestMs() << " ms";
        EXPECT_TRUE(o.laterSendFailed) << "a send after one that failed returns 0";
        // An in-order prefix of what was sent: nothing whose send failed, nothing twice.
        EXPECT_LE(int(o.taken.numbers.size()), o.sent);
        for (size_t k = 0; k < o.taken.numbers.size(); ++k) ASSERT_EQ(o.taken.numbers[k], int(k));
        EXPECT_FALSE(o.taken.afterLeave);
        // A connection ended in order brought everything whose send returned 1.
        if (o.taken.ended && !o.taken.reset) {
            EXPECT_EQ(int(o.taken.numbers.size()), o.sent);
        }
        if (cell.AllArrive()) {
            EXPECT_EQ(o.sent, o.texts) << "a host that keeps up takes every send";
            EXPECT_EQ(int(o.taken.numbers.size()), o.texts);
            EXPECT_TRUE(o.taken.leave);
        }
    }
}

// A host whose rounds come seconds apart, each reading what 60 KB a second let pile up: the
// member's sends wait for it, and its end follows it; every text arrives in order, then the
// leave.
TEST_F(PeerPatienceTest, HostWhoseRoundsComeSecondsApartIsFollowed)
{
    const int queueBytes = SendQueueBytes();
    ASSERT_GT(queueBytes, 0);
    RawPeer host;
    ASSERT_TRUE(host.Listen(10, HOST_RECEIVE_BUFFER));
    NetSession& member = Make();
    ASSERT_TRUE(StartMember(member, host.Port()));
    ASSERT_TRUE(host.Accept());
    SetSendBuffer(SlotHandle(member), MEMBER_SEND_BUFFER);
    const int texts = queueBytes * 7 / 4 / (NET_HEADER_BYTES + 200);
    StandInHost how;
    how.bytesPerSecond = 60000;
    how.roundEveryMs = 3000;
    how.memberId = MEMBER_ID;
    how.lastMs = SocketClockMs() + int64_t(queueBytes) * 2000 / how.bytesPerSecond + SERVE_MARGIN_MS;
    std::atomic<bool> stop{false};
    StandInTaken taken;
    std::thread serving([&] { ServeAsStandIn(host, how, stop, taken); });
    int sent = 0;
    while (sent < texts && NetSendText(member, MEMBER_ID, 0, BasicString(Numbered(sent, 200).c_str())) == 1) ++sent;
    NetPlayerLeave(member, MEMBER_ID);
    const GapWatch gaps;
    const int64_t start = SocketClockMs();
    NetSessionEnd(member);
    const int64_t took = SocketClockMs() - start;
    serving.join();
    std::printf("[ host     ] rounds 3 s apart: %d of %d sent, %zu arrived, leave %d, the end took %lld ms\n", sent, texts,
                taken.numbers.size(), int(taken.leave), static_cast<long long>(took));
    EXPECT_EQ(sent, texts);
    EXPECT_LE(took, NetMemberEndMs(queueBytes) + 1000 + gaps.LongestMs()) << "the longest gap " << gaps.LongestMs() << " ms";
    ASSERT_EQ(int(taken.numbers.size()), texts);
    for (int k = 0; k < texts; ++k) ASSERT_EQ(taken.numbers[size_t(k)], k);
    EXPECT_TRUE(taken.leave);
}

// A host that relays a text every 200 ms but never reads: the member's end, with its socket full,
// gives up once the host took nothing for the patience, whatever the host sends.
TEST_F(PeerPatienceTest, EndBesideAHostThatRelaysButNeverReads)
{
    RawPeer host;
    ASSERT_TRUE(host.Listen());
    NetSession& member = Make();
    ASSERT_TRUE(StartMember(member, host.Port()));
    ASSERT_TRUE(host.Accept());
    StandInHost how;
    how.relayEveryMs = RELAY_EVERY_MS;
    how.memberId = MEMBER_ID;
    how.lastMs = SocketClockMs() + 60000;
    std::atomic<bool> stop{false};
    StandInTaken taken;
    std::thread serving([&] { ServeAsStandIn(host, how, stop, taken); });
    const FilledEnd end = FillAndEnd(member, MEMBER_ID);
    stop = true;
    serving.join();
    std::printf("[ host     ] relays, never reads: %d texts sent, %d bytes unsent, the end took %lld ms (patience %d ms)\n",
                end.sent, end.unsent, static_cast<long long>(end.endMs), end.patienceMs);
    EXPECT_GT(end.unsent, 0);
    EXPECT_LE(end.endMs, end.patienceMs + 1000);
    EXPECT_EQ(NetSessionRunning(member), 0);
}

// The host of PeerPatienceTest.EndBesideAStoppedHost in a process of its own, which that test
// stops.
TEST(PeerPatienceChild, Host)
{
    const char* port = std::getenv("RUCKUS_NET_PATIENCE_PORT");
    if (!port) GTEST_SKIP() << "runs only as the host of PeerPatienceTest.EndBesideAStoppedHost";
    TakeOwnProcessGroup();
    NetSessionCreate();
    ASSERT_EQ(NetHostSession(std::atoi(port)), 1);
    ThreadSleep(120000);  // until the test kills it
    NetSessionDestroy();
}

// A real host's process stopped (SIGSTOP) after the member joined: the member fills its socket,
// and its end is over once the host took nothing for the patience.
TEST_F(PeerPatienceTest, EndBesideAStoppedHost)
{
    const uint16_t port = FreeLoopbackPort();
    MemberProcesses host("PeerPatienceChild.Host", "RUCKUS_NET_PATIENCE_REPORT");
    host.Start("host", {{"RUCKUS_NET_PATIENCE_PORT", std::to_string(port)}});
    NetSession& member = Make();
    ASSERT_TRUE(WaitFor([&] { return NetJoinSession(member, "127.0.0.1", port) == 1; }, 20000));
    const int me = NetCreatePlayer(member, "member");
    ASSERT_NE(me, 0);
    ASSERT_EQ(kill(host.Pid(0), SIGSTOP), 0);
    const FilledEnd end = FillAndEnd(member, me);
    std::printf("[ host     ] stopped: %d texts sent, %d bytes unsent, the end took %lld ms (patience %d ms)\n", end.sent,
                end.unsent, static_cast<long long>(end.endMs), end.patienceMs);
    EXPECT_GT(end.unsent, 0);
    EXPECT_LE(end.endMs, end.patienceMs + 1000);
    EXPECT_EQ(NetSessionRunning(member), 0);
    kill(host.Pid(0), SIGKILL);
}

namespace {

class SendPatienceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSocketLayer();
        SocketsInit();
        SetSocketWaitLimits(SocketWaitLimits{});
        ASSERT_TRUE(peer_.Listen());
        slot_ = SocketConnectTcp(ResolveHost("127.0.0.1", peer_.Port()), 2000);
        ASSERT_GE(slot_, 0);
        ASSERT_TRUE(peer_.Accept());
    }
    void TearDown() override { ResetSocketLayer(); }

    RawPeer peer_;
    int slot_ = -1;
};

}  // namespace

// A peer that never reads: a send gives up after the patience in which it took nothing, which
// began once its buffers were full.
TEST_F(SendPatienceTest, SendToAPeerThatNeverReadsGivesUpAfterThePatience)
{
    std::vector<char> block(1024, 'n');
    int64_t tookLast = SocketClockMs();
    int r = 0;
    int64_t lastUnsent = -1;
    while ((r = SocketSend(slot_, block.data(), int(block.size()), nullptr)) == int(block.size())) {
        const int unsent = SocketUnsentBytes(slot_);
        if (unsent != lastUnsent) tookLast = SocketClockMs();  // a send that went through
        lastUnsent = unsent;
    }
    const int64_t gaveUp = SocketClockMs();
    const int patienceMs = SocketPeerPatienceMs(slot_);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_TIMED_OUT);
    EXPECT_GE(gaveUp - tookLast, patienceMs - 50);
    EXPECT_LE(gaveUp - tookLast, patienceMs + 2000);
}

// Readers that take 20 KB a second (the slowest a peer's patience follows) and 200 KB a second:
// 1 KB sends behind a full send queue (the system's largest, about 4 MB) all go through, each
// as room frees, though the system tells of room only once a third of the buffer is free, and
// shows what the slow reader took only in steps of about 128 KB, over 6 s apart.
TEST_F(SendPatienceTest, SendsBehindAFullQueueGoThroughToReadersTaking20And200KBASecond)
{
    constexpr int64_t READ_MS = 20000;
    constexpr int FILL_MS = 1000;  // the sender fills the queue meanwhile
    for (const int rate : {NET_PEER_FLOOR_RATE, 200000}) {
        SCOPED_TRACE(std::to_string(rate / 1000) + " KB a second");
        if (rate != NET_PEER_FLOOR_RATE) {  // a connection of its own
            TearDown();
            peer_.Close();
            SetUp();
        }
        std::atomic<bool> done{false};
        std::atomic<int64_t> read{0};
        // The reader waits while the sender fills the queue, then reads at its rate.
        std::thread reader([&] {
            ThreadSleep(FILL_MS);
            const int64_t start = SocketClockMs();
            std::vector<char> chunk(8192);
            while (!done) {
                const int64_t due = rate * (SocketClockMs() - start) / 1000 - read;
                if (due > 0) {
                    const int n =
                        ReceiveOnSocket(peer_.Connection(), chunk.data(), int(std::min<int64_t>(due, 8192)), nullptr);
                    if (n > 0) read += n;
                    if (n == 0) break;
                }
                ThreadSleep(10);
            }
        });
        std::vector<char> block(1024, 'r');
        const int64_t start = SocketClockMs();
        int sends = 0;
        int failed = 0;
        int mostUnsent = 0;
        int64_t longestMs = 0;
        while (SocketClockMs() - start < FILL_MS + READ_MS) {
            const int64_t before = SocketClockMs();
            if (SocketSend(slot_, block.data(), int(block.size()), nullptr) != int(block.size())) {
                ++failed;
                break;
            }
            longestMs = std::max(longestMs, SocketClockMs() - before);
            ++sends;
            mostUnsent = std::max(mostUnsent, SocketUnsentBytes(slot_));
        }
        done = true;
        reader.join();
        std::printf("[ sends    ] %d KB/s: %d sends of 1 KB, the longest %lld ms; at most %d bytes unsent; the reader "
                    "took %lld; the patience %d ms\n",
                    rate / 1000, sends, static_cast<long long>(longestMs), mostUnsent, static_cast<long long>(read.load()),
                    SocketPeerPatienceMs(slot_));
        EXPECT_EQ(failed, 0) << "socket error " << GetSocketError();
        EXPECT_GT(read.load(), int64_t(rate) * READ_MS / 1000 / 2);  // the queue stayed full while it read
    }
}

// The patience for each grain a connection may show, under the default limits and with the
// grain left out: the least for a network's few KB, about 10 s for loopback's two segments of
// 64 KB, never more than the most; on a real loopback connection the grain is loopback's.
TEST(PeerPatience, FollowsTheGrainBetweenItsLeastAndItsMost)
{
    const SocketWaitLimits saved = GetSocketWaitLimits();
    SetSocketWaitLimits(SocketWaitLimits{});
    struct Case {
        int grainBytes;
        int patienceMs;
    };
    const Case cases[] = {{0, NET_PEER_PATIENCE_MS},       {2 * 1448, NET_PEER_PATIENCE_MS},
                          {2 * 8948, NET_PEER_PATIENCE_MS}, {2 * 65483, 9822},
                          {1 << 20, NET_PEER_PATIENCE_MAX_MS}};
    for (const Case& c : cases) EXPECT_EQ(PeerPatienceMs(c.grainBytes), c.patienceMs) << c.grainBytes << " bytes";
    SocketWaitLimits flat;
    flat.peerFloorRate = 0;
    SetSocketWaitLimits(flat);
    for (const Case& c : cases) EXPECT_EQ(PeerPatienceMs(c.grainBytes), NET_PEER_PATIENCE_MS) << c.grainBytes << " bytes";
    SetSocketWaitLimits(SocketWaitLimits{});
    ResetSocketLayer();
    SocketsInit();
    RawPeer peer;
    ASSERT_TRUE(peer.Listen());
    const int slot = SocketConnectTcp(ResolveHost("127.0.0.1", peer.Port()), 2000);
    ASSERT_GE(slot, 0);
    EXPECT_GE(SocketGrainBytes(slot), 2 * 32768) << "loopback's segments";
    EXPECT_GT(SocketPeerPatienceMs(slot), NET_PEER_PATIENCE_MS);
    EXPECT_LE(SocketPeerPatienceMs(slot), NET_PEER_PATIENCE_MAX_MS);
    ResetSocketLayer();
    SetSocketWaitLimits(saved);
}

// A frame given up (its peer took nothing for the patience, here shortened) ends the
// connection's sending side, not both, whether part of it went out or none: the peer reads every
// whole frame before it, in order, then the end of the connection (a cut frame dropped), so no
// later frame follows a hole; later sends return 0, and what the peer sends still arrives. The
// frames before the one given up fill the socket as the program's sends do (that one is then cut
// short), or each in a segment of its own, so that the socket is full on a frame's boundary.
TEST_F(SendPatienceTest, AFrameGivenUpEndsTheConnectionInOrderWhetherOrNotPartOfItWent)
{
    for (const bool onABoundary : {false, true}) {
        SCOPED_TRACE(onABoundary ? "given up before any byte of it went" : "given up midway");
        if (onABoundary) {
            // A connection of its own, to a peer with a small receive buffer: a large one makes
            // room for segments of a frame each for a long while after it first refuses them.
            ResetSocketLayer();
            SocketsInit();
            ASSERT_TRUE(peer_.Listen(10, 4096));
            slot_ = SocketConnectTcp(ResolveHost("127.0.0.1", peer_.Port()), 2000);
            ASSERT_GE(slot_, 0);
            ASSERT_TRUE(peer_.Accept());
        }
        const int fd = gSocketTable[slot_].handle;
        int whole = 0;
        int cut = -1;
        for (int k = 0, still = 0; k < 100000 && cut < 0; ++k) {
            NetMessage m;
            const std::string text = Numbered(k, 1000);
            MakeNetMessage(m, NET_MSG_DATA, 102, 101, text.data(), int(text.size()));
            if (onABoundary) {
                // Until the socket takes no more for a while (the system frees a little room
                // for some time after it first refuses).
                uint8_t frame[NET_FRAME_MAX];
                const int n = EncodeNetFrame(m, frame);
                for (; still < 5; ++still) {
                    if (send(fd, frame, size_t(n), MSG_EOR | MSG_DONTWAIT | MSG_NOSIGNAL) == n) break;
                    ThreadSleep(100);
                }
                if (still < 5) {
                    still = 0;
                    ++whole;
                    continue;
                }
            }
            SocketWaitLimits quick;
            quick.sendStallMs = 300;
            quick.peerFloorRate = 0;
            SetSocketWaitLimits(quick);
            int sent = 0;
            SocketSendBounds bounds;
            bounds.sent = &sent;
            const int r = NetSendMessage(slot_, m, &bounds);
            SetSocketWaitLimits(SocketWaitLimits{});
            if (r == 1) {
                ++whole;
                continue;
            }
            cut = sent;
        }
        if (onABoundary) ASSERT_EQ(cut, 0) << "none of the frame went";
        else ASSERT_GT(cut, 0) << "the last frame went out in part";
        NetMessage late;
        MakeNetMessage(late, NET_MSG_DATA, 102, 101, "late", 4);
        EXPECT_EQ(NetSendMessage(slot_, late), 0);
        // Its reading side stays open: what the peer sends still arrives.
        ASSERT_TRUE(peer_.Send("after"));
        char back[8] = {};
        SocketsWaitReadable(&slot_, 1, 5000);
        EXPECT_EQ(SocketReceive(slot_, back, 5, false), 5);
        EXPECT_STREQ(back, "after");
        NetMessage got;
        for (int k = 0; k < whole; ++k) {
            ASSERT_EQ(peer_.ReadFrame(got, 5000), 1) << "frame " << k;
            ASSERT_EQ(std::atoi(got.payload), k);
        }
        EXPECT_EQ(peer_.ReadFrame(got, 5000), 0) << "the end of the connection, a cut frame dropped";
        TearDown();
    }
}

// A host's queue for a member that reads slowly: frames wait behind its full socket, and the
// socket's own writes stay still (the system tells of room only once a third of it is free),
// but what the member takes keeps the queue from being judged stuck; once it takes nothing for
// the patience, the queue is stuck.
TEST_F(SendPatienceTest, AQueueWhoseMemberTakesBytesIsNotStuck)
{
    NetOutgoingQueue q(size_t(1) << 20);
    NetMessage m;
    const std::string text(NET_PAYLOAD_MAX, 'w');
    MakeNetMessage(m, NET_MSG_DATA, 102, 101, text.data(), int(text.size()));
    for (int n = 0; n < 100000 && !(q.Full() && q.Waiting() > 0); ++n) {
        ASSERT_TRUE(q.Push(slot_, m, 1000));
        q.Write(slot_, 1000);
    }
    ASSERT_TRUE(q.Full());
    EXPECT_FALSE(q.Stuck(slot_, 1100, NET_PEER_PATIENCE_MS));  // a first look
    const int unsent = SocketUnsentBytes(slot_);
    EXPECT_EQ(int(peer_.Read(256 * 1024, 5000).size()), 256 * 1024);
    ASSERT_TRUE(WaitFor([&] { return SocketUnsentBytes(slot_) < unsent; }, 5000)) << "the member took bytes";
    EXPECT_FALSE(q.Stuck(slot_, 1000 + NET_PEER_PATIENCE_MS, NET_PEER_PATIENCE_MS));
    EXPECT_FALSE(q.Stuck(slot_, 1000 + 2 * NET_PEER_PATIENCE_MS - 1, NET_PEER_PATIENCE_MS));
    EXPECT_TRUE(q.Stuck(slot_, 1000 + 2 * NET_PEER_PATIENCE_MS, NET_PEER_PATIENCE_MS));
}
