// A member's own end, with real member processes on loopback: a member that sends a long burst
// to everyone and leaves at once, while the host's process shares its core with busy loops,
// has every text reach every receiver before its leave; so do twelve such members among 52
// that keep sending. And a member process stopped until the host drops it for its queue, then
// resumed within the lingering close's bound, gets all that the host's socket took for it, in
// order, also when it sends on resuming.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "member_processes.h"
#include "net/session_commands.h"
#include "net/socket_commands.h"
#include "net/sockets.h"
#include "raw_peer.h"
#include "session_fixture.h"

namespace {

constexpr int WAIT_MS = 20000;  // for whatever a loaded machine may take a while to move
constexpr size_t TEXT_BYTES = 28;  // a leaver's short texts: 35 bytes on the wire
// A leaver's long texts: 350 bytes on the wire, so that a tenth as many carry as many bytes.
constexpr size_t LONG_TEXT_BYTES = 343;

// The processors this process may use.
std::vector<int> Cpus()
{
    cpu_set_t all;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
    }
    return cpus;
}

// Pins the calling thread (and the threads it starts from now on) to one processor, or to all
// of the given ones but that one.
void Pin(const std::vector<int>& cpus, int cpu, bool only)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) {
        if ((c == cpu) == only) CPU_SET(c, &set);
    }
    if (CPU_COUNT(&set) > 0) sched_setaffinity(0, sizeof set, &set);
}

void PinAll(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::atomic<bool> gResumed{false};
void NoteResumed(int) { gResumed = true; }

// Members in processes of their own, this test program started again as LeaveChild.Member;
// busy loops and those a failed test left running are killed at the end.
struct Children : MemberProcesses {
    Children() : MemberProcesses("LeaveChild.Member", "RUCKUS_NET_LEAVE_REPORT") {}

    // A member of that role and name joining the host at port; its index.
    size_t Start(const std::string& role, const std::string& name, uint16_t port, int count = 0, int avoidCpu = -1,
                 size_t bytes = TEXT_BYTES, int to = 0)
    {
        return MemberProcesses::Start(name, {{"RUCKUS_NET_LEAVE_ROLE", role},
                                             {"RUCKUS_NET_LEAVE_NAME", name},
                                             {"RUCKUS_NET_LEAVE_PORT", std::to_string(port)},
                                             {"RUCKUS_NET_LEAVE_COUNT", std::to_string(count)},
                                             {"RUCKUS_NET_LEAVE_BYTES", std::to_string(bytes)},
                                             {"RUCKUS_NET_LEAVE_TO", std::to_string(to)},
                                             {"RUCKUS_NET_LEAVE_CPU", std::to_string(avoidCpu)}});
    }
};

// Per sender, the numbers of its numbered texts, and whether they came as 0, 1, 2, ...
struct Tally {
    std::map<int, int> count;
    std::map<int, bool> inOrder;
    void Add(int from, const BasicString& t)
    {
        if (t.len == 0 || t.c_str()[0] < '0' || t.c_str()[0] > '9') return;
        const int n = std::atoi(t.c_str());
        bool& ok = inOrder.try_emplace(from, true).first->second;
        int& c = count[from];
        ok = ok && n == c;
        ++c;
    }
};

// The id of each player, by name, as the host's table has them.
std::map<std::string, int> IdsByName(NetSession& host)
{
    std::map<std::string, int> ids;
    const int players = NetGetPlayerCount(host);
    for (int n = 0; n < players; ++n) {
        const int id = NetGetPlayerId(host, n);
        ids[Text(NetGetPlayerName(host, id))] = id;
    }
    return ids;
}

using MemberLeaveTest = LiveSessionTest;

}  // namespace

// A member in a process of its own, this test program started again, by role:
// - "busy" spins on the processor it is pinned to until it is killed;
// - "leaver" waits for a text "go", sends RUCKUS_NET_LEAVE_COUNT numbered texts of
//   RUCKUS_NET_LEAVE_BYTES bytes to player RUCKUS_NET_LEAVE_TO (0: everyone), and
//   at once leaves and ends its session; its exit code is 0 when every send returned 1, and it
//   reports how long its end took (ms);
// - "flooder" waits for a text "flood", then sends texts to everyone without pause, taking what
//   comes now and then, until its session ends;
// - "sender" waits for "go", then sends a text to everyone 50 times a second (on a thread of its
//   own) and takes what comes until a text "stop", and reports for each sender of numbered
//   texts "id count ok";
// - "stopped" takes what comes (the test stops and resumes it); on resuming it sends a text to
//   everyone, and once its session has ended it reports "count ok" of its numbered texts.
TEST(LeaveChild, Member)
{
    const std::string role = Env("RUCKUS_NET_LEAVE_ROLE");
    if (role.empty()) GTEST_SKIP() << "runs only as a member started by MemberLeaveTest";
    const std::vector<int> cpus = Cpus();
    const int cpu = std::atoi(Env("RUCKUS_NET_LEAVE_CPU").c_str());
    if (role == "busy") {
        Pin(cpus, cpu, true);
        for (volatile uint64_t spin = 0;;) {
            spin = spin + 1;
        }
    }
    if (cpu >= 0) Pin(cpus, cpu, false);
    if (role == "stopped") {
        TakeOwnProcessGroup();
        signal(SIGCONT, NoteResumed);
    }
    NetSessionCreate();
    ASSERT_EQ(NetJoinSession(BasicString("127.0.0.1"), std::atoi(Env("RUCKUS_NET_LEAVE_PORT").c_str())), 1);
    const int me = NetCreatePlayer(BasicString(Env("RUCKUS_NET_LEAVE_NAME").c_str()));
    ASSERT_NE(me, 0);
    std::ofstream report(Env("RUCKUS_NET_LEAVE_REPORT"));
    const int64_t deadline = SocketClockMs() + 10 * WAIT_MS;
    Tally tally;
    // Takes what waits; true once a text reading word came.
    int peak = 0;  // the most texts found waiting at once
    const auto take = [&](const char* word) {
        bool seen = false;
        peak = std::max(peak, QueueCount(*gNetSession, uint16_t(me)));
        for (BasicString t; (t = NetReceiveText(me)).len != 0;) {
            tally.Add(NetLastSender(), t);
            seen = seen || (word && t.len == std::strlen(word) && std::memcmp(t.c_str(), word, t.len) == 0);
        }
        return seen;
    };
    // Takes what comes until a text reading word, the session's end or the deadline.
    const auto awaitWord = [&](const char* word) {
        while (!take(word) && NetSessionRunning() && SocketClockMs() < deadline) AwaitNetText(*gNetSession, uint16_t(me), 20);
    };
    if (role == "stopped") {
        bool answered = false;
        for (bool ended = false; SocketClockMs() < deadline;) {
            if (gResumed && !answered) answered = NetSendText(me, 0, BasicString("back")) == 1;
            take(nullptr);
            if (ended) break;
            ended = NetSessionRunning() == 0;  // what was queued before the end is taken next
            AwaitNetText(*gNetSession, uint16_t(me), 20);
        }
        const int count = tally.count.empty() ? 0 : tally.count.begin()->second;
        const bool ok = tally.inOrder.empty() || tally.inOrder.begin()->second;
        report << count << ' ' << ok << ' ' << answered << std::endl;
        NetSessionDestroy();
        return;
    }
    if (role == "flooder") {
        awaitWord("flood");
        const BasicString text(std::string(64, 'f').c_str());
        for (int k = 0; NetSessionRunning() && SocketClockMs() < deadline; ++k) {
            NetSendText(me, 0, text);
            if (k % 64 == 0) take(nullptr);
        }
        NetSessionDestroy();
        return;
    }
    awaitWord("go");
    if (role == "leaver") {
        const int count = std::atoi(Env("RUCKUS_NET_LEAVE_COUNT").c_str());
        const size_t bytes = size_t(std::atoi(Env("RUCKUS_NET_LEAVE_BYTES").c_str()));
        const int to = std::atoi(Env("RUCKUS_NET_LEAVE_TO").c_str());
        for (int k = 0; k < count; ++k) ASSERT_EQ(NetSendText(me, to, BasicString(Numbered(k, bytes).c_str())), 1);
        NetPlayerLeave(me);
        const int64_t start = SocketClockMs();
        NetSessionEnd();
        report << SocketClockMs() - start << std::endl;
        NetSessionDestroy();
        return;
    }
    // The beats go out on a thread of their own, so that a send that waits for a busy host
    // never holds up the reading, which keeps the player's queue far below its bound.
    std::atomic<bool> stop{false};
    std::thread beats([&] {
        for (int64_t next = SocketClockMs(); !stop && NetSessionRunning() && SocketClockMs() < deadline; next += 20) {
            NetSendText(me, 0, BasicString("beat"));
            const int64_t now = SocketClockMs();
            if (next > now) ThreadSleep(int(next - now));
        }
    });
    while (!stop && NetSessionRunning() && SocketClockMs() < deadline) {
        stop = take("stop");
        if (!stop) AwaitNetText(*gNetSession, uint16_t(me), 5);
    }
    stop = true;
    beats.join();
    for (const auto& [from, count] : tally.count) report << from << ' ' << count << ' ' << tally.inOrder[from] << '\n';
    report << "peak " << peak << '\n';
    report.close();
    NetSessionEnd();
    NetSessionDestroy();
}

namespace {

// Leavers each send count texts of bytes bytes to everyone and leave at once, among senders
// that keep sending 50 texts a second; with busyLoops, the host's process shares one processor
// with that many busy loops. Every receiver, the host program's player and every sender, gets
// every leaver's texts whole and in order; the host program's player gets each leave after
// them. The leavers' texts together stay well under what a player's queue holds, so that a
// receiver whose reading falls behind the whole burst on a loaded machine still holds it all.
void LeaversAmongSenders(int leavers, int senders, int count, int busyLoops, size_t bytes = TEXT_BYTES)
{
    ASSERT_LE(leavers * count, NET_PLAYER_TEXT_LIMIT * 4 / 5);
    const std::vector<int> cpus = Cpus();
    const bool pinned = busyLoops > 0 && cpus.size() > 1;
    const int hostCpu = pinned ? cpus.front() : -1;
    if (pinned) Pin(cpus, hostCpu, true);  // the host's receiver thread starts pinned too
    auto session = std::unique_ptr<NetSession, void (*)(NetSession*)>(NewNetSession(), EndAndFree);
    NetSession& host = *session;
    const uint16_t port = FreeLoopbackPort();
    const bool hosting = NetHostSession(host, port) == 1;
    if (pinned) PinAll(cpus);
    ASSERT_TRUE(hosting);
    const int own = NetCreatePlayer(host, "own");
    ASSERT_NE(own, 0);
    Children children;
    std::vector<size_t> leaverAt;
    std::vector<size_t> senderAt;
    for (int i = 0; i < busyLoops && pinned; ++i) children.Start("busy", "busy" + std::to_string(i), port, 0, hostCpu);
    for (int i = 0; i < senders; ++i) senderAt.push_back(children.Start("sender", "sender" + std::to_string(i), port, 0, hostCpu));
    for (int i = 0; i < leavers; ++i) {
        leaverAt.push_back(children.Start("leaver", "leaver" + std::to_string(i), port, count, hostCpu, bytes));
    }
    ASSERT_TRUE(WaitFor([&] { return NetGetPlayerCount(host) == 1 + senders + leavers; }, 3 * WAIT_MS));
    std::map<std::string, int> ids = IdsByName(host);
    std::vector<int> leaverIds;
    for (int i = 0; i < leavers; ++i) leaverIds.push_back(ids["leaver" + std::to_string(i)]);
    ASSERT_EQ(NetSendText(host, own, 0, BasicString("go")), 1);
    // The host program's player takes everything until every leaver's leave event came.
    Tally tally;
    std::map<int, int> countAtLeave;
    const int64_t deadline = SocketClockMs() + 3 * WAIT_MS;
    while (int(countAtLeave.size()) < leavers && SocketClockMs() < deadline) {
        for (BasicString t; (t = NetReceiveText(host, own)).len != 0;) tally.Add(NetLastSender(), t);
        for (int id; (id = NetPopLeftPlayer(host)) != 0;) {
            for (BasicString t; (t = NetReceiveText(host, own)).len != 0;) tally.Add(NetLastSender(), t);
            if (std::find(leaverIds.begin(), leaverIds.end(), id) != leaverIds.end()) countAtLeave[id] = tally.count[id];
        }
        AwaitNetText(host, uint16_t(own), 5);
    }
    for (int id : leaverIds) {
        SCOPED_TRACE("leaver " + std::to_string(id));
        ASSERT_TRUE(countAtLeave.count(id)) << "no leave event; " << tally.count[id] << " texts came";
        EXPECT_EQ(countAtLeave[id], count) << "texts before its leave at the host program's player";
        EXPECT_TRUE(tally.inOrder[id]);
    }
    for (size_t i : leaverAt) {
        EXPECT_EQ(children.Wait(i), 0);
        const std::vector<std::string> report = children.Report(i);
        std::printf("[ leaver   ] its end took %s ms\n", report.empty() ? "?" : report[0].c_str());
    }
    // Every leaver's texts were queued for every sender before its leave: a stop now comes
    // after them.
    ASSERT_EQ(NetSendText(host, own, 0, BasicString("stop")), 1);
    for (size_t i : senderAt) {
        ASSERT_EQ(children.Wait(i), 0);
        std::map<int, std::pair<int, bool>> got;
        std::string peak = "?";
        for (const std::string& line : children.Report(i)) {
            std::istringstream words(line);
            int from = 0, n = 0, ok = 0;
            if (line.rfind("peak ", 0) == 0) peak = line.substr(5);
            else if (words >> from >> n >> ok) got[from] = {n, ok != 0};
        }
        std::printf("[ sender   ] %zu: at most %s texts waited for it at once\n", i, peak.c_str());
        for (int id : leaverIds) {
            SCOPED_TRACE("sender " + std::to_string(i) + ", leaver " + std::to_string(id));
            EXPECT_EQ(got[id].first, count);
            EXPECT_TRUE(got[id].second);
        }
    }
}

}  // namespace

// One member sends 12,000 texts to everyone and leaves at once, while two others send 50 a
// second and the host's process shares its processor with three busy loops.
TEST_F(MemberLeaveTest, BurstOfALeaverReachesEveryReceiverWhileTheHostIsSlow)
{
#if defined(RUCKUS_THREAD_SANITIZER)
    // A host under ThreadSanitizer, sharing its processor with the loops and with the other
    // tests of a parallel run, can fall a second behind a 400 KB send queue: the end's bound
    // would then be what is tested. The same shape, with what such a host carries in time.
    LeaversAmongSenders(1, 2, 5000, 3);
#else
    LeaversAmongSenders(1, 2, 12000, 3);
#endif
}

// One member sends 5,000 texts to everyone and leaves at once, among 48 that send 50 a second
// each, while the host's process shares its processor with three busy loops: the host serves
// so many members on so little processor time that it takes the leaver's bytes in rare steps,
// while it relays the others' texts to it all along.
TEST_F(MemberLeaveTest, BurstOfALeaverAmongFortyEightSendersOnABusyHost)
{
#if defined(RUCKUS_THREAD_SANITIZER) || defined(__SANITIZE_ADDRESS__)
    // A sanitized host on a quarter of a processor relays each round's texts to 49 players so
    // slowly that a member's share of its reads falls below the 40 KB a second a member's end
    // waits for: the same shape, with the members such a host serves at that pace.
    LeaversAmongSenders(1, 16, 5000, 3);
#else
    LeaversAmongSenders(1, 48, 5000, 3);
#endif
}

// Twelve members send 350 KB of texts (1,000 of 350 bytes) to everyone each and leave at once,
// among 52 that keep sending; nothing throttled.
TEST_F(MemberLeaveTest, TwelveLeaversAmongFiftyTwoSenders)
{
#if defined(RUCKUS_THREAD_SANITIZER) || defined(__SANITIZE_ADDRESS__)
    // A sanitized host routes each text to 63 players too slowly to take twelve leavers' last
    // 230 KB each within the end's 4 s: the same shape, with what such a host can carry.
    LeaversAmongSenders(12, 52, 200, 0, LONG_TEXT_BYTES);
#else
    LeaversAmongSenders(12, 52, 1000, 0, LONG_TEXT_BYTES);
#endif
}

// A member sends 3,000 texts to the host program's player and ends at once, beside 8, then 16
// members that send to everyone without pause: the player gets all of them, in order, before
// the leaver's leave (also where the host dropped the leaver for its queue meanwhile: what it
// sends until its close is still routed).
TEST_F(MemberLeaveTest, LeaverBesideMembersSendingWithoutPauseDeliversAll)
{
    constexpr int TEXTS = 3000;
    for (const int flooders : {8, 16}) {
        SCOPED_TRACE(std::to_string(flooders) + " members sending without pause");
        NetSession& host = Make();
        const uint16_t port = Host(host);
        ASSERT_NE(port, 0);
        const int own = NetCreatePlayer(host, "own");
        ASSERT_NE(own, 0);
        Children children;
        std::vector<size_t> flooderAt;
        for (int i = 0; i < flooders; ++i) flooderAt.push_back(children.Start("flooder", "flooder" + std::to_string(i), port));
        const size_t leaverAt = children.Start("leaver", "leaver", port, TEXTS, -1, TEXT_BYTES, own);
        ASSERT_TRUE(WaitFor([&] { return NetGetPlayerCount(host) == 2 + flooders; }, 3 * WAIT_MS));
        const int leaver = IdsByName(host)["leaver"];
        ASSERT_NE(leaver, 0);
        // The floods begin once every member is in: a member that cannot read as fast as they
        // come is dropped for its queue, the leaver too if it waited among them for long.
        ASSERT_EQ(NetSendText(host, own, 0, BasicString("flood")), 1);
        ASSERT_EQ(NetSendText(host, own, leaver, BasicString("go")), 1);
        Tally tally;
        bool left = false;
        int countAtLeave = -1;
        const int64_t deadline = SocketClockMs() + 3 * WAIT_MS;
        while (!left && SocketClockMs() < deadline) {
            for (BasicString t; (t = NetReceiveText(host, own)).len != 0;) tally.Add(NetLastSender(), t);
            for (int id; (id = NetPopLeftPlayer(host)) != 0;) {
                if (id != leaver) continue;
                for (BasicString t; (t = NetReceiveText(host, own)).len != 0;) tally.Add(NetLastSender(), t);
                left = true;
                countAtLeave = tally.count[leaver];
            }
            AwaitNetText(host, uint16_t(own), 5);
        }
        EXPECT_EQ(children.Wait(leaverAt), 0) << "a send returned 0";
        const std::vector<std::string> report = children.Report(leaverAt);
        std::printf("[ leaver   ] beside %d: %d of %d texts before its leave; its end took %s ms\n", flooders,
                    countAtLeave, TEXTS, report.empty() ? "?" : report[0].c_str());
        EXPECT_TRUE(left) << "no leave event";
        EXPECT_EQ(countAtLeave, TEXTS);
        EXPECT_TRUE(tally.inOrder[leaver]);
        NetSessionEnd(host);
        for (size_t i : flooderAt) EXPECT_EQ(children.Wait(i), 0);
    }
}

// A member process stopped while the host program sends it texts of 500 bytes: its queue stalls
// and it is dropped (the host ends its sending side towards it). Resumed within the lingering
// close's bound, it sends a text at once, and still gets every text the host's socket took for
// it (what its own socket holds and what the host's held), in order, and then the end; the text
// it sent reaches the host program's player, and its player's leave follows.
TEST_F(MemberLeaveTest, StoppedMemberResumedWithinTheLingerGetsWhatTheHostsSocketTook)
{
    constexpr int FRAME = NET_HEADER_BYTES + 500;
    const SocketWaitLimits saved = GetSocketWaitLimits();
    SocketWaitLimits quick = saved;
    quick.sendStallMs = 1000;
    quick.peerFloorRate = 0;
    SetSocketWaitLimits(quick);
    NetSession& host = Make();
    const uint16_t port = Host(host);
    ASSERT_NE(port, 0);
    const int own = NetCreatePlayer(host, "own");
    ASSERT_NE(own, 0);
    SocketAddress ownEnd{};
    ASSERT_TRUE(SocketLocalAddress(host.connectionSlot, &ownEnd));
    Children children;
    const size_t at = children.Start("stopped", "stopped", port);
    ASSERT_TRUE(WaitFor([&] { return NetGetPlayerCount(host) == 2; }, 3 * WAIT_MS));
    const int id = IdsByName(host)["stopped"];
    ASSERT_NE(id, 0);
    int memberPort = 0, hostPort = 0;
    long memberTx = 0, memberRx = 0, hostTx = 0, hostRx = 0;
    ASSERT_TRUE(QueuesOf(-1, port, AddressPort(ownEnd), memberPort, memberTx, memberRx));
    ASSERT_EQ(kill(children.Pid(at), SIGSTOP), 0);
    // The drop comes once both sockets and the host's queue for it are full: a bound in what
    // was sent (far more than they hold), and in time only while no text goes out at all.
    constexpr int64_t DROP_WITHIN_BYTES = int64_t(64) << 20;
    bool dropped = false;
    int64_t sentBytes = 0;
    int64_t sentAt = SocketClockMs();
    std::string lastFailure;
    int64_t lookedAt = 0;
    for (int k = 0; !dropped && sentBytes < DROP_WITHIN_BYTES && SocketClockMs() - sentAt < WAIT_MS; ++k) {
        if (NetSendText(host, own, id, BasicString(Numbered(k, 500).c_str())) == 1) {
            sentBytes += FRAME;
            sentAt = SocketClockMs();
        } else {
            lastFailure = NetErrorText().c_str();
        }
        if (SocketClockMs() - lookedAt >= 20) {
            lookedAt = SocketClockMs();
            dropped = EndedSending(port, memberPort);
        }
    }
    ASSERT_TRUE(dropped) << "after " << sentBytes << " bytes of texts for it; the last failed send: " << lastFailure
                         << "; the session runs: " << NetSessionRunning(host);
    const int64_t droppedAt = SocketClockMs();
    ThreadSleep(500);  // the host's last bytes to it settle: its receive window is closed
    ASSERT_TRUE(QueuesOf(-1, port, AddressPort(ownEnd), memberPort, memberTx, memberRx));
    ASSERT_TRUE(QueuesOf(port, memberPort, -1, hostPort, hostTx, hostRx));
    ASSERT_EQ(kill(children.Pid(at), SIGCONT), 0);
    EXPECT_LT(SocketClockMs() - droppedAt, NET_LINGER_QUIET_MS);
    EXPECT_EQ(children.Wait(at), 0);
    SetSocketWaitLimits(saved);
    const std::vector<std::string> report = children.Report(at);
    ASSERT_EQ(report.size(), 1u);
    std::istringstream words(report[0]);
    long count = 0;
    int ok = 0, answered = 0;
    ASSERT_TRUE(words >> count >> ok >> answered);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(answered);
    // Whole frames of what both sockets held (the last one may have been cut short at the drop).
    EXPECT_GE(count * FRAME, memberRx + hostTx - FRAME) << "its socket held " << memberRx << ", the host's " << hostTx;
    EXPECT_GT(count * FRAME, memberRx) << "more than its own socket held";
    // What it sent on resuming was routed, then its player left.
    bool back = false, left = false;
    EXPECT_TRUE(WaitFor(
        [&] {
            for (BasicString t; (t = NetReceiveText(host, own)).len != 0;) back = back || (NetLastSender() == id && t.len == 4);
            for (int l; (l = NetPopLeftPlayer(host)) != 0;) left = left || l == id;
            return left;
        },
        WAIT_MS));
    EXPECT_TRUE(back) << "its text after the drop reached the host program's player";
    std::printf("[ resumed  ] got %ld texts; its socket held %ld bytes, the host's %ld\n", count, memberRx, hostTx);
}
