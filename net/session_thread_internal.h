// The session's receiver thread as a class: its rounds (session_thread.cpp) and a host's end,
// its last round and its close (session_end.cpp), share its state.
#pragma once
#include <bitset>
#include <climits>
#include <cstdint>
#include <vector>

#include "net/lingering_closes_internal.h"
#include "net/outgoing_queue_internal.h"
#include "net/session.h"
#include "net/sockets.h"

struct NetConnection {
    int slot = -1;
    NetFrameReader reader;
    bool ready = true;  // bytes, a close or an error were waiting at the last look
    int64_t acceptedMs = 0;
    bool registered = false;  // a player registered over it, or it is the host's own connection
    // The host's connection to itself: read by this thread, so never dropped for its queue,
    // and its players are not capped.
    bool own = false;
    NetOutgoingQueue out;
    // A host's end: its last round ended this connection's sending side; the member closed,
    // or was left; what its side has taken of the bytes written to it, and when that last grew.
    bool sendingEnded = false;
    bool endDone = false;
    bool endLeft = false;  // the end left it (it did not close): it is closed in order
    SocketPeerProgress endProgress;
    // The grain in which its socket shows what its member took (SocketGrainBytes), for its
    // patience.
    int grainBytes = 0;
    // Being dropped (its queue overflowed or stalled, or its socket failed): nothing more is
    // written to it, and its sending side ended after what its socket held. What its member
    // still sends is read and routed like any member's until its read side ends or it lingers
    // past a bound (lingerOver): no byte read from it nor taken by it for its patience
    // (NET_LINGER_QUIET_MS at least), or NET_LINGER_TOTAL_MS since the drop (dropMs), after
    // which it is read only to the end of what its socket held then.
    bool dropping = false;
    bool lingerOver = false;
    // The bytes still to be read of what its socket and reader held at the drop, and again once
    // the drop passed NET_LINGER_TOTAL_MS (lingerOver): it is dropped once those are read.
    int64_t dropHeld = 0;
    int64_t dropMs = 0;
    int64_t dropLookedMs = 0;  // when what its member took was last looked at
    SocketPeerProgress dropProgress;
    // Its read side ended, or its drop passed a bound: it is dropped once the frames read from
    // it are processed. peerEnded: its member closed it, or it failed, so nothing more comes
    // and it closes at once, as one whose drop passed a bound does; otherwise it lingers.
    bool readEnded = false;
    bool peerEnded = false;
};

// A frame to send once the lock is released: message index into the round's list, with the
// receiver written over its to field.
struct NetOutgoing {
    int slot;
    int message;
    uint16_t to;
};

class NetReceiver {
public:
    explicit NetReceiver(NetSession& s) : s_(s) {}
    ~NetReceiver() { spare_.FreeAll(); }
    NetReceiver(const NetReceiver&) = delete;
    NetReceiver& operator=(const NetReceiver&) = delete;
    void Run();

private:
    // A pass of the rounds or of the end: what the wait for the thread sees of its work.
    void Pass() { s_.passes.fetch_add(1, std::memory_order_relaxed); }
    bool Round();
    void Process(bool& busy);
    bool LastRound(int64_t deadline);
    bool ReadLast(bool& ownEnded);
    bool FollowMember(NetConnection& c, int64_t now);
    void LastWait(int connectionSlot, bool hostEnded, bool ownEnded, int waitMs);
    void SendRegistrations(bool& busy);
    int ReadFrames(NetFrameReader& reader, int slot, int source, int limit, bool& busy, int byteLimit = INT_MAX,
                   int* read = nullptr);
    bool ReadHostConnection(int slot, bool& busy, bool failureEnds = false);
    void ServeMembers(int listenSlot, int connectionSlot, bool accept, bool& busy);
    bool OwnQueueFull();
    NetConnection* ConnectionOf(int slot);
    void DropForgedMessages();
    void DropConnection(size_t index);
    void StartDrop(NetConnection& c, int64_t now);
    void JudgeDropping(int64_t now);
    void DropEnded();
    template <typename Match>
    void RemoveHostPlayers(Match match);
    void RecordLeave(uint16_t id, bool now = false);
    void RecordLeavesDue(bool all);
    void Append(NetList<NetQueueNode>& list, const NetMessage& m, int source);
    void FreeInbox();
    bool CameFromPlayerOn(const NetMessage& m, int slot);
    void Deliver();
    bool MakeRoom(const NetPlayer& p, int& live, int& departed, NetPlayer*& evict);
    void Route();
    void Answer(const NetQueueNode& request);
    bool IsAnswer(const NetQueueNode& n) const;
    void FileAnswer(const NetMessage& m);
    void GiveUpId(const NetPlayer* holder);
    int Keep(const NetMessage& m);
    void Queue(int slot, const NetMessage& m, uint16_t to) { Queue(slot, Keep(m), to); }
    void Queue(int slot, int message, uint16_t to) { outgoing_.push_back(NetOutgoing{slot, message, to}); }
    uint16_t FreePlayerId();
    bool ComesBackLater(const NetMessage& m, int source);
    bool Flush(int connectionSlot);
    bool WriteQueues(int64_t now);
    bool Gathers(int64_t now) const;
    void DropStuckConnections(int64_t now);
    bool Survey(int connectionSlot, int listenSlot, bool accept, int waitMs);
    void IdleWait(int listenSlot, int connectionSlot, bool accept, int waitMs = NET_IDLE_WAIT_MS);
    void End(int64_t deadline);
    void FollowHost(int slot);
    bool Send(int slot, const NetMessage& m);
    static bool StopRequested(void* context);

    NetSession& s_;
    std::vector<NetConnection> connections_;
    std::vector<int> indexOfSlot_ = std::vector<int>(SOCKET_SLOT_COUNT, -1);  // into connections_
    std::bitset<0x10000> idsInUse_;
    // Per sender id: texts queued on the host's connection to itself and not yet read back.
    std::vector<uint32_t> onTheWayHome_ = std::vector<uint32_t>(0x10000, 0);
    // Per sender id: the last processing (counted in processed_) in which a text of that
    // sender was left to go home over the host's connection to itself.
    std::vector<uint32_t> wentHomeIn_ = std::vector<uint32_t>(0x10000, 0);
    uint32_t processed_ = 0;
    // Players that left, whose leave events wait until the texts they sent that go to the host
    // program's players over its connection to itself are through.
    std::vector<uint16_t> leavesDue_;
    NetFrameReader hostReader_;
    // What the last look at the sockets found; a socket left out of it counts as ready.
    bool hostReady_ = true;
    bool listenReady_ = true;
    bool surveyed_ = false;   // the idle wait's look still stands for the next round
    bool delivered_ = false;  // this round queued a text for a local player
    bool stopped_ = false;    // the rounds ended on a stop request (not on the host's close)
    int64_t endFromMs_ = 0;   // where the end's bounds count from: the stop's asking, or its sight
    // Members' writes may gather (Round sets it for its Flush); when the members' queues were
    // last written and how many of them; whether frames were left to gather.
    bool gather_ = false;
    int64_t wroteMs_ = 0;
    int wroteTo_ = 0;
    bool gathering_ = false;
    std::vector<NetMessage> messages_;
    std::vector<NetOutgoing> outgoing_;
    // Nodes for Append to fill: the inbox's of earlier rounds and those the program gave back.
    NetList<NetQueueNode> spare_;
    // Dropped member connections read away until their members close (DropConnection).
    NetLingeringCloses lingering_{NET_LINGER_QUIET_MS, NET_LINGER_TOTAL_MS, NET_MAX_CONNECTIONS, true};
};
