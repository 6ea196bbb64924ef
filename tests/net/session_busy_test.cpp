// A busy host against raw members over loopback: rounds whose copies for one connection run to
// megabytes, the host program with more players than a member may register, ids handed out
// again after the range wrapped (to a member's player as well), each sender's order at the host
// program's players, a member that registers and leaves players without end, and the texts
// waiting for a busy program's players: an honest pause loses none, a flood stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/session_commands.h"
#include "net/sockets.h"
#include "raw_peer.h"
#include "session_fixture.h"
#include "tests/files/allocation_probe.h"

namespace {

// Every test starts with a host on a free loopback port.
using BusyHostTest = HostedSessionTest;

constexpr int WAIT_MS = 20000;  // for whatever a loaded machine may take a while to move
const std::string KIB(NET_PAYLOAD_MAX, 'k');

NetMessage Text(uint16_t to, uint16_t from, const std::string& text)
{
    NetMessage m;
    MakeNetMessage(m, NET_MSG_DATA, to, from, text.data(), int(text.size()));
    return m;
}

std::string Wire(const NetMessage& m)
{
    uint8_t frame[NET_FRAME_MAX];
    return std::string(reinterpret_cast<char*>(frame), size_t(EncodeNetFrame(m, frame)));
}

// Runs send with the host's record locked. The host's receiver stops at the lock, so what is
// sent meanwhile comes in as in one moment: the rounds after it read every connection at once
// (the first of them may have looked only at the first to arrive).
template <typename Send>
void WhileHostWaits(NetSession& host, Send send)
{
    MutexLock(&host.lock);
    send();
    MutexUnlock(&host.lock);
}

// Raw members on the host at port, each registered under a name of its own: their ids. Their
// frames go out at once, as a session's do (a batch does not wait for the last one's ACK).
std::vector<uint16_t> JoinAll(std::vector<RawPeer>& peers, uint16_t port)
{
    std::vector<uint16_t> ids;
    for (RawPeer& p : peers) {
        ids.push_back(JoinRaw(p, port, ("m" + std::to_string(ids.size())).c_str()));
        SetSocketNoDelay(p.Connection());
    }
    return ids;
}

// n players of the host program: their ids (0 for one that was not made).
std::vector<int> CreatePlayers(NetSession& host, int n)
{
    std::vector<int> ids;
    for (int i = 0; i < n; ++i) ids.push_back(NetCreatePlayer(host, ("own" + std::to_string(i)).c_str()));
    return ids;
}

template <typename Id>
bool NoneIsZero(const std::vector<Id>& ids)
{
    return std::count(ids.begin(), ids.end(), Id(0)) == 0;
}

// The next n frames on peer, each awaited for at most WAIT_MS; fewer when the peer was closed
// or one did not come.
std::vector<NetMessage> ReadFrames(RawPeer& peer, int n)
{
    std::vector<NetMessage> frames;
    NetMessage m;
    while (int(frames.size()) < n && peer.ReadFrame(m, WAIT_MS) == 1) frames.push_back(m);
    return frames;
}

// Takes the texts of the host program's players until each has its want (want[i] for ids[i])
// or WAIT_MS passed; per player its texts' senders and texts, in the order they came.
std::vector<std::vector<std::pair<int, std::string>>> TakeTexts(NetSession& host, const std::vector<int>& ids,
                                                                const std::vector<int>& want)
{
    std::vector<std::vector<std::pair<int, std::string>>> texts(ids.size());
    WaitFor(
        [&] {
            bool all = true;
            for (size_t i = 0; i < ids.size(); ++i) {
                for (BasicString t; (t = NetReceiveText(host, ids[i])).len != 0;) {
                    texts[i].emplace_back(NetLastSender(), std::string(t.c_str(), t.len));
                }
                all = all && int(texts[i].size()) >= want[i];
            }
            return all;
        },
        WAIT_MS);
    return texts;
}

// Raw members churn ids: each registers batch players in one write, and as each batch is
// answered its players leave and the next batch is asked for in the same write, so the host
// always has work. Up to batches batches are asked for in all; once stop holds for an answered
// batch no more are. The batches answered last stay registered: per peer, the last one.
std::vector<std::vector<uint16_t>> Churn(std::vector<RawPeer>& peers, int batch, int batches,
                                         const std::function<bool(const std::vector<uint16_t>&)>& stop)
{
    NetMessage registration;
    MakeRegisterMessage(registration, "churn", false);
    std::string registrations;
    for (int i = 0; i < batch; ++i) registrations += Wire(registration);
    int asked = 0;
    for (RawPeer& p : peers) {
        EXPECT_TRUE(p.Send(registrations));
        ++asked;
    }
    std::vector<std::vector<uint16_t>> ids(peers.size());
    std::vector<bool> done(peers.size(), false);
    bool stopped = false;
    NetMessage m;
    for (size_t left = peers.size(), i = 0; left > 0 && !::testing::Test::HasFailure(); i = (i + 1) % peers.size()) {
        if (done[i]) continue;
        ids[i].clear();
        while (int(ids[i].size()) < batch && peers[i].ReadFrame(m, WAIT_MS) == 1) {
            if (m.header.type == NET_MSG_REGISTERED) ids[i].push_back(m.header.to);
        }
        EXPECT_EQ(int(ids[i].size()), batch);
        stopped = stopped || stop(ids[i]);
        if (stopped || asked >= batches) {
            done[i] = true;
            --left;
            continue;
        }
        std::string frames;
        for (uint16_t id : ids[i]) frames += Wire(Text(NET_ID_SERVER, id, ""));
        // A leave has the text's shape with another type.
        for (size_t at = 0; at < frames.size(); at += NET_HEADER_BYTES) frames[at] = char(NET_MSG_LEAVE);
        EXPECT_TRUE(peers[i].Send(frames + registrations));
        ++asked;
    }
    return ids;
}

}  // namespace

// The host program has 20 players and 100 members broadcast 1 KiB each at once: the round's
// copies for the host's own players (2 MB) wait on its connection to itself however long, and
// the session, its counts and every member stay.
TEST_F(BusyHostTest, BroadcastRoundForTheHostsPlayersKeepsTheSession)
{
    const std::vector<int> own = CreatePlayers(host_, 20);
    std::vector<RawPeer> members(100);
    const std::vector<uint16_t> ids = JoinAll(members, port_);
    ASSERT_TRUE(NoneIsZero(own) && NoneIsZero(ids));

    WhileHostWaits(host_, [&] {
        for (size_t i = 0; i < members.size(); ++i) ASSERT_TRUE(members[i].SendFrame(Text(NET_ID_ALL, ids[i], KIB)));
    });

    for (const auto& texts : TakeTexts(host_, own, std::vector<int>(own.size(), 100))) EXPECT_EQ(texts.size(), 100u);
    EXPECT_EQ(NetSessionRunning(host_), 1);
    EXPECT_EQ(NetGetPlayerCount(host_), 120);
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(ReadFrames(members[i], 99).size(), 99u) << "member " << i;
        EXPECT_EQ(CountVia(members[i], ids[i]), 120) << "member " << i;
    }
}

// A member with 64 players reads at once while 30 others broadcast 1 KiB each at once: its
// 2 MB of the round go to its socket before its queue is judged, so it is kept and gets all.
TEST_F(BusyHostTest, ReadingMemberTakesARoundOfTwoMegabytes)
{
    RawPeer big;
    std::vector<uint16_t> bigIds{JoinRaw(big, port_, "big")};
    while (bigIds.size() < size_t(NET_PLAYERS_PER_CONNECTION)) bigIds.push_back(RegisterRaw(big, "big"));
    std::vector<RawPeer> senders(30);
    const std::vector<uint16_t> ids = JoinAll(senders, port_);
    ASSERT_TRUE(NoneIsZero(bigIds) && NoneIsZero(ids));

    const int expected = int(senders.size()) * NET_PLAYERS_PER_CONNECTION;
    int got = 0;
    std::thread reader([&] {
        for (const NetMessage& m : ReadFrames(big, expected)) got += m.header.type == NET_MSG_DATA && m.header.length == KIB.size();
    });
    WhileHostWaits(host_, [&] {
        for (size_t i = 0; i < senders.size(); ++i) EXPECT_TRUE(senders[i].SendFrame(Text(NET_ID_ALL, ids[i], KIB)));
    });
    reader.join();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(CountVia(big, bigIds.front()), NET_PLAYERS_PER_CONNECTION + 30);
}

// The host program's players register over its connection to itself, which is not held to a
// member's share: it makes 100 players, and its query player still registers.
TEST_F(BusyHostTest, HostProgramMakesMorePlayersThanAMemberMay)
{
    const std::vector<int> ids = CreatePlayers(host_, 100);
    ASSERT_TRUE(NoneIsZero(ids));
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), 100u);
    EXPECT_EQ(NetGetPlayerCount(host_), 100);
    EXPECT_EQ(NetGetPlayerId(host_, 99), ids.back());
}

// The host program's player 102 leaves and its record stays; members register and leave until
// the ids wrap. The id is not handed out again while the record holds it, and a text to an id
// given after the wrap reaches the member that holds it.
TEST_F(BusyHostTest, TextToAnIdGivenAgainReachesItsHolder)
{
    const int ann = NetCreatePlayer(host_, "ann");
    const int bob = NetCreatePlayer(host_, "bob");
    ASSERT_EQ(ann, 101);
    ASSERT_EQ(bob, 102);
    NetPlayerLeave(host_, bob);
    ASSERT_EQ(NetGetPlayerCount(host_), 1);  // bob has left the host's table

    // Until a registration comes back below the ids handed out so far.
    std::vector<RawPeer> churners(64);
    ASSERT_TRUE(NoneIsZero(JoinAll(churners, port_)));
    bool nearTheTop = false;
    const auto held = Churn(churners, 8, 1 << 20, [&](const std::vector<uint16_t>& ids) {
        const bool wrapped = nearTheTop && std::any_of(ids.begin(), ids.end(), [](uint16_t id) { return id < 0x8000; });
        nearTheTop = nearTheTop || std::any_of(ids.begin(), ids.end(), [](uint16_t id) { return id > NET_LAST_PLAYER_ID - 4096; });
        return wrapped;
    });
    ASSERT_FALSE(HasFailure());
    // The first id given after the wrap, and the member that holds it.
    uint16_t holderId = 0;
    size_t holder = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        for (uint16_t id : held[i]) {
            if (id < 0x8000 && (holderId == 0 || id < holderId)) {
                holderId = id;
                holder = i;
            }
        }
    }
    ASSERT_NE(holderId, 0) << "the ids never wrapped";

    const BasicString text("for the holder");
    ASSERT_EQ(NetSendText(host_, ann, holderId, text), 1);
    NetMessage m;
    ASSERT_EQ(churners[holder].ReadFrame(m, WAIT_MS), 1);
    EXPECT_EQ(m.header.type, NET_MSG_DATA);
    EXPECT_EQ(m.header.to, holderId);
    EXPECT_EQ(std::string(m.payload), "for the holder");
    EXPECT_EQ(NetReceiveText(host_, bob).len, 0u);
}

// 100 members each send, in one write, a broadcast and then a text to one of the host
// program's 60 players, all at once: every player gets each sender's broadcast before that
// sender's text, although the broadcasts' copies for the host's players outnumber what one
// round reads back from its connection to itself.
TEST_F(BusyHostTest, EachSendersOrderHoldsAtTheHostsPlayers)
{
    const std::vector<int> own = CreatePlayers(host_, 60);
    std::vector<RawPeer> members(100);
    const std::vector<uint16_t> ids = JoinAll(members, port_);
    ASSERT_TRUE(NoneIsZero(own) && NoneIsZero(ids));

    WhileHostWaits(host_, [&] {
        for (size_t i = 0; i < members.size(); ++i) {
            const std::string both = Wire(Text(NET_ID_ALL, ids[i], "all")) +
                                     Wire(Text(uint16_t(own[i % own.size()]), ids[i], "one"));
            ASSERT_TRUE(members[i].Send(both));
        }
    });

    std::vector<int> want(own.size(), int(members.size()));
    for (size_t i = 0; i < members.size(); ++i) ++want[i % own.size()];
    const auto texts = TakeTexts(host_, own, want);
    int outOfOrder = 0;
    int direct = 0;
    for (size_t p = 0; p < own.size(); ++p) {
        std::map<int, int> broadcastSeen;
        for (const auto& [sender, text] : texts[p]) {
            if (text == "all") {
                ++broadcastSeen[sender];
            } else {
                ++direct;
                outOfOrder += broadcastSeen[sender] == 0;
            }
        }
        EXPECT_EQ(broadcastSeen.size(), members.size()) << "player " << own[p];
    }
    EXPECT_EQ(direct, int(members.size()));
    EXPECT_EQ(outOfOrder, 0);
}

// A member registers and leaves players while the host program pops no leave event: the
// events stop at their bound (further ones are dropped), and up to it every one is kept.
TEST_F(BusyHostTest, LeaveEventsStopAtTheirBound)
{
    struct Case {
        int leaves;
        int kept;
    };
    for (const Case c : {Case{NET_LEAVE_EVENT_LIMIT, NET_LEAVE_EVENT_LIMIT}, Case{3 * NET_LEAVE_EVENT_LIMIT, NET_LEAVE_EVENT_LIMIT}}) {
        constexpr int BATCH = 32;
        std::vector<RawPeer> churners(8);
        const std::vector<uint16_t> keepers = JoinAll(churners, port_);  // each asks when its leaves are done
        ASSERT_TRUE(NoneIsZero(keepers));
        // Every player answered has left, but those of the batches held.
        std::set<uint16_t> left;
        const auto held = Churn(churners, BATCH, c.leaves / BATCH + int(churners.size()), [&](const std::vector<uint16_t>& ids) {
            left.insert(ids.begin(), ids.end());
            return false;
        });
        ASSERT_FALSE(HasFailure());
        for (const auto& batch : held) {
            for (uint16_t id : batch) left.erase(id);
        }
        ASSERT_EQ(int(left.size()), c.leaves);
        // Each answer comes after its connection's leaves; once all have come, only the keepers
        // and the players held are left.
        const int stay = int(churners.size()) * (1 + BATCH);
        for (size_t i = 0; i < churners.size(); ++i) ASSERT_GE(CountVia(churners[i], keepers[i], WAIT_MS), stay);
        ASSERT_EQ(CountVia(churners[0], keepers[0], WAIT_MS), stay);

        std::set<int> popped;
        for (int id; (id = NetPopLeftPlayer(host_)) != 0;) {
            EXPECT_TRUE(left.count(uint16_t(id))) << id;
            popped.insert(id);
        }
        EXPECT_EQ(int(popped.size()), c.kept) << c.leaves << " leaves";
        for (RawPeer& p : churners) p.Close();
        // The leaves of the keepers and the players held come in once the host sees the closes.
        int heldLeft = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                while (NetPopLeftPlayer(host_) != 0) ++heldLeft;
                return heldLeft == stay;
            },
            WAIT_MS));
    }
}

#ifdef RUCKUS_THREAD_SANITIZER
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Heap bytes in use now (the thread sanitizer's allocator keeps them apart from the C library's).
size_t HeapBytes()
{
#ifdef RUCKUS_THREAD_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    return AllocationProbe::BytesInUse();
#endif
}

}  // namespace

// 16 members each send 600 texts of 64 bytes to one player whose program reads nothing until
// all of them have come (a program loading a level for seconds): on the host program and on a
// joining member the player then reads all 9,600, each sender's in the order sent.
TEST_F(BusyHostTest, ProgramBusyForAWhileLosesNoText)
{
    constexpr int SENDERS = 16;
    constexpr int TEXTS = 600;
    for (const bool onMember : {false, true}) {
        SCOPED_TRACE(onMember ? "player of a joining member" : "player of the host program");
        NetSession& member = Make();
        if (onMember) {
            ASSERT_EQ(NetJoinSession(member, "127.0.0.1", port_), 1);
        }
        NetSession& busy = onMember ? member : host_;
        const int player = NetCreatePlayer(busy, "busy");
        std::vector<RawPeer> senders(SENDERS);
        const std::vector<uint16_t> ids = JoinAll(senders, port_);
        ASSERT_TRUE(player != 0 && NoneIsZero(ids));

        for (size_t i = 0; i < senders.size(); ++i) {
            std::string frames;
            for (int k = 0; k < TEXTS; ++k) frames += Wire(Text(uint16_t(player), ids[i], Numbered(k, 64)));
            ASSERT_TRUE(senders[i].Send(frames, WAIT_MS));
        }
        WaitFor([&] { return QueueCount(busy, uint16_t(player)) == SENDERS * TEXTS; }, WAIT_MS);

        std::map<int, int> next;  // per sender, the number its next text should carry
        int read = 0;
        int outOfOrder = 0;
        for (BasicString t; (t = NetReceiveText(busy, player)).len != 0; ++read) {
            EXPECT_EQ(t.len, 64u);
            int& expected = next[NetLastSender()];
            outOfOrder += std::atoi(t.c_str()) != expected;
            expected = std::atoi(t.c_str()) + 1;
        }
        EXPECT_EQ(read, SENDERS * TEXTS);
        EXPECT_EQ(outOfOrder, 0);
        EXPECT_EQ(next.size(), senders.size());
    }
}

// 16 members flood players of the host program that never read: 250,000 texts of 1,000 bytes.
// The heap grows by less than 160 MB, and the session answers every count asked meanwhile. With
// one player flooded, another player of the program, sent 100 texts as the flood starts and
// after it, gets them all; with 16 flooded, what they hold together stays within the bound on
// all of them.
TEST_F(BusyHostTest, FloodOfTextsNobodyReadsStaysWithinItsBounds)
{
    constexpr int SENDERS = 16;
    constexpr int TEXTS = 250000;
    constexpr int CHUNK = 125;  // frames per write: TEXTS / SENDERS is a multiple
    constexpr size_t GROWTH_LIMIT = 160000000;
    int ownPlayers = 0;
    for (const int flooded : {1, SENDERS}) {
        SCOPED_TRACE(std::to_string(flooded) + " players flooded");
        const std::vector<int> own = CreatePlayers(host_, flooded + 1);  // the last one is not flooded
        ownPlayers += flooded + 1;
        std::vector<RawPeer> members(SENDERS + 1);  // the last one sends to the player not flooded
        const std::vector<uint16_t> ids = JoinAll(members, port_);
        ASSERT_TRUE(NoneIsZero(own) && NoneIsZero(ids));
        const int players = ownPlayers + int(members.size());
        ASSERT_TRUE(WaitFor([&] { return NetGetPlayerCount(host_) == players; }, WAIT_MS));

        AllocationProbe probe;
        const size_t before = HeapBytes();
        size_t after = before;
        std::atomic<int> floodsDone{0};
        std::vector<int> answered(SENDERS, -1);
        std::vector<std::thread> floods;
        for (int i = 0; i < SENDERS; ++i) {
            floods.emplace_back([&, i] {
                std::string chunk;
                for (int k = 0; k < CHUNK; ++k) chunk += Wire(Text(uint16_t(own[size_t(i % flooded)]), ids[size_t(i)], std::string(1000, 'f')));
                bool sent = true;
                for (int n = 0; sent && n < TEXTS / SENDERS; n += CHUNK) sent = members[size_t(i)].Send(chunk, WAIT_MS);
                // Answered once every text before it has been handled.
                if (sent) answered[size_t(i)] = CountAfterBacklog(members[size_t(i)], ids[size_t(i)], WAIT_MS);
                ++floodsDone;
            });
        }
        // Half of the other player's texts while the flood starts, half once it has been handled.
        RawPeer& other = members.back();
        const auto sendOther = [&](int from, int to) {
            for (int k = from; k < to; ++k) EXPECT_TRUE(other.SendFrame(Text(uint16_t(own.back()), ids.back(), Numbered(k, 100))));
        };
        sendOther(0, 50);
        int counts = 0;
        int wrongCounts = 0;
        int64_t slowestMs = 0;
        do {
            const int64_t asked = SocketClockMs();
            wrongCounts += NetGetPlayerCount(host_) != players;
            slowestMs = std::max(slowestMs, SocketClockMs() - asked);
            after = std::max(after, HeapBytes());
            ++counts;
        } while (floodsDone.load() < SENDERS);
        for (std::thread& t : floods) t.join();
        sendOther(50, 100);
        after = std::max({after, HeapBytes(), AllocationProbe::PeakBytesInUse()});
        RecordProperty("slowest_count_ms_" + std::to_string(flooded), std::to_string(slowestMs));
        RecordProperty("heap_growth_" + std::to_string(flooded), std::to_string(after - std::min(after, before)));

        EXPECT_LT(after - std::min(after, before), GROWTH_LIMIT);
        EXPECT_EQ(wrongCounts, 0) << "of " << counts << " counts";
        for (int i = 0; i < SENDERS; ++i) EXPECT_EQ(answered[size_t(i)], players) << "member " << i;
        if (flooded == 1) {
            ASSERT_TRUE(WaitFor([&] { return QueueCount(host_, uint16_t(own.back())) == 100; }, WAIT_MS));
            for (int k = 0; k < 100; ++k) EXPECT_EQ(std::string(NetReceiveText(host_, own.back()).c_str()), Numbered(k, 100));
        }
        // The next row starts with empty queues.
        for (int id : own) {
            while (NetReceiveText(host_, id).len != 0) {
            }
        }
    }
}

// A joining member's player leaves with a text unread; members register and leave until the
// host has handed out its last id, so that the member's next player gets the old id again. The
// new player reads its own text first, and the old player's text never reaches it.
TEST_F(BusyHostTest, IdGivenAgainToAMembersNewPlayerReachesOnlyTheNewOne)
{
    NetSession& member = Make();
    ASSERT_EQ(NetJoinSession(member, "127.0.0.1", port_), 1);
    const int old = NetCreatePlayer(member, "old");
    RawPeer sender;
    const uint16_t senderId = JoinRaw(sender, port_, "sender");
    ASSERT_TRUE(old != 0 && senderId != 0);
    SetSocketNoDelay(sender.Connection());
    ASSERT_TRUE(sender.SendFrame(Text(uint16_t(old), senderId, "for the old player")));
    ASSERT_TRUE(AwaitNetText(member, uint16_t(old), WAIT_MS));
    NetPlayerLeave(member, old);
    ASSERT_TRUE(WaitFor([&] { return CountVia(sender, senderId) == 1; }, WAIT_MS));

    // Most ids go in parallel; then one member takes the rest up to the last one, which it is
    // told last, so the next registration is the first after the wrap.
    std::vector<RawPeer> churners(64);
    ASSERT_TRUE(NoneIsZero(JoinAll(churners, port_)));
    uint16_t highest = 0;
    const auto held = Churn(churners, 8, 1 << 20, [&](const std::vector<uint16_t>& ids) {
        highest = std::max(highest, *std::max_element(ids.begin(), ids.end()));
        return highest > NET_LAST_PLAYER_ID - 1024;
    });
    ASSERT_FALSE(HasFailure());
    for (const auto& batch : held) highest = std::max(highest, *std::max_element(batch.begin(), batch.end()));
    NetMessage registration;
    MakeRegisterMessage(registration, "last", false);
    while (highest < NET_LAST_PLAYER_ID) {
        const int n = std::min(32, NET_LAST_PLAYER_ID - highest);
        std::string frames;
        for (int i = 0; i < n; ++i) frames += Wire(registration);
        ASSERT_TRUE(sender.Send(frames));
        std::string leaves;
        for (const NetMessage& m : ReadFrames(sender, n)) {
            ASSERT_EQ(m.header.type, NET_MSG_REGISTERED);
            ASSERT_EQ(m.header.to, highest + 1) << "ids are handed out in turn";
            highest = m.header.to;
            NetMessage leave;
            MakeNetMessage(leave, NET_MSG_LEAVE, NET_ID_SERVER, highest, nullptr, 0);
            leaves += Wire(leave);
        }
        ASSERT_EQ(int(leaves.size()), n * NET_HEADER_BYTES);
        ASSERT_TRUE(sender.Send(leaves));
    }

    const int again = NetCreatePlayer(member, "new");
    ASSERT_EQ(again, old);
    ASSERT_TRUE(sender.SendFrame(Text(uint16_t(again), senderId, "for the new player")));
    ASSERT_TRUE(AwaitNetText(member, uint16_t(again), WAIT_MS));
    EXPECT_EQ(std::string(NetReceiveText(member, again).c_str()), "for the new player");
    EXPECT_EQ(NetLastSender(), senderId);
    EXPECT_EQ(NetReceiveText(member, again).len, 0u);
}

namespace {

// Texts waiting for the host program's players, all of them together.
int TextsWaiting(NetSession& host)
{
    return Locked(host, [&] {
        int n = 0;
        for (NetPlayer* p = host.localPlayers.first; p; p = p->next) n += p->queue.count;
        return n;
    });
}

}  // namespace

// Five players of the host program are sent texts until all players' texts together reach
// their bound, and leave without reading. A new player then gets its text, and the texts of
// those who left can still be read; a flood to the new player keeps it to its own bound and
// all of them to theirs, the texts of those who left giving way.
TEST_F(BusyHostTest, TextsOfPlayersWhoLeftGiveWayToLiveOnes)
{
    const std::vector<int> gone = CreatePlayers(host_, 5);
    RawPeer sender;
    const uint16_t senderId = JoinRaw(sender, port_, "sender");
    ASSERT_TRUE(NoneIsZero(gone) && senderId != 0);
    SetSocketNoDelay(sender.Connection());
    const auto sendTo = [&](int player, int n) {
        std::string frames;
        for (int k = 0; k < n; ++k) frames += Wire(Text(uint16_t(player), senderId, "t"));
        return sender.Send(frames, WAIT_MS);
    };
    for (int id : gone) ASSERT_TRUE(sendTo(id, NET_PLAYER_TEXT_LIMIT));
    ASSERT_TRUE(WaitFor([&] { return TextsWaiting(host_) == NET_TEXT_LIMIT; }, WAIT_MS));
    for (int id : gone) NetPlayerLeave(host_, id);
    ASSERT_TRUE(WaitFor([&] { return NetGetPlayerCount(host_) == 1; }, WAIT_MS));

    const int fresh = NetCreatePlayer(host_, "fresh");
    ASSERT_NE(fresh, 0);
    ASSERT_TRUE(sender.SendFrame(Text(uint16_t(fresh), senderId, "welcome")));
    ASSERT_TRUE(AwaitNetText(host_, uint16_t(fresh), WAIT_MS));
    EXPECT_EQ(std::string(NetReceiveText(host_, fresh).c_str()), "welcome");
    EXPECT_EQ(NetLastSender(), senderId);
    EXPECT_EQ(std::string(NetReceiveText(host_, gone[0]).c_str()), "t");

    ASSERT_TRUE(sendTo(fresh, NET_PLAYER_TEXT_LIMIT + 1000));
    ASSERT_EQ(CountVia(sender, senderId, WAIT_MS), 2);  // answered once every text was handled
    EXPECT_EQ(QueueCount(host_, uint16_t(fresh)), NET_PLAYER_TEXT_LIMIT);
    EXPECT_EQ(TextsWaiting(host_), NET_TEXT_LIMIT);
}

// A member's two players send 300 texts to a player of the host program and leave, and the
// member ends at once while a raw member keeps sending to one of them: every text arrives in
// the order sent, and the leave events are those of the leave messages, newest first (after
// the query player's, whose connection closed last).
TEST_F(BusyHostTest, OrderlyEndDeliversWhatWasSentBeforeIt)
{
    constexpr int TEXTS = 300;
    const int reader = NetCreatePlayer(host_, "reader");
    RawPeer flood;
    const uint16_t floodId = JoinRaw(flood, port_, "flood");
    ASSERT_TRUE(reader != 0 && floodId != 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        NetSession& member = Make();
        ASSERT_EQ(NetJoinSession(member, "127.0.0.1", port_), 1);
        const uint16_t query = Locked(member, [&] { return member.ownId; });
        const int a = NetCreatePlayer(member, "a");
        const int b = NetCreatePlayer(member, "b");
        ASSERT_TRUE(a != 0 && b != 0);
        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            std::string frames;
            for (int k = 0; k < 50; ++k) frames += Wire(Text(uint16_t(a), floodId, std::string(200, 'f')));
            while (!stop.load() && flood.Send(frames, WAIT_MS)) {
            }
        });
        EXPECT_TRUE(AwaitNetText(member, uint16_t(a), WAIT_MS));
        for (int k = 0; k < TEXTS; ++k) {
            ASSERT_EQ(NetSendText(member, k % 2 ? a : b, reader, BasicString(Numbered(k, 32).c_str())), 1);
        }
        NetPlayerLeave(member, b);
        NetPlayerLeave(member, a);
        NetSessionEnd(member);
        stop = true;
        feeder.join();

        const auto texts = TakeTexts(host_, {reader}, {TEXTS});
        ASSERT_EQ(texts[0].size(), size_t(TEXTS));
        for (int k = 0; k < TEXTS; ++k) EXPECT_EQ(std::atoi(texts[0][size_t(k)].second.c_str()), k);
        std::vector<int> left;
        WaitFor(
            [&] {
                for (int id; (id = NetPopLeftPlayer(host_)) != 0;) left.push_back(id);
                return left.size() >= 3;
            },
            WAIT_MS);
        EXPECT_EQ(left, (std::vector<int>{query, a, b}));
    }
}

namespace {

// Milliseconds since start on the steady clock.
int64_t MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// One member sends without pause, far faster than any host routes (empty texts to an id nobody
// holds, thousands in a write), while another member sends texts one at a time, each to a
// player of the host program and to its own player: each of them arrives within a time that
// many rounds fit in (and the longest gap the machine gave this process meanwhile), because a
// host reads a member's burst in batches and takes every member's turn in each round. Where a
// machine short of processor time runs the rounds slower than that, the host still read no
// more of the burst meanwhile than a few dozen rounds take of it: one that read the burst
// first would take the megabytes waiting in its socket before the text.
TEST_F(BusyHostTest, MembersEndlessBurstDelaysNoOtherMember)
{
    constexpr int PROBES = 20;
    constexpr int64_t PROBE_BOUND_MS = 2000;  // generous: a round takes about a millisecond
    constexpr int64_t PROBE_BOUND_BYTES = 32 * int64_t(NET_ROUND_BYTES);
    constexpr uint16_t NOBODY = 0xFE00;
    const int reader = NetCreatePlayer(host_, "reader");
    RawPeer flood;
    RawPeer probe;
    const uint16_t floodId = JoinRaw(flood, port_, "flood");
    const uint16_t probeId = JoinRaw(probe, port_, "probe");
    ASSERT_TRUE(reader != 0 && floodId != 0 && probeId != 0);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> floodSent{0};
    std::string frames;
    for (int k = 0; k < 4096; ++k) frames += Wire(Text(NOBODY, floodId, ""));
    std::thread feeder([&] {
        const int fd = flood.Connection();
        for (size_t at = 0; !stop.load();) {
            const int n = SendOnSocket(fd, frames.data() + at, int(frames.size() - at), nullptr);
            if (n >= 0) {
                at = (at + size_t(n)) % frames.size();
                floodSent += n;
            } else if (LastSocketFailure() != SOCKET_ERR_WOULD_BLOCK) {
                return;
            } else {
                WaitSockets(&fd, 1, true, 20);
            }
        }
    });
    // What the host has read of the burst at most and at least: what went into its sockets less
    // what waits there (the feeder writes on meanwhile); -1 when the sockets cannot be seen.
    const auto burstRead = [&](bool most) -> int64_t {
        const int64_t before = floodSent.load();
        const long unread = flood.UnreadByPeer();
        const int64_t after = floodSent.load();
        return unread < 0 ? -1 : std::max<int64_t>(0, (most ? after : before) - unread);
    };
    // The burst is under way: more of it waits at the host than a round reads.
    WaitFor([&] { return floodSent.load() >= 16 * int64_t(frames.size()); }, WAIT_MS);
    GapWatch gaps;
    int64_t slowestMs = 0;
    int64_t mostRead = 0;
    const auto probeOnce = [&](int k) {
        gaps.Restart();
        const int64_t readBefore = burstRead(false);
        const auto sent = std::chrono::steady_clock::now();
        const std::string text = Numbered(k, 16);
        ASSERT_TRUE(probe.Send(Wire(Text(uint16_t(reader), probeId, text)) + Wire(Text(probeId, probeId, text))));
        ASSERT_TRUE(AwaitNetText(host_, uint16_t(reader), WAIT_MS)) << "text " << k;
        const int64_t readAtText = burstRead(true);
        const BasicString t = NetReceiveText(host_, reader);
        EXPECT_EQ(std::atoi(t.c_str()), k);
        EXPECT_EQ(NetLastSender(), probeId);
        NetMessage back;
        ASSERT_EQ(probe.ReadFrame(back, WAIT_MS), 1) << "text " << k;
        const int64_t took = MsSince(sent);
        const int64_t readAtEcho = burstRead(true);
        EXPECT_EQ(std::string(back.payload), text);
        ASSERT_TRUE(readBefore >= 0 && readAtText >= 0 && readAtEcho >= 0) << "the burst's sockets are not in the system's table";
        const int64_t read = std::max(readAtText, readAtEcho) - readBefore;
        slowestMs = std::max(slowestMs, took);
        mostRead = std::max(mostRead, read);
        EXPECT_TRUE(took <= PROBE_BOUND_MS + gaps.LongestMs() || read <= PROBE_BOUND_BYTES)
            << "text " << k << " took " << took << " ms (the longest gap " << gaps.LongestMs() << " ms), while the host read "
            << read << " bytes of the burst";
    };
    for (int k = 0; k < PROBES && !HasFailure(); ++k) probeOnce(k);
    stop = true;
    feeder.join();
    RecordProperty("slowest_text_ms", std::to_string(slowestMs));
    RecordProperty("most_burst_bytes_read_meanwhile", std::to_string(mostRead));
}

// 60 members take a broadcast every 5 ms, so that the host writes to all of them at once and
// the frames for members gather between such writes: a member's text to itself, sent between
// broadcasts, still comes back within a bound that the gathering (4 ms) fits in many times, and
// the longest gap the machine gave this process meanwhile.
TEST_F(BusyHostTest, FramesGatheringForManyMembersGoOutInMilliseconds)
{
    constexpr int LISTENERS = 60;
    constexpr int PROBES = 20;
    constexpr int64_t PROBE_BOUND_MS = 2000;
    std::vector<RawPeer> listeners(LISTENERS);
    const std::vector<uint16_t> ids = JoinAll(listeners, port_);
    RawPeer probe;
    const uint16_t probeId = JoinRaw(probe, port_, "probe");
    ASSERT_TRUE(NoneIsZero(ids) && probeId != 0);

    std::atomic<bool> stop{false};
    std::thread broadcaster([&] {
        const std::string frame = Wire(Text(NET_ID_ALL, ids[0], "state"));
        while (!stop.load() && listeners[0].Send(frame)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::thread drainer([&] {
        while (!stop.load()) {
            for (RawPeer& l : listeners) l.Read(1 << 16, 1);
        }
    });
    GapWatch gaps;
    int64_t slowestMs = 0;
    for (int k = 0; k < PROBES && !HasFailure(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        gaps.Restart();
        const auto sent = std::chrono::steady_clock::now();
        const std::string text = Numbered(k, 16);
        ASSERT_TRUE(probe.SendFrame(Text(probeId, probeId, text)));
        bool back = false;
        NetMessage m;
        while (!back && MsSince(sent) <= WAIT_MS && probe.ReadFrame(m, WAIT_MS) == 1) {
            back = m.header.from == probeId && std::string(m.payload) == text;
        }
        EXPECT_TRUE(back) << "text " << k;
        const int64_t took = MsSince(sent);
        slowestMs = std::max(slowestMs, took);
        EXPECT_LE(took, PROBE_BOUND_MS + gaps.LongestMs()) << "text " << k << ", the longest gap " << gaps.LongestMs() << " ms";
    }
    RecordProperty("slowest_text_ms", std::to_string(slowestMs));
    stop = true;
    broadcaster.join();
    drainer.join();
}
