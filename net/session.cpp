// The session record's creation and its end at shutdown.
#include "net/session.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "net/sockets.h"
#include "platform/clock.h"

NetSession* gNetSession = nullptr;

namespace {

constexpr int FINAL_SOCKET_SHUTDOWNS = 16;

uint8_t ReadRunning(NetSession& s)
{
    MutexLock(&s.lock);
    uint8_t running = s.running;
    MutexUnlock(&s.lock);
    return running;
}

void SendLeaveMessages(NetSession& s)
{
    std::vector<uint16_t> ids;
    MutexLock(&s.lock);
    const int slot = s.connectionSlot;
    for (NetPlayer* p = s.localPlayers.first; p; p = p->next) {
        if (IsNetPlayerId(p->id)) ids.push_back(p->id);
    }
    MutexUnlock(&s.lock);
    if (slot == -1) return;  // no connection: nothing to tell
    // Sent outside the lock: the session lock is never held across a socket call. All of them
    // together get one peer's patience, so a host that reads slowly cannot hold the exit.
    const int64_t deadline = SocketClockMs() + NET_PEER_PATIENCE_MS;
    for (uint16_t id : ids) {
        NetMessage leave;
        MakeNetMessage(leave, NET_MSG_LEAVE, NET_ID_SERVER, id, nullptr, 0);
        SocketSendBounds bounds;
        bounds.totalMs = int(std::max<int64_t>(0, deadline - SocketClockMs()));
        if (!NetSendToHost(s, slot, leave, &bounds)) break;
    }
}

}  // namespace

int NetSendToHost(NetSession& s, int slot, const NetMessage& m, const SocketSendBounds* bounds)
{
    int sent = 0;
    SocketSendBounds b = bounds ? *bounds : SocketSendBounds{};
    b.sent = &sent;
    const int r = NetSendMessage(slot, m, &b);
    if (bounds && bounds->sent) *bounds->sent = sent;
    if (r == 0) {
        MutexLock(&s.lock);
        s.sendingCut = 1;
        MutexUnlock(&s.lock);
    }
    return r;
}

void FreeNetPlayers(NetList<NetPlayer>& players)
{
    for (NetPlayer* p = players.first; p; p = p->next) p->queue.FreeAll();
    players.FreeAll();
}

NetPlayer* FindNetPlayer(NetList<NetPlayer>& players, uint16_t id)
{
    for (NetPlayer* p = players.first; p; p = p->next) {
        if (p->id == id) return p;
    }
    return nullptr;
}

namespace {

// Whether the local player with that id has a text queued; the caller holds the lock.
bool HasQueuedText(NetSession& s, uint16_t id)
{
    const NetPlayer* p = FindNetPlayer(s.localPlayers, id);
    return p && p->queue.first;
}

}  // namespace

bool AwaitNetText(NetSession& s, uint16_t id, int waitMs)
{
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(std::max(waitMs, 0));
    // Read before the look, so a delivery after the look shows as a new count.
    const uint32_t seen = s.deliveries.load(std::memory_order_acquire);
    MutexLock(&s.lock);
    bool queued = HasQueuedText(s, id);
    MutexUnlock(&s.lock);
    if (queued) return true;
    // A text on loopback is usually a few dozen microseconds away, less than a sleeping
    // waiter's wake-up costs: yield for a moment while watching the count, then sleep.
    const auto spinEnd = std::min(deadline, start + std::chrono::microseconds(NET_AWAIT_SPIN_US));
    while (s.deliveries.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < spinEnd) {
        ThreadYield();
    }
    MutexLock(&s.lock);
    for (;;) {
        queued = HasQueuedText(s, id);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (queued || left.count() <= 0) break;
        // Without a condition (it could not be made) the wait becomes a short poll.
        if (ConditionWait(&s.delivered, &s.lock, int(left.count())) == THREAD_ERR_INVALID) {
            MutexUnlock(&s.lock);
            ThreadSleep(1);
            MutexLock(&s.lock);
        }
    }
    MutexUnlock(&s.lock);
    return queued;
}

NetSession* NewNetSession()
{
    auto* s = new NetSession();
    MutexInit(&s->lock);
    ConditionInit(&s->delivered);
    return s;
}

NetSession* NetSessionCreate()
{
    if (!gNetSession) gNetSession = NewNetSession();
    return gNetSession;
}

bool ReleaseNetSessionSockets(NetSession& s, int* shutdownResult, const int* alsoClose, int alsoCount, int lingerMs)
{
    MutexLock(&s.lock);
    const int listenSlot = s.listenSlot;
    const int connectionSlot = s.connectionSlot;
    const bool holds = s.holdsSocketRef != 0;
    s.listenSlot = -1;
    s.connectionSlot = -1;
    s.holdsSocketRef = 0;
    MutexUnlock(&s.lock);
    if (listenSlot != -1) SocketClose(listenSlot);
    // A close with bytes unread would reset the connection, and the peer would lose what this
    // side sent last: the sending side ends first, and what still comes is read away.
    std::vector<int> slots(alsoClose, alsoClose + std::max(alsoCount, 0));
    slots.push_back(connectionSlot);
    SocketCloseOrderly(slots.data(), int(slots.size()), lingerMs);
    if (!holds) return false;
    const int result = SocketsShutdown();
    if (shutdownResult) *shutdownResult = result;
    return true;
}

int EndNetSession(NetSession& s, int waitLimitMs)
{
    if (ReadRunning(s)) {
        MutexLock(&s.lock);
        // A request made before (by a wait that gave up) keeps its time.
        if (s.stopRequest == 0 || s.stopAskedMs == 0) s.stopAskedMs = SocketClockMs();
        s.stopRequest = 1;
        MutexUnlock(&s.lock);
        // The thread checks the request once per round (10 ms when idle); a stuck receiver
        // must not hold the caller for ever. The wait is measured on the clock, whatever the
        // polls' sleeps add up to on a loaded machine, from the thread's latest pass.
        uint64_t since = ClockTickMs();
        uint32_t passes = s.passes.load(std::memory_order_relaxed);
        while (ReadRunning(s)) {
            MutexLock(&s.lock);
            const int64_t limit = int64_t(waitLimitMs) + s.endLongerMs;
            MutexUnlock(&s.lock);
            const uint32_t now = s.passes.load(std::memory_order_relaxed);
            if (now != passes) {
                passes = now;
                since = ClockTickMs();
            }
            const int64_t left = limit - int64_t(ClockTickMs() - since);
            if (waitLimitMs >= 0 && left <= 0) return 0;
            SleepMs(waitLimitMs >= 0 ? int(std::min<int64_t>(NET_STOP_POLL_MS, left)) : NET_STOP_POLL_MS);
        }
    }
    int result = 0;
    ReleaseNetSessionSockets(s, &result);
    MutexLock(&s.lock);
    s.stopRequest = 1;
    s.running = 0;
    s.acceptPlayers = 1;
    s.nextPlayerId = NET_FIRST_ID;
    s.ownId = 0;
    MutexUnlock(&s.lock);
    return result;
}

void FreeNetSession(NetSession* s)
{
    if (!s) return;
    MutexDestroy(&s->lock);
    if (s->delivered) ConditionDestroy(&s->delivered);
    s->leaveEvents.FreeAll();
    s->replies.FreeAll();
    s->inbox.FreeAll();
    s->spareNodes.FreeAll();
    FreeNetPlayers(s->hostPlayers);
    FreeNetPlayers(s->localPlayers);
    delete s;
}

void NetSessionDestroy()
{
    if (NetSession* s = gNetSession) {
        SendLeaveMessages(*s);
        EndNetSession(*s, NET_SHUTDOWN_WAIT_MS);
        // A thread that would not stop may still use the record and its lock: leave them.
        if (!ReadRunning(*s)) {
            SocketsShutdown();
            FreeNetSession(s);
        }
    }
    gNetSession = nullptr;
    for (int i = 0; i < FINAL_SOCKET_SHUTDOWNS; ++i) SocketsShutdown();
}
