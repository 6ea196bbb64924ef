// Sessions with live receiver threads, two in one process (a host and a member), driven
// through the commands: ids, counts and names, texts to one and to all, leaves and leave
// events, the ends from either side, and the socket layer's references afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "member_processes.h"
#include "net/session_commands.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/testing/fakes.h"
#include "raw_peer.h"
#include "session_fixture.h"

namespace {

using SessionCommandsTest = LiveSessionTest;

}  // namespace

TEST_F(SessionCommandsTest, HostHandsOutIdsAndAnswersQueries)
{
    NetSession& host = Make();
    ASSERT_NE(Host(host), 0);
    EXPECT_EQ(NetSessionRunning(host), 1);
    EXPECT_EQ(NetCreatePlayer(host, "ann"), 101);
    EXPECT_EQ(NetGetPlayerCount(host), 1);  // the query player (102) is not counted
    EXPECT_EQ(NetCreatePlayer(host, "bob"), 103);
    EXPECT_EQ(NetGetPlayerCount(host), 2);
    EXPECT_EQ(NetGetPlayerId(host, 0), 101);
    EXPECT_EQ(NetGetPlayerId(host, 1), 103);
    EXPECT_EQ(NetGetPlayerId(host, 2), 0);  // n equal to the count
    EXPECT_EQ(Text(NetGetPlayerName(host, 103)), "bob");
    EXPECT_EQ(Text(NetGetPlayerName(host, 555)), "NO_DATA");  // the host's answer
    EXPECT_EQ(NetSessionEnd(host), baseReferences_);
    EXPECT_EQ(NetSessionRunning(host), 0);
    EXPECT_EQ(SocketInitCount(), baseReferences_);
    EXPECT_EQ(UsedSocketSlots(), 0);
    // Local players survive the end until the next host or join.
    EXPECT_EQ(Locked(host, [&] { return host.localPlayers.count; }), 3);
}

TEST_F(SessionCommandsTest, TextsReachOnePlayerOrEveryNamedPlayerButTheSender)
{
    NetSession& host = Make();
    NetSession& member = Make();
    const uint16_t port = Host(host);
    ASSERT_NE(port, 0);
    const int ann = NetCreatePlayer(host, "ann");
    ASSERT_EQ(NetJoinSession(member, "127.0.0.1", port), 1);
    const int bob = NetCreatePlayer(member, "bob");
    const int cid = NetCreatePlayer(member, "cid");
    ASSERT_EQ(ann, 101);
    ASSERT_EQ(bob, 103);  // 102 is the member's query player
    ASSERT_EQ(cid, 104);

    // To one player of another process.
    ASSERT_EQ(NetSendText(host, ann, bob, BasicString("hello")), 1);
    ASSERT_TRUE(WaitFor([&] { return QueueCount(member, uint16_t(bob)) == 1; }));
    EXPECT_EQ(Text(NetReceiveText(member, bob)), "hello");
    EXPECT_EQ(NetLastSender(), ann);
    EXPECT_EQ(Text(NetReceiveText(member, bob)), "");
    EXPECT_EQ(NetLastSender(), ann);  // unchanged when nothing was taken

    // To all (to 0): both named members, not the sender, not the query players.
    ASSERT_EQ(NetSendText(host, ann, 0, BasicString("all")), 1);
    ASSERT_TRUE(WaitFor([&] { return QueueCount(member, uint16_t(bob)) == 1 && QueueCount(member, uint16_t(cid)) == 1; }));
    EXPECT_EQ(Text(NetReceiveText(member, cid)), "all");
    // From a member to all: the host's own player gets its copy over the self-connection.
    ASSERT_EQ(NetSendText(member, cid, 0, BasicString("back")), 1);
    ASSERT_TRUE(WaitFor([&] { return QueueCount(host, uint16_t(ann)) == 1; }));
    EXPECT_EQ(Text(NetReceiveText(host, ann)), "back");
    EXPECT_EQ(NetLastSender(), cid);
    ASSERT_TRUE(WaitFor([&] { return QueueCount(member, uint16_t(bob)) == 2; }));
    EXPECT_EQ(QueueCount(member, uint16_t(cid)), 0);  // never to the sender
    EXPECT_EQ(Locked(member, [&] { return member.localPlayers.first->queue.count; }), 0);  // the query player

    // A member's text to a player of the host's process is delivered directly.
    ASSERT_EQ(NetSendText(member, bob, ann, BasicString("direct")), 1);
    ASSERT_TRUE(WaitFor([&] { return QueueCount(host, uint16_t(ann)) == 1; }));
    EXPECT_EQ(Text(NetReceiveText(host, ann)), "direct");
    EXPECT_EQ(NetGetPlayerCount(member), 3);
    EXPECT_EQ(Text(NetGetPlayerName(member, ann)), "ann");
}

TEST_F(SessionCommandsTest, TextLimitIs1024Bytes)
{
    NetSession& host = Make();
    ASSERT_NE(Host(host), 0);
    const int ann = NetCreatePlayer(host, "ann");
    EXPECT_EQ(NetSendText(host, ann, ann, BasicString(std::string(1024, 'x').c_str())), 1);
    EXPECT_EQ(NetSendText(host, ann, ann, BasicString(std::string(1025, 'x').c_str())), 0);
    ASSERT_TRUE(WaitFor([&] { return QueueCount(host, uint16_t(ann)) == 1; }));
    EXPECT_EQ(NetReceiveText(host, ann).len, 1024u);
}

TEST_F(SessionCommandsTest, AwaitingATextWakesOnItsArrivalAndOtherwiseGivesUp)
{
    // Two players of the host: their texts go round through the host's connection to itself.
    NetSession& host = Make();
    ASSERT_NE(Host(host), 0);
    const int ann = NetCreatePlayer(host, "ann");
    const int bob = NetCreatePlayer(host, "bob");
    ASSERT_NE(bob, 0);
    // Nothing queued: false after the wait; an unknown player likewise.
    int64_t start = SocketClockMs();
    EXPECT_FALSE(AwaitNetText(host, uint16_t(bob), 50));
    EXPECT_GE(SocketClockMs() - start, 49);
    EXPECT_FALSE(AwaitNetText(host, 999, 0));
    // Texts sent back and forth arrive while the other side waits, well within its bound (and
    // the longest gap the machine gave this process meanwhile): a wait that slept to its end
    // would take 5 s.
    GapWatch gaps;
    for (int i = 0; i < 20; ++i) {
        gaps.Restart();
        start = SocketClockMs();
        ASSERT_EQ(NetSendText(host, ann, bob, BasicString("ping")), 1);
        ASSERT_TRUE(AwaitNetText(host, uint16_t(bob), 5000)) << i;
        EXPECT_EQ(Text(NetReceiveText(host, bob)), "ping");
        ASSERT_EQ(NetSendText(host, bob, ann, BasicString("pong")), 1);
        ASSERT_TRUE(AwaitNetText(host, uint16_t(ann), 5000)) << i;
        EXPECT_EQ(Text(NetReceiveText(host, ann)), "pong");
        EXPECT_LT(SocketClockMs() - start, 4000 + gaps.LongestMs()) << i << ", the longest gap " << gaps.LongestMs() << " ms";
    }
    // A text queued already is there at once, and stays for NetReceiveText.
    ASSERT_EQ(NetSendText(host, ann, bob, BasicString("kept")), 1);
    ASSERT_TRUE(WaitFor([&] { return QueueCount(host, uint16_t(bob)) == 1; }));
    EXPECT_TRUE(AwaitNetText(host, uint16_t(bob), 0));
    EXPECT_EQ(Text(NetReceiveText(host, bob)), "kept");
}

TEST_F(SessionCommandsTest, MemberThatClosesLeavesWithAllItsPlayersNewestFirst)
{
    NetSession& host = Make();
    NetSession& member = Make();
    const uint16_t port = Host(host);
    ASSERT_EQ(NetJoinSession(member, "127.0.0.1", port), 1);  // query player 101
    EXPECT_EQ(NetCreatePlayer(member, "a"), 102);
    EXPECT_EQ(NetCreatePlayer(member, "b"), 103);
    EXPECT_EQ(NetSessionEnd(member), 0);  // the test's own references remain: not the last
    ASSERT_TRUE(WaitFor([&] { return Locked(host, [&] { return host.leaveEvents.count; }) == 3; }));
    EXPECT_EQ(NetPopLeftPlayer(host), 103);
    EXPECT_EQ(NetPopLeftPlayer(host), 102);
    EXPECT_EQ(NetPopLeftPlayer(host), 101);
    EXPECT_EQ(NetPopLeftPlayer(host), 0);
    EXPECT_EQ(NetPopLeftPlayer(member), 0);  // only a host records them
}

TEST_F(SessionCommandsTest, PlayerLeaveRemovesThePlayerButKeepsTheLocalRecord)
{
    NetSession& host = Make();
    ASSERT_NE(Host(host), 0);
    const int ann = NetCreatePlayer(host, "ann");
    const int bob = NetCreatePlayer(host, "bob");
    NetPlayerLeave(host, 0);
    NetPlayerLeave(host, 0xFF00);
    NetPlayerLeave(host, ann);
    ASSERT_TRUE(WaitFor([&] { return Locked(host, [&] { return host.leaveEvents.count; }) == 1; }));
    EXPECT_EQ(NetGetPlayerId(host, 0), bob);
    EXPECT_NE(FindNetPlayer(host.localPlayers, uint16_t(ann)), nullptr);
    EXPECT_EQ(NetPopLeftPlayer(host), ann);
}

TEST_F(SessionCommandsTest, HostClosingEndsTheMemberAndResetsIt)
{
    NetSession& host = Make();
    NetSession& member = Make();
    const uint16_t port = Host(host);
    ASSERT_EQ(NetJoinSession(member, "127.0.0.1", port), 1);
    ASSERT_EQ(NetCreatePlayer(member, "m"), 102);
    NetSessionEnd(host);
    ASSERT_TRUE(WaitFor([&] { return NetSessionRunning(member) == 0; }));
    EXPECT_EQ(Locked(member, [&] { return member.ownId; }), 0);
    EXPECT_EQ(Locked(member, [&] { return member.nextPlayerId; }), 101);
    EXPECT_EQ(Locked(member, [&] { return member.connectionSlot; }), -1);
    EXPECT_EQ(SocketInitCount(), baseReferences_);
    EXPECT_EQ(NetSessionEnd(member), 0);  // the thread gave the reference back already
    EXPECT_EQ(SocketInitCount(), baseReferences_);
    EXPECT_EQ(NetGetPlayerCount(member), 0);  // at once without a session
}

TEST_F(SessionCommandsTest, FailedJoinGivesItsReferenceBack)
{
    NetSession& member = Make();
    EXPECT_EQ(NetJoinSession(member, "127.0.0.1", FreeLoopbackPort()), 0);
    EXPECT_EQ(NetSessionRunning(member), 0);
    EXPECT_EQ(SocketInitCount(), baseReferences_);
    EXPECT_EQ(UsedSocketSlots(), 0);
}

TEST_F(SessionCommandsTest, ThreadThatCannotStartLeavesNoSession)
{
    NetSession& host = Make();  // its lock exists before the allocator fails
    SetThreadShimMemory([](size_t) -> void* { return nullptr; }, nullptr);
    const int result = NetHostSession(host, FreeLoopbackPort());
    SetThreadShimMemory(nullptr, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(NetSessionRunning(host), 0);
    EXPECT_EQ(Locked(host, [&] { return host.stopRequest; }), 1);
    EXPECT_EQ(Locked(host, [&] { return host.listenSlot; }), -1);
    EXPECT_EQ(Locked(host, [&] { return host.connectionSlot; }), -1);
    EXPECT_EQ(SocketInitCount(), baseReferences_);
    EXPECT_EQ(UsedSocketSlots(), 0);
    // No thread to wait for: not the 5 s a thread that never stops is given.
    const GapWatch gaps;
    const int64_t start = SocketClockMs();
    EXPECT_EQ(NetSessionEnd(host), 0);
    EXPECT_LT(SocketClockMs() - start, 1000 + gaps.LongestMs());
}

TEST_F(SessionCommandsTest, MemberStallingInAFrameDoesNotHoldTheHost)
{
    NetSession& host = Make();
    NetSession& member = Make();
    const uint16_t port = Host(host);
    RawPeer staller;
    ASSERT_TRUE(staller.Connect(port));
    ASSERT_NE(RegisterRaw(staller, "s"), 0);
    ASSERT_TRUE(staller.Send(std::string("\x03\x10\x00", 3)));  // part of a header, then nothing
    ASSERT_EQ(NetJoinSession(member, "127.0.0.1", port), 1);
    const int m = NetCreatePlayer(member, "m");
    ASSERT_NE(m, 0);
    EXPECT_EQ(NetGetPlayerCount(member), 2);
    // The end waits for the staller to close no longer than for any member left behind: to the
    // end's overall bound.
    const GapWatch gaps;
    const int64_t start = SocketClockMs();
    NetSessionEnd(host);
    EXPECT_LT(SocketClockMs() - start, NET_END_LIMIT_MS + 1000 + gaps.LongestMs()) << "the longest gap " << gaps.LongestMs() << " ms";
}

// Without a session: the count at once, the id after one registration poll.
TEST(SessionWithoutThread, CommandsFailFast)
{
    FakeClock& clock = UseFakeClock();
    NetSession* s = NewNetSession();
    EXPECT_EQ(NetGetPlayerCount(*s), 0);
    EXPECT_EQ(clock.SleptMs(), 0);
    EXPECT_EQ(NetGetPlayerId(*s, 0), 0);
    EXPECT_EQ(clock.SleptMs(), 20);
    EXPECT_EQ(s->localPlayers.count, 0);  // the query player is removed again
    EXPECT_EQ(NetSendText(*s, 101, 102, BasicString("x")), 0);
    EXPECT_EQ(Text(NetGetPlayerName(*s, 101)), "NO_DATA");
    EXPECT_EQ(Text(NetReceiveText(*s, 101)), "");
    FreeNetSession(s);
    UseRealClock();
}

// A thread that never stops (a stand-in state): the end gives up after 100 polls, and a new
// host fails without touching the record.
TEST(SessionWithoutThread, EndAndHostGiveUpOnAThreadThatNeverStops)
{
    FakeClock& clock = UseFakeClock();
    NetSession* s = NewNetSession();
    s->running = 1;
    s->stopRequest = 0;
    s->listenSlot = 7;
    auto* p = new NetPlayer();
    p->id = 101;
    s->localPlayers.Append(p);
    EXPECT_EQ(NetSessionEnd(*s), 0);
    EXPECT_EQ(clock.SleptMs(), 100 * 50);
    EXPECT_EQ(s->listenSlot, 7);
    EXPECT_EQ(NetHostSession(*s, 5000), 0);
    EXPECT_EQ(s->localPlayers.count, 1);
    EXPECT_EQ(s->running, 1);
    s->running = 0;
    s->listenSlot = -1;
    FreeNetSession(s);
    UseRealClock();
}

// The program's commands without a record fail with their sentinels.
TEST(SessionWithoutRecord, GlobalCommandsFail)
{
    NetSession* saved = gNetSession;
    gNetSession = nullptr;
    EXPECT_EQ(NetHostSession(0), 0);
    EXPECT_EQ(NetSessionRunning(), 0);
    EXPECT_EQ(NetCreatePlayer(BasicString("x")), 0);
    EXPECT_EQ(Text(NetGetPlayerName(101)), "NO_DATA");
    EXPECT_EQ(NetPopLeftPlayer(), 0);
    gNetSession = saved;
}

// Shutdown with a live member session: a leave for every registered local player, and the end
// within its bound.
TEST_F(SessionCommandsTest, ShutdownTellsTheHostAndEndsWithinTheBound)
{
    for (int i = 0; i < 40; ++i) SocketsInit();  // the sixteen final shutdowns leave the host up
    NetSession& host = Make();
    const uint16_t port = Host(host);
    NetSession* saved = gNetSession;
    gNetSession = NewNetSession();
    ASSERT_EQ(NetJoinSession(BasicString("127.0.0.1"), port), 1);
    ASSERT_EQ(NetCreatePlayer(BasicString("a")), 102);
    ASSERT_EQ(NetCreatePlayer(BasicString("b")), 103);
    const GapWatch gaps;
    const int64_t start = SocketClockMs();
    NetSessionDestroy();
    EXPECT_LT(SocketClockMs() - start, NET_SHUTDOWN_WAIT_MS + gaps.LongestMs()) << "the longest gap " << gaps.LongestMs() << " ms";
    EXPECT_EQ(gNetSession, nullptr);
    gNetSession = saved;
    ASSERT_TRUE(WaitFor([&] { return Locked(host, [&] { return host.leaveEvents.count; }) == 3; }));
    EXPECT_EQ(NetPopLeftPlayer(host), 103);
    EXPECT_EQ(NetSessionRunning(host), 1);
}

// The member in a second process: this test program started again with the host's port.
TEST(SessionChildProcess, Member)
{
    const char* port = std::getenv("RUCKUS_NET_CHILD_PORT");
    if (!port) GTEST_SKIP() << "runs only as the member of SessionTwoProcesses";
    NetSessionCreate();
    ASSERT_EQ(NetJoinSession(BasicString("127.0.0.1"), std::atoi(port)), 1);
    const int me = NetCreatePlayer(BasicString("child"));
    ASSERT_NE(me, 0);
    BasicString text;
    ASSERT_TRUE(WaitFor([&] { return (text = NetReceiveText(me)).len > 0; }, 10000));
    ASSERT_EQ(NetSendText(me, NetLastSender(), Concat("pong:", text)), 1);
    EXPECT_TRUE(WaitFor([&] { return NetSessionRunning() == 0; }, 10000));  // the host ends it
    NetSessionDestroy();
}

TEST_F(SessionCommandsTest, TwoProcesses)
{
    NetSession& host = Make();
    const uint16_t port = Host(host);
    ASSERT_NE(port, 0);
    const int me = NetCreatePlayer(host, "parent");
    const int pid = StartTestChild("SessionChildProcess.Member", {{"RUCKUS_NET_CHILD_PORT", std::to_string(port)}});
    ASSERT_GT(pid, 0);
    int child = 0;
    // The child's query player and its named player: the count reaches 2.
    EXPECT_TRUE(WaitFor([&] { return NetGetPlayerCount(host) == 2; }, 10000));
    child = NetGetPlayerId(host, 1);
    EXPECT_EQ(Text(NetGetPlayerName(host, child)), "child");
    ASSERT_EQ(NetSendText(host, me, child, BasicString("ping")), 1);
    EXPECT_TRUE(WaitFor([&] { return QueueCount(host, uint16_t(me)) == 1; }, 10000));
    EXPECT_EQ(Text(NetReceiveText(host, me)), "pong:ping");
    EXPECT_EQ(NetLastSender(), child);
    NetSessionEnd(host);
    EXPECT_EQ(WaitChild(pid), 0);
}
