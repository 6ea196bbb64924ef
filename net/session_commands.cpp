// The session commands. They run on the main thread: shared fields are read under the session
// lock into locals, sends happen outside it, and answers are awaited in 20 ms polls.
#include "net/session_commands.h"

#include <algorithm>
#include <cstring>

#include "net/sockets.h"
#include "platform/clock.h"

int gNetLastSender = 0;

namespace {

uint16_t SessionPort(int port) { return port < 1 ? uint16_t(NET_DEFAULT_PORT) : uint16_t(port & 0xFFFF); }

int ConnectionSlotOf(NetSession& s)
{
    MutexLock(&s.lock);
    const int slot = s.connectionSlot;
    MutexUnlock(&s.lock);
    return slot;
}

uint16_t OwnIdOf(NetSession& s)
{
    MutexLock(&s.lock);
    const uint16_t id = s.ownId;
    MutexUnlock(&s.lock);
    return id;
}

// A message on the connection to the host; 0 without one.
int SendToHost(NetSession& s, const NetMessage& m)
{
    const int slot = ConnectionSlotOf(s);
    return slot == -1 ? 0 : NetSendToHost(s, slot, m);
}

// The connection to the host; its frames go out without waiting for the previous one's ACK
// (on the host's connection to itself nothing ever flows back to carry that ACK early).
int ConnectToHost(SocketAddress address)
{
    const int slot = SocketConnectTcp(address, NET_CONNECT_WAIT_MS);
    if (slot != -1) SocketSetNoDelay(slot);
    return slot;
}

// The first step of hosting and joining: the previous session ends (false when its thread
// would not stop within the bound: the record is then left to it), the lists are emptied
// and the record reset.
bool StartOver(NetSession& s)
{
    EndNetSession(s, NET_SHUTDOWN_WAIT_MS);
    MutexLock(&s.lock);
    const bool stopped = s.running == 0;
    if (stopped) {
        FreeNetPlayers(s.localPlayers);
        FreeNetPlayers(s.hostPlayers);
        s.leaveEvents.FreeAll();
        s.listenSlot = -1;
        s.connectionSlot = -1;
        s.nextPlayerId = NET_FIRST_ID;
        s.ownId = 0;
    }
    MutexUnlock(&s.lock);
    return stopped;
}

// Takes the socket layer's reference for the session.
void TakeSocketReference(NetSession& s)
{
    SocketsInit();
    MutexLock(&s.lock);
    s.holdsSocketRef = 1;
    MutexUnlock(&s.lock);
}

// A failed start gives back what it opened; the saved error outlives the clean-up.
int FailStart(NetSession& s)
{
    const int error = GetSocketError();
    ReleaseNetSessionSockets(s, nullptr);
    MutexLock(&s.lock);
    s.running = 0;
    s.stopRequest = 1;
    MutexUnlock(&s.lock);
    SetSocketError(error);
    return 0;
}

// The session counts as running before the thread starts; a thread that cannot be started
// leaves no running session behind.
bool StartThread(NetSession& s, bool host)
{
    MutexLock(&s.lock);
    s.isHost = host ? 1 : 0;
    s.running = 1;
    s.stopRequest = 0;
    s.stopAskedMs = 0;
    s.sendingCut = 0;
    MutexUnlock(&s.lock);
    if (ThreadCreate(NetSessionThread, &s, 0) != -1) return true;
    FailStart(s);
    return false;
}

// The request procedure: the answer of the request's type in reply; false when none came.
bool Request(NetSession& s, uint8_t type, const uint16_t* value, NetMessage& reply)
{
    uint16_t own = OwnIdOf(s);
    if (own == 0) {
        own = uint16_t(NetRegister(s, nullptr));
        if (own == 0) return false;
        MutexLock(&s.lock);
        s.ownId = own;
        MutexUnlock(&s.lock);
    }
    NetMessage request;
    if (value) MakeU16Message(request, type, NET_ID_SERVER, own, *value);
    else MakeNetMessage(request, type, NET_ID_SERVER, own, nullptr, 0);
    MutexLock(&s.lock);
    s.replies.FreeAll();
    MutexUnlock(&s.lock);
    if (!SendToHost(s, request)) return false;
    for (int i = 0; i < NET_ANSWER_POLLS; ++i) {
        bool got = false;
        MutexLock(&s.lock);
        // An answer of another type is a late answer to an earlier request: discarded.
        while (!got && s.replies.first) {
            NetQueueNode* n = s.replies.first;
            got = n->message.header.type == type;
            if (got) reply = n->message;
            s.replies.Remove(n);
        }
        MutexUnlock(&s.lock);
        if (got) return true;
        SleepMs(NET_ANSWER_POLL_MS);
    }
    return false;
}

int PlayerRequestU16(NetSession& s, uint8_t type, const uint16_t* value)
{
    NetMessage reply;
    return Request(s, type, value, reply) ? ReadU16Answer(reply) : 0;
}

}  // namespace

int NetSessionEnd(NetSession& s) { return EndNetSession(s, NET_SHUTDOWN_WAIT_MS); }

int NetHostSession(NetSession& s, int portNumber)
{
    const uint16_t port = SessionPort(portNumber);
    if (!StartOver(s)) return 0;
    TakeSocketReference(s);
    const int listenSlot = SocketListenTcp(port);
    MutexLock(&s.lock);
    s.listenSlot = listenSlot;
    MutexUnlock(&s.lock);
    if (listenSlot == -1) return FailStart(s);
    // The host's own players reach it over a connection to itself, like a member's.
    const int connectionSlot = ConnectToHost(ResolveHost("", port));
    MutexLock(&s.lock);
    s.connectionSlot = connectionSlot;
    MutexUnlock(&s.lock);
    if (connectionSlot == -1) return FailStart(s);
    return StartThread(s, true) ? 1 : 0;
}

int NetJoinSession(NetSession& s, const char* host, int portNumber)
{
    const uint16_t port = SessionPort(portNumber);
    if (!StartOver(s)) return 0;
    TakeSocketReference(s);
    const SocketAddress address = ResolveHost(host ? host : "", port);
    if (address.address == 0 && address.port == 0) return FailStart(s);
    const int connectionSlot = ConnectToHost(address);
    MutexLock(&s.lock);
    s.connectionSlot = connectionSlot;
    MutexUnlock(&s.lock);
    if (connectionSlot == -1) return FailStart(s);
    if (!StartThread(s, false)) return 0;
    NetMessage reply;
    if (Request(s, NET_MSG_HELLO, nullptr, reply)) return 1;
    NetSessionEnd(s);
    return 0;
}

int NetSessionRunning(NetSession& s)
{
    MutexLock(&s.lock);
    const int running = s.running;
    MutexUnlock(&s.lock);
    return running;
}

void NetSetAcceptPlayers(NetSession& s, int flag)
{
    MutexLock(&s.lock);
    s.acceptPlayers = flag != 0 ? 1 : 0;
    MutexUnlock(&s.lock);
}

int NetRegister(NetSession& s, const char* name)
{
    // The thread never frees a local player, so this one stays ours.
    auto* p = new NetPlayer();
    p->socketSlot = -1;
    p->id = NET_ID_PENDING;
    p->isQuery = name ? 0 : 1;
    const char* text = name ? name : "query";
    std::memcpy(p->name, text, strnlen(text, sizeof p->name - 1));
    MutexLock(&s.lock);
    s.localPlayers.Append(p);
    MutexUnlock(&s.lock);
    for (int i = 0; i < NET_ANSWER_POLLS; ++i) {
        MutexLock(&s.lock);
        const uint16_t id = p->id;
        const bool running = s.running != 0;
        MutexUnlock(&s.lock);
        if (IsNetPlayerId(id)) return id;
        SleepMs(NET_ANSWER_POLL_MS);
        if (!running) break;
    }
    MutexLock(&s.lock);
    int result = 0;
    if (IsNetPlayerId(p->id)) {
        result = p->id;  // the answer came with the last poll
    } else {
        // Nothing of it stays to take a later answer: the host may never send one (it does
        // not while it refuses players). An answer that comes after all goes, as every answer
        // does, to the oldest registration waiting then, which so gets the id the host filed
        // under this player's name (and its own answer passes on the same way); only an answer
        // that finds no registration waiting is given back to the host by the thread.
        p->queue.FreeAll();
        s.localPlayers.Remove(p);
    }
    MutexUnlock(&s.lock);
    return result;
}

int NetCreatePlayer(NetSession& s, const char* name) { return NetRegister(s, name ? name : ""); }

void NetPlayerLeave(NetSession& s, int id)
{
    if (id <= 0 || id >= NET_ID_NEW) return;
    // The record stays, its texts readable; from now on they only take what live players
    // leave free.
    MutexLock(&s.lock);
    for (NetPlayer* p = s.localPlayers.first; p; p = p->next) {
        if (p->id == id) p->left = 1;
    }
    MutexUnlock(&s.lock);
    NetMessage leave;
    MakeNetMessage(leave, NET_MSG_LEAVE, NET_ID_SERVER, uint16_t(id), nullptr, 0);
    SendToHost(s, leave);
}

int NetSendText(NetSession& s, int from, int to, const BasicString& text)
{
    // A longer text cannot be framed; cutting it would report a damaged message as sent.
    if (text.len > uint32_t(NET_PAYLOAD_MAX)) return 0;
    NetMessage m;
    MakeNetMessage(m, NET_MSG_DATA, to == 0 ? NET_ID_ALL : uint16_t(to), uint16_t(from), text.buf, int(text.len));
    return SendToHost(s, m);
}

BasicString NetReceiveText(NetSession& s, int id)
{
    BasicString out;
    if (id < 0 || id > 0xFFFF) return out;
    MutexLock(&s.lock);
    NetPlayer* p = FindNetPlayer(s.localPlayers, uint16_t(id));
    if (p && p->queue.first) {
        NetQueueNode* n = p->queue.first;
        gNetLastSender = n->message.header.from;
        out = n->message.payload;
        p->queue.Unlink(n);
        if (s.spareNodes.count < NET_SPARE_NODES) s.spareNodes.Append(n);
        else delete n;
    }
    MutexUnlock(&s.lock);
    return out;
}

int NetGetPlayerCount(NetSession& s)
{
    if (!NetSessionRunning(s)) return 0;
    return PlayerRequestU16(s, NET_MSG_COUNT, nullptr);
}

int NetGetPlayerId(NetSession& s, int n)
{
    const uint16_t value = uint16_t(n);
    return PlayerRequestU16(s, NET_MSG_PLAYER_ID, &value);
}

BasicString NetGetPlayerName(NetSession& s, int id)
{
    const uint16_t value = uint16_t(id);
    NetMessage reply;
    if (!Request(s, NET_MSG_PLAYER_NAME, &value, reply)) return BasicString("NO_DATA");
    reply.payload[std::min<int>(reply.header.length, NET_NAME_ANSWER_MAX)] = '\0';
    return BasicString(reply.payload);
}

int NetPopLeftPlayer(NetSession& s)
{
    int id = 0;
    MutexLock(&s.lock);
    if (s.isHost && s.leaveEvents.last) {
        id = s.leaveEvents.last->id;
        s.leaveEvents.Remove(s.leaveEvents.last);
    }
    MutexUnlock(&s.lock);
    return id;
}

int NetLastSender() { return gNetLastSender; }

// The program's commands, on the process's session record.
int NetHostSession(int port) { return gNetSession ? NetHostSession(*gNetSession, port) : 0; }
int NetJoinSession(const BasicString& host, int port) { return gNetSession ? NetJoinSession(*gNetSession, host.c_str(), port) : 0; }
int NetSessionEnd() { return gNetSession ? NetSessionEnd(*gNetSession) : 0; }
int NetSessionRunning() { return gNetSession ? NetSessionRunning(*gNetSession) : 0; }
void NetSetAcceptPlayers(int flag)
{
    if (gNetSession) NetSetAcceptPlayers(*gNetSession, flag);
}
int NetCreatePlayer(const BasicString& name) { return gNetSession ? NetCreatePlayer(*gNetSession, name.c_str()) : 0; }
void NetPlayerLeave(int id)
{
    if (gNetSession) NetPlayerLeave(*gNetSession, id);
}
int NetSendText(int from, int to, const BasicString& text) { return gNetSession ? NetSendText(*gNetSession, from, to, text) : 0; }
BasicString NetReceiveText(int id) { return gNetSession ? NetReceiveText(*gNetSession, id) : BasicString(); }
int NetGetPlayerCount() { return gNetSession ? NetGetPlayerCount(*gNetSession) : 0; }
int NetGetPlayerId(int n) { return gNetSession ? NetGetPlayerId(*gNetSession, n) : 0; }
BasicString NetGetPlayerName(int id) { return gNetSession ? NetGetPlayerName(*gNetSession, id) : BasicString("NO_DATA"); }
int NetPopLeftPlayer() { return gNetSession ? NetPopLeftPlayer(*gNetSession) : 0; }
