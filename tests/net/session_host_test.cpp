// A host against peers that would lock the others out: connections that never register, one
// connection that registers player after player, and a member that floods requests and never
// reads its answers.
#include <gtest/gtest.h>

#include <algorithm>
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

// Milliseconds until the host answered a count request from id over peer with count; -1 when
// no answer came within ms.
int64_t CountDelay(RawPeer& peer, uint16_t id, int& count, int ms = 6000)
{
    const int64_t start = SocketClockMs();
    count = CountVia(peer, id, ms);
    return count < 0 ? -1 : SocketClockMs() - start;
}

// The socket layer's wait limits for the life of the guard.
class WaitLimitsFor {
public:
    explicit WaitLimitsFor(const SocketWaitLimits& limits) : saved_(GetSocketWaitLimits()) { SetSocketWaitLimits(limits); }
    ~WaitLimitsFor() { SetSocketWaitLimits(saved_); }
    WaitLimitsFor(const WaitLimitsFor&) = delete;
    WaitLimitsFor& operator=(const WaitLimitsFor&) = delete;

private:
    SocketWaitLimits saved_;
};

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
// and the host program's own, are answered all the while, and the flooder is dropped for its
// queue with a leave event for its player. The send stall limit is made far longer than any
// answer's wait, so that a host that waited on the flooder's socket would leave every answer
// unanswered; what the answers took on this machine is recorded, not judged.
TEST_F(SessionHostTest, MemberThatNeverReadsHoldsUpNoOne)
{
    constexpr int ANSWER_WAIT_MS = 20000;  // for a loaded machine; a held host is held 3 times as long
    SocketWaitLimits held = GetSocketWaitLimits();
    held.sendStallMs = 3 * ANSWER_WAIT_MS;
    const WaitLimitsFor limits(held);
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
        const int64_t deadline = SocketClockMs() + 3 * ANSWER_WAIT_MS;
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
    const int64_t deadline = SocketClockMs() + 3 * ANSWER_WAIT_MS;
    int answered = 0;
    int64_t slowestMs = 0;
    while (!dropped() && SocketClockMs() < deadline) {
        // The reader's players, the flooder's (until it is dropped) and the query player's.
        int count = 0;
        const int64_t delay = CountDelay(reader, readerId, count, ANSWER_WAIT_MS);
        ASSERT_GE(delay, 0) << "after " << answered << " answers";
        EXPECT_GE(count, 1) << "after " << answered << " answers";
        // The host program's own requests go through its connection to itself.
        const int64_t asked = SocketClockMs();
        EXPECT_GE(NetGetPlayerCount(host_), 1) << "after " << answered << " answers";
        slowestMs = std::max({slowestMs, delay, SocketClockMs() - asked});
        ++answered;
        ThreadSleep(20);
    }
    RecordProperty("answers", answered);
    RecordProperty("slowest_answer_ms", std::to_string(slowestMs));
    stop = true;
    flood.join();
    EXPECT_TRUE(dropped());
    EXPECT_EQ(NetPopLeftPlayer(host_), floodId);
    int count = 0;
    EXPECT_GE(CountDelay(reader, readerId, count), 0);
    EXPECT_EQ(count, 1) << "the reader alone";
}
