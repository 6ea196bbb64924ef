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
    for (NetPlayer* p = s.localPlayers.first; p; p = p->next) {
        if (p->id >= 1 && p->id <= NET_LAST_PLAYER_ID) ids.push_back(p->id);
    }
    MutexUnlock(&s.lock);
    for (uint16_t id : ids) {
        if (s.connectionSlot == -1) return;  // no connection: nothing to tell
        uint8_t bytes[NET_HEADER_BYTES];
        EncodeNetHeader(NetMessageHeader{NET_MSG_LEAVE, 0, NET_ID_SERVER, id}, bytes);
        SocketSend(s.connectionSlot, bytes, NET_HEADER_BYTES, nullptr);
    }
}

}  // namespace

void EncodeNetHeader(const NetMessageHeader& h, uint8_t out[NET_HEADER_BYTES])
{
    out[0] = h.type;
    out[1] = static_cast<uint8_t>(h.length & 0xFF);
    out[2] = static_cast<uint8_t>(h.length >> 8);
    out[3] = static_cast<uint8_t>(h.to & 0xFF);
    out[4] = static_cast<uint8_t>(h.to >> 8);
    out[5] = static_cast<uint8_t>(h.from & 0xFF);
    out[6] = static_cast<uint8_t>(h.from >> 8);
}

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
