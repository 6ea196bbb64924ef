// A host program's last texts, sent just before it ends the session, against members in
// processes of their own (this test program started again): each member gets every text in
// the order sent, the host program's own players too, a relay between members is written out
// whole, and a member that never reads holds the end no longer than its deadline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/session_commands.h"
#include "net/sockets.h"
#include "platform/process.h"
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
class MemberProcesses {
public:
    MemberProcesses()
    {
        char folder[] = "/tmp/ruckus_net_end_XXXXXX";
        if (mkdtemp(folder)) folder_ = folder;
    }
    ~MemberProcesses()
    {
        for (int pid : pids_) {
            if (pid > 0) WaitProcess(pid);
        }
        for (const std::string& report : reports_) unlink(report.c_str());
        if (!folder_.empty()) rmdir(folder_.c_str());
    }

    // Starts a member that joins the host at port with one player of that name.
    void Start(uint16_t port, const std::string& name)
    {
        reports_.push_back(folder_ + "/" + name);
        setenv("RUCKUS_NET_END_PORT", std::to_string(port).c_str(), 1);
        setenv("RUCKUS_NET_END_NAME", name.c_str(), 1);
        setenv("RUCKUS_NET_END_REPORT", reports_.back().c_str(), 1);
        pids_.push_back(StartProcess({"/proc/self/exe", "--gtest_filter=HostEndChild.Member"}));
        unsetenv("RUCKUS_NET_END_PORT");
        unsetenv("RUCKUS_NET_END_NAME");
        unsetenv("RUCKUS_NET_END_REPORT");
        EXPECT_GT(pids_.back(), 0);
    }

    // Waits for member i to end: its exit code.
    int Wait(size_t i)
    {
        const int code = pids_[i] > 0 ? WaitProcess(pids_[i]) : -1;
        pids_[i] = -1;
        return code;
    }

    // The numbers member i received, in order (after Wait).
    std::vector<int> Received(size_t i) const
    {
        std::ifstream in(reports_[i]);
        std::vector<int> numbers;
        for (int n; in >> n;) numbers.push_back(n);
        return numbers;
    }

private:
    std::string folder_;
    std::vector<int> pids_;
    std::vector<std::string> reports_;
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
    MemberProcesses members;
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

// How long the host's end took, in ms.
int64_t TimedEnd(NetSession& host)
{
    const int64_t start = SocketClockMs();
    NetSessionEnd(host);
    return SocketClockMs() - start;
}

class HostEndTest : public LiveSessionTest {
protected:
    // Hosts a session whose program has ownPlayers players, joins each raw peer under its name
    // and starts a member process for each of names; then waits until all are in the session.
    // False when a step failed.
    bool Start(Hosted& h, int ownPlayers, const std::vector<std::string>& names,
               const std::vector<std::pair<RawPeer*, std::string>>& raws = {})
    {
        h.host = &Make();
        const uint16_t port = Host(*h.host);
        if (port == 0) return false;
        for (int i = 0; i < ownPlayers; ++i) h.own.push_back(NetCreatePlayer(*h.host, ("own" + std::to_string(i)).c_str()));
        for (const auto& [peer, name] : raws) {
            if (JoinRaw(*peer, port, name.c_str()) == 0) return false;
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
// host ends the session and nothing is left; it writes the number of each text to its report.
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
    std::vector<int> numbers;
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
        numbers.push_back(std::atoi(t.c_str()));
    }
    std::ofstream out(report);
    for (int n : numbers) out << n << '\n';
    out.close();
    NetSessionDestroy();
}

// The host program sends numbered texts to every member's player and ends at once: each
// member gets all of them in order, also more than a socket takes at once.
TEST_F(HostEndTest, MembersGetEveryTextSentBeforeTheEnd)
{
    struct Case {
        int members;
        int texts;
        int bytes;
    };
    for (const Case c : {Case{1, 200, 16}, Case{2, 200, 16}, Case{8, 200, 16}, Case{1, 4000, 1000},
                         Case{4, 1000, 1000}}) {
        const std::string row = std::to_string(c.members) + " members, " + std::to_string(c.texts) + " texts of " +
                                std::to_string(c.bytes);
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
        std::string arrived;
        for (int i = 0; i < c.members; ++i) {
            EXPECT_EQ(h.members.Wait(size_t(i)), 0);
            const std::vector<int> got = h.members.Received(size_t(i));
            EXPECT_EQ(got, Count(0, c.texts)) << "member " << i << " got " << got.size();
            arrived += (i ? "," : "") + std::to_string(got.size());
        }
        RecordProperty(row, arrived + " arrived, end took " + std::to_string(took) + " ms");
    }
}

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

// Beside two members that read, a raw member never reads its socket while frames wait for it:
// the end returns within its deadline, and the two get everything.
TEST_F(HostEndTest, MemberThatNeverReadsHoldsTheEndOnlyToItsDeadline)
{
    constexpr int TEXTS = 200;
    RawPeer silent;
    Hosted h;
    ASSERT_TRUE(Start(h, 1, {"m0", "m1"}, {{&silent, "silent"}}));
    const int own = h.own[0];
    // More than the silent member's socket takes, less than its queue may hold.
    const BasicString kib(std::string(1000, 'k').c_str());
    for (int k = 0; k < 600; ++k) ASSERT_EQ(NetSendText(*h.host, own, h.IdOf("silent"), kib), 1);
    for (int k = 0; k < TEXTS; ++k) {
        const BasicString text(Numbered(k, 16).c_str());
        ASSERT_EQ(NetSendText(*h.host, own, h.IdOf("m0"), text), 1);
        ASSERT_EQ(NetSendText(*h.host, own, h.IdOf("m1"), text), 1);
    }
    const int64_t took = TimedEnd(*h.host);
    EXPECT_LT(took, NET_END_LINGER_MS + 1000);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(h.members.Wait(i), 0);
        EXPECT_EQ(h.members.Received(i), Count(0, TEXTS)) << "member " << i;
    }
    RecordProperty("end took ms", std::to_string(took));
}
