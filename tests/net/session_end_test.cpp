// A host program's last texts, sent just before it ends the session, against members in
// processes of their own (this test program started again): each member gets every text in
// the order sent, the host program's own players too, also in sessions of 64 members, a relay
// between members is written out whole, a member that never reads holds the end no longer than
// its deadline, and one that reads slowly gets everything within the end's overall bound. Each
// sender's order holds too while the host program and the members send at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "member_processes.h"
#include "net/session_commands.h"
#include "net/sockets.h"
#include "platform/sockets.h"
#include "raw_peer.h"
#include "session_fixture.h"

namespace {

constexpr int WAIT_MS = 20000;  // for whatever a loaded machine may take a while to move

std::vector<int> Count(int from, int to, int step = 1)
{
    std::vector<int> numbers;
    for (int k = from; k < to; k += step) numbers.push_back(k);
    return numbers;
}

// Member processes, each this test program started again as HostEndChild.Member, and the
// numbers of the texts each one's player received, which it writes to a report file.
struct HostEndMembers : MemberProcesses {
    HostEndMembers() : MemberProcesses("HostEndChild.Member", "RUCKUS_NET_END_REPORT") {}

    // Starts a member that joins the host at port with one player of that name.
    void Start(uint16_t port, const std::string& name)
    {
        MemberProcesses::Start(name, {{"RUCKUS_NET_END_PORT", std::to_string(port)}, {"RUCKUS_NET_END_NAME", name}});
    }

    // The numbers member i received, in order (after Wait); only those from sender when given.
    std::vector<int> Received(size_t i, int sender = 0) const
    {
        std::vector<int> numbers;
        for (const std::string& line : Report(i)) {
            std::istringstream words(line);
            int from = 0, n = 0;
            if (words >> from >> n && (sender == 0 || from == sender)) numbers.push_back(n);
        }
        return numbers;
    }
};

// A hosted session with the host program's players, raw members and member processes. The
// session ends before the processes are waited for.
struct Hosted {
    ~Hosted()
    {
        if (host) NetSessionEnd(*host);
    }

    NetSession* host = nullptr;
    std::vector<int> own;  // the host program's players
    HostEndMembers members;
    std::vector<std::pair<std::string, int>> players;  // the others' ids, by name

    int IdOf(const std::string& name) const
    {
        for (const auto& [n, id] : players) {
            if (n == name) return id;
        }
        return 0;
    }
};

// The numbers of every text waiting for the host program's player id.
std::vector<int> TakeNumbers(NetSession& host, int id)
{
    std::vector<int> numbers;
    for (BasicString t; (t = NetReceiveText(host, id)).len != 0;) numbers.push_back(std::atoi(t.c_str()));
    return numbers;
}

// The numbered frames whole in bytes (header and payload as on the wire), in order; the bytes
// of a frame not yet whole stay.
std::vector<int> TakeFrameNumbers(std::string& bytes)
{
    std::vector<int> numbers;
    size_t at = 0;
    while (bytes.size() - at >= size_t(NET_HEADER_BYTES)) {
        const NetMessageHeader h = DecodeNetHeader(reinterpret_cast<const uint8_t*>(bytes.data() + at));
        if (bytes.size() - at < size_t(NET_HEADER_BYTES + h.length)) break;
        numbers.push_back(std::atoi(bytes.substr(at + NET_HEADER_BYTES, h.length).c_str()));
        at += size_t(NET_HEADER_BYTES + h.length);
    }
    bytes.erase(0, at);
    return numbers;
}

// How long the host's end took, in ms.
int64_t TimedEnd(NetSession& host)
{
    const int64_t start = SocketClockMs();
    NetSessionEnd(host);
    return SocketClockMs() - start;
}

// What the host program sends just before its end: to each of members members' players, texts
// numbered texts of bytes.
struct Backlog {
    int members;
    int texts;
    int bytes;
};

class HostEndTest : public LiveSessionTest {
protected:
    // The host program sends c's texts to every member's player and ends at once; each member
    // must get all of them in order. Prints what arrived and how long the end took.
    void EndAfterBacklog(const Backlog& c)
    {
        const std::string row = std::to_string(c.members) + " members x " + std::to_string(c.texts) + " texts of " +
                                std::to_string(c.bytes) + " B";
        SCOPED_TRACE(row);
        Hosted h;
        std::vector<std::string> names;
        for (int i = 0; i < c.members; ++i) names.push_back("m" + std::to_string(i));
        ASSERT_TRUE(Start(h, 1, names));
        for (int k = 0; k < c.texts; ++k) {
            const BasicString text(Numbered(k, size_t(c.bytes)).c_str());
            for (const std::string& name : names) ASSERT_EQ(NetSendText(*h.host, h.own[0], h.IdOf(name), text), 1);
        }
        const int64_t took = TimedEnd(*h.host);
        size_t least = size_t(c.texts);
        size_t most = 0;
        for (int i = 0; i < c.members; ++i) {
            EXPECT_EQ(h.members.Wait(size_t(i)), 0);
            const std::vector<int> got = h.members.Received(size_t(i));
            EXPECT_EQ(got, Count(0, c.texts)) << "member " << i << " got " << got.size();
            least = std::min(least, got.size());
            most = std::max(most, got.size());
        }
        const std::string result = std::to_string(least) + ".." + std::to_string(most) + " arrived at each, end took " +
                                   std::to_string(took) + " ms";
        std::printf("[ backlog  ] %s: %s\n", row.c_str(), result.c_str());
        RecordProperty(row, result);
    }

    // Hosts a session whose program has ownPlayers players, joins each raw peer under its name
    // and starts a member process for each of names; then waits until all are in the session.
    // False when a step failed.
    struct RawMember {
        RawPeer* peer;
        std::string name;
        int receiveBuffer = 0;  // bytes; 0: the system's
    };
    bool Start(Hosted& h, int ownPlayers, const std::vector<std::string>& names, const std::vector<RawMember>& raws = {})
    {
        h.host = &Make();
        const uint16_t port = Host(*h.host);
        if (port == 0) return false;
        for (int i = 0; i < ownPlayers; ++i) h.own.push_back(NetCreatePlayer(*h.host, ("own" + std::to_string(i)).c_str()));
        for (const RawMember& raw : raws) {
            if (!raw.peer->Connect(port, 2000, raw.receiveBuffer) || RegisterRaw(*raw.peer, raw.name.c_str()) == 0) return false;
        }
        for (const std::string& name : names) h.members.Start(port, name);
        const int all = ownPlayers + int(raws.size() + names.size());
        if (!WaitFor([&] { return NetGetPlayerCount(*h.host) == all; }, WAIT_MS)) return false;
        for (int n = 0; n < all; ++n) {
            const int id = NetGetPlayerId(*h.host, n);
            h.players.emplace_back(Text(NetGetPlayerName(*h.host, id)), id);
        }
        return std::count(h.own.begin(), h.own.end(), 0) == 0;
    }
};

}  // namespace

// A member in a process of its own: it joins with one player and takes its texts until the
// host ends the session and nothing is left; it writes the sender and number of each text to its
// report.
// A text "relay COUNT BYTES TO..." makes it send COUNT numbered texts of BYTES, each to every
// player TO, then "done" to the relay's sender.
TEST(HostEndChild, Member)
{
    const char* port = std::getenv("RUCKUS_NET_END_PORT");
    if (!port) GTEST_SKIP() << "runs only as a member started by HostEndTest";
    const std::string report = std::getenv("RUCKUS_NET_END_REPORT");
    NetSessionCreate();
    ASSERT_EQ(NetJoinSession(BasicString("127.0.0.1"), std::atoi(port)), 1);
    const int me = NetCreatePlayer(BasicString(std::getenv("RUCKUS_NET_END_NAME")));
    ASSERT_NE(me, 0);
    std::vector<std::pair<int, int>> received;  // sender, number
    const int64_t deadline = SocketClockMs() + 3 * WAIT_MS;
    for (bool ended = false; SocketClockMs() < deadline;) {
        const BasicString t = NetReceiveText(me);
        if (t.len == 0) {
            if (ended) break;
            ended = NetSessionRunning() == 0;  // the texts queued before the end are taken next
            AwaitNetText(*gNetSession, uint16_t(me), 50);
            continue;
        }
        std::istringstream words(Text(t));
        std::string word;
        int count = 0, bytes = 0;
        if (words >> word >> count >> bytes && word == "relay") {
            const int sender = NetLastSender();
            std::vector<int> to;
            for (int id; words >> id;) to.push_back(id);
            for (int k = 0; k < count; ++k) {
                const BasicString text(Numbered(k, size_t(bytes)).c_str());
                for (int id : to) ASSERT_EQ(NetSendText(me, id, text), 1);
            }
            ASSERT_EQ(NetSendText(me, sender, BasicString("done")), 1);
            continue;
        }
        received.emplace_back(NetLastSender(), std::atoi(t.c_str()));
    }
    std::ofstream out(report);
    for (const auto& [from, n] : received) out << from << ' ' << n << '\n';
    out.close();
    NetSessionDestroy();
}

// The host program sends numbered texts to every member's player and ends at once: each
// member gets all of them in order, also more than a socket takes at once.
TEST_F(HostEndTest, MembersGetEveryTextSentBeforeTheEnd)
{
    for (const Backlog c : {Backlog{1, 200, 16}, Backlog{2, 200, 16}, Backlog{8, 200, 16}, Backlog{1, 4000, 1000},
                            Backlog{4, 1000, 1000}}) {
        EndAfterBacklog(c);
    }
}

// The same in sessions of up to 64 members, each row a test of its own (they run side by side),
// with a backlog that outruns the host's rounds; under the thread sanitizer, whose 64 member
// processes would not all start in time on a loaded machine, 32 members with fewer texts.
class LargeSessionEndTest : public HostEndTest, public ::testing::WithParamInterface<Backlog> {};

TEST_P(LargeSessionEndTest, EveryMemberGetsTheWholeBacklog)
{
    EndAfterBacklog(GetParam());
}

std::string RowName(const ::testing::TestParamInfo<Backlog>& row)
{
    return std::to_string(row.param.members) + "Members" + std::to_string(row.param.texts) + "Texts";
}

#ifdef RUCKUS_THREAD_SANITIZER
INSTANTIATE_TEST_SUITE_P(Rows, LargeSessionEndTest, ::testing::Values(Backlog{32, 200, 100}, Backlog{32, 400, 100}),
                         RowName);
#else
INSTANTIATE_TEST_SUITE_P(Rows, LargeSessionEndTest,
                         ::testing::Values(Backlog{8, 2500, 100}, Backlog{16, 2500, 100}, Backlog{32, 2500, 100},
                                           Backlog{64, 625, 100}),
                         RowName);
#endif

// The host program's player sends texts to another of its players and to everyone, and the
// host ends at once: its other player and the member get every one meant for them, in order.
TEST_F(HostEndTest, HostProgramsPlayersGetTheTextsSentJustBeforeTheEnd)
{
    constexpr int TEXTS = 400;
    Hosted h;
    ASSERT_TRUE(Start(h, 2, {"m"}));
    const int sender = h.own[0];
    const int reader = h.own[1];
    // Even texts go to the reader alone, odd ones to everyone.
    for (int k = 0; k < TEXTS; ++k) {
        ASSERT_EQ(NetSendText(*h.host, sender, k % 2 ? 0 : reader, BasicString(Numbered(k, 100).c_str())), 1);
    }
    const int64_t took = TimedEnd(*h.host);
    EXPECT_EQ(TakeNumbers(*h.host, reader), Count(0, TEXTS));
    EXPECT_EQ(h.members.Wait(0), 0);
    EXPECT_EQ(h.members.Received(0), Count(1, TEXTS, 2));
    RecordProperty("end took ms", std::to_string(took));
}

// A member relays texts to two others, then tells the host program, which ends at once. One of
// the two is a member process; the other (a raw member) reads nothing from the relay's start
// until the end has begun, so its frames still wait at the host. Both get the whole relay in
// order, and the raw one then the end of the connection.
TEST_F(HostEndTest, RelayBetweenMembersJustBeforeTheEndArrivesWhole)
{
    constexpr int TEXTS = 800;  // of 1000 bytes: more than a socket takes, less than a queue holds
    RawPeer slow;
    Hosted h;
    ASSERT_TRUE(Start(h, 1, {"from", "to"}, {{&slow, "slow"}}));
    const int own = h.own[0];
    const std::string relay =
        "relay " + std::to_string(TEXTS) + " 1000 " + std::to_string(h.IdOf("to")) + " " + std::to_string(h.IdOf("slow"));
    ASSERT_EQ(NetSendText(*h.host, own, h.IdOf("from"), BasicString(relay.c_str())), 1);
    ASSERT_TRUE(AwaitNetText(*h.host, uint16_t(own), WAIT_MS));
    EXPECT_EQ(Text(NetReceiveText(*h.host, own)), "done");
    std::thread reader([&] {
        ThreadSleep(100);  // the end is under way
        std::vector<int> numbers;
        NetMessage m;
        int r;
        while ((r = slow.ReadFrame(m, WAIT_MS)) == 1) numbers.push_back(std::atoi(m.payload));
        EXPECT_EQ(r, 0);
        EXPECT_EQ(numbers, Count(0, TEXTS)) << "the raw member got " << numbers.size();
        slow.CloseConnection();  // as a member's session does at the host's end
    });
    const int64_t took = TimedEnd(*h.host);
    reader.join();
    EXPECT_EQ(h.members.Wait(0), 0);
    EXPECT_EQ(h.members.Wait(1), 0);
    EXPECT_EQ(h.members.Received(1), Count(0, TEXTS));
    RecordProperty("end took ms", std::to_string(took));
}

// Beside two members that read, a raw member never reads its socket: with frames still waiting
// for it at the host, or with all of them taken by its socket. Either way the end leaves it
// after its deadline and waits for its close only to the end's overall bound, and the two get
// everything.
TEST_F(HostEndTest, MemberThatNeverReadsHoldsTheEndOnlyToItsDeadline)
{
    struct Case {
        int silentTexts;  // of 1000 bytes to the member that never reads
        const char* what;
    };
    constexpr int TEXTS = 200;
    for (const Case c : {Case{600, "more than its socket takes"}, Case{4, "all taken by its socket"}}) {
        SCOPED_TRACE(c.what);
        RawPeer silent;
        Hosted h;
        ASSERT_TRUE(Start(h, 1, {"m0", "m1"}, {{&silent, "silent"}}));
        const int own = h.own[0];
        const BasicString kib(std::string(1000, 'k').c_str());
        for (int k = 0; k < c.silentTexts; ++k) ASSERT_EQ(NetSendText(*h.host, own, h.IdOf("silent"), kib), 1);
        for (int k = 0; k < TEXTS; ++k) {
            const BasicString text(Numbered(k, 16).c_str());
            ASSERT_EQ(NetSendText(*h.host, own, h.IdOf("m0"), text), 1);
            ASSERT_EQ(NetSendText(*h.host, own, h.IdOf("m1"), text), 1);
        }
        const GapWatch gaps;
        const int64_t took = TimedEnd(*h.host);
        EXPECT_LT(took, NET_END_LIMIT_MS + 1000 + gaps.LongestMs()) << "the longest gap " << gaps.LongestMs() << " ms";
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(h.members.Wait(i), 0);
            EXPECT_EQ(h.members.Received(i), Count(0, TEXTS)) << "member " << i;
        }
        RecordProperty(std::string("end took ms, ") + c.what, std::to_string(took));
    }
}

// A raw member with a 4 KiB receive buffer reads 1 KiB at a time on a steady beat while the host
// program sends it a backlog and ends. Every 10 ms (100 KiB a second) it gets the whole backlog
// in order, and the end waits until it has read it all and closed (on a loaded machine, where
// that takes longer, at least to the end's bound); every 100 ms, too slow for
// the end's overall bound, the end returns within the bound, and the member gets the beginning
// of the backlog in order (what the host's socket had taken by then, a frame cut short
// dropped), then the connection's end. The bound counts from the program's request, also when
// the thread comes to it late (a round that takes long on a loaded machine: here the record's
// lock held for a while after the request).
TEST_F(HostEndTest, MemberThatReadsSlowlyGetsTheBacklogWithinTheEndsBound)
{
    struct Case {
        int beatMs;
        bool whole;
        int seenLateMs = 0;
    };
    constexpr int TEXTS = 2500;  // of 100 bytes: about 267 KB
    for (const Case c : {Case{10, true}, Case{100, false}, Case{100, false, 1500}}) {
        SCOPED_TRACE("1 KiB every " + std::to_string(c.beatMs) + " ms, the request seen " + std::to_string(c.seenLateMs) +
                     " ms late");
        RawPeer slow;
        Hosted h;
        ASSERT_TRUE(Start(h, 1, {}, {{&slow, "slow", 4096}}));
        std::atomic<bool> ended{false};
        std::atomic<bool> closed{false};
        std::vector<int> numbers;
        std::thread reader([&] {
            std::string bytes;
            const int fd = slow.Connection();
            const int64_t start = SocketClockMs();
            for (int64_t beat = 1;; ++beat) {
                char chunk[1024];
                const int n = ReceiveOnSocket(fd, chunk, int(sizeof chunk), nullptr);
                if (n == 0 || (n < 0 && LastSocketFailure() != SOCKET_ERR_WOULD_BLOCK)) break;
                if (n > 0) bytes.append(chunk, size_t(n));
                for (int k : TakeFrameNumbers(bytes)) numbers.push_back(k);
                // Once the end has returned, what is still on its way is read at once.
                if (!ended) ThreadSleep(int(std::max<int64_t>(0, start + beat * c.beatMs - SocketClockMs())));
                else if (n < 0) WaitSockets(&fd, 1, false, WAIT_MS);
            }
            closed = true;
            slow.CloseConnection();  // as a member's session does at the host's end
        });
        for (int k = 0; k < TEXTS; ++k) ASSERT_EQ(NetSendText(*h.host, h.own[0], h.IdOf("slow"), BasicString(Numbered(k, 100).c_str())), 1);
        const GapWatch gaps;
        const int64_t asked = SocketClockMs();
        if (c.seenLateMs > 0) {
            MutexLock(&h.host->lock);  // the thread's next round waits for it
            h.host->stopRequest = 1;
            h.host->stopAskedMs = asked;
            ThreadSleep(c.seenLateMs);
            MutexUnlock(&h.host->lock);
        }
        TimedEnd(*h.host);
        const int64_t took = SocketClockMs() - asked;
        const bool closedFirst = closed;
        ended = true;
        reader.join();
        if (c.whole && closedFirst) {
            EXPECT_EQ(numbers, Count(0, TEXTS)) << "got " << numbers.size();
        } else if (c.whole) {
            // A loaded machine slowed the host's rounds or the member's reads past the bound:
            // the end still waited for the member as long as it took bytes, to its bound.
            EXPECT_GE(took, NET_END_LIMIT_MS) << "the end left a member that took bytes";
            EXPECT_EQ(numbers, Count(0, int(numbers.size())));
        } else {
            EXPECT_LT(took, NET_END_LIMIT_MS + 1000 + gaps.LongestMs()) << "the longest gap " << gaps.LongestMs() << " ms";
            EXPECT_EQ(numbers, Count(0, int(numbers.size())));
        }
        std::printf("[ slow     ] 1 KiB every %d ms, the request seen %d ms late: %zu of %d texts arrived, end took %lld ms\n",
                    c.beatMs, c.seenLateMs, numbers.size(), TEXTS, static_cast<long long>(took));
    }
}

// While the host program's player sends in turn to its other player, to everyone and to a member,
// two members send to that other player and to everyone: every receiver gets each sender's texts
// in the order sent, the host program's players included, in the rounds and through the end.
TEST_F(HostEndTest, EachSendersOrderHoldsAtEveryReceiver)
{
    constexpr int OWN_TEXTS = 1500;
    constexpr int RELAYED = 500;  // by each member, to the reader and to everyone
    Hosted h;
    ASSERT_TRUE(Start(h, 2, {"m0", "m1"}));
    const int sender = h.own[0];
    const int reader = h.own[1];
    const int m0 = h.IdOf("m0");
    const int m1 = h.IdOf("m1");
    const std::string relay = "relay " + std::to_string(RELAYED) + " 100 " + std::to_string(reader) + " 0";
    ASSERT_EQ(NetSendText(*h.host, sender, m0, BasicString(relay.c_str())), 1);
    ASSERT_EQ(NetSendText(*h.host, sender, m1, BasicString(relay.c_str())), 1);
    const int to[] = {reader, 0, m0};  // 0: everyone
    for (int k = 0; k < OWN_TEXTS; ++k) ASSERT_EQ(NetSendText(*h.host, sender, to[k % 3], BasicString(Numbered(k, 100).c_str())), 1);
    // The reader's texts by sender, taken until both relays are through.
    std::map<int, std::vector<int>> got;
    const size_t expected = OWN_TEXTS / 3 * 2 + 2 * 2 * RELAYED;
    const auto total = [&] {
        size_t n = 0;
        for (const auto& [from, numbers] : got) n += numbers.size();
        return n;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            for (BasicString t; (t = NetReceiveText(*h.host, reader)).len != 0;) got[NetLastSender()].push_back(std::atoi(t.c_str()));
            return total() >= expected;
        },
        WAIT_MS));
    // The members' texts to everyone that reached the sender, and their "done".
    int done = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (BasicString t; (t = NetReceiveText(*h.host, sender)).len != 0;) done += Text(t) == "done";
            return done == 2;
        },
        WAIT_MS));
    TimedEnd(*h.host);
    std::vector<int> twice;  // a member's relay: each number to the reader, then to everyone
    for (int k = 0; k < RELAYED; ++k) twice.insert(twice.end(), {k, k});
    const auto ownTo = [](std::initializer_list<int> turns) {
        std::vector<int> numbers;
        for (int k = 0; k < OWN_TEXTS; ++k) {
            if (std::find(turns.begin(), turns.end(), k % 3) != turns.end()) numbers.push_back(k);
        }
        return numbers;
    };
    EXPECT_EQ(got[sender], ownTo({0, 1}));
    EXPECT_EQ(got[m0], twice);
    EXPECT_EQ(got[m1], twice);
    EXPECT_EQ(total(), expected);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(h.members.Wait(i), 0);
    EXPECT_EQ(h.members.Received(0, sender), ownTo({1, 2}));
    EXPECT_EQ(h.members.Received(1, sender), ownTo({1}));
    EXPECT_EQ(h.members.Received(0, m1), Count(0, RELAYED));
    EXPECT_EQ(h.members.Received(1, m0), Count(0, RELAYED));
}
