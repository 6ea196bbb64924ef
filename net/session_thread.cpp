// The session's receiver thread. Every round it sends waiting registrations, reads the
// connection to the host, and on a host accepts members and reads one frame from each; then,
// under the session lock, it files answers and registrations and delivers texts to local
// players in the order they came (a text that follows its player's registration answer
// reaches the new player), then routes and answers on a host. Sends go out after the lock is
// released: a host's frames for a member go into that connection's queue, written as far as
// its socket takes them, so a member that does not read holds up no one else. One poll over
// the session's sockets tells which of them to read or accept on, and which stalled queues may
// write again; an idle round waits in that poll for up to 10 ms, and its answer serves the
// next round. On a host, what its own players get from a sender comes back over its connection
// to itself, and a later text of that sender for one of them follows the same way until the
// earlier ones are through, so each sender's texts arrive in the order sent. A host asked to
// stop finishes a last round before it closes, so that what its program sent before the stop
// reaches everyone it was meant for.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <vector>

#include "net/outgoing_queue_internal.h"
#include "net/session.h"
#include "net/sockets.h"

namespace {

struct Connection {
    int slot = -1;
    NetFrameReader reader;
    bool ready = true;  // bytes, a close or an error were waiting at the last look
    int64_t acceptedMs = 0;
    bool registered = false;  // a player registered over it, or it is the host's own connection
    // The host's connection to itself: read by this thread, so never dropped for its queue,
    // and its players are not capped.
    bool own = false;
    NetOutgoingQueue out;
    bool sendingEnded = false;  // the host's last round ended this connection's sending side
};

// A frame to send once the lock is released: message index into the round's list, with the
// receiver written over its to field.
struct Outgoing {
    int slot;
    int message;
    uint16_t to;
};

class Receiver {
public:
    explicit Receiver(NetSession& s) : s_(s) {}
    void Run();

private:
    bool Round();
    void Process(bool& busy);
    void LastRound(int64_t deadline);
    bool ReadLast(bool& ownEnded);
    void LastWait(int connectionSlot, bool hostEnded, bool ownEnded, int waitMs);
    void SendRegistrations(bool& busy);
    bool ReadHostConnection(int slot, bool& busy);
    void ServeMembers(int listenSlot, int connectionSlot, bool accept, bool& busy);
    bool OwnQueueFull();
    Connection* ConnectionOf(int slot);
    void DropForgedMessages();
    void DropConnection(size_t index);
    template <typename Match>
    void RemoveHostPlayers(Match match);
    void Append(NetList<NetQueueNode>& list, const NetMessage& m, int source);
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
    void Queue(int slot, int message, uint16_t to) { outgoing_.push_back(Outgoing{slot, message, to}); }
    uint16_t FreePlayerId();
    bool ComesBackLater(const NetMessage& m, int source);
    bool Flush(int connectionSlot);
    bool WriteQueues(int64_t now);
    void DropStuckConnections(int64_t now);
    bool Survey(int connectionSlot, int listenSlot, bool accept, int waitMs);
    void IdleWait(int listenSlot, int connectionSlot, bool accept);
    void End(int64_t deadline);
    bool Send(int slot, const NetMessage& m);
    static bool StopRequested(void* context);

    NetSession& s_;
    std::vector<Connection> connections_;
    std::vector<int> indexOfSlot_ = std::vector<int>(SOCKET_SLOT_COUNT, -1);  // into connections_
    std::bitset<0x10000> idsInUse_;
    // Per sender id: texts queued on the host's connection to itself and not yet read back.
    std::vector<uint32_t> onTheWayHome_ = std::vector<uint32_t>(0x10000, 0);
    NetFrameReader hostReader_;
    // What the last look at the sockets found; a socket left out of it counts as ready.
    bool hostReady_ = true;
    bool listenReady_ = true;
    bool surveyed_ = false;   // the idle wait's look still stands for the next round
    bool delivered_ = false;  // this round queued a text for a local player
    bool stopped_ = false;    // the rounds ended on a stop request (not on the host's close)
    std::vector<NetMessage> messages_;
    std::vector<Outgoing> outgoing_;
};

bool Receiver::StopRequested(void* context)
{
    auto& s = *static_cast<NetSession*>(context);
    MutexLock(&s.lock);
    const bool stop = s.stopRequest != 0;
    MutexUnlock(&s.lock);
    return stop;
}

// Within the frame's 5 s, and given up as soon as the session is asked to stop.
bool Receiver::Send(int slot, const NetMessage& m)
{
    SocketSendBounds bounds;
    bounds.totalMs = NET_FRAME_SEND_MS;
    bounds.stopRequested = StopRequested;
    bounds.context = &s_;
    return NetSendMessage(slot, m, &bounds) == 1;
}

void Receiver::Append(NetList<NetQueueNode>& list, const NetMessage& m, int source)
{
    auto* node = new NetQueueNode();
    node->message = m;
    node->source = source;
    list.Append(node);
}

void Receiver::Run()
{
    connections_.reserve(NET_MAX_CONNECTIONS);
    while (Round()) {
    }
    // A host's last round and its close share one deadline, like a member's orderly close.
    const int64_t deadline = SocketClockMs() + NET_END_LINGER_MS;
    if (stopped_) LastRound(deadline);
    End(deadline);
}

// One round; false when the session is to end.
bool Receiver::Round()
{
    bool busy = false;
    MutexLock(&s_.lock);
    const bool stop = s_.stopRequest != 0;
    const int connectionSlot = s_.connectionSlot;
    const int listenSlot = s_.listenSlot;
    const bool accept = s_.acceptPlayers != 0;
    bool pending = false;
    for (NetPlayer* p = s_.localPlayers.first; p && !pending; p = p->next) pending = p->id == NET_ID_PENDING;
    MutexUnlock(&s_.lock);
    if (stop) {
        stopped_ = true;
        return false;
    }

    // inbox belongs to this thread alone: it fills without the lock.
    if (pending) SendRegistrations(busy);
    // One look at every socket instead of a read or accept on each that finds nothing.
    if (!surveyed_) Survey(connectionSlot, listenSlot, accept, 0);
    surveyed_ = false;
    // The host's close of the connection ends the rounds after this one: the frames it sent
    // before the close are still delivered.
    const bool hostClosed = connectionSlot != -1 && (hostReady_ || hostReader_.HoldsFrame()) &&
                            !ReadHostConnection(connectionSlot, busy);
    if (listenSlot != -1 && !hostClosed) ServeMembers(listenSlot, connectionSlot, accept, busy);
    Process(busy);
    if (hostClosed) return false;

    // A peer woken by a send here may wait for this processor: it runs first.
    if (Flush(connectionSlot)) ThreadYield();
    if (!busy) IdleWait(listenSlot, connectionSlot, accept);
    return true;
}

// What the round read: under the lock answers are filed, texts delivered to local players and,
// on a host, forged frames dropped and the rest routed and answered; then waiters are woken.
void Receiver::Process(bool& busy)
{
    MutexLock(&s_.lock);
    const bool hosting = s_.listenSlot != -1;
    if (hosting) DropForgedMessages();
    Deliver();
    if (hosting) {
        if (s_.inbox.first) busy = true;
        Route();
    }
    s_.inbox.FreeAll();
    MutexUnlock(&s_.lock);
    if (delivered_) {
        // Waiters test their queue under the lock, so the raise need not hold it (and a woken
        // waiter does not run into the lock at once).
        s_.deliveries.fetch_add(1, std::memory_order_release);
        if (s_.delivered) ConditionRaise(&s_.delivered);
        delivered_ = false;
    }
}

// A host asked to stop does its last round whole before the close. The program sent its last
// frame before it asked, so the end of its connection to the host marks where its frames end:
// that connection's sending side ends, and the host program's connection is read to its end.
// What it carries, and the frames already read from members, are delivered and routed like
// any round's; no member is read further. Each member's queue is then written out and
// that member's sending side ended after it; the host program's connection likewise, and what
// comes back on the connection to the host is read to its end for the host program's
// players. A member that does not take its frames is left at the deadline.
void Receiver::LastRound(int64_t deadline)
{
    MutexLock(&s_.lock);
    const int connectionSlot = s_.connectionSlot;
    const bool hosting = s_.listenSlot != -1;
    MutexUnlock(&s_.lock);
    const auto hasOwn = [this] {
        return std::any_of(connections_.begin(), connections_.end(), [](const Connection& c) { return c.own; });
    };
    // Without the program's connection accepted, nothing it sent can be read.
    if (!hosting || connectionSlot == -1 || !hasOwn()) return;
    SocketShutdownSending(connectionSlot);
    bool ownEnded = false;
    bool hostEnded = false;
    for (;;) {
        bool busy = false;
        // The program's connection dropped (its socket failed): nothing more comes either way.
        if (!hasOwn()) ownEnded = hostEnded = true;
        if (!hostEnded && (hostReady_ || hostReader_.HoldsFrame())) {
            hostEnded = !ReadHostConnection(connectionSlot, busy);
            hostReady_ = busy;
        }
        if (ReadLast(ownEnded)) busy = true;
        Process(busy);
        if (Flush(connectionSlot)) busy = true;
        // Once the program's frames and those the members' readers held are all routed, no
        // queue grows any more.
        const bool routed = ownEnded && std::none_of(connections_.begin(), connections_.end(), [](const Connection& c) {
                                return c.reader.HoldsFrame() && !c.reader.Broken();
                            });
        bool done = routed && hostEnded;
        for (Connection& c : connections_) {
            if (routed && !c.sendingEnded && c.out.Waiting() == 0) {
                SocketShutdownSending(c.slot);
                c.sendingEnded = true;
            }
            done = done && c.sendingEnded;
        }
        const int64_t left = deadline - SocketClockMs();
        if (done || left <= 0) return;
        if (!busy) LastWait(connectionSlot, hostEnded, ownEnded, int(std::min<int64_t>(left, NET_IDLE_WAIT_MS)));
    }
}

// One pass of the last round reads like a round, one frame per connection (each sender's
// order at the host program's players rests on that): from the host program's connection
// until its end (ownEnded then set, also when it failed), from a member's only what its reader
// holds already. True when a frame went to inbox.
bool Receiver::ReadLast(bool& ownEnded)
{
    bool read = false;
    for (Connection& c : connections_) {
        const bool readable = c.own ? !ownEnded && (c.ready || c.reader.HoldsFrame()) : c.reader.HoldsFrame();
        if (!readable) continue;
        NetMessage m;
        const int r = c.reader.Read(c.slot, m);
        if (r == 1) {
            Append(s_.inbox, m, c.slot);
            read = true;
        } else if (c.own) {
            if (r == -2) c.ready = false;
            else ownEnded = true;
        }
    }
    return read;
}

// The last round's wait, up to waitMs: for bytes on the connection to the host and on the host
// program's connection while they have not ended, and for room on the sockets of queues that
// are full. Members are not read any more, so bytes from them do not end it.
void Receiver::LastWait(int connectionSlot, bool hostEnded, bool ownEnded, int waitMs)
{
    int slots[NET_MAX_CONNECTIONS + 1];
    uint8_t events[NET_MAX_CONNECTIONS + 1];
    uint8_t ready[NET_MAX_CONNECTIONS + 1];
    Connection* of[NET_MAX_CONNECTIONS + 1];
    int count = 0;
    if (!hostEnded) {
        of[count] = nullptr;
        events[count] = SOCKET_WAIT_READ;
        slots[count++] = connectionSlot;
    }
    for (Connection& c : connections_) {
        const uint8_t e = uint8_t((c.own && !ownEnded ? SOCKET_WAIT_READ : 0) | (c.out.Full() ? SOCKET_WAIT_WRITE : 0));
        if (e == 0) continue;
        of[count] = &c;
        events[count] = e;
        slots[count++] = c.slot;
    }
    if (count == 0 || SocketsWait(slots, events, count, waitMs, ready) < 0) {
        ThreadSleep(std::max(1, waitMs));
        std::fill_n(ready, count, uint8_t(SOCKET_WAIT_READ | SOCKET_WAIT_WRITE));
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t r = uint8_t(ready[i] & events[i]);
        if (!of[i]) {
            hostReady_ = r != 0;
            continue;
        }
        if (r & SOCKET_WAIT_READ) of[i]->ready = true;
        if (r & SOCKET_WAIT_WRITE) of[i]->out.NoteRoom();
    }
}

// Each pending local player in list order: under the lock its registration is built and its id
// becomes SENT; the frame goes out after the lock is released, and the scan starts again from
// the head, so no player is held across the unlock.
void Receiver::SendRegistrations(bool& busy)
{
    for (;;) {
        NetMessage m;
        MutexLock(&s_.lock);
        NetPlayer* p = s_.localPlayers.first;
        while (p && p->id != NET_ID_PENDING) p = p->next;
        const int slot = s_.connectionSlot;
        const bool stop = s_.stopRequest != 0;
        if (p && !stop) {
            MakeRegisterMessage(m, p->name, p->isQuery != 0);
            p->id = NET_ID_SENT;
        }
        MutexUnlock(&s_.lock);
        if (!p || stop) return;
        if (slot != -1) Send(slot, m);
        busy = true;
    }
}

// Every whole frame waiting on the connection to the host goes to inbox. False when the host
// closed it (or sent what cannot be framed): the session ends.
bool Receiver::ReadHostConnection(int slot, bool& busy)
{
    for (int n = 0; n < NET_HOST_READS_PER_ROUND; ++n) {
        NetMessage m;
        const int r = hostReader_.Read(slot, m);
        if (r == 0 || hostReader_.Broken()) return false;
        if (r != 1) return true;
        Append(s_.inbox, m, NET_SOURCE_HOST);
        busy = true;
        if (!hostReader_.HoldsFrame() && hostReader_.Drained()) {
            // The last read emptied the connection: a further one would find nothing.
            SocketNoteNothingWaiting();
            return true;
        }
    }
    return true;
}

// True when from names a player registered over the connection of slot.
bool Receiver::CameFromPlayerOn(const NetMessage& m, int slot)
{
    for (NetPlayer* p = s_.hostPlayers.first; p; p = p->next) {
        if (p->id == m.header.from && p->socketSlot == slot) return true;
    }
    return false;
}

Connection* Receiver::ConnectionOf(int slot)
{
    if (slot < 0 || slot >= SOCKET_SLOT_COUNT || indexOfSlot_[size_t(slot)] < 0) return nullptr;
    return &connections_[size_t(indexOfSlot_[size_t(slot)])];
}

void Receiver::ServeMembers(int listenSlot, int connectionSlot, bool accept, bool& busy)
{
    // A full table stops accepting: a further connection waits in the backlog.
    if (accept && listenReady_ && connections_.size() < size_t(NET_MAX_CONNECTIONS)) {
        SocketAddress peer{};
        const int slot = SocketAccept(listenSlot, &peer);
        if (slot >= 0) {
            SocketSetNoDelay(slot);  // forwards and answers go out at once
            Connection c;
            c.slot = slot;
            c.acceptedMs = SocketClockMs();
            // The host's connection to itself comes from the local end of connectionSlot; it
            // may wait for its first player as long as the host program likes.
            SocketAddress own{};
            c.own = connectionSlot != -1 && SocketLocalAddress(connectionSlot, &own) && own.address == peer.address &&
                    own.port == peer.port;
            c.registered = c.own;
            c.out = NetOutgoingQueue(size_t(NET_OUTGOING_LIMIT), !c.own);
            indexOfSlot_[size_t(slot)] = int(connections_.size());
            connections_.push_back(std::move(c));
            busy = true;
        }
    }
    // While the host's own players have more waiting than a member may, the members wait: what
    // they send would only add to it (the host program's own frames are still read).
    const bool ownFull = OwnQueueFull();
    for (size_t i = 0; i < connections_.size();) {
        if ((!connections_[i].ready && !connections_[i].reader.HoldsFrame()) || (ownFull && !connections_[i].own)) {
            ++i;
            continue;
        }
        NetMessage m;
        const int r = connections_[i].reader.Read(connections_[i].slot, m);
        if (r == 0 || connections_[i].reader.Broken()) {
            DropConnection(i);  // the last entry now sits at i and is read next
            busy = true;
            continue;
        }
        if (r == 1) {
            Append(s_.inbox, m, connections_[i].slot);
            busy = true;
        }
        ++i;
    }
}

bool Receiver::OwnQueueFull()
{
    for (const Connection& c : connections_) {
        if (c.own) return c.out.Waiting() > size_t(NET_OUTGOING_LIMIT);
    }
    return false;
}

// Under the lock: the matching players leave the host's table, each with a leave event while
// hosting (as long as the program has popped enough of them to leave room).
template <typename Match>
void Receiver::RemoveHostPlayers(Match match)
{
    for (NetPlayer* p = s_.hostPlayers.first; p;) {
        NetPlayer* next = p->next;
        if (match(*p)) {
            if (s_.isHost && s_.leaveEvents.count < NET_LEAVE_EVENT_LIMIT) {
                auto* e = new NetEvent();
                e->id = p->id;
                s_.leaveEvents.Append(e);
            }
            p->queue.FreeAll();
            s_.hostPlayers.Remove(p);
        }
        p = next;
    }
}

// A member's connection closed or is dropped: its players leave (recorded while hosting), the
// slot is closed outside the lock, and the last entry moves into the freed place.
void Receiver::DropConnection(size_t index)
{
    const int slot = connections_[index].slot;
    MutexLock(&s_.lock);
    RemoveHostPlayers([slot](const NetPlayer& p) { return p.socketSlot == slot; });
    MutexUnlock(&s_.lock);
    SocketClose(slot);
    indexOfSlot_[size_t(slot)] = -1;
    if (index + 1 < connections_.size()) {
        connections_[index] = std::move(connections_.back());
        indexOfSlot_[size_t(connections_[index].slot)] = int(index);
    }
    connections_.pop_back();
}

// Under the lock, host only, before anything is handled: the sender is the connection, so a
// member's message other than a registration must come from a player registered over it.
void Receiver::DropForgedMessages()
{
    for (NetQueueNode* n = s_.inbox.first; n;) {
        NetQueueNode* next = n->next;
        if (n->source != NET_SOURCE_HOST && n->message.header.type != NET_MSG_REGISTER &&
            !CameFromPlayerOn(n->message, n->source)) {
            s_.inbox.Remove(n);
        }
        n = next;
    }
}

// Under the lock, in the order the messages came: the host's answers and registrations are
// filed, and text messages for players of this process go into their queues as far as the
// bounds on what one player's and all players' texts take leave room; the round then wakes
// whoever waits for one.
void Receiver::Deliver()
{
    int live = 0;
    int departed = 0;  // texts waiting for players that left
    const auto count = [&] {
        live = departed = 0;
        for (NetPlayer* p = s_.localPlayers.first; p; p = p->next) (p->left ? departed : live) += p->queue.count;
    };
    count();
    NetPlayer* evict = s_.localPlayers.first;
    for (NetQueueNode* n = s_.inbox.first; n;) {
        NetQueueNode* next = n->next;
        const NetMessage& m = n->message;
        if (IsAnswer(*n)) {
            const bool registered = m.header.type == NET_MSG_REGISTERED;
            FileAnswer(m);
            s_.inbox.Remove(n);
            if (registered) count();  // a record that gave its id up dropped its texts
        } else if (m.header.type == NET_MSG_DATA && !ComesBackLater(m, n->source)) {
            for (NetPlayer* p = s_.localPlayers.first; p; p = p->next) {
                if (p->id != m.header.to || p->id == NET_ID_GIVEN_UP) continue;
                if (MakeRoom(*p, live, departed, evict)) {
                    Append(p->queue, m, n->source);
                    ++(p->left ? departed : live);
                    delivered_ = true;
                }
                if (m.header.to != NET_ID_ALL) {
                    s_.inbox.Remove(n);
                    break;
                }
            }
        }
        n = next;
    }
}

// Under the lock: whether p's queue may take one more text. At the bound on all players'
// texts a live player's text takes the place of the latest text of a player that left, found
// from evict on (live and departed count what waits).
bool Receiver::MakeRoom(const NetPlayer& p, int& live, int& departed, NetPlayer*& evict)
{
    if (p.queue.count >= NET_PLAYER_TEXT_LIMIT) return false;
    if (live + departed < NET_TEXT_LIMIT) return true;
    if (p.left || departed == 0) return false;
    for (int pass = 0; pass < 2; ++pass) {
        while (evict && !(evict->left && evict->queue.last)) evict = evict->next;
        if (evict) break;
        evict = s_.localPlayers.first;
    }
    if (!evict) return false;
    evict->queue.Remove(evict->queue.last);
    --departed;
    return true;
}

// Under the lock, for a text in inbox: true when it is to reach a player of the host program
// over the host's connection to itself (Route sends it there), behind the texts of the same
// sender that are still on their way back over it. A text that came back is counted off.
bool Receiver::ComesBackLater(const NetMessage& m, int source)
{
    uint32_t& onTheWay = onTheWayHome_[m.header.from];
    if (source == NET_SOURCE_HOST) {
        if (onTheWay > 0) --onTheWay;
        return false;
    }
    return onTheWay > 0 && m.header.to != NET_ID_ALL && FindNetPlayer(s_.hostPlayers, m.header.to);
}

int Receiver::Keep(const NetMessage& m)
{
    messages_.push_back(m);
    return int(messages_.size()) - 1;
}

// Under the lock, host only: what the members sent is forwarded, registered, removed or
// answered. Entries from the connection to the host are left for the member part.
void Receiver::Route()
{
    for (NetQueueNode* n = s_.inbox.first; n;) {
        NetQueueNode* next = n->next;
        const NetMessage& m = n->message;
        if (n->source == NET_SOURCE_HOST) {
            n = next;
            continue;
        }
        bool handled = true;
        if (m.header.type == NET_MSG_DATA && m.header.to == NET_ID_ALL) {
            const int copy = Keep(m);
            for (NetPlayer* p = s_.hostPlayers.first; p; p = p->next) {
                if (!p->isQuery && p->id != m.header.from) Queue(p->socketSlot, copy, p->id);
            }
        } else if (m.header.type == NET_MSG_DATA) {
            for (NetPlayer* p = s_.hostPlayers.first; p; p = p->next) {
                if (p->id == m.header.to) {
                    Queue(p->socketSlot, m, p->id);
                    break;
                }
            }
        } else if (m.header.to == NET_ID_SERVER) {
            handled = m.header.type == NET_MSG_REGISTER || m.header.type == NET_MSG_LEAVE ||
                      (m.header.type >= NET_MSG_COUNT && m.header.type <= NET_MSG_HELLO);
            if (handled) Answer(*n);
        } else {
            handled = false;
        }
        if (handled) s_.inbox.Remove(n);
        n = next;
    }
}

// Under the lock: a message to the host's handler from a member connection.
void Receiver::Answer(const NetQueueNode& request)
{
    const NetMessage& m = request.message;
    const uint16_t from = m.header.from;
    NetMessage a;
    switch (m.header.type) {
    case NET_MSG_REGISTER: {
        NetRegistration r;
        if (!s_.acceptPlayers || !DecodeRegisterPayload(m, &r)) return;
        // A member connection's players are capped, so that one peer cannot hold every id; the
        // host program's are not.
        Connection* c = ConnectionOf(request.source);
        int players = 0;
        for (NetPlayer* p = s_.hostPlayers.first; p; p = p->next) players += p->socketSlot == request.source;
        if (players >= NET_PLAYERS_PER_CONNECTION && !(c && c->own)) return;
        const uint16_t id = FreePlayerId();
        if (id == 0) return;  // every id is in use
        auto* p = new NetPlayer();
        p->socketSlot = request.source;
        p->isQuery = r.isQuery;
        std::memcpy(p->name, r.name, sizeof p->name);
        p->id = id;
        s_.nextPlayerId = uint16_t(id + 1);
        s_.hostPlayers.Append(p);
        if (c) c->registered = true;
        MakeNetMessage(a, NET_MSG_REGISTERED, p->id, NET_ID_SERVER, nullptr, 0);
        break;
    }
    case NET_MSG_LEAVE:
        RemoveHostPlayers([from](const NetPlayer& p) { return p.id == from; });
        return;
    case NET_MSG_COUNT: {
        uint16_t count = 0;
        for (NetPlayer* p = s_.hostPlayers.first; p; p = p->next) count += !p->isQuery && IsNetPlayerId(p->id);
        MakeU16Message(a, NET_MSG_COUNT, from, NET_ID_SERVER, count);
        break;
    }
    case NET_MSG_PLAYER_ID: {
        uint16_t n = 0;
        if (!DecodeU16Payload(m, &n)) return;
        uint16_t id = 0;
        for (NetPlayer* p = s_.hostPlayers.first; p; p = p->next) {
            if (!p->isQuery && n-- == 0) {
                id = p->id;
                break;
            }
        }
        MakeU16Message(a, NET_MSG_PLAYER_ID, from, NET_ID_SERVER, id);
        break;
    }
    case NET_MSG_PLAYER_NAME: {
        uint16_t id = 0;
        if (!DecodeU16Payload(m, &id)) return;
        const char* name = "NO_DATA";
        for (NetPlayer* p = s_.hostPlayers.first; p; p = p->next) {
            if (p->id == id) {
                if (p->name[0]) name = p->name;
                break;
            }
        }
        MakeNetMessage(a, NET_MSG_PLAYER_NAME, from, NET_ID_SERVER, name, int(strlen(name)));
        break;
    }
    case NET_MSG_HELLO:
        MakeU16Message(a, NET_MSG_HELLO, from, NET_ID_SERVER, 1);
        break;
    default:
        return;
    }
    // Back on the connection the request came in on.
    Queue(request.source, a, a.header.to);
}

// Under the lock: the first id from nextPlayerId upward that no player holds, nor any record of
// the host program (one whose player left keeps its id, and would take that id's texts); past
// the last player id the search goes on from the first. Until the ids have run out once, that
// is nextPlayerId itself. 0 when every id is in use.
uint16_t Receiver::FreePlayerId()
{
    idsInUse_.reset();
    for (NetPlayer* p = s_.hostPlayers.first; p; p = p->next) idsInUse_.set(p->id);
    for (NetPlayer* p = s_.localPlayers.first; p; p = p->next) idsInUse_.set(p->id);
    uint32_t id = s_.nextPlayerId;
    for (uint32_t n = 0; n <= NET_LAST_PLAYER_ID - NET_FIRST_ID; ++n, ++id) {
        if (id < NET_FIRST_ID || id > NET_LAST_PLAYER_ID) id = NET_FIRST_ID;
        if (!idsInUse_.test(id)) return uint16_t(id);
    }
    return 0;
}

// Under the lock: the host has given holder's id to holder, so any other local record with it
// is of a player that left. Such a record gives the id up with its unread texts; it stays in
// the list (its registration may still be polling it), reached by no text and no command.
void Receiver::GiveUpId(const NetPlayer* holder)
{
    for (NetPlayer* p = s_.localPlayers.first; p; p = p->next) {
        if (p == holder || p->id != holder->id) continue;
        p->id = NET_ID_GIVEN_UP;
        p->queue.FreeAll();
    }
}

// An answer or a registration from the host, for the member part of every process.
bool Receiver::IsAnswer(const NetQueueNode& n) const
{
    const NetMessageHeader& h = n.message.header;
    return n.source == NET_SOURCE_HOST && h.from == NET_ID_SERVER && (h.type > 99 || h.type == NET_MSG_REGISTERED);
}

// Under the lock: an answer goes to replies; a registration gives its id to the oldest local
// player waiting for one.
void Receiver::FileAnswer(const NetMessage& m)
{
    if (m.header.type > 99) {
        if (s_.replies.count < NET_REPLY_LIMIT) Append(s_.replies, m, NET_SOURCE_HOST);
        return;
    }
    NetPlayer* p = s_.localPlayers.first;
    while (p && p->id != NET_ID_SENT) p = p->next;
    if (p && IsNetPlayerId(m.header.to)) {
        p->id = m.header.to;
        GiveUpId(p);
    } else if (IsNetPlayerId(m.header.to)) {
        // Nobody waits for it (its registration timed out): the id goes back to the host.
        NetMessage leave;
        MakeNetMessage(leave, NET_MSG_LEAVE, NET_ID_SERVER, m.header.to, nullptr, 0);
        Queue(s_.connectionSlot, leave, NET_ID_SERVER);
    }
}

// The round's forwards and answers, in order, outside the lock: a member connection's go into
// its queue, and the queues write what their sockets take; a frame for the connection to the
// host is sent at once. Members whose queues are stuck, and connections that registered no
// player in time, are then dropped. True when any bytes went out.
bool Receiver::Flush(int connectionSlot)
{
    const int64_t now = SocketClockMs();
    bool sent = false;
    for (const Outgoing& o : outgoing_) {
        NetMessage& m = messages_[size_t(o.message)];
        m.header.to = o.to;
        if (Connection* c = ConnectionOf(o.slot)) {
            if (c->out.Push(c->slot, m, now) && c->own && m.header.type == NET_MSG_DATA) ++onTheWayHome_[m.header.from];
        } else if (o.slot != -1 && o.slot == connectionSlot) {
            sent = Send(o.slot, m) || sent;
        }
    }
    outgoing_.clear();
    messages_.clear();
    sent = WriteQueues(now) || sent;
    DropStuckConnections(now);
    return sent;
}

// Every queue whose socket may have room writes as much as it takes, without waiting. The
// host's own connection may have room whatever the last look saw: this round's reads of the
// connection to the host made it.
bool Receiver::WriteQueues(int64_t now)
{
    bool wrote = false;
    for (Connection& c : connections_) {
        if (!c.out.Full() || c.own) wrote = c.out.Write(c.slot, now) || wrote;
    }
    return wrote;
}

// Drops, with their players' leave events, the connections whose queues are stuck (overflowed,
// failed, or took no byte for the send stall limit; the host's own only by a failure), and the
// connections that registered no player within NET_REGISTER_WAIT_MS of their accept.
void Receiver::DropStuckConnections(int64_t now)
{
    const int stallMs = GetSocketWaitLimits().sendStallMs;
    for (size_t i = 0; i < connections_.size();) {
        const Connection& c = connections_[i];
        const bool silent = !c.registered && now - c.acceptedMs >= NET_REGISTER_WAIT_MS;
        if (c.out.Stuck(now, stallMs) || silent) {
            DropConnection(i);  // the last entry now sits at i
            continue;
        }
        ++i;
    }
}

// Which of the session's sockets have something waiting, and which blocked queues have room
// again, after at most waitMs; the listener is looked at only while it would accept. False
// when there was nothing to look at or the look failed: everything then counts as ready, and
// the reads and writes find out.
bool Receiver::Survey(int connectionSlot, int listenSlot, bool accept, int waitMs)
{
    int slots[NET_MAX_CONNECTIONS + 2];
    uint8_t events[NET_MAX_CONNECTIONS + 2];
    uint8_t ready[NET_MAX_CONNECTIONS + 2];
    int count = 0;
    if (connectionSlot != -1) slots[count++] = connectionSlot;
    for (const Connection& c : connections_) {
        events[count] = uint8_t(SOCKET_WAIT_READ | (c.out.Full() ? SOCKET_WAIT_WRITE : 0));
        slots[count++] = c.slot;
    }
    const bool withListener = accept && listenSlot != -1 && connections_.size() < size_t(NET_MAX_CONNECTIONS);
    if (withListener) slots[count++] = listenSlot;
    if (connectionSlot != -1) events[0] = SOCKET_WAIT_READ;
    if (withListener) events[count - 1] = SOCKET_WAIT_READ;
    const bool looked = count > 0 && SocketsWait(slots, events, count, waitMs, ready) >= 0;
    int i = 0;
    hostReady_ = !looked || connectionSlot == -1 || ready[i++];
    bool nothing = false;
    for (Connection& c : connections_) {
        const uint8_t r = looked ? ready[i++] : uint8_t(SOCKET_WAIT_READ | SOCKET_WAIT_WRITE);
        c.ready = (r & SOCKET_WAIT_READ) != 0;
        if (r & SOCKET_WAIT_WRITE) c.out.NoteRoom();
        nothing = nothing || !c.ready;
    }
    listenReady_ = !looked || !withListener || ready[i++];
    // The reads and the accept skipped here would have left "nothing waiting" behind.
    if (looked && (nothing || !hostReady_ || !listenReady_)) SocketNoteNothingWaiting();
    return looked;
}

// Up to 10 ms, ended early by bytes on the connection to the host, on a member connection, or
// on the listener while it would accept. What it saw serves the next round.
void Receiver::IdleWait(int listenSlot, int connectionSlot, bool accept)
{
    if (!Survey(connectionSlot, listenSlot, accept, NET_IDLE_WAIT_MS)) ThreadSleep(NET_IDLE_WAIT_MS);
    surveyed_ = true;
}

// The member connections close, the session's slots and socket reference are given back, the
// record is reset, and running falls as the very last step.
void Receiver::End(int64_t deadline)
{
    // Each member connection first writes what its socket takes at once of the frames still
    // waiting for it (after a last round: what its member did not take), and ends its sending
    // side after them; what its member sends meanwhile is read away until the member closes
    // too or the deadline has passed. The host's connection to itself closes in order with the
    // session's own end of it, within what is left of the deadline.
    const int64_t now = SocketClockMs();
    std::vector<int> members;
    std::vector<int> own;
    for (Connection& c : connections_) {
        c.out.Write(c.slot, now);
        (c.own ? own : members).push_back(c.slot);
        indexOfSlot_[size_t(c.slot)] = -1;
    }
    connections_.clear();
    const auto left = [deadline] { return int(std::max<int64_t>(0, deadline - SocketClockMs())); };
    SocketCloseOrderly(members.data(), int(members.size()), left());
    MutexLock(&s_.lock);
    s_.stopRequest = 1;
    MutexUnlock(&s_.lock);
    ReleaseNetSessionSockets(s_, nullptr, own.data(), int(own.size()), left());
    MutexLock(&s_.lock);
    s_.nextPlayerId = NET_FIRST_ID;
    s_.ownId = 0;
    s_.acceptPlayers = 1;
    s_.running = 0;
    MutexUnlock(&s_.lock);
}

}  // namespace

int NetSessionThread(void* session)
{
    Receiver(*static_cast<NetSession*>(session)).Run();
    return 0;
}
