// A host against peers that would lock the others out: connections that never register, one
// connection that registers player after player, and a member that floods requests and never
// reads its answers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/session_commands.h"
#include "net/sockets.h"
#include "raw_peer.h"
#include "session_fixture.h"

namespace {

// Every test starts with a host on a free loopback port.
using SessionHostTest = HostedSessionTest;

// Milliseconds until the host answered a count request from id over peer; -1 when no answer
// came within 6 s.
int64_t CountDelay(RawPeer& peer, uint16_t id)
{
    const int64_t start = SocketClockMs();
    return CountVia(peer, id, 6000) < 0 ? -1 : SocketClockMs() - start;
}

}  // namespace

// A table full of connections that never register opens again after the bound; a member that
// registered and then stays silent is kept, and so is the host's own connection.
TEST_F(SessionHostTest, ConnectionsThatNeverRegisterAreClosed)
{
    // The host's own connection is the first of 128.
    RawPeer quiet;
    const uint16_t quietId = JoinRaw(quiet, port_, "quiet");
    ASSERT_NE(quietId, 0);
    std::vector<RawPeer> silent(NET_MAX_CONNECTIONS - 2);
    for (RawPeer& p : silent) ASSERT_TRUE(p.Connect(port_));
    RawPeer newcomer;
    ASSERT_TRUE(newcomer.Connect(port_));
    EXPECT_NE(RegisterRaw(newcomer, "new", NET_REGISTER_WAIT_MS + 5000), 0);

    NetMessage m;
    EXPECT_EQ(silent.front().ReadFrame(m, 2000), 0);  // closed by the host
    EXPECT_EQ(CountVia(quiet, quietId), 2);
    EXPECT_NE(NetCreatePlayer(host_, "late"), 0);
}

// Past its share of players a connection's registrations go unanswered, as refused ones are;
// another connection still registers, and the capped one is still served.
TEST_F(SessionHostTest, PlayersOfOneConnectionAreCapped)
{
    RawPeer greedy, other;
    const uint16_t first = JoinRaw(greedy, port_, "g");
    ASSERT_NE(first, 0);
    for (int i = 1; i < NET_PLAYERS_PER_CONNECTION; ++i) ASSERT_NE(RegisterRaw(greedy, "g"), 0) << "registration " << i;
    EXPECT_EQ(RegisterRaw(greedy, "one too many", 300), 0);
    EXPECT_NE(JoinRaw(other, port_, "other"), 0);
    EXPECT_EQ(CountVia(greedy, first), NET_PLAYERS_PER_CONNECTION + 1);
}

// Once every id up to the last has been handed out, a registration gets the first id from the
// bottom that no player holds, and later ones count up from there.
TEST_F(SessionHostTest, IdsAfterTheLastAreOnesNotInUse)
{
    MutexLock(&host_.lock);
    // Every id but 5000 and 5002 is held.
    for (uint32_t id = NET_FIRST_ID; id <= NET_LAST_PLAYER_ID; ++id) {
        if (id == 5000 || id == 5002) continue;
        auto* p = new NetPlayer();
        p->id = uint16_t(id);
        host_.hostPlayers.Append(p);
    }
    host_.nextPlayerId = NET_LAST_PLAYER_ID + 1;
    MutexUnlock(&host_.lock);
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(port_));
    EXPECT_EQ(RegisterRaw(peer, "a"), 5000);
    EXPECT_EQ(RegisterRaw(peer, "b"), 5002);
    EXPECT_EQ(RegisterRaw(peer, "none", 300), 0);  // every id is in use
    // The search goes on from 5003 and comes round to an id given back below it.
    MutexLock(&host_.lock);
    host_.hostPlayers.Remove(FindNetPlayer(host_.hostPlayers, 4000));
    MutexUnlock(&host_.lock);
    EXPECT_EQ(RegisterRaw(peer, "c"), 4000);
}

// One member floods name requests and never reads the answers: another member's requests,
// and the host program's own, are answered all the while, each well inside a second, and the
// flooder is dropped with a leave event for its player.
TEST_F(SessionHostTest, MemberThatNeverReadsHoldsUpNoOne)
{
    RawPeer flooder, reader;
    // Each request asks for the flooder's own long name: the answers pile up fast.
    const uint16_t floodId = JoinRaw(flooder, port_, std::string(NET_NAME_BYTES - 1, 'f').c_str());
    const uint16_t readerId = JoinRaw(reader, port_, "reader");
    ASSERT_NE(floodId, 0);
    ASSERT_NE(readerId, 0);

    std::atomic<bool> stop{false};
    std::thread flood([&] {
        NetMessage request;
        MakeU16Message(request, NET_MSG_PLAYER_NAME, NET_ID_SERVER, floodId, floodId);
        uint8_t frame[NET_FRAME_MAX];
        const int bytes = EncodeNetFrame(request, frame);
        std::string chunk;
        for (int i = 0; i < 4096; ++i) chunk.append(reinterpret_cast<char*>(frame), size_t(bytes));
        const int fd = flooder.Connection();
        const int64_t deadline = SocketClockMs() + 60000;
        for (size_t at = 0; !stop && SocketClockMs() < deadline;) {
            const int n = SendOnSocket(fd, chunk.data() + at, int(chunk.size() - at), nullptr);
            if (n >= 0) {
                at = (at + size_t(n)) % chunk.size();
            } else if (LastSocketFailure() == SOCKET_ERR_WOULD_BLOCK) {
                WaitSockets(&fd, 1, true, 20);
            } else {
                return;  // the host closed the connection
            }
        }
    });

    const auto dropped = [&] {
        return Locked(host_, [&] { return FindNetPlayer(host_.hostPlayers, floodId) == nullptr; });
    };
    const int64_t deadline = SocketClockMs() + 60000;
    int answered = 0;
    while (!dropped() && SocketClockMs() < deadline) {
        const int64_t delay = CountDelay(reader, readerId);
        EXPECT_GE(delay, 0) << "after " << answered << " answers";
        EXPECT_LT(delay, 1000) << "after " << answered << " answers";
        if (delay < 0) break;
        // The host program's own requests go through its connection to itself.
        const int64_t asked = SocketClockMs();
        EXPECT_GE(NetGetPlayerCount(host_), 1);
        EXPECT_LT(SocketClockMs() - asked, 1000) << "after " << answered << " answers";
        ++answered;
        ThreadSleep(20);
    }
    stop = true;
    flood.join();
    EXPECT_TRUE(dropped());
    EXPECT_EQ(NetPopLeftPlayer(host_), floodId);
    EXPECT_GE(CountDelay(reader, readerId), 0);
}
