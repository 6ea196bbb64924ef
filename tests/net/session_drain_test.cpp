// What a member sent before its connection went reaches its players before its leave event: a
// member process that ends its session right after a burst while others flood the host, a raw
// member that resets while the host writes to it, and a hostile one that never reads and never
// stops sending, which is still dropped in bounded time, while what a dropped member's socket
// holds at that bound is still routed. And at a host's end, a member left
// behind (it stopped reading) that still sends gets all that the host's socket took for it when
// it reads again within the end's bound, as a quiet one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "member_processes.h"
#include "net/session_commands.h"
#include "net/sockets.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "raw_peer.h"
#include "session_fixture.h"

namespace {

constexpr int WAIT_MS = 20000;  // for whatever a loaded machine may take a while to move

std::vector<int> Count(int from, int to)
{
    std::vector<int> numbers;
    for (int k = from; k < to; ++k) numbers.push_back(k);
    return numbers;
}

// The wire bytes of a frame of that type, receiver, sender and payload.
std::string Wire(uint8_t type, uint16_t to, uint16_t from, const std::string& payload = "")
{
    NetMessage m;
    MakeNetMessage(m, type, to, from, payload.data(), int(payload.size()));
    uint8_t frame[NET_FRAME_MAX];
    return std::string(reinterpret_cast<char*>(frame), size_t(EncodeNetFrame(m, frame)));
}

// The texts of the host program's player own, taken until the leave event of leaver comes or
// WAIT_MS pass: the numbers of leaver's texts in the order they came, and whether the event
// came. Every text queued when the event is seen is taken too, so the numbers show what had
// arrived by then. Other leave events are passed over.
struct UntilLeave {
    std::vector<int> numbers;
    bool left = false;
};
UntilLeave TakeUntilLeave(NetSession& host, int own, int leaver, int ms = WAIT_MS,
                          const std::function<void()>& eachPass = nullptr)
{
    UntilLeave result;
    const auto take = [&] {
        for (BasicString t; (t = NetReceiveText(host, own)).len != 0;) {
            if (NetLastSender() == leaver) result.numbers.push_back(std::atoi(t.c_str()));
        }
    };
    const int64_t deadline = SocketClockMs() + ms;
    while (!result.left && SocketClockMs() < deadline) {
        for (int id; !result.left && (id = NetPopLeftPlayer(host)) != 0;) result.left = id == leaver;
        take();
        if (eachPass) eachPass();
        if (!result.left) AwaitNetText(host, uint16_t(own), 5);
    }
    return result;
}

// The id of the player with that name, or 0.
// A raw member with a receive buffer of 4 KB, connected to the host at port and registered
// under name: its id, or 0.
uint16_t JoinSmall(RawPeer& member, uint16_t port, const char* name)
{
    return member.Connect(port, 2000, 4096) ? RegisterRaw(member, name) : 0;
}

int IdNamed(NetSession& host, const std::string& name)
{
    const int players = NetGetPlayerCount(host);
    for (int n = 0; n < players; ++n) {
        const int id = NetGetPlayerId(host, n);
        if (Text(NetGetPlayerName(host, id)) == name) return id;
    }
    return 0;
}

class MemberDrainTest : public LiveSessionTest {
protected:
    struct WithMember {
        NetSession& host;
        uint16_t port;
        int own;
        uint16_t id;
    };
    // A host on a free loopback port with the host program's player "own", and member joined to
    // it with a receive buffer of 4 KB under name; port, own or id 0 on a failure.
    WithMember HostWithSmallMember(RawPeer& member, const char* name)
    {
        NetSession& host = Make();
        const uint16_t port = Host(host);
        const int own = port != 0 ? NetCreatePlayer(host, "own") : 0;
        return {host, port, own, own != 0 ? JoinSmall(member, port, name) : uint16_t(0)};
    }
};

}  // namespace

// A member in a process of its own, this test program started again. As "flood" it waits for a
// text "flood", then sends texts to everyone without pause until the session ends; as "burst"
// it waits for a text "go" from the host program's player, sends it RUCKUS_NET_DRAIN_COUNT
// numbered texts, leaves and ends its session at once. Its exit code is 0 when it joined and
// every send of the burst returned 1.
TEST(DrainChild, Member)
{
    const char* port = std::getenv("RUCKUS_NET_DRAIN_PORT");
    if (!port) GTEST_SKIP() << "runs only as a member started by MemberBurstDrainTest";
    const std::string role = std::getenv("RUCKUS_NET_DRAIN_ROLE");
    NetSessionCreate();
    ASSERT_EQ(NetJoinSession(BasicString("127.0.0.1"), std::atoi(port)), 1);
    const int me = NetCreatePlayer(BasicString(role.c_str()));
    ASSERT_NE(me, 0);
    const int64_t deadline = SocketClockMs() + 6 * WAIT_MS;
    // The sender of the first text that reads word.
    const auto awaitText = [&](const std::string& word) {
        int from = 0;
        while (from == 0 && NetSessionRunning() && SocketClockMs() < deadline) {
            const BasicString t = NetReceiveText(me);
            if (t.len == 0) AwaitNetText(*gNetSession, uint16_t(me), 50);
            else if (Text(t) == word) from = NetLastSender();
        }
        return from;
    };
    if (role == "flood") {
        awaitText("flood");
        const BasicString text(std::string(64, 'f').c_str());
        for (int k = 0; NetSessionRunning() && SocketClockMs() < deadline; ++k) {
            if (NetSendText(me, 0, text) != 1) break;
            // What comes to it is taken now and then, so its own queue stays short.
            if (k % 256 == 0) {
                while (NetReceiveText(me).len != 0) {
                }
            }
        }
    } else {
        const int host = awaitText("go");
        ASSERT_NE(host, 0);
        const int count = std::atoi(std::getenv("RUCKUS_NET_DRAIN_COUNT"));
        for (int k = 0; k < count; ++k) ASSERT_EQ(NetSendText(me, host, BasicString(Numbered(k, 20).c_str())), 1);
        NetPlayerLeave(me);
        NetSessionEnd();
    }
    NetSessionDestroy();
}

// A member sends 3,000 texts to the host program's player while 16 others send to everyone
// without pause, then leaves and ends its session at once. Its session's end closes with the
// floods' texts to it unread, so its connection resets while the host still holds its burst:
// all 3,000 arrive in order, and then its leave event.
TEST_F(MemberDrainTest, BurstOfAMemberThatEndsAtOnceArrivesWholeBeforeItsLeave)
{
    constexpr int FLOODS = 16;
    constexpr int TEXTS = 3000;
    NetSession& host = Make();
    const uint16_t port = Host(host);
    ASSERT_NE(port, 0);
    const int own = NetCreatePlayer(host, "own");
    ASSERT_NE(own, 0);
    std::vector<int> pids;
    const auto start = [&](const char* role) {
        pids.push_back(StartTestChild("DrainChild.Member", {{"RUCKUS_NET_DRAIN_PORT", std::to_string(port)},
                                                            {"RUCKUS_NET_DRAIN_ROLE", role},
                                                            {"RUCKUS_NET_DRAIN_COUNT", std::to_string(TEXTS)}}));
        EXPECT_GT(pids.back(), 0);
    };
    start("burst");
    for (int i = 0; i < FLOODS; ++i) start("flood");
    ASSERT_TRUE(WaitFor([&] { return NetGetPlayerCount(host) == FLOODS + 2; }, 3 * WAIT_MS));
    const int burst = IdNamed(host, "burst");
    ASSERT_NE(burst, 0);
    // The floods fill the host program's player's queue from now on: it is emptied as the test
    // waits.
    const auto drop = [&] {
        while (NetReceiveText(host, own).len != 0) {
        }
    };
    ASSERT_EQ(NetSendText(host, own, 0, BasicString("flood")), 1);
    const int64_t floodsFrom = SocketClockMs();
    WaitFor(
        [&] {
            drop();
            return SocketClockMs() - floodsFrom >= 300;
        },
        WAIT_MS);
    ASSERT_EQ(NetSendText(host, own, burst, BasicString("go")), 1);
    const UntilLeave got = TakeUntilLeave(host, own, burst, 3 * WAIT_MS);
    EXPECT_TRUE(got.left);
    EXPECT_EQ(got.numbers, Count(0, TEXTS)) << "arrived before the leave: " << got.numbers.size();
    NetSessionEnd(host);
    for (int pid : pids) EXPECT_EQ(WaitChild(pid), 0);
}

// A raw member sends a burst to the host program's player and resets its connection while the
// host writes to it (the host program sends it texts it never reads), with its burst still
// waiting in the host's socket (sent while the host's thread waited for the record's lock):
// every text of the burst arrives, in order, before its leave.
TEST_F(MemberDrainTest, MemberThatResetsWhileTheHostWritesToItIsReadToItsEnd)
{
    constexpr int TEXTS = 1000;  // of 40 bytes: what the host's socket takes while it is not read
    RawPeer member;
    const auto [host, port, own, id] = HostWithSmallMember(member, "r");
    ASSERT_TRUE(port != 0 && own != 0 && id != 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const BasicString text(std::string(200, 'w').c_str());
        while (!stop) {
            NetSendText(host, own, id, text);
            ThreadSleep(1);
        }
    });
    ThreadSleep(50);  // the host writes to the member
    std::string burst;
    for (int k = 0; k < TEXTS; ++k) burst += Wire(NET_MSG_DATA, uint16_t(own), id, Numbered(k, 40));
    MutexLock(&host.lock);
    const bool sent = member.Send(burst, WAIT_MS);
    // All of it has reached the host's socket (a reset drops what the sender still holds).
    const bool through = WaitFor([&] { return UnsentSocketBytes(member.Connection()) == 0; }, WAIT_MS);
    member.Reset();
    MutexUnlock(&host.lock);
    EXPECT_TRUE(sent && through);
    const UntilLeave got = TakeUntilLeave(host, own, id);
    stop = true;
    writer.join();
    EXPECT_TRUE(got.left);
    EXPECT_EQ(got.numbers, Count(0, TEXTS)) << "arrived before the leave: " << got.numbers.size();
}

// The bound's other side: a raw member that never reads and never stops sending to the host
// program's player, while the host program sends it texts without pause. Its queue overflows
// and it is dropped all the same, in bounded time; another member is answered meanwhile. What
// it sends after the drop is still routed, in order, while its socket lingers, and the
// lingering close's whole bound ends it all the same: its player's leave then follows its last
// text, and its sends fail; the other member is still answered while it lingers and after.
TEST_F(MemberDrainTest, HostileMemberThatKeepsSendingIsStillDroppedInTime)
{
    RawPeer hostile;
    RawPeer other;
    const auto [host, port, own, id] = HostWithSmallMember(hostile, "hostile");
    const uint16_t otherId = port != 0 ? JoinRaw(other, port, "other") : 0;
    ASSERT_TRUE(own != 0 && id != 0 && otherId != 0);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::atomic<int64_t> failedAt{0};
    std::atomic<bool> writerStop{false};
    std::thread sender([&] {
        for (int k = 0; !stop; ++k) {
            if (!hostile.Send(Wire(NET_MSG_DATA, uint16_t(own), id, Numbered(k, 64)), 2000)) break;
            sent = k + 1;
        }
        failedAt = SocketClockMs();
    });
    ASSERT_TRUE(WaitFor([&] { return sent > 1000; }, WAIT_MS));
    const int sentAtStart = sent;
    const int64_t start = SocketClockMs();
    std::thread writer([&] {
        const BasicString kib(std::string(NET_PAYLOAD_MAX, 'k').c_str());
        while (!writerStop) NetSendText(host, own, id, kib);
    });
    SocketEndpoint local{};
    ASSERT_TRUE(SocketLocalEndpoint(hostile.Connection(), &local));
    // The drop shows as the host's end of its sending side; what it goes on sending is routed
    // until the lingering close ends it.
    int64_t droppedAt = 0;
    int sentAtDrop = 0;
    int answered = 0;
    const UntilLeave got = TakeUntilLeave(host, own, id, WAIT_MS + NET_LINGER_TOTAL_MS, [&] {
        if (droppedAt != 0 || !EndedSending(port, NetOrder16(local.port))) return;
        droppedAt = SocketClockMs();
        sentAtDrop = sent;
        writerStop = true;
        answered = CountVia(other, otherId);
    });
    const int64_t leftAt = SocketClockMs();
    writerStop = true;
    writer.join();
    ASSERT_NE(droppedAt, 0) << "dropped";
    const int64_t took = droppedAt - start;
    EXPECT_EQ(answered, 3);  // its player stays until the lingering close ends
    const int64_t bound = NET_LINGER_TOTAL_MS + WAIT_MS / 4;
    EXPECT_TRUE(WaitFor([&] { return failedAt != 0 || SocketClockMs() - droppedAt > bound; }, bound + 1000));
    const bool closed = failedAt != 0;
    stop = true;
    sender.join();
    EXPECT_TRUE(closed) << "still open " << bound << " ms after the drop";
    EXPECT_EQ(CountVia(other, otherId), 2);
    EXPECT_TRUE(got.left);
    EXPECT_LT(leftAt - droppedAt, bound);
    EXPECT_GT(sentAtDrop, sentAtStart);  // it went on sending all the while
    EXPECT_LT(took, WAIT_MS / 2);
    // Its texts arrive in order. Those it sent before the host program's texts began all arrive;
    // of its flood of ten seconds, a reader that falls behind on a loaded machine may find its
    // player's queue at its bound, which drops further texts.
    ASSERT_GE(int(got.numbers.size()), sentAtStart);
    EXPECT_EQ(std::vector<int>(got.numbers.begin(), got.numbers.begin() + sentAtStart), Count(0, sentAtStart));
    EXPECT_TRUE(std::adjacent_find(got.numbers.begin(), got.numbers.end(), std::greater_equal<int>()) == got.numbers.end());
    EXPECT_GT(int(got.numbers.size()), sentAtDrop) << "what it sent after the drop was routed";
    std::printf("[ hostile  ] dropped %lld ms after the host program's texts began; %zu of its %d texts arrived (%d "
                "dropped at its player's bound); its player left %lld ms and its sends failed %lld ms after the drop\n",
                static_cast<long long>(took), got.numbers.size(), sent.load(),
                got.numbers.empty() ? 0 : got.numbers.back() + 1 - int(got.numbers.size()),
                static_cast<long long>(leftAt - droppedAt), static_cast<long long>(failedAt - droppedAt));
}

// The whole bound's honest side: a raw member that stopped reading is dropped for its queue,
// goes on sending a text every 100 ms, and sends a last burst of 1,500 texts (70 KB, more than a
// member's share of a round) just before the bound, while the host's thread is held (it waits
// for the record's lock) so that the burst is still in the host's socket when the bound passes.
// The member's system took every byte: every text arrives, in order, and then its leave.
TEST_F(MemberDrainTest, WhatADroppedMembersSocketHoldsAtTheWholeBoundIsStillRouted)
{
    constexpr int BURST = 1500;
    RawPeer member;
    const auto [host, port, own, id] = HostWithSmallMember(member, "stopped");
    ASSERT_TRUE(port != 0 && own != 0 && id != 0);
    SocketEndpoint local{};
    ASSERT_TRUE(SocketLocalEndpoint(member.Connection(), &local));
    std::atomic<bool> writerStop{false};
    std::thread writer([&] {
        const BasicString kib(std::string(NET_PAYLOAD_MAX, 'k').c_str());
        while (!writerStop) NetSendText(host, own, id, kib);
    });
    const bool dropped = WaitFor([&] { return EndedSending(port, NetOrder16(local.port)); }, 2 * WAIT_MS);
    const int64_t droppedAt = SocketClockMs();
    writerStop = true;
    writer.join();
    ASSERT_TRUE(dropped);
    int k = 0;
    const auto send = [&] { return member.Send(Wire(NET_MSG_DATA, uint16_t(own), id, Numbered(k++, 40)), 2000); };
    std::vector<int> before;
    while (SocketClockMs() - droppedAt < NET_LINGER_TOTAL_MS - 1000) {
        ASSERT_TRUE(send());
        for (BasicString t; (t = NetReceiveText(host, own)).len != 0;) {
            if (NetLastSender() == id) before.push_back(std::atoi(t.c_str()));
        }
        ThreadSleep(100);
    }
    MutexLock(&host.lock);
    bool sent = true;
    for (int n = 0; n < BURST && sent; ++n) sent = send();
    const bool through = WaitFor([&] { return UnsentSocketBytes(member.Connection()) == 0; }, WAIT_MS);
    ThreadSleep(int(std::max<int64_t>(0, droppedAt + NET_LINGER_TOTAL_MS + 500 - SocketClockMs())));
    MutexUnlock(&host.lock);
    ASSERT_TRUE(sent && through);
    UntilLeave got = TakeUntilLeave(host, own, id);
    got.numbers.insert(got.numbers.begin(), before.begin(), before.end());
    EXPECT_TRUE(got.left);
    EXPECT_EQ(got.numbers, Count(0, k)) << "arrived before the leave: " << got.numbers.size() << " of " << k;
}

// At a host's end, four raw members with small receive buffers have stopped reading, with a
// backlog from the host program taken by the host's socket: two quiet, two sending a short text
// every 33 ms. The end leaves them behind, and closes them in order within its bound: the
// two that read again 2 s after the end began both get the whole backlog, in order, and then
// the connection's end. After the bound, the quiet one still gets it all; the one still sending
// gets, in order, what its side had taken by then, and the connection then ends (the close of a
// connection with its bytes unread is a reset).
TEST_F(MemberDrainTest, MemberLeftBehindAtTheEndGetsWhatTheHostsSocketTook)
{
    struct Case {
        const char* name;
        bool sending;
        int readAfterMs;  // from the end's start
        bool whole;
    };
    const Case cases[] = {{"quiet, reads at 2 s", false, 2000, true},
                          {"sending, reads at 2 s", true, 2000, true},
                          {"quiet, reads after the bound", false, NET_END_LIMIT_MS + 1500, true},
                          {"sending, reads after the bound", true, NET_END_LIMIT_MS + 1500, false}};
    constexpr int TEXTS = 400;  // of 20 bytes: more than the member's side takes, less than the host's socket
    NetSession& host = Make();
    const uint16_t port = Host(host);
    ASSERT_NE(port, 0);
    const int own = NetCreatePlayer(host, "own");
    ASSERT_NE(own, 0);
    std::vector<RawPeer> members(std::size(cases));
    std::vector<uint16_t> ids;
    for (size_t i = 0; i < members.size(); ++i) ids.push_back(JoinSmall(members[i], port, cases[i].name));
    ASSERT_EQ(std::count(ids.begin(), ids.end(), 0), 0);
    for (int k = 0; k < TEXTS; ++k) {
        for (uint16_t id : ids) ASSERT_EQ(NetSendText(host, own, id, BasicString(Numbered(k, 20).c_str())), 1);
    }
    // The backlog is through the host's rounds: a count answered after it.
    ASSERT_EQ(NetGetPlayerCount(host), 5);
    std::atomic<int64_t> endStart{0};
    std::vector<std::vector<int>> numbers(members.size());
    std::vector<int> ends(members.size(), -2);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < members.size(); ++i) {
        threads.emplace_back([&, i] {
            const Case& c = cases[i];
            const int64_t readAt = [&] {
                while (endStart == 0) ThreadSleep(1);
                return endStart + c.readAfterMs;
            }();
            for (int k = 0; SocketClockMs() < readAt; ++k) {
                if (c.sending) members[i].Send(Wire(NET_MSG_DATA, uint16_t(own), ids[i], "beat " + std::to_string(k)), 100);
                ThreadSleep(33);
            }
            NetMessage m;
            while ((ends[i] = members[i].ReadFrame(m, WAIT_MS)) == 1) numbers[i].push_back(std::atoi(m.payload));
            members[i].CloseConnection();  // as a member's session does at the host's end
        });
    }
    ThreadSleep(200);  // the sending members' first texts are under way
    const GapWatch gaps;
    endStart = SocketClockMs();
    NetSessionEnd(host);
    const int64_t took = SocketClockMs() - endStart;
    for (std::thread& t : threads) t.join();
    EXPECT_LT(took, NET_END_LIMIT_MS + 1000 + gaps.LongestMs()) << "the longest gap " << gaps.LongestMs() << " ms";
    for (size_t i = 0; i < members.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_NE(ends[i], -2);  // the connection ended
        if (c.whole) EXPECT_EQ(numbers[i], Count(0, TEXTS)) << "got " << numbers[i].size();
        else EXPECT_EQ(numbers[i], Count(0, int(numbers[i].size())));
        std::printf("[ left     ] %s: %zu of %d texts, end took %lld ms\n", c.name, numbers[i].size(), TEXTS,
                    static_cast<long long>(took));
    }
}

// Members dropped for their queue (they stopped reading, with small receive buffers) still
// linger when the host's end begins: the host has ended its sending side towards each (its
// players stay until the lingering close ends). They read again 2 s into the end, one quiet,
// one sending a text every 33 ms on resuming: each gets, in order, every text that its own
// socket and the host's held for it at the drop, then the connection's end (the lingering close
// goes with the end's orderly close, so what they send on resuming meets no closed socket).
TEST_F(MemberDrainTest, MembersDroppedForTheirQueueGetWhatTheHostsSocketTookAtTheEnd)
{
    struct Case {
        const char* name;
        bool sending;
    };
    const Case cases[] = {{"quiet", false}, {"sending on resuming", true}};
    constexpr int BYTES = 1000;
    constexpr long FRAME = NET_HEADER_BYTES + BYTES;
    NetSession& host = Make();
    const uint16_t port = Host(host);
    ASSERT_NE(port, 0);
    const int own = NetCreatePlayer(host, "own");
    ASSERT_NE(own, 0);
    std::vector<RawPeer> members(std::size(cases));
    std::vector<uint16_t> ids;
    for (size_t i = 0; i < members.size(); ++i) ids.push_back(JoinSmall(members[i], port, cases[i].name));
    ASSERT_EQ(std::count(ids.begin(), ids.end(), 0), 0);
    // The host program sends them texts until the host drops both for their queues.
    std::vector<int> memberPorts;
    for (RawPeer& m : members) {
        SocketEndpoint local{};
        ASSERT_TRUE(SocketLocalEndpoint(m.Connection(), &local));
        memberPorts.push_back(NetOrder16(local.port));
    }
    std::vector<bool> dropped(members.size(), false);
    int64_t lookedAt = 0;
    const auto allDropped = [&] { return std::count(dropped.begin(), dropped.end(), true) == std::ptrdiff_t(dropped.size()); };
    const auto noteDrops = [&] {
        // The system's table is read at most every 20 ms: the texts go out between the looks.
        if (SocketClockMs() - lookedAt < 20) return;
        lookedAt = SocketClockMs();
        for (size_t i = 0; i < ids.size(); ++i) dropped[i] = dropped[i] || EndedSending(port, memberPorts[i]);
    };
    // The drops come once the sockets and the host's queues are full: a bound in what was sent
    // (far more than they hold), and in time only while no text goes out at all (on a busy
    // machine the texts go out slowly).
    constexpr int64_t DROP_WITHIN_BYTES = int64_t(64) << 20;
    int64_t sentBytes = 0;
    int64_t sentAt = SocketClockMs();
    const int64_t start = sentAt;
    for (int k = 0; !allDropped() && sentBytes < DROP_WITHIN_BYTES && SocketClockMs() - sentAt < WAIT_MS; ++k) {
        for (size_t i = 0; i < ids.size(); ++i) {
            if (!dropped[i] && NetSendText(host, own, ids[i], BasicString(Numbered(k, BYTES).c_str())) == 1) {
                sentBytes += FRAME;
                sentAt = SocketClockMs();
            }
        }
        noteDrops();
    }
    ASSERT_TRUE(allDropped()) << "after " << sentBytes << " bytes of texts for them in "
                              << SocketClockMs() - start << " ms";
    ThreadSleep(500);  // the host's last bytes to them settle: their receive windows are closed
    std::vector<long> held(members.size(), 0);
    for (size_t i = 0; i < members.size(); ++i) {
        SocketEndpoint local{};
        ASSERT_TRUE(SocketLocalEndpoint(members[i].Connection(), &local));
        int hostPort = 0;
        long hostTx = 0, hostRx = 0;
        ASSERT_TRUE(QueuesOf(port, NetOrder16(local.port), -1, hostPort, hostTx, hostRx));
        held[i] = hostTx + std::max(UnreadSocketBytes(members[i].Connection()), 0);
    }
    std::atomic<int64_t> endStart{0};
    std::vector<std::vector<int>> numbers(members.size());
    std::vector<int> ends(members.size(), -2);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < members.size(); ++i) {
        threads.emplace_back([&, i] {
            while (endStart == 0) ThreadSleep(1);
            ThreadSleep(int(endStart + 2000 - SocketClockMs()));
            const int64_t until = SocketClockMs() + WAIT_MS;
            NetMessage m;
            for (int k = 0; SocketClockMs() < until; ++k) {
                if (cases[i].sending) members[i].Send(Wire(NET_MSG_DATA, uint16_t(own), ids[i], "back " + std::to_string(k)), 100);
                ends[i] = members[i].ReadFrame(m, 33);
                if (ends[i] == 1) numbers[i].push_back(std::atoi(m.payload));
                else if (ends[i] != -2) break;
            }
            members[i].CloseConnection();  // as a member's session does at the host's end
        });
    }
    const GapWatch gaps;
    endStart = SocketClockMs();
    NetSessionEnd(host);
    const int64_t took = SocketClockMs() - endStart;
    for (std::thread& t : threads) t.join();
    EXPECT_LT(took, NET_END_LIMIT_MS + 1000 + gaps.LongestMs()) << "the longest gap " << gaps.LongestMs() << " ms";
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NE(ends[i], -2);  // the connection ended
        EXPECT_EQ(numbers[i], Count(0, int(numbers[i].size())));
        EXPECT_GE(long(numbers[i].size()) * FRAME, held[i] - FRAME) << "the sockets held " << held[i] << " bytes";
        std::printf("[ dropped  ] %s: %zu texts; the sockets held %ld bytes; the end took %lld ms\n", cases[i].name,
                    numbers[i].size(), held[i], static_cast<long long>(took));
    }
}

// A raw member sends a burst to everyone, whose copies reach the host program's player over the
// host's connection to itself, and then leaves: by a leave message, by an orderly close, or by
// a reset. Its leave event comes only after the whole burst has reached the player, in order.
TEST_F(MemberDrainTest, LeaveEventFollowsTextsToEveryoneThatGoTheLongWay)
{
    enum class Leave { Message, Close, Reset };
    constexpr int TEXTS = 1000;
    for (const Leave how : {Leave::Message, Leave::Close, Leave::Reset}) {
        SCOPED_TRACE(how == Leave::Message ? "leave message" : how == Leave::Close ? "close" : "reset");
        NetSession& host = Make();
        const uint16_t port = Host(host);
        ASSERT_NE(port, 0);
        const int own = NetCreatePlayer(host, "own");
        RawPeer member;
        const uint16_t id = JoinRaw(member, port, "m");
        ASSERT_TRUE(own != 0 && id != 0);
        std::string burst;
        for (int k = 0; k < TEXTS; ++k) burst += Wire(NET_MSG_DATA, NET_ID_ALL, id, Numbered(k, 40));
        if (how == Leave::Message) burst += Wire(NET_MSG_LEAVE, NET_ID_SERVER, id);
        ASSERT_TRUE(member.Send(burst, WAIT_MS));
        ASSERT_TRUE(WaitFor([&] { return UnsentSocketBytes(member.Connection()) == 0; }, WAIT_MS));
        if (how == Leave::Close) member.CloseConnection();
        if (how == Leave::Reset) member.Reset();
        const UntilLeave got = TakeUntilLeave(host, own, id);
        EXPECT_TRUE(got.left);
        EXPECT_EQ(got.numbers, Count(0, TEXTS)) << "arrived before the leave: " << got.numbers.size();
        member.CloseConnection();
        NetSessionEnd(host);
    }
}
