// The session's receiver thread. Every round it sends waiting registrations, reads the
// connection to the host, and on a host accepts members and reads a bounded batch from each in
// turn, and from the host program's connection to itself a batch as large as from the
// connection to the host: that one connection carries what the program sends to every member.
// Then, under the session lock, it files answers and registrations and delivers texts to local
// players in the order they came (a text that follows its player's registration answer
// reaches the new player), then routes and answers on a host. Sends go out after the lock is
// released: a host's frames for a member go into that connection's queue, written as far as
// its socket takes them, so a member that does not read holds up no one else; while a host
// writes to many members, their frames gather for a few milliseconds between writes. One poll
// over the session's sockets tells which of them to read or accept on, and which stalled
// queues may write again; an idle round waits in that poll for up to 10 ms, and its answer
// serves the next round. On a host, what its own players get from a sender comes back over
// its connection to itself, and a later text of that sender for one of them follows the same
// way until the earlier ones are through (also when both were read in the same round), so
// each sender's texts arrive in the order sent. A member connection is read to its end before
// it is dropped: one whose read side ended goes once what it sent is processed, and one dropped
// for its queue or a failed write is written to no more, but read and routed like any member
// until its member closes or its drop passes a bound of the lingering close, so its players'
// leave events come after its last frame. A host asked to stop ends as session_end.cpp says.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "net/session_thread_internal.h"

namespace {

// How often what the member of a connection being dropped took is looked at: a bound of seconds
// needs no more.
constexpr int NET_DROP_LOOK_MS = 50;
// Frames read in one round, at most, of what the socket of a connection being dropped held at
// the drop (and at NET_LINGER_TOTAL_MS): bytes its member was told went, which its players'
// leave events wait for, go out in turns with the other members' frames but not at a member's
// share of a busy host's round.
constexpr int NET_DROP_READS_PER_ROUND = 256;

}  // namespace

bool NetReceiver::StopRequested(void* context)
{
    auto& s = *static_cast<NetSession*>(context);
    MutexLock(&s.lock);
    const bool stop = s.stopRequest != 0;
    MutexUnlock(&s.lock);
    return stop;
}

// On the connection to the host: it waits while the host takes bytes, and is given up as soon
// as the session is asked to stop.
bool NetReceiver::Send(int slot, const NetMessage& m)
{
    SocketSendBounds bounds;
    bounds.stopRequested = StopRequested;
    bounds.context = &s_;
    return NetSendToHost(s_, slot, m, &bounds) == 1;
}

// A node for m at the end of list: a spare one when there is one. Only the header and the
// payload's bytes (with the NUL after them) are copied.
void NetReceiver::Append(NetList<NetQueueNode>& list, const NetMessage& m, int source)
{
    NetQueueNode* node = spare_.first ? spare_.Unlink(spare_.first) : new NetQueueNode();
    node->message.header = m.header;
    const size_t length = std::min<size_t>(m.header.length, NET_PAYLOAD_MAX);
    std::memcpy(node->message.payload, m.payload, length);
    node->message.payload[length] = '\0';
    node->source = source;
    list.Append(node);
}

// Under the lock, at the end of a processing: the inbox's nodes, and those the program gave
// back, are kept for reuse as far as the bound on spare nodes allows.
void NetReceiver::FreeInbox()
{
    if (spare_.count < NET_SPARE_NODES) spare_.TakeAll(s_.spareNodes);
    while (s_.inbox.first && spare_.count < NET_SPARE_NODES) spare_.Append(s_.inbox.Unlink(s_.inbox.first));
    s_.inbox.FreeAll();
}

void NetReceiver::Run()
{
    connections_.reserve(NET_MAX_CONNECTIONS);
    while (Round()) {
    }
    // A host's last round and its close end by one overall deadline; a member's end follows
    // what its host does (session_end.cpp); a host that did no last round closes within
    // NET_END_LINGER_MS.
    if (stopped_) {
        const int64_t deadline = endFromMs_ + NET_END_LIMIT_MS;
        if (LastRound(deadline)) {
            End(deadline);
            return;
        }
    }
    MutexLock(&s_.lock);
    const int connectionSlot = s_.connectionSlot;
    const bool member = s_.listenSlot == -1;
    MutexUnlock(&s_.lock);
    if (member && connectionSlot != -1) {
        FollowHost(connectionSlot);
        End(SocketClockMs());
        return;
    }
    End(SocketClockMs() + NET_END_LINGER_MS);
}

// One round; false when the session is to end.
bool NetReceiver::Round()
{
    bool busy = false;
    Pass();
    MutexLock(&s_.lock);
    const bool stop = s_.stopRequest != 0;
    const int64_t stopAskedMs = s_.stopAskedMs;
    const int connectionSlot = s_.connectionSlot;
    const int listenSlot = s_.listenSlot;
    const bool accept = s_.acceptPlayers != 0;
    // A member whose frame to the host was given up ended its sending side: its session ends,
    // following the host's close, as at a stop.
    const bool cut = s_.sendingCut != 0 && listenSlot == -1;
    bool pending = false;
    for (NetPlayer* p = s_.localPlayers.first; p && !pending; p = p->next) pending = p->id == NET_ID_PENDING;
    MutexUnlock(&s_.lock);
    if (stop || cut) {
        stopped_ = stop;
        // The end's bounds count from the program's request, not from the end of the round
        // that was under way when it came (seconds on a loaded machine).
        const int64_t now = SocketClockMs();
        endFromMs_ = stop && stopAskedMs > 0 ? stopAskedMs : now;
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
    if (listenSlot != -1 && !hostClosed) {
        ServeMembers(listenSlot, connectionSlot, accept, busy);
        JudgeDropping(SocketClockMs());
        lingering_.Serve(SocketClockMs());
    }
    Process(busy);
    if (hostClosed) return false;
    DropEnded();

    // A peer woken by a send here may wait for this processor: it runs first.
    gather_ = listenSlot != -1;
    const bool sent = Flush(connectionSlot);
    gather_ = false;
    if (sent) ThreadYield();
    // A member whose read emptied its connection has nothing more to look for: it waits at
    // once, rather than after one more look that would find nothing.
    const bool drained = listenSlot == -1 && !pending && hostReader_.Drained() && !hostReader_.HoldsFrame();
    if (drained) busy = false;
    if (!busy) {
        // Frames left gathering go out after the wait at the latest.
        const int64_t left = wroteMs_ + NET_WRITE_GATHER_MS - SocketClockMs();
        IdleWait(listenSlot, connectionSlot, accept,
                 gathering_ ? int(std::clamp<int64_t>(left, 0, NET_IDLE_WAIT_MS)) : NET_IDLE_WAIT_MS);
    }
    return true;
}

// What the round read: under the lock answers are filed, texts delivered to local players and,
// on a host, forged frames dropped and the rest routed and answered; then waiters are woken.
void NetReceiver::Process(bool& busy)
{
    MutexLock(&s_.lock);
    const bool hosting = s_.listenSlot != -1;
    ++processed_;
    if (hosting) DropForgedMessages();
    Deliver();
    if (!leavesDue_.empty()) RecordLeavesDue(false);
    if (hosting) {
        if (s_.inbox.first) busy = true;
        Route();
    }
    FreeInbox();
    MutexUnlock(&s_.lock);
    if (delivered_) {
        // Waiters test their queue under the lock, so the raise need not hold it (and a woken
        // waiter does not run into the lock at once).
        s_.deliveries.fetch_add(1, std::memory_order_release);
        if (s_.delivered) ConditionRaise(&s_.delivered);
        delivered_ = false;
    }
}

// Each pending local player in list order: under the lock its registration is built and its id
// becomes SENT; the frame goes out after the lock is released, and the scan starts again from
// the head, so no player is held across the unlock.
void NetReceiver::SendRegistrations(bool& busy)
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

// Up to limit whole frames of a connection go to inbox with that source, and once byteLimit
// bytes of them were read no further one; the bytes read are added to *read when given. The
// last read's result: 1 when the budget was read, -2 when nothing more waits, 0 for a close, -1
// for a failure (the reader may be broken).
int NetReceiver::ReadFrames(NetFrameReader& reader, int slot, int source, int limit, bool& busy, int byteLimit,
                            int* read)
{
    int local = 0;
    int& bytes = read ? *read : local;
    for (int n = 0; n < limit && bytes < byteLimit; ++n) {
        NetMessage m;
        const int r = reader.Read(slot, m);
        if (r != 1) return r;
        Append(s_.inbox, m, source);
        bytes += NET_HEADER_BYTES + m.header.length;
        busy = true;
        if (!reader.HoldsFrame() && reader.Drained()) {
            // The last read emptied the connection: a further one would find nothing.
            SocketNoteNothingWaiting();
            return -2;
        }
    }
    return 1;
}

// Every whole frame waiting on the connection to the host goes to inbox. False when the host
// closed it (or sent what cannot be framed): the session ends; with failureEnds also when a
// read failed (a round otherwise reads again in the next one).
bool NetReceiver::ReadHostConnection(int slot, bool& busy, bool failureEnds)
{
    const int r = ReadFrames(hostReader_, slot, NET_SOURCE_HOST, NET_HOST_READS_PER_ROUND, busy);
    return r != 0 && !(failureEnds && r == -1) && !hostReader_.Broken();
}

// True when from names a player registered over the connection of slot.
bool NetReceiver::CameFromPlayerOn(const NetMessage& m, int slot)
{
    for (NetPlayer* p = s_.hostPlayers.first; p; p = p->next) {
        if (p->id == m.header.from && p->socketSlot == slot) return true;
    }
    return false;
}

NetConnection* NetReceiver::ConnectionOf(int slot)
{
    if (slot < 0 || slot >= SOCKET_SLOT_COUNT || indexOfSlot_[size_t(slot)] < 0) return nullptr;
    return &connections_[size_t(indexOfSlot_[size_t(slot)])];
}

void NetReceiver::ServeMembers(int listenSlot, int connectionSlot, bool accept, bool& busy)
{
    // A full table stops accepting: a further connection waits in the backlog.
    if (accept && listenReady_ && connections_.size() < size_t(NET_MAX_CONNECTIONS)) {
        SocketAddress peer{};
        const int slot = SocketAccept(listenSlot, &peer);
        if (slot >= 0) {
            SocketSetNoDelay(slot);  // forwards and answers go out at once
            NetConnection c;
            c.slot = slot;
            c.acceptedMs = SocketClockMs();
            // The host's connection to itself comes from the local end of connectionSlot; it
            // may wait for its first player as long as the host program likes.
            SocketAddress own{};
            c.own = connectionSlot != -1 && SocketLocalAddress(connectionSlot, &own) && own.address == peer.address &&
                    own.port == peer.port;
            c.registered = c.own;
            c.grainBytes = SocketGrainBytes(slot);
            c.out = NetOutgoingQueue(size_t(NET_OUTGOING_LIMIT), !c.own);
            indexOfSlot_[size_t(slot)] = int(connections_.size());
            connections_.push_back(std::move(c));
            busy = true;
        }
    }
    // While the host's own players have more waiting than a member may, the members wait: what
    // they send would only add to it (the host program's own frames are still read).
    const bool ownFull = OwnQueueFull();
    const int members = std::max<int>(1, int(connections_.size()) - 1);  // the host's own excepted
    const int frames = std::max(NET_MEMBER_READS_PER_ROUND, NET_ROUND_READS / members);
    const int bytes = std::max(NET_MEMBER_BYTES_PER_ROUND, NET_ROUND_BYTES / members);
    for (size_t i = 0; i < connections_.size();) {
        NetConnection& c = connections_[i];
        if ((!c.ready && !c.reader.HoldsFrame()) || (ownFull && !c.own) || c.readEnded) {
            ++i;
            continue;
        }
        // Each member's batch is bounded, so the members' turns stay even; the host program's
        // connection carries its frames for all of them, so its batch is as large as the
        // connection to the host's. A member being dropped is read as any other: a byte from
        // it is its progress.
        // What the socket of one being dropped held at the drop (dropHeld) is read in larger
        // batches; once its drop passed NET_LINGER_TOTAL_MS it is read only to the end of what
        // its socket held then.
        int read = 0;
        const bool held = c.dropHeld > 0;
        const int r = c.own ? ReadFrames(c.reader, c.slot, c.slot, NET_HOST_READS_PER_ROUND, busy)
                      : held ? ReadFrames(c.reader, c.slot, c.slot, NET_DROP_READS_PER_ROUND, busy,
                                          int(std::min<int64_t>(c.dropHeld, INT_MAX)), &read)
                             : ReadFrames(c.reader, c.slot, c.slot, frames, busy, bytes, &read);
        if (c.dropping && read > 0) c.dropProgress.progressMs = SocketClockMs();
        if (r == 0 || c.reader.Broken()) {
            c.readEnded = true;  // dropped after what it sent before its end
            c.peerEnded = r == 0;
            busy = true;
        } else if (held) {
            // Through, nothing more waits, or failed.
            c.dropHeld = r != 1 ? 0 : c.dropHeld - read;
            c.readEnded = c.lingerOver && c.dropHeld <= 0;
        }
        ++i;
    }
}

bool NetReceiver::OwnQueueFull()
{
    for (const NetConnection& c : connections_) {
        if (c.own) return c.out.Waiting() > size_t(NET_OUTGOING_LIMIT);
    }
    return false;
}

// Under the lock: the matching players leave the host's table, each with a leave event while
// hosting (as long as the program has popped enough of them to leave room).
template <typename Match>
void NetReceiver::RemoveHostPlayers(Match match)
{
    for (NetPlayer* p = s_.hostPlayers.first; p;) {
        NetPlayer* next = p->next;
        if (match(*p)) {
            if (s_.isHost) RecordLeave(p->id);
            p->queue.FreeAll();
            s_.hostPlayers.Remove(p);
        }
        p = next;
    }
}

// Under the lock: the leave event of player id, after the texts it sent: unless now is set,
// while some of them are on their way to the host program's players over the host's
// connection to itself, or go there from this same processing, the event waits for them
// (RecordLeavesDue).
void NetReceiver::RecordLeave(uint16_t id, bool now)
{
    if (!now && (onTheWayHome_[id] > 0 || wentHomeIn_[id] == processed_)) {
        leavesDue_.push_back(id);
        return;
    }
    if (s_.leaveEvents.count >= NET_LEAVE_EVENT_LIMIT) return;
    auto* e = new NetEvent();
    e->id = id;
    s_.leaveEvents.Append(e);
}

// Under the lock: the waiting leave events whose players' texts are through (all of them when
// all is set: those texts will not come any more), in the order the players left.
void NetReceiver::RecordLeavesDue(bool all)
{
    std::vector<uint16_t> due;
    due.swap(leavesDue_);
    for (uint16_t id : due) {
        if (all) onTheWayHome_[id] = 0;
        RecordLeave(id, all);
    }
}

// A member's connection closed or is dropped: its players leave (recorded while hosting), and
// outside the lock what its queue holds is written as far as its socket takes it at once, its
// sending side ends after that, and it closes as a lingering close does (a member that closed
// it, a failed connection, or one whose drop passed a bound, at once); the last entry moves
// into the freed place.
void NetReceiver::DropConnection(size_t index)
{
    NetConnection& c = connections_[index];
    const int slot = c.slot;
    MutexLock(&s_.lock);
    RemoveHostPlayers([slot](const NetPlayer& p) { return p.socketSlot == slot; });
    // Nothing comes back over the host's connection to itself once it is gone.
    if (c.own) RecordLeavesDue(true);
    MutexUnlock(&s_.lock);
    const int64_t now = SocketClockMs();
    c.out.Write(slot, now);
    lingering_.Close(slot, c.peerEnded || c.lingerOver, now);
    indexOfSlot_[size_t(slot)] = -1;
    if (index + 1 < connections_.size()) {
        connections_[index] = std::move(connections_.back());
        indexOfSlot_[size_t(connections_[index].slot)] = int(index);
    }
    connections_.pop_back();
}

// Under the lock, host only, before anything is handled: the sender is the connection, so a
// member's message other than a registration must come from a player registered over it.
void NetReceiver::DropForgedMessages()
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
void NetReceiver::Deliver()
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
                const bool room = MakeRoom(*p, live, departed, evict);
                if (room) {
                    ++(p->left ? departed : live);
                    delivered_ = true;
                }
                if (m.header.to != NET_ID_ALL) {
                    // The text's one receiver takes the inbox's node itself.
                    if (room) p->queue.Append(s_.inbox.Unlink(n));
                    else s_.inbox.Remove(n);
                    break;
                }
                if (room) Append(p->queue, m, n->source);
            }
        }
        n = next;
    }
}

// Under the lock: whether p's queue may take one more text. At the bound on all players'
// texts a live player's text takes the place of the latest text of a player that left, found
// from evict on (live and departed count what waits).
bool NetReceiver::MakeRoom(const NetPlayer& p, int& live, int& departed, NetPlayer*& evict)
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
// over the host's connection to itself (Route sends it there), behind texts of the same
// sender that are on their way back over it, or that go there from this same processing (a
// text to everyone reaches the host program's players that way). A text that came back is
// counted off.
bool NetReceiver::ComesBackLater(const NetMessage& m, int source)
{
    uint32_t& onTheWay = onTheWayHome_[m.header.from];
    if (source == NET_SOURCE_HOST) {
        if (onTheWay > 0) --onTheWay;
        return false;
    }
    uint32_t& wentHome = wentHomeIn_[m.header.from];
    const bool toAll = m.header.to == NET_ID_ALL;
    const bool later = !toAll && (onTheWay > 0 || wentHome == processed_) && FindNetPlayer(s_.hostPlayers, m.header.to);
    if (toAll || later) wentHome = processed_;
    return later;
}

int NetReceiver::Keep(const NetMessage& m)
{
    messages_.push_back(m);
    return int(messages_.size()) - 1;
}

// Under the lock, host only: what the members sent is forwarded, registered, removed or
// answered. Entries from the connection to the host are left for the member part.
void NetReceiver::Route()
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
void NetReceiver::Answer(const NetQueueNode& request)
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
        NetConnection* c = ConnectionOf(request.source);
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
uint16_t NetReceiver::FreePlayerId()
{
    idsInUse_.reset();
    for (NetPlayer* p = s_.hostPlayers.first; p; p = p->next) idsInUse_.set(p->id);
    for (NetPlayer* p = s_.localPlayers.first; p; p = p->next) idsInUse_.set(p->id);
    for (uint16_t id : leavesDue_) idsInUse_.set(id);  // its leave event has not come yet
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
void NetReceiver::GiveUpId(const NetPlayer* holder)
{
    for (NetPlayer* p = s_.localPlayers.first; p; p = p->next) {
        if (p == holder || p->id != holder->id) continue;
        p->id = NET_ID_GIVEN_UP;
        p->queue.FreeAll();
    }
}

// An answer or a registration from the host, for the member part of every process.
bool NetReceiver::IsAnswer(const NetQueueNode& n) const
{
    const NetMessageHeader& h = n.message.header;
    return n.source == NET_SOURCE_HOST && h.from == NET_ID_SERVER && (h.type > 99 || h.type == NET_MSG_REGISTERED);
}

// Under the lock: an answer goes to replies; a registration gives its id to the oldest local
// player waiting for one.
void NetReceiver::FileAnswer(const NetMessage& m)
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
// host is sent at once. Members whose queues are stuck then start their drop, and connections
// that registered no player in time are dropped. True when any bytes went out.
bool NetReceiver::Flush(int connectionSlot)
{
    const int64_t now = SocketClockMs();
    bool sent = false;
    for (const NetOutgoing& o : outgoing_) {
        NetMessage& m = messages_[size_t(o.message)];
        m.header.to = o.to;
        if (NetConnection* c = ConnectionOf(o.slot)) {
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

// Every queue whose socket may have room writes as much as it takes, without waiting, except
// a member's queue while frames gather. The host's own connection may have room whatever the
// last look saw: this round's reads of the connection to the host made it.
bool NetReceiver::WriteQueues(int64_t now)
{
    const bool gathers = Gathers(now);
    if (!gathers) {
        wroteMs_ = now;
        wroteTo_ = 0;
    }
    gathering_ = false;
    bool wrote = false;
    for (NetConnection& c : connections_) {
        if (c.out.Full() && !c.own) continue;
        if (gathers && !c.own && c.out.Waiting() < NET_WRITE_GATHER_BYTES) {
            gathering_ = gathering_ || c.out.Waiting() > 0;
            continue;
        }
        if (!gathers && !c.own && c.out.Waiting() > 0) ++wroteTo_;
        wrote = c.out.Write(c.slot, now) || wrote;
    }
    return wrote;
}

// Whether this round's frames for members gather: for NET_WRITE_GATHER_MS after the members'
// queues were last written, when that wrote to NET_WRITE_GATHER_MEMBERS of them or more.
bool NetReceiver::Gathers(int64_t now) const
{
    return gather_ && wroteTo_ >= NET_WRITE_GATHER_MEMBERS && now - wroteMs_ < NET_WRITE_GATHER_MS;
}

// Starts the drop of the connections whose queues are stuck (overflowed, failed, or their
// members took no byte for their patience while frames waited; the host's own only by a
// failure): nothing more is written to them, and what their members send is routed until the
// drop ends, then they are dropped with their players' leave events. Connections that registered no player within
// NET_REGISTER_WAIT_MS of their accept are dropped at once.
void NetReceiver::DropStuckConnections(int64_t now)
{
    for (size_t i = 0; i < connections_.size();) {
        NetConnection& c = connections_[i];
        if (!c.registered && now - c.acceptedMs >= NET_REGISTER_WAIT_MS) {
            DropConnection(i);  // the last entry now sits at i
            continue;
        }
        if (!c.dropping && c.out.Stuck(c.slot, now, PeerPatienceMs(c.grainBytes))) StartDrop(c, now);
        ++i;
    }
}

// Nothing more is written to c: what waits for it is dropped, and its sending side ends after
// what its socket holds, so that its member reads that, then the end, and its session ends as
// at the host's close. What the member sends until then is read and routed as before.
void NetReceiver::StartDrop(NetConnection& c, int64_t now)
{
    c.out.Stop();
    SocketShutdownSending(c.slot);
    c.dropping = true;
    c.dropHeld = int64_t(std::max(SocketUnreadBytes(c.slot), 0)) + c.reader.Pending();
    c.dropMs = now;
    c.dropLookedMs = now;
    c.dropProgress.Start(c.slot, 0, now);  // nothing more is written: what it takes shows as unsent falling
}

// A connection being dropped passes a bound of its lingering close once no byte was read from
// it, and its member took none, for its patience (NET_LINGER_QUIET_MS at least; also while the
// host's own players are full and no member is read): it is then dropped with what was read
// from it, and closed. NET_LINGER_TOTAL_MS after the drop, what its member sends from then on
// is no longer read: what its socket holds already (the bytes its member was told went, where
// this host reads more slowly than its member's system took them) is read and routed, and it
// is dropped after that.
void NetReceiver::JudgeDropping(int64_t now)
{
    for (NetConnection& c : connections_) {
        if (!c.dropping || c.readEnded) continue;
        if (now - c.dropLookedMs >= NET_DROP_LOOK_MS) {
            c.dropLookedMs = now;
            bool read = false;
            SocketPeerProgress::Look look;
            look.taken = true;
            c.dropProgress.Follow(c.slot, look, now, read);
        }
        const int quietMs = std::max(NET_LINGER_QUIET_MS, PeerPatienceMs(c.grainBytes));
        if (c.dropProgress.QuietMs(now) >= quietMs) {
            c.readEnded = c.lingerOver = true;
        } else if (!c.lingerOver && now - c.dropMs >= NET_LINGER_TOTAL_MS) {
            c.lingerOver = true;
            c.dropHeld = int64_t(std::max(SocketUnreadBytes(c.slot), 0)) + c.reader.Pending();
            c.readEnded = c.dropHeld == 0;
        }
    }
}

// Drops the connections whose read side ended or whose drop passed a bound, with their
// players' leave events, after what they sent has been processed.
void NetReceiver::DropEnded()
{
    for (size_t i = 0; i < connections_.size();) {
        if (connections_[i].readEnded) {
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
bool NetReceiver::Survey(int connectionSlot, int listenSlot, bool accept, int waitMs)
{
    // The connection to the host, the members' connections, the lingering ones, the listener.
    int slots[2 * NET_MAX_CONNECTIONS + 2];
    uint8_t events[2 * NET_MAX_CONNECTIONS + 2];
    uint8_t ready[2 * NET_MAX_CONNECTIONS + 2];
    int count = 0;
    if (connectionSlot != -1) slots[count++] = connectionSlot;
    for (const NetConnection& c : connections_) {
        events[count] = uint8_t(SOCKET_WAIT_READ | (c.out.Full() ? SOCKET_WAIT_WRITE : 0));
        slots[count++] = c.slot;
    }
    const int lingering = lingering_.Count();
    for (int l = 0; l < lingering; ++l) {
        events[count] = SOCKET_WAIT_READ;
        slots[count++] = lingering_.Slot(l);
    }
    const bool withListener = accept && listenSlot != -1 && connections_.size() < size_t(NET_MAX_CONNECTIONS);
    if (withListener) slots[count++] = listenSlot;
    if (connectionSlot != -1) events[0] = SOCKET_WAIT_READ;
    if (withListener) events[count - 1] = SOCKET_WAIT_READ;
    const bool looked = count > 0 && SocketsWait(slots, events, count, waitMs, ready) >= 0;
    int i = 0;
    hostReady_ = !looked || connectionSlot == -1 || ready[i++];
    bool nothing = false;
    for (NetConnection& c : connections_) {
        const uint8_t r = looked ? ready[i++] : uint8_t(SOCKET_WAIT_READ | SOCKET_WAIT_WRITE);
        c.ready = (r & SOCKET_WAIT_READ) != 0;
        if (r & SOCKET_WAIT_WRITE) c.out.NoteRoom();
        nothing = nothing || !c.ready;
    }
    for (int l = 0; l < lingering; ++l) lingering_.NoteReady(l, !looked || ready[i++] != 0);
    listenReady_ = !looked || !withListener || ready[i++];
    // The reads and the accept skipped here would have left "nothing waiting" behind.
    if (looked && (nothing || !hostReady_ || !listenReady_)) SocketNoteNothingWaiting();
    return looked;
}

// Up to waitMs (10 ms, or until gathering frames are due), ended early by bytes on the
// connection to the host, on a member connection, or on the listener while it would accept.
// What it saw serves the next round.
void NetReceiver::IdleWait(int listenSlot, int connectionSlot, bool accept, int waitMs)
{
    if (!Survey(connectionSlot, listenSlot, accept, waitMs)) ThreadSleep(waitMs);
    surveyed_ = true;
}

int NetSessionThread(void* session)
{
    NetReceiver(*static_cast<NetSession*>(session)).Run();
    return 0;
}
