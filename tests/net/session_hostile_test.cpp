// Raw peers that break the session's rules, against a live host and a live member: forged
// senders and answers, frames that cannot be framed or never finish, floods, a full table,
// ids running out, late and mistyped answers, and a peer that stops reading.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/session_commands.h"
#include "net/sockets.h"
#include "raw_peer.h"
#include "session_fixture.h"

namespace {

using HostileMemberTest = LiveSessionTest;
using HostileHostTest = LiveSessionTest;
using SlowHostileHostTest = LiveSessionTest;

NetMessage Frame(uint8_t type, uint16_t to, uint16_t from, const std::string& payload = "")
{
    NetMessage m;
    MakeNetMessage(m, type, to, from, payload.data(), int(payload.size()));
    return m;
}

NetMessage U16Frame(uint8_t type, uint16_t to, uint16_t from, uint16_t value)
{
    NetMessage m;
    MakeU16Message(m, type, to, from, value);
    return m;
}

}  // namespace

TEST_F(HostileMemberTest, ForgedSendersAreDropped)
{
    NetSession& host = Make();
    const uint16_t port = Host(host);
    const int ann = NetCreatePlayer(host, "ann");
    RawPeer victim, forger;
    const uint16_t v = JoinRaw(victim, port, "victim");
    const uint16_t f = JoinRaw(forger, port, "forger");
    ASSERT_NE(v, 0);
    ASSERT_NE(f, 0);

    ASSERT_TRUE(forger.SendFrame(Frame(NET_MSG_DATA, uint16_t(ann), v, "forged")));
    ASSERT_TRUE(forger.SendFrame(Frame(NET_MSG_LEAVE, NET_ID_SERVER, v)));
    ASSERT_TRUE(forger.SendFrame(Frame(NET_MSG_COUNT, NET_ID_SERVER, v)));
    // Answers and registrations that only the host may send change nothing on the host.
    ASSERT_TRUE(forger.SendFrame(Frame(NET_MSG_REGISTERED, 0x0999, NET_ID_SERVER)));
    ASSERT_TRUE(forger.SendFrame(U16Frame(NET_MSG_COUNT, ann, NET_ID_SERVER, 77)));
    ASSERT_TRUE(forger.SendFrame(Frame(NET_MSG_DATA, uint16_t(ann), f, "real")));

    ASSERT_TRUE(WaitFor([&] { return QueueCount(host, uint16_t(ann)) == 1; }));
    EXPECT_EQ(std::string(NetReceiveText(host, ann).c_str()), "real");
    EXPECT_EQ(NetLastSender(), f);
    EXPECT_TRUE(victim.StaysSilent(200));  // no answer went to the victim
    EXPECT_EQ(CountVia(victim, v), 3);      // the victim is still registered
    EXPECT_EQ(Locked(host, [&] { return host.replies.count + host.leaveEvents.count; }), 0);
    // A host program can no longer make another process's player leave.
    NetPlayerLeave(host, v);
    EXPECT_EQ(CountVia(victim, v), 3);
}

TEST_F(HostileMemberTest, ShortPayloadsGetNoAnswer)
{
    NetSession& host = Make();
    const uint16_t port = Host(host);
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(peer.SendFrame(Frame(NET_MSG_REGISTER, NET_ID_SERVER, 0, std::string(147, 'n'))));
    const uint16_t id = RegisterRaw(peer, "p");
    EXPECT_EQ(id, 101);  // the short registration made no player
    ASSERT_TRUE(peer.SendFrame(Frame(NET_MSG_PLAYER_ID, NET_ID_SERVER, id, "\x01")));
    ASSERT_TRUE(peer.SendFrame(Frame(NET_MSG_PLAYER_NAME, NET_ID_SERVER, id, "")));
    EXPECT_EQ(CountVia(peer, id), 1);  // the first answer is the count's
}

TEST_F(HostileMemberTest, OversizeFrameClosesItsConnection)
{
    NetSession& host = Make();
    const uint16_t port = Host(host);
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    const uint16_t id = RegisterRaw(peer, "big");
    ASSERT_NE(id, 0);
    ASSERT_TRUE(peer.Send(std::string("\x03\x01\x04\x65\x00", 5) + std::string(2, '\0')));  // length 1025
    NetMessage m;
    EXPECT_EQ(peer.ReadFrame(m, 2000), 0);
    ASSERT_TRUE(WaitFor([&] { return Locked(host, [&] { return host.leaveEvents.count; }) == 1; }));
    EXPECT_EQ(NetPopLeftPlayer(host), id);
}

TEST_F(HostileMemberTest, QueueOfAPlayerNobodyReadsIsCapped)
{
    NetSession& host = Make();
    const uint16_t port = Host(host);
    const int ann = NetCreatePlayer(host, "ann");
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    const uint16_t id = RegisterRaw(peer, "flood");
    std::string burst;
    uint8_t header[NET_HEADER_BYTES];
    EncodeNetHeader(NetMessageHeader{NET_MSG_DATA, 1, uint16_t(ann), id}, header);
    for (int i = 0; i < NET_PLAYER_TEXT_LIMIT + 1000; ++i) burst += std::string(reinterpret_cast<char*>(header), NET_HEADER_BYTES) + "x";
    ASSERT_TRUE(peer.Send(burst, 5000));
    EXPECT_EQ(CountVia(peer, id, 10000), 2);  // answered after every text before it was handled
    EXPECT_EQ(QueueCount(host, uint16_t(ann)), NET_PLAYER_TEXT_LIMIT);
}

TEST_F(HostileMemberTest, FullTableLeavesTheNextConnectionInTheBacklog)
{
    NetSession& host = Make();
    const uint16_t port = Host(host);  // the self-connection is the first of 128
    std::vector<RawPeer> peers(NET_MAX_CONNECTIONS - 1);
    // Registered, so that none is closed for silence however long this takes.
    for (RawPeer& p : peers) ASSERT_NE(JoinRaw(p, port, "p"), 0);
    RawPeer extra;
    ASSERT_TRUE(extra.Connect(port));  // completed by the kernel, not accepted
    NetMessage m;
    MakeRegisterMessage(m, "extra", false);
    ASSERT_TRUE(extra.SendFrame(m));
    EXPECT_TRUE(extra.StaysSilent(300));
    peers.front().Close();
    NetMessage answer;
    ASSERT_EQ(extra.ReadFrame(answer, 3000), 1);
    EXPECT_EQ(answer.header.type, NET_MSG_REGISTERED);
}

// After the last player id the host goes on from the lowest id not in use.
TEST_F(HostileMemberTest, IdsGoOnFromTheBottomAfterTheLastPlayerId)
{
    NetSession& host = Make();
    const uint16_t port = Host(host);
    MutexLock(&host.lock);
    host.nextPlayerId = NET_LAST_PLAYER_ID;
    MutexUnlock(&host.lock);
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    EXPECT_EQ(RegisterRaw(peer, "last"), NET_LAST_PLAYER_ID);
    EXPECT_EQ(RegisterRaw(peer, "next"), NET_FIRST_ID);
    EXPECT_EQ(CountVia(peer, NET_LAST_PLAYER_ID), 2);
    EXPECT_EQ(Locked(host, [&] { return host.hostPlayers.count; }), 2);
}

// A member that never reads is dropped for its queue; at the host's end its lingering socket
// is closed in order with the others, followed no longer than the end's bound.
TEST_F(HostileMemberTest, PeerThatNeverReadsDoesNotHoldTheEnd)
{
    NetSession& host = Make();
    const uint16_t port = Host(host);
    const int ann = NetCreatePlayer(host, "ann");
    RawPeer sink;
    ASSERT_TRUE(sink.Connect(port));
    const uint16_t id = RegisterRaw(sink, "sink");
    const SocketWaitLimits saved = GetSocketWaitLimits();
    SocketWaitLimits fast = saved;
    fast.sendStallMs = 300;
    fast.peerFloorRate = 0;
    SetSocketWaitLimits(fast);
    const BasicString text(std::string(1000, 'z').c_str());
    for (int i = 0; i < 20000 && NetSendText(host, ann, id, text) == 1; ++i) {
    }
    SetSocketWaitLimits(saved);
    const GapWatch gaps;
    const int64_t start = SocketClockMs();
    NetSessionEnd(host);
    const int64_t took = SocketClockMs() - start;
    const bool running = NetSessionRunning(host) != 0;
    WaitFor([&] { return NetSessionRunning(host) == 0; }, 60000);
    std::printf("[ end      ] NetSessionEnd took %lld ms; the thread ran %lld ms\n", static_cast<long long>(took),
                static_cast<long long>(SocketClockMs() - start));
    EXPECT_LT(took, NET_END_LIMIT_MS + 1000 + gaps.LongestMs()) << "the longest gap " << gaps.LongestMs() << " ms";
    EXPECT_FALSE(running);
}

// A member's thread on a raw host: only the host may assign ids, and only real ones.
TEST_F(HostileHostTest, RegisteredOutsideTheIdRangeIsDropped)
{
    RawPeer rawHost;
    ASSERT_TRUE(rawHost.Listen());
    NetSession& member = Make();
    ASSERT_TRUE(StartMember(member, rawHost.Port()));
    ASSERT_TRUE(rawHost.Accept());
    auto* p = new NetPlayer();
    p->id = NET_ID_PENDING;
    std::strcpy(p->name, "m");
    MutexLock(&member.lock);
    member.localPlayers.Append(p);
    MutexUnlock(&member.lock);
    NetMessage m;
    ASSERT_EQ(rawHost.ReadFrame(m), 1);
    ASSERT_EQ(m.header.type, NET_MSG_REGISTER);
    ASSERT_TRUE(rawHost.SendFrame(Frame(NET_MSG_REGISTERED, NET_ID_NEW, NET_ID_SERVER)));
    ASSERT_TRUE(rawHost.SendFrame(Frame(NET_MSG_REGISTERED, 0, NET_ID_SERVER)));
    ASSERT_TRUE(rawHost.SendFrame(Frame(NET_MSG_REGISTERED, 300, 5)));  // not from the host
    ASSERT_TRUE(rawHost.SendFrame(Frame(NET_MSG_REGISTERED, 200, NET_ID_SERVER)));
    EXPECT_TRUE(WaitFor([&] { return Locked(member, [&] { return p->id; }) == 200; }));
}

// A late answer of another type is not taken for the current request's.
TEST_F(HostileHostTest, AnswerOfAnotherTypeIsDiscarded)
{
    RawPeer rawHost;
    ASSERT_TRUE(rawHost.Listen());
    NetSession& member = Make();
    ASSERT_TRUE(StartMember(member, rawHost.Port()));
    ASSERT_TRUE(rawHost.Accept());
    MutexLock(&member.lock);
    member.ownId = 150;
    MutexUnlock(&member.lock);
    std::thread script([&] {
        NetMessage m;
        if (rawHost.ReadFrame(m) != 1 || m.header.type != NET_MSG_COUNT) return;
        rawHost.SendFrame(U16Frame(NET_MSG_PLAYER_ID, 150, NET_ID_SERVER, 777));
        rawHost.SendFrame(U16Frame(NET_MSG_COUNT, 150, NET_ID_SERVER, 3));
        if (rawHost.ReadFrame(m) != 1 || m.header.type != NET_MSG_PLAYER_NAME) return;
        rawHost.SendFrame(Frame(NET_MSG_PLAYER_NAME, 150, NET_ID_SERVER, std::string(1024, 'n')));
    });
    EXPECT_EQ(NetGetPlayerCount(member), 3);
    EXPECT_EQ(NetGetPlayerName(member, 101).len, 255u);  // at most 255 characters
    script.join();
}

// The registration's answer and a text to the new player come in one write, a second text
// after it: the new player reads both, in order.
TEST_F(HostileHostTest, TextInTheWriteOfItsPlayersRegistrationArrives)
{
    RawPeer rawHost;
    ASSERT_TRUE(rawHost.Listen());
    NetSession& member = Make();
    ASSERT_TRUE(StartMember(member, rawHost.Port()));
    ASSERT_TRUE(rawHost.Accept());
    std::thread script([&] {
        NetMessage m;
        if (rawHost.ReadFrame(m) != 1 || m.header.type != NET_MSG_REGISTER) return;
        uint8_t frame[NET_FRAME_MAX];
        std::string both;
        for (const NetMessage& f : {Frame(NET_MSG_REGISTERED, 150, NET_ID_SERVER), Frame(NET_MSG_DATA, 150, 7, "first")}) {
            both.append(reinterpret_cast<char*>(frame), size_t(EncodeNetFrame(f, frame)));
        }
        rawHost.Send(both);
        rawHost.SendFrame(Frame(NET_MSG_DATA, 150, 7, "second"));
    });
    EXPECT_EQ(NetCreatePlayer(member, "new"), 150);
    script.join();
    ASSERT_TRUE(WaitFor([&] { return QueueCount(member, 150) == 2; }));
    EXPECT_EQ(std::string(NetReceiveText(member, 150).c_str()), "first");
    EXPECT_EQ(NetLastSender(), 7);
    EXPECT_EQ(std::string(NetReceiveText(member, 150).c_str()), "second");
}

// A member ends against a host that neither reads nor closes, and against one that keeps
// sending: the end returns within its bound; the silent host reads an orderly end.
TEST_F(HostileHostTest, EndAgainstAHostThatNeverClosesReturnsInTime)
{
    for (const bool chatty : {false, true}) {
        SCOPED_TRACE(chatty ? "host keeps sending" : "silent host");
        RawPeer rawHost;
        ASSERT_TRUE(rawHost.Listen());
        NetSession& member = Make();
        ASSERT_TRUE(StartMember(member, rawHost.Port()));
        ASSERT_TRUE(rawHost.Accept());
        std::atomic<bool> stop{false};
        std::thread chatter([&] {
            while (chatty && !stop.load()) rawHost.SendFrame(Frame(NET_MSG_DATA, 300, 7, std::string(500, 'c')), 100);
        });
        ThreadSleep(50);
        const int64_t start = SocketClockMs();
        NetSessionEnd(member);
        const int64_t took = SocketClockMs() - start;
        stop = true;
        chatter.join();
        EXPECT_LT(took, NET_END_LINGER_MS + 1000);
        EXPECT_EQ(NetSessionRunning(member), 0);
        NetMessage m;
        if (!chatty) {
            EXPECT_EQ(rawHost.ReadFrame(m, 100), 0);
        }
    }
}

// Answers that come after their registration's time-out: the first goes to the registration
// waiting then, and one that finds nobody waiting is given back, so the host keeps no id that
// no player of the member holds.
TEST_F(SlowHostileHostTest, LateRegisteredIsGivenBack)
{
    RawPeer rawHost;
    ASSERT_TRUE(rawHost.Listen());
    NetSession& member = Make();
    ASSERT_TRUE(StartMember(member, rawHost.Port()));
    ASSERT_TRUE(rawHost.Accept());
    uint16_t leaveFrom = 0;
    std::thread script([&] {
        NetMessage m;
        if (rawHost.ReadFrame(m, 3000) != 1 || m.header.type != NET_MSG_REGISTER) return;
        if (rawHost.ReadFrame(m, 9000) != 1 || m.header.type != NET_MSG_REGISTER) return;  // the second
        rawHost.SendFrame(Frame(NET_MSG_REGISTERED, 201, NET_ID_SERVER));
        rawHost.SendFrame(Frame(NET_MSG_REGISTERED, 202, NET_ID_SERVER));
        if (rawHost.ReadFrame(m, 3000) == 1 && m.header.type == NET_MSG_LEAVE) leaveFrom = m.header.from;
    });
    EXPECT_EQ(NetCreatePlayer(member, "first"), 0);
    EXPECT_EQ(NetCreatePlayer(member, "second"), 201);
    script.join();
    EXPECT_EQ(leaveFrom, 202);
    EXPECT_EQ(Locked(member, [&] { return member.localPlayers.count; }), 1);
}

// A host that does not accept players: the join fails after the registration's wait, and no
// session is left.
TEST_F(SlowHostileHostTest, JoinToAHostThatAcceptsNobodyFails)
{
    NetSession& host = Make();
    NetSession& member = Make();
    const uint16_t port = Host(host);
    RawPeer early;
    ASSERT_TRUE(early.Connect(port));
    ASSERT_NE(RegisterRaw(early, "e"), 0);
    NetSetAcceptPlayers(host, 0);
    EXPECT_EQ(NetJoinSession(member, "127.0.0.1", port), 0);
    EXPECT_EQ(NetSessionRunning(member), 0);
    EXPECT_EQ(Locked(member, [&] { return member.connectionSlot; }), -1);
}
