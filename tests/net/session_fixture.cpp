// Shared pieces of the session tests.
#include "session_fixture.h"

#include <algorithm>
#include <cstdio>

#include "net/sockets.h"
#include "platform/clock.h"
#include "raw_peer.h"

bool WaitFor(const std::function<bool()>& condition, int ms)
{
    const int64_t deadline = SocketClockMs() + ms;
    for (;;) {
        if (condition()) return true;
        // One more check after the deadline, so a condition that came true during the last 2 ms
        // sleep still counts as met.
        if (SocketClockMs() >= deadline) return condition();
        ThreadSleep(2);
    }
}

int QueueCount(NetSession& s, uint16_t id)
{
    return Locked(s, [&] {
        NetPlayer* p = FindNetPlayer(s.localPlayers, id);
        return p ? p->queue.count : -1;
    });
}

void LiveSessionTest::SetUp()
{
    UseRealClock();
    ResetSocketLayer();
    // Taken after the reset, so tests compare later reference counts against this fresh baseline.
    baseReferences_ = SocketInitCount();
}

void EndAndFree(NetSession* s)
{
    const int64_t start = SocketClockMs();
    NetSessionEnd(*s);
    const int64_t ended = SocketClockMs();
    // NetSessionEnd can return while the receiver thread still runs, so the record's state is
    // checked again here.
    if (NetSessionRunning(*s)) {
        constexpr int THREAD_WAIT_MS = 120000;
        const bool stopped = WaitFor([&] { return !NetSessionRunning(*s); }, THREAD_WAIT_MS);
        std::printf("[ end      ] the session's thread outlived NetSessionEnd's %lld ms by %lld ms%s\n",
                    static_cast<long long>(ended - start), static_cast<long long>(SocketClockMs() - ended),
                    stopped ? "" : " and still runs");
        // The record is left unfreed rather than freed under a live thread.
        if (!stopped) return;
        NetSessionEnd(*s);  // its sockets, now that no thread uses them
    }
    FreeNetSession(s);
}

void LiveSessionTest::TearDown()
{
    // Ended together, so that their ends run side by side as a program's would.
    for (NetSession* s : sessions_) NetSessionEnd(*s);
    // Every end was already requested in the loop above, so each EndAndFree mostly waits for a
    // thread that is already stopping.
    for (NetSession* s : sessions_) EndAndFree(s);
    sessions_.clear();
    // Runs only after every record is freed, so no session's sockets outlive the layer.
    ResetSocketLayer();
}

NetSession& LiveSessionTest::Make()
{
    sessions_.push_back(NewNetSession());
    return *sessions_.back();
}

bool LiveSessionTest::StartMember(NetSession& s, uint16_t port)
{
    SocketsInit();
    const int slot = SocketConnectTcp(ResolveHost("127.0.0.1", port), 2000);
    // The record is filled even when the connect failed, so NetSessionEnd below gets a running
    // record that holds the reference SocketsInit took.
    MutexLock(&s.lock);
    s.holdsSocketRef = 1;
    s.connectionSlot = slot;
    s.isHost = 0;
    s.running = 1;
    s.stopRequest = 0;
    MutexUnlock(&s.lock);
    if (slot < 0) {
        NetSessionEnd(s);
        return false;
    }
    if (ThreadCreate(NetSessionThread, &s, 0) == -1) {
        MutexLock(&s.lock);
        // Only running is cleared; the slot and socket reference stay for TearDown's end to
        // release.
        s.running = 0;
        MutexUnlock(&s.lock);
        return false;
    }
    return true;
}

uint16_t LiveSessionTest::Host(NetSession& s)
{
    const uint16_t port = FreeLoopbackPort();
    // Any result but 1 counts as failure, so callers test only for 0.
    return NetHostSession(s, port) == 1 ? port : 0;
}

void HostedSessionTest::SetUp()
{
    LiveSessionTest::SetUp();
    port_ = Host(host_);
    // A failed host aborts the test before any body runs against port 0.
    ASSERT_NE(port_, 0);
}

uint16_t RegisterRaw(RawPeer& peer, const char* name, int ms)
{
    NetMessage m;
    MakeRegisterMessage(m, name, name == nullptr);
    if (!peer.SendFrame(m)) return 0;
    NetMessage answer;
    if (peer.ReadFrame(answer, ms) != 1 || answer.header.type != NET_MSG_REGISTERED) return 0;
    // The host addresses REGISTERED to the id it assigned, so the header's to field carries that
    // id.
    return answer.header.to;
}

uint16_t JoinRaw(RawPeer& peer, uint16_t port, const char* name)
{
    return peer.Connect(port) ? RegisterRaw(peer, name) : 0;
}

namespace {

// A count request from id over peer, and its answer as read: -1 when read gave no count.
int CountAnswer(RawPeer& peer, uint16_t id, const std::function<int(NetMessage&)>& read)
{
    NetMessage m;
    // A bare request to the server, sent as player id, with no payload.
    MakeNetMessage(m, NET_MSG_COUNT, NET_ID_SERVER, id, nullptr, 0);
    if (!peer.SendFrame(m)) return -1;
    NetMessage answer;
    // An answer of another type counts as no answer; it is not taken for a count.
    if (read(answer) != 1 || answer.header.type != NET_MSG_COUNT) return -1;
    return ReadU16Answer(answer);
}

}  // namespace

int CountVia(RawPeer& peer, uint16_t id, int ms)
{
    return CountAnswer(peer, id, [&](NetMessage& answer) { return peer.ReadFrame(answer, ms); });
}

int CountAfterBacklog(RawPeer& peer, uint16_t id, int patienceMs)
{
    // Differs from CountVia only in how the answer frame is awaited.
    return CountAnswer(peer, id, [&](NetMessage& answer) { return peer.ReadFrameWhileRead(answer, patienceMs); });
}
