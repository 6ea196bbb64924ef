// The session record's creation and its end at shutdown.
#include "net/session.h"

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

void FreePlayers(NetList<NetPlayer>& players)
{
    for (NetPlayer* p = players.first; p; p = p->next) p->queue.FreeAll();
    players.FreeAll();
}

void SendLeaveMessages(NetSession& s)
{
    std::vector<uint16_t> ids;
    MutexLock(&s.lock);
    const int slot = s.connectionSlot;
    for (NetPlayer* p = s.localPlayers.first; p; p = p->next) {
        if (p->id >= 1 && p->id <= NET_LAST_PLAYER_ID) ids.push_back(p->id);
    }
    MutexUnlock(&s.lock);
    if (slot == -1) return;  // no connection: nothing to tell
    // Sent outside the lock: the session lock is never held across a socket call.
    for (uint16_t id : ids) {
        NetMessage leave;
        MakeNetMessage(leave, NET_MSG_LEAVE, NET_ID_SERVER, id, nullptr, 0);
        NetSendMessage(slot, leave);
    }
}

}  // namespace

NetSession* NetSessionCreate()
{
    if (gNetSession) return gNetSession;
    auto* s = new NetSession();
    MutexInit(&s->lock);
    gNetSession = s;
    return s;
}

int EndNetSession(NetSession& s, int waitLimitMs)
{
    if (ReadRunning(s)) {
        MutexLock(&s.lock);
        s.stopRequest = 1;
        MutexUnlock(&s.lock);
        // The thread checks the request once per round (10 ms when idle); a stuck receiver
        // must not hold the caller for ever.
        for (int waited = 0; ReadRunning(s); waited += NET_STOP_POLL_MS) {
            if (waitLimitMs >= 0 && waited >= waitLimitMs) return 0;
            SleepMs(NET_STOP_POLL_MS);
        }
    }
    if (s.listenSlot != -1) SocketClose(s.listenSlot);
    if (s.connectionSlot != -1) SocketClose(s.connectionSlot);
    s.listenSlot = -1;
    s.connectionSlot = -1;
    int result = 0;
    if (s.holdsSocketRef) {
        s.holdsSocketRef = 0;
        result = SocketsShutdown();
    }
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
    s->leaveEvents.FreeAll();
    s->replies.FreeAll();
    s->inbox.FreeAll();
    FreePlayers(s->hostPlayers);
    FreePlayers(s->localPlayers);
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
