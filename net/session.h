// The network session record: its lists, messages and players, its creation at start-up and
// its end at shutdown. The receiver thread and the session commands build on it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "net/protocol.h"
#include "net/sockets.h"
#include "net/thread_shim.h"

// Shutdown polls the session thread this often, and gives it up after this long without a pass.
inline constexpr int NET_STOP_POLL_MS = 50;
inline constexpr int NET_SHUTDOWN_WAIT_MS = 5000;
// Connections a host keeps open at once; a further one waits in the listen backlog.
inline constexpr int NET_MAX_CONNECTIONS = 128;
// A host closes a member connection that has registered no player this long after its accept
// (its own connection to itself excepted).
inline constexpr int NET_REGISTER_WAIT_MS = 10000;
// Players one member connection may register on a host; further registrations go unanswered.
// The host program's own connection has no such cap.
inline constexpr int NET_PLAYERS_PER_CONNECTION = 64;
// Bytes of frames a host holds for one member connection behind its full socket (the queue is
// offered to the socket before it is judged); a member whose queue would grow past this, or
// whose side took no byte while frames waited for its patience (SocketPeerPatienceMs), is
// dropped. The host's
// own connection is never dropped for its queue: while that holds more, no member is read.
inline constexpr int NET_OUTGOING_LIMIT = 1 << 20;
// The texts waiting for a process's own players are bounded by the memory they take, each
// one a queue node (NET_TEXT_NODE_BYTES, whatever its length): one player's at most
// NET_PLAYER_TEXT_BYTES, so that a program busy for seconds while many peers send to it loses
// none, and a flood to one player leaves room for the others; those of all of the process's
// players together at most NET_TEXT_BYTES, however many players it has. A text past either
// bound is dropped. Texts waiting for players that left (which the program may still read)
// only take what live players leave free: at the bound a live player's text takes the place
// of the latest of them.
inline constexpr size_t NET_PLAYER_TEXT_BYTES = size_t(16) << 20;
inline constexpr size_t NET_TEXT_BYTES = size_t(64) << 20;
// Answers waiting in replies; more are dropped.
inline constexpr int NET_REPLY_LIMIT = 64;
// Leave events a host keeps until the program pops them; further ones are dropped.
inline constexpr int NET_LEAVE_EVENT_LIMIT = 4096;
// An orderly end waits at most this long for the peers to close after it stopped sending. On a
// host's end, a member whose side takes no byte for this long is left.
inline constexpr int NET_END_LINGER_MS = 1000;
// A host's end as a whole (its last round, the writing out of every member's queue, the wait
// for the members' closes, those it left behind included) is over this long after the stop,
// however slowly a member reads: time for about 400 KB to a member that takes 100 KiB a
// second.
inline constexpr int NET_END_LIMIT_MS = 4000;
// A member's end follows what its host takes of the member's bytes, and gives up only after the
// host's patience (SocketPeerPatienceMs) in which it took none, whatever the host sends. However
// the host goes on, the end is over within NetMemberEndMs of the bytes the host had still to
// take when it began: NET_END_LIMIT_MS, or time for a host that takes NET_END_LEAST_RATE bytes
// a second to take them all, and for one that takes NET_PEER_FLOOR_RATE to show it took one
// step of NET_END_STEP_BYTES (the system reports what the host took only as its receive window
// opens again, on loopback in steps of about 128 KB), and NET_END_LINGER_MS more: for the
// system's largest send queue, about 4 MB, about 112 s.
inline constexpr int NET_END_LEAST_RATE = 40000;
inline constexpr int NET_END_STEP_BYTES = 131072;
constexpr int NetMemberEndMs(int unsent)
{
    const int64_t taking = unsent > 0 ? NET_END_LINGER_MS + int64_t(unsent) * 1000 / NET_END_LEAST_RATE +
                                            int64_t(NET_END_STEP_BYTES) * 1000 / NET_PEER_FLOOR_RATE
                                      : 0;
    return int(taking > NET_END_LIMIT_MS ? taking : NET_END_LIMIT_MS);
}
// A member connection a host drops while its member may still send is not closed at once: its
// sending side ends after what its socket holds, and it lingers until the member closes, no
// byte has been read from it nor taken by it for its patience (SocketPeerPatienceMs, and
// NET_LINGER_QUIET_MS at least), or NET_LINGER_TOTAL_MS have passed (and what its socket held
// then, its member's system told it went, is read); then it is closed. One
// dropped for its queue (it overflowed or stalled) or a failed write keeps its players until
// then, and what its member sends meanwhile is read and routed as any member's, its players'
// leave events after its last frame; one that registered no player in time, or sent what
// cannot be framed, has what its member sends read away, at most NET_MAX_CONNECTIONS at once
// (a further one closes the oldest).
inline constexpr int NET_LINGER_QUIET_MS = NET_PEER_PATIENCE_MS;
inline constexpr int NET_LINGER_TOTAL_MS = 10000;
// An idle round waits this long for bytes on the session's sockets.
inline constexpr int NET_IDLE_WAIT_MS = 10;
// Frames read in one round, at most, from the connection to the host and, on a host, from the
// host program's connection to itself.
inline constexpr int NET_HOST_READS_PER_ROUND = 4096;
// On a host, what one round reads at most from each member connection: this many frames, and
// no further frame once this many bytes of them were read (a whole frame of the largest size
// is a round's share). The members take their turns within every round, so a member's burst of
// short texts is read in batches and delays no other member's frames by more than a round, and
// what a round reads (and routes, and so how long an answer waits for it) stays bounded.
// Those are the least each member gets: the members share NET_ROUND_READS frames and
// NET_ROUND_BYTES bytes a round between them evenly where that gives each more, so that a
// member with a backlog among few others is read as fast as the host's rounds come, also on a
// host short of processor time.
inline constexpr int NET_MEMBER_READS_PER_ROUND = 64;
inline constexpr int NET_MEMBER_BYTES_PER_ROUND = NET_PAYLOAD_MAX;
inline constexpr int NET_ROUND_READS = 4096;
inline constexpr int NET_ROUND_BYTES = 64 * 1024;
// When a host's last writing of its members' queues wrote to NET_WRITE_GATHER_MEMBERS of them
// or more, the frames for members then gather in their queues for up to NET_WRITE_GATHER_MS
// after it and go out in one write each, so that a host busy with many members makes one send,
// and wakes each member once, for many texts. A host that wrote to fewer members, or last
// wrote longer ago, writes at once, and so does a queue that holds NET_WRITE_GATHER_BYTES.
inline constexpr int NET_WRITE_GATHER_MS = 4;
inline constexpr int NET_WRITE_GATHER_MEMBERS = 48;
inline constexpr size_t NET_WRITE_GATHER_BYTES = 16384;
// AwaitNetText yields this long watching for a delivery before it sleeps on the condition.
inline constexpr int NET_AWAIT_SPIN_US = 300;
// Inbox entries read from the connection to the host carry this source; others their slot.
inline constexpr int NET_SOURCE_HOST = -1;

// A doubly linked list of heap nodes; each node type begins with prev and next.
template <typename Node>
struct NetList {
    Node* first = nullptr;
    Node* last = nullptr;
    int count = 0;

    void Append(Node* node)
    {
        node->prev = last;
        node->next = nullptr;
        if (last) last->next = node;
        else first = node;
        last = node;
        ++count;
    }
    // Unlinks the node and hands it back, still allocated.
    Node* Unlink(Node* node)
    {
        if (node->prev) node->prev->next = node->next;
        else first = node->next;
        if (node->next) node->next->prev = node->prev;
        else last = node->prev;
        --count;
        return node;
    }
    // Unlinks and frees the node.
    void Remove(Node* node) { delete Unlink(node); }
    // Moves every node of other to the end of this list.
    void TakeAll(NetList& other)
    {
        if (!other.first) return;
        other.first->prev = last;
        if (last) last->next = other.first;
        else first = other.first;
        last = other.last;
        count += other.count;
        other.first = other.last = nullptr;
        other.count = 0;
    }
    void FreeAll()
    {
        while (first) Remove(first);
    }
};

struct NetQueueNode {
    NetQueueNode* prev;
    NetQueueNode* next;
    NetMessage message;
    int source = NET_SOURCE_HOST;  // inbox: the connection the message came in on
};

// What one waiting text takes, and so the texts one player's queue, and all of them, may hold.
inline constexpr size_t NET_TEXT_NODE_BYTES = sizeof(NetQueueNode);
inline constexpr int NET_PLAYER_TEXT_LIMIT = int(NET_PLAYER_TEXT_BYTES / NET_TEXT_NODE_BYTES);
inline constexpr int NET_TEXT_LIMIT = int(NET_TEXT_BYTES / NET_TEXT_NODE_BYTES);
// Nodes kept for reuse, in the session and in its receiver thread each.
inline constexpr int NET_SPARE_NODES = 1024;
// The id of a local record whose player left and whose id the host has given to a new player
// of this process: no text or command reaches it any more.
inline constexpr uint16_t NET_ID_GIVEN_UP = 0xFF01;

struct NetEvent {
    NetEvent* prev;
    NetEvent* next;
    uint16_t id;  // a player who left
};

struct NetPlayer {
    NetPlayer* prev;
    NetPlayer* next;
    int32_t socketSlot = -1;
    uint16_t id = NET_ID_NEW;
    uint8_t isQuery = 0;
    uint8_t reserved = 0;
    char name[128] = {};
    NetList<NetQueueNode> queue;
    uint8_t left = 0;  // the program let this player leave; its queue is still readable
};

struct NetSession {
    uint16_t nextPlayerId = NET_FIRST_ID;
    uint16_t ownId = 0;
    int32_t listenSlot = -1;      // -1: this process does not host
    int32_t connectionSlot = -1;  // the connection to the host
    NetList<NetPlayer> localPlayers;
    NetList<NetPlayer> hostPlayers;
    uint8_t isHost = 0;
    uint8_t stopRequest = 1;
    // When the program asked the running session to stop (SocketClockMs; 0: not asked). The
    // thread's end is bounded from then, however long the round under way when it came took.
    int64_t stopAskedMs = 0;
    uint8_t running = 0;
    uint8_t acceptPlayers = 1;
    // A frame to the host was given up, and the connection's sending side ended after what
    // went: a member's thread then ends its session, following the host's close.
    uint8_t sendingCut = 0;
    Mutex* lock = nullptr;
    NetList<NetQueueNode> inbox;
    NetList<NetQueueNode> replies;
    NetList<NetEvent> leaveEvents;
    uint8_t holdsSocketRef = 0;  // the session still holds its reference to the socket layer
    // How much longer than NET_END_LIMIT_MS the thread's end may run (a member's end whose host
    // still had many of its bytes to take): ending the session waits that much longer for it.
    int32_t endLongerMs = 0;
    // Raised by the receiver thread at every pass of its rounds and of its end: what tells a
    // thread at work, however slowly a loaded machine runs it, from one that is stuck.
    std::atomic<uint32_t> passes{0};
    // Raised, and deliveries counted up, after every round that queued texts for local
    // players; for waiters outside the program's commands (AwaitNetText).
    Condition* delivered = nullptr;
    std::atomic<uint32_t> deliveries{0};
    // Nodes of texts the program has taken, kept for the receiver thread to fill again (at most
    // NET_SPARE_NODES): a text's node is made by that thread and freed by the program's, and
    // reusing it spares the allocator's growing and trimming of that thread's heap per batch.
    NetList<NetQueueNode> spareNodes;
};

extern NetSession* gNetSession;  // created by start-up, destroyed by shutdown

// Start-up: the record with its initial values and its lock, kept in gNetSession.
NetSession* NetSessionCreate();
// A record with its initial values and its lock, not kept anywhere (FreeNetSession frees it).
NetSession* NewNetSession();
// The receiver thread of a running session (its argument is the NetSession*): reads, routes
// and answers messages round by round until a stop request or the host's close, then ends the
// session and clears running as its last step. A host's end first does a last round whole:
// what its program sent before the stop, and what it had read from members, is routed, and
// every member's queue written out before that member's close, as long as the member keeps
// taking bytes (NET_END_LINGER_MS), within NET_END_LIMIT_MS in all. Returns 0.
int NetSessionThread(void* session);
// Waits at most waitMs (real time) until the local player with that id has a text queued;
// true when it has. The program's commands never wait like this (NetReceiveText returns at
// once); tests and benchmarks do, instead of polling NetReceiveText.
bool AwaitNetText(NetSession& session, uint16_t id, int waitMs);
// Frees every player of the list with its queue.
void FreeNetPlayers(NetList<NetPlayer>& players);
// The first player of the list with that id; null if none.
NetPlayer* FindNetPlayer(NetList<NetPlayer>& players, uint16_t id);
// True for the ids the host hands out: 1..0xFEFF.
inline bool IsNetPlayerId(uint32_t id) { return id >= 1 && id <= NET_LAST_PLAYER_ID; }
// Ends a running session: asks the thread to stop and polls every 50 ms while the thread runs.
// It gives the thread up once waitLimitMs (negative: no limit), and the endLongerMs the
// thread's end announces beyond that, have passed by the monotonic clock without a pass of the
// thread (passes): the thread's end has bounds of its own, so only a thread that is stuck is
// given up, never one that a loaded machine runs slowly. When the thread is given up, nothing
// else is touched and running stays 1. Otherwise the slots are closed (the
// connection to the host in order, by the thread as it ends), the socket reference given
// back, the record reset; the result is that SocketsShutdown's result, else 0.
int EndNetSession(NetSession& session, int waitLimitMs);
// Takes listenSlot, connectionSlot and the socket reference out of the record under the lock,
// then closes the slots and gives the reference back outside it. The connection to the host,
// and the further slots given, close in order (SocketCloseOrderly within lingerMs): what was
// sent on them arrives before the end. True (and the SocketsShutdown result) when this call
// gave the reference back.
bool ReleaseNetSessionSockets(NetSession& session, int* shutdownResult, const int* alsoClose = nullptr,
                              int alsoCount = 0, int lingerMs = NET_END_LINGER_MS);
// A frame on the session's connection to the host (NetSendMessage): 1 when sent, else 0. A frame
// given up (in part or whole) ended the connection's sending side: the record notes it
// (sendingCut) for a member's thread.
int NetSendToHost(NetSession& session, int slot, const NetMessage& message, const SocketSendBounds* bounds = nullptr);
// Shutdown: leave messages for the local players, the session end with a 5 s limit, the record
// freed (left alone when its thread would not stop), gNetSession null, 16 SocketsShutdown calls.
void NetSessionDestroy();
// Destroys the lock, frees every list (players with their queues) and the record.
void FreeNetSession(NetSession* session);
