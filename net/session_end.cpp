// A session's end. A host's is its last round, done whole, and the close. What the program sent
// before it asked to stop reaches every member that takes it: a member is left only once its
// side has taken no byte for NET_END_LINGER_MS, and the whole end is over NET_END_LIMIT_MS
// after the stop however slowly a member reads, so that ending the session always returns. A
// member's end likewise follows what its host does while it takes the bytes the member sent
// last (FollowHost), within NetMemberEndMs of them.
#include <algorithm>
#include <vector>

#include "net/session_thread_internal.h"

namespace {

// The thread's whole end is over NET_END_LIMIT_MS after the program asked it to stop, a
// member's end that announced more (endLongerMs) that much later; the wait for it, which gives
// up only on a thread without a pass for that long, keeps this much more for the last pass.
constexpr int END_MARGIN_MS = 1000;
static_assert(NET_END_LINGER_MS <= NET_END_LIMIT_MS && NET_END_LIMIT_MS + END_MARGIN_MS <= NET_SHUTDOWN_WAIT_MS,
              "ending a session waits for the thread no longer than this");
static_assert(NetMemberEndMs(0) == NET_END_LIMIT_MS, "a member's end announces only what it runs past the limit");

}  // namespace

// A host asked to stop does its last round whole before the close. The program sent its last
// frame before it asked, so the end of its connection to the host marks where its frames end:
// that connection's sending side ends, and the host program's connection is read to its end.
// What it carries, and the frames already read from members, are delivered and routed like
// any round's; no member is read further. Each member's queue is then written out and that
// member's sending side ended after it; the host program's connection likewise, and what comes
// back on the connection to the host is read to its end for the host program's players. The
// round is over once every member has closed or been left (FollowMember), or at the deadline.
// False when there was no last round to do.
bool NetReceiver::LastRound(int64_t deadline)
{
    MutexLock(&s_.lock);
    const int connectionSlot = s_.connectionSlot;
    const bool hosting = s_.listenSlot != -1;
    MutexUnlock(&s_.lock);
    const auto hasOwn = [this] {
        return std::any_of(connections_.begin(), connections_.end(), [](const NetConnection& c) { return c.own; });
    };
    // Without the program's connection accepted, nothing it sent can be read.
    if (!hosting || connectionSlot == -1 || !hasOwn()) return false;
    SocketShutdownSending(connectionSlot);
    const int64_t start = SocketClockMs();
    for (NetConnection& c : connections_) c.endProgress.Start(c.slot, int64_t(c.out.Written()), start);
    bool ownEnded = false;
    bool hostEnded = false;
    for (;;) {
        Pass();
        bool busy = false;
        // The program's connection dropped (its socket failed): nothing more comes either way.
        if (!hasOwn()) ownEnded = hostEnded = true;
        if (!hostEnded && (hostReady_ || hostReader_.HoldsFrame())) {
            // Nothing more comes after a failed read either: the end need not wait for it.
            hostEnded = !ReadHostConnection(connectionSlot, busy, true);
            hostReady_ = busy;
        }
        if (ReadLast(ownEnded)) busy = true;
        Process(busy);
        if (Flush(connectionSlot)) busy = true;
        // Once the program's frames and those the members' readers held are all routed, no
        // queue grows any more.
        const bool routed = ownEnded && std::none_of(connections_.begin(), connections_.end(), [](const NetConnection& c) {
                                return c.reader.HoldsFrame() && !c.reader.Broken();
                            });
        const int64_t now = SocketClockMs();
        bool done = routed && hostEnded;
        for (NetConnection& c : connections_) {
            if (routed && !c.sendingEnded && c.out.Waiting() == 0) {
                SocketShutdownSending(c.slot);
                c.sendingEnded = true;
            }
            if (!c.own && FollowMember(c, now)) busy = true;
            done = done && (c.own ? c.sendingEnded : c.endDone);
        }
        const int64_t left = deadline - now;
        if (done || left <= 0) return true;
        if (!busy) LastWait(connectionSlot, hostEnded, ownEnded, int(std::min<int64_t>(left, NET_IDLE_WAIT_MS)));
    }
}

// One pass of the last round reads the host program's connection in a batch, as a round does,
// until its end (ownEnded then set, also when it failed), and from each member what its
// reader holds already. A sender's frames all come over one connection, in order, and Deliver
// keeps a later text of a sender behind an earlier one that goes to the host program's
// players the long way, also within one pass. True when a frame went to inbox.
bool NetReceiver::ReadLast(bool& ownEnded)
{
    bool read = false;
    for (NetConnection& c : connections_) {
        if (!c.own) {
            NetMessage m;
            while (c.reader.HoldsFrame() && c.reader.Read(c.slot, m) == 1) {
                Append(s_.inbox, m, c.slot);
                read = true;
            }
            continue;
        }
        if (ownEnded || !(c.ready || c.reader.HoldsFrame())) continue;
        const int r = ReadFrames(c.reader, c.slot, c.slot, NET_HOST_READS_PER_ROUND, read);
        if (r == -2) c.ready = false;
        else if (r != 1) ownEnded = true;
    }
    return read;
}

// A member during the end. Once its sending side has ended, what it still sends is read away
// until it closes (a close with bytes unread would reset the connection, and the member would
// lose what it had not read yet). Its progress is what its side has taken of the bytes sent to
// it (what it sends is no sign that it takes its queue): it is left once that has not grown
// for NET_END_LINGER_MS while it had something to take or to close on (End still closes it in
// order). A member being dropped has nothing more to take from the queue: the end is done with
// it at once, and it is left (closed in order with the others, so that it still gets what the
// host's socket took for it). Sets endDone when it closed, is left (then endLeft too) or is
// being dropped; true when bytes were read away.
bool NetReceiver::FollowMember(NetConnection& c, int64_t now)
{
    if (c.endDone) return false;
    if (c.dropping) {
        c.endDone = true;
        c.endLeft = !c.peerEnded;
        return false;
    }
    bool read = false;
    const bool readAway = c.sendingEnded && c.ready;
    const int64_t written = int64_t(c.out.Written());
    SocketPeerProgress::Look look;
    look.readAway = readAway;
    look.taken = true;
    look.written = written;
    const int n = c.endProgress.Follow(c.slot, look, now, read);
    if (n == 0 || n == -1) {
        c.endDone = true;  // it closed, or its connection failed
        return read;
    }
    if (readAway) c.ready = n > 0;  // the reads stopped at their count: more may wait
    const bool nothingToTake = !c.sendingEnded && c.out.Waiting() == 0 && c.endProgress.unsent == 0;
    if (nothingToTake) c.endProgress.progressMs = now;
    if (c.endProgress.QuietMs(now) >= NET_END_LINGER_MS) c.endDone = c.endLeft = true;
    return read;
}

// The last round's wait, up to waitMs: for bytes on the connection to the host and on the host
// program's connection while they have not ended, for room on the sockets of queues that are
// full, and for the close of members whose sending side has ended. Members are not read
// before that, so bytes from them do not end it.
void NetReceiver::LastWait(int connectionSlot, bool hostEnded, bool ownEnded, int waitMs)
{
    int slots[NET_MAX_CONNECTIONS + 1];
    uint8_t events[NET_MAX_CONNECTIONS + 1];
    uint8_t ready[NET_MAX_CONNECTIONS + 1];
    NetConnection* of[NET_MAX_CONNECTIONS + 1];
    int count = 0;
    if (!hostEnded) {
        of[count] = nullptr;
        events[count] = SOCKET_WAIT_READ;
        slots[count++] = connectionSlot;
    }
    for (NetConnection& c : connections_) {
        const bool read = c.own ? !ownEnded : c.sendingEnded && !c.endDone;
        const uint8_t e = uint8_t((read ? SOCKET_WAIT_READ : 0) | (c.out.Full() ? SOCKET_WAIT_WRITE : 0));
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

// A member's end, before its connection to the host closes. What its program sent last (its
// leave messages among it) may still wait in its socket for a slow host, and a close while the
// host still writes to it would be a reset, which throws that away. So it reads away what the
// host sends while the bytes its side has not had taken go down; once they are all taken it
// ends its sending side (a frame given up ended it already) and waits NET_END_LINGER_MS at
// most for the host's close: the host holds all of the member's bytes then, and a reset loses
// it none. Until then the host is followed by what it takes of the member's bytes alone (what
// it sends is no sign that it reads): the end gives up once it took none for its patience
// (SocketPeerPatienceMs: longer than the steps in which the system shows what it took), and is
// over NetMemberEndMs after it began (after the program asked for it, when it did) whatever the
// host does. A host that ended its sending side sends nothing more: the member then closes at
// once, what it still holds going out before the close's end.
void NetReceiver::FollowHost(int slot)
{
    const int64_t begun = SocketClockMs();
    const int64_t start = endFromMs_ > 0 ? endFromMs_ : begun;
    SocketPeerProgress host;
    host.Start(slot, 0, begun);  // nothing more is written: what it takes shows as unsent falling
    const int endMs = NetMemberEndMs(host.unsent);
    const int hostPatienceMs = SocketPeerPatienceMs(slot);
    MutexLock(&s_.lock);
    s_.endLongerMs = endMs - NET_END_LIMIT_MS;
    MutexUnlock(&s_.lock);
    const int64_t deadline = start + endMs;
    SocketPeerProgress::Look look;
    look.readAway = true;
    look.taken = true;
    bool sendingEnded = false;
    for (;;) {
        Pass();
        bool read = false;
        const int n = host.Follow(slot, look, SocketClockMs(), read);
        if (n == 0 || n == -1) return;  // the host closed, or the connection failed
        const int64_t now = SocketClockMs();
        if (host.unsent == 0 && !sendingEnded) {
            SocketShutdownSending(slot);
            sendingEnded = true;
            host.progressMs = now;
        }
        const int patienceMs = sendingEnded ? NET_END_LINGER_MS : hostPatienceMs;
        if (host.QuietMs(now) >= patienceMs || now >= deadline) return;
        // Bytes taken raise no event: the unsent count is looked at again after a short wait.
        if (n == -2) SocketsWaitReadable(&slot, 1, int(std::min<int64_t>(NET_IDLE_WAIT_MS, deadline - now)));
    }
}

// The member connections close, the session's slots and socket reference are given back, the
// record is reset, and running falls as the very last step.
void NetReceiver::End(int64_t deadline)
{
    // A member that closed during the last round, or is being dropped, closes at once (what it
    // sent up to now read away first). Every other member connection
    // (one the last round left behind included, its frames still waiting dropped) first writes
    // what its socket takes at once of the frames still waiting for it, and ends its sending
    // side after them; what its member sends meanwhile is read away until the member closes
    // too or the deadline has passed, so that a member left behind that reads again by then
    // gets all its side took, and the close is no reset. The host's connection to itself closes
    // in order with the session's own end of it, within what is left of the deadline.
    const int64_t now = SocketClockMs();
    std::vector<int> done;
    std::vector<int> members;
    std::vector<int> own;
    for (NetConnection& c : connections_) {
        if (!c.endDone) c.out.Write(c.slot, now);
        (c.own ? own : c.endDone && !c.endLeft ? done : members).push_back(c.slot);
        indexOfSlot_[size_t(c.slot)] = -1;
    }
    connections_.clear();
    // Dropped members still lingering close in order with them, followed within the end's
    // bound, so that one that reads again by then gets all the host's socket took for it,
    // whether it sends on resuming or not.
    for (int slot : lingering_.TakeAll()) members.push_back(slot);
    const auto left = [deadline] { return int(std::max<int64_t>(0, deadline - SocketClockMs())); };
    Pass();
    for (int slot : done) SocketCloseReadingAway(slot);
    SocketCloseOrderly(members.data(), int(members.size()), left());
    Pass();
    MutexLock(&s_.lock);
    s_.stopRequest = 1;
    RecordLeavesDue(true);
    MutexUnlock(&s_.lock);
    ReleaseNetSessionSockets(s_, nullptr, own.data(), int(own.size()), left());
    MutexLock(&s_.lock);
    s_.nextPlayerId = NET_FIRST_ID;
    s_.ownId = 0;
    s_.acceptPlayers = 1;
    s_.endLongerMs = 0;
    s_.sendingCut = 0;
    s_.running = 0;
    MutexUnlock(&s_.lock);
}
