// The socket table and its operations. Locks, outermost first: the start/stop lock (init and
// shutdown), a slot's send lock (held for a whole send and for the close), the table lock (a
// leaf around claims, frees and the count). No lock is held across a wait except a send lock.
#include "net/sockets.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <vector>

SocketSlot gSocketTable[SOCKET_SLOT_COUNT];
std::atomic<int> gSocketError{0};
int gSocketInitCount = 0;

namespace {

constexpr int LISTEN_BACKLOG = 10;
constexpr int DESCRIPTOR_LIMIT_WANTED = 4096;
// A send with a stop check looks at it this often while it waits.
constexpr int STOP_CHECK_MS = 20;

std::mutex gStartStopLock;
std::mutex gTableLock;
std::mutex gSendLocks[SOCKET_SLOT_COUNT];
std::atomic<uint8_t> gBlocking[SOCKET_SLOT_COUNT];
std::atomic<int> gSendStallMs{SocketWaitLimits{}.sendStallMs};
std::atomic<int> gReceiveSilenceMs{SocketWaitLimits{}.receiveSilenceMs};
std::atomic<int> gBlockingMs{SocketWaitLimits{}.blockingMs};
std::atomic<int> gPeerFloorRate{SocketWaitLimits{}.peerFloorRate};

void AssertSlot(int slot)
{
    assert(slot >= 0 && slot < SOCKET_SLOT_COUNT && "socket slot out of range");
    (void)slot;
}

// The table's own codes go to gSocketError only; the thread's system error stays.
int FailWith(int code)
{
    gSocketError = code;
    return -1;
}

void StoreLastError() { gSocketError = LastSocketFailure(); }

int SlotHandle(int slot)
{
    std::lock_guard<std::mutex> hold(gTableLock);
    return gSocketTable[slot].handle;
}

// 0 when a socket may be opened now, else the code that refuses it.
int OpenRefusal()
{
    std::lock_guard<std::mutex> hold(gTableLock);
    if (gSocketInitCount <= 0) return SOCKET_ERR_NOT_STARTED;
    for (const SocketSlot& s : gSocketTable) {
        if (s.handle == -1) return 0;
    }
    return SOCKET_ERR_NO_FREE_SLOT;
}

// The TCP close: linger off, both directions shut, the descriptor closed.
int CloseTcpDescriptor(int fd)
{
    SetSocketLingerOff(fd);
    ShutdownSocket(fd);
    return CloseSocket(fd);
}

// Puts an open socket into the lowest free slot. When the layer stopped or the table filled
// since the check, the socket is closed and the result is -1.
int ClaimSlot(int fd, const SocketEndpoint& address, bool udp)
{
    int code = SOCKET_ERR_NO_FREE_SLOT;
    {
        std::lock_guard<std::mutex> hold(gTableLock);
        if (gSocketInitCount <= 0) code = SOCKET_ERR_NOT_STARTED;
        for (int i = 0; code == SOCKET_ERR_NO_FREE_SLOT && i < SOCKET_SLOT_COUNT; ++i) {
            if (gSocketTable[i].handle != -1) continue;
            gSocketTable[i] = SocketSlot{fd, address, uint8_t(udp ? 1 : 0)};
            gBlocking[i] = 0;
            return i;
        }
    }
    if (udp) CloseSocket(fd);
    else CloseTcpDescriptor(fd);
    return FailWith(code);
}

SocketEndpoint EndpointOf(SocketAddress a)
{
    return SocketEndpoint{SOCKET_FAMILY_IPV4, a.port, a.address, {}};
}

bool IsUnresolved(const SocketAddress* a) { return !a || (a->address == 0 && a->port == 0); }

// The grain in which the system shows what the peer of a TCP socket took: its window opens again
// about two of the connection's largest segments at a time.
int GrainOf(int fd) { return std::max(2 * SocketSegmentBytes(fd), 0); }

// What the peer of a send has taken of the bytes it had still to take when the send first
// found no room, and of those the send wrote since.
struct SendWatch {
    int fd;
    bool tcp;
    bool watching = false;  // the send has waited for room: owed and taken count
    int64_t owed = 0;
    int64_t taken = 0;   // of them, what the peer had taken at the last look
    int64_t progressMs;  // when it last took a byte (or the send wrote), or the send began
    int patienceMs = 0;  // the peer's, found as the send first waits

    SendWatch(int socket, bool isTcp, int64_t now) : fd(socket), tcp(isTcp), progressMs(now) {}
    // The send wrote n bytes: there was room for them.
    void Wrote(int n, int64_t now)
    {
        if (watching) owed += n;
        progressMs = now;
    }
    // True when the peer took bytes since the last look.
    bool Look(int64_t now)
    {
        const int unsent = tcp ? UnsentSocketBytes(fd) : -1;
        if (unsent < 0) return false;
        if (!watching) {
            watching = true;
            owed = unsent;
            return false;
        }
        if (owed - unsent <= taken) return false;
        taken = owed - unsent;
        progressMs = now;
        return true;
    }
};

// Waits for room to send while the peer takes bytes. The system tells of room only once about a
// third of the buffer is free, which a slow peer frees in seconds, while a send finds room as
// soon as any frees: so the wait for that sign lasts SOCKET_SEND_LOOK_MS at most, then what the
// peer has still to take is looked at, and bytes taken send the caller back to try. 1 to try,
// else -1 with gSocketError set: 10060 once the peer's patience passed in which it took nothing
// (or the total limit passed), 10004 at the stop.
int AwaitSendRoom(SendWatch& w, int64_t totalDeadline, const SocketSendBounds& b)
{
    if (!w.watching) {
        w.patienceMs = PeerPatienceMs(w.tcp ? GrainOf(w.fd) : 0);
        w.Look(SocketClockMs());
    }
    for (;;) {
        const int64_t now = SocketClockMs();
        int64_t left = w.progressMs + w.patienceMs - now;
        if (totalDeadline >= 0) left = std::min(left, totalDeadline - now);
        if (left <= 0) return FailWith(SOCKET_ERR_TIMED_OUT);
        if (b.stopRequested) {
            if (b.stopRequested(b.context)) return FailWith(SOCKET_ERR_INTERRUPTED);
            left = std::min<int64_t>(left, STOP_CHECK_MS);
        }
        if (w.tcp) left = std::min<int64_t>(left, SOCKET_SEND_LOOK_MS);
        int r = WaitSockets(&w.fd, 1, true, int(left));
        if (r > 0) return 1;
        if (r < 0) {
            StoreLastError();
            return -1;
        }
        if (w.Look(SocketClockMs())) return 1;
    }
}

// One read; a UDP slot's address records the sender (cleared first).
int ReceiveStep(int slot, int fd, void* buffer, int size)
{
    SocketSlot& s = gSocketTable[slot];
    if (!s.isUdp) return ReceiveOnSocket(fd, buffer, size, nullptr);
    s.address.address = 0;
    s.address.port = 0;
    SocketEndpoint from{};
    int n = ReceiveOnSocket(fd, buffer, size, &from);
    if (from.family == SOCKET_FAMILY_IPV4) {
        s.address.address = from.address;
        s.address.port = from.port;
    }
    return n;
}

// Waits up to ms for the socket to become readable; false (gSocketError 10060 or the
// system's number) when it does not.
bool AwaitReadable(int fd, int ms)
{
    int r = WaitSockets(&fd, 1, false, ms);
    if (r > 0) return true;
    if (r == 0) FailWith(SOCKET_ERR_TIMED_OUT);
    else StoreLastError();
    return false;
}

int ReceiveAll(int slot, int fd, char* buffer, int size)
{
    if (size < 1) return size;
    const bool blocking = gBlocking[slot];
    int got = 0;
    while (got < size) {
        int n = ReceiveStep(slot, fd, buffer + got, size - got);
        StoreLastError();
        if (n > 0) {
            got += n;
            continue;
        }
        if (n == 0) return 0;
        int code = LastSocketFailure();
        if (code == SOCKET_ERR_RESET) return 0;
        if (code != SOCKET_ERR_WOULD_BLOCK) return -1;
        if (got == 0 && !blocking) return -2;
        // A peer that stops in the middle must not hold the receiver for ever.
        int limit = got == 0 ? gBlockingMs.load() : gReceiveSilenceMs.load();
        if (!AwaitReadable(fd, limit)) return -1;
    }
    return size;
}

}  // namespace

void SetSocketWaitLimits(const SocketWaitLimits& limits)
{
    gSendStallMs = limits.sendStallMs;
    gReceiveSilenceMs = limits.receiveSilenceMs;
    gBlockingMs = limits.blockingMs;
    gPeerFloorRate = limits.peerFloorRate;
}

SocketWaitLimits GetSocketWaitLimits() { return {gSendStallMs, gReceiveSilenceMs, gBlockingMs, gPeerFloorRate}; }

int SocketGrainBytes(int slot)
{
    AssertSlot(slot);
    int fd;
    {
        std::lock_guard<std::mutex> hold(gTableLock);
        if (gSocketTable[slot].isUdp) return 0;
        fd = gSocketTable[slot].handle;
    }
    return fd < 0 ? 0 : GrainOf(fd);
}

int PeerPatienceMs(int grainBytes)
{
    const int least = gSendStallMs;
    const int rate = gPeerFloorRate;
    if (rate <= 0 || grainBytes <= 0) return least;
    // Half as long again as the slowest peer's time for one step, for a loaded machine's gaps.
    const int64_t stepMs = int64_t(grainBytes) * 1000 * 3 / 2 / rate;
    return int(std::max<int64_t>(least, std::min<int64_t>(stepMs, NET_PEER_PATIENCE_MAX_MS)));
}

int SocketsInit()
{
    std::lock_guard<std::mutex> life(gStartStopLock);
    std::lock_guard<std::mutex> hold(gTableLock);
    if (gSocketInitCount <= 0) {
        // Every slot is free while the layer is stopped: opens are refused then.
        for (int i = 0; i < SOCKET_SLOT_COUNT; ++i) {
            gSocketTable[i] = SocketSlot{};
            gBlocking[i] = 0;
        }
        gSocketInitCount = 0;
        // 1024 sockets besides the program's own files need more than the usual 1024 descriptors.
        RaiseDescriptorLimit(DESCRIPTOR_LIMIT_WANTED);
    }
    ++gSocketInitCount;
    StoreLastError();
    return 1;
}

int SocketsShutdown()
{
    std::lock_guard<std::mutex> life(gStartStopLock);
    bool wasStarted;
    {
        std::lock_guard<std::mutex> hold(gTableLock);
        wasStarted = gSocketInitCount > 0;
        if (--gSocketInitCount > 0) return gSocketInitCount;
        gSocketInitCount = 0;
    }
    for (int i = 0; i < SOCKET_SLOT_COUNT; ++i) {
        if (SlotHandle(i) != -1) SocketClose(i);
    }
    gSocketError = wasStarted ? 0 : SOCKET_ERR_NOT_STARTED;
    return gSocketError;
}

int SocketInitCount()
{
    std::lock_guard<std::mutex> hold(gTableLock);
    return gSocketInitCount;
}

int FindFreeSocketSlot()
{
    std::lock_guard<std::mutex> hold(gTableLock);
    for (int i = 0; i < SOCKET_SLOT_COUNT; ++i) {
        if (gSocketTable[i].handle == -1) return i;
    }
    return FailWith(SOCKET_ERR_NO_FREE_SLOT);
}

int SocketListenTcp(uint16_t port)
{
    if (int code = OpenRefusal()) return FailWith(code);
    int fd = CreateSocket(false);
    if (fd < 0) {
        StoreLastError();
        return -1;
    }
    SocketEndpoint bound{};
    if (SetSocketReuseAddress(fd) != 0 || BindSocket(fd, NetOrder16(port), &bound) != 0 ||
        ListenOnSocket(fd, LISTEN_BACKLOG) != 0) {
        StoreLastError();
        CloseSocket(fd);
        return -1;
    }
    int slot = ClaimSlot(fd, bound, false);
    if (slot >= 0) StoreLastError();
    return slot;
}

int SocketAccept(int listenSlot, SocketAddress* out)
{
    AssertSlot(listenSlot);
    int fd = SlotHandle(listenSlot);
    if (gSocketTable[listenSlot].isUdp) return FailWith(0);
    if (fd < 0) return FailWith(SOCKET_ERR_NOT_SOCKET);
    if (gBlocking[listenSlot] && !AwaitReadable(fd, gBlockingMs)) return -1;
    SocketEndpoint peer{};
    int s = AcceptOnSocket(fd, &peer);
    if (s < 0) {
        StoreLastError();
        return -1;
    }
    int slot = ClaimSlot(s, gSocketTable[listenSlot].address, false);
    if (slot < 0) return -1;
    if (out) *out = SocketAddress{peer.address, peer.port};
    StoreLastError();
    return slot;
}

int ClampConnectTimeout(int ms) { return ms < 1 || ms > SOCKET_CONNECT_WAIT_MAX_MS ? SOCKET_CONNECT_WAIT_MAX_MS : ms; }

int SocketConnectTcp(SocketAddress address, int ms)
{
    if (IsUnresolved(&address)) return -1;
    if (int code = OpenRefusal()) return FailWith(code);
    int fd = CreateSocket(false);
    if (fd < 0) {
        StoreLastError();
        return -1;
    }
    const SocketEndpoint to = EndpointOf(address);
    if (ConnectSocket(fd, to) != 0) {
        int code = LastSocketFailure();
        if (code != SOCKET_ERR_WOULD_BLOCK && code != SOCKET_ERR_IN_PROGRESS) {
            gSocketError = code;
            CloseTcpDescriptor(fd);
            return -1;
        }
        int r = WaitSockets(&fd, 1, true, ClampConnectTimeout(ms));
        // A refused connect also shows as writable: only SO_ERROR tells it from a connection.
        int pending = r > 0 ? TakeSocketPendingError(fd) : 0;
        if (r <= 0 || pending != 0) {
            if (pending != 0) SetLastSocketFailure(pending);
            if (r == 0) gSocketError = SOCKET_ERR_IN_PROGRESS;  // the table's time-out code
            else StoreLastError();
            CloseTcpDescriptor(fd);
            return -1;
        }
    }
    int slot = ClaimSlot(fd, to, false);
    if (slot >= 0) StoreLastError();
    return slot;
}

int SocketOpenUdp(uint16_t port)
{
    if (int code = OpenRefusal()) return FailWith(code);
    int fd = CreateSocket(true);
    StoreLastError();
    if (fd < 0) return -1;
    SetSocketReuseAddress(fd);
    if (port != 0 && BindSocket(fd, NetOrder16(port), nullptr) != 0) {
        StoreLastError();
        CloseSocket(fd);
        return -1;
    }
    SetSocketBroadcast(fd);
    int slot = ClaimSlot(fd, SocketEndpoint{SOCKET_FAMILY_IPV4, NetOrder16(port), 0, {}}, true);
    if (slot >= 0) StoreLastError();
    return slot;
}

int SocketClose(int slot)
{
    AssertSlot(slot);
    int fd;
    bool udp;
    {
        // Shut down first and outside the send lock, so a send waiting in another thread ends.
        // Under the table lock the descriptor cannot be closed (and reused) meanwhile.
        std::lock_guard<std::mutex> hold(gTableLock);
        fd = gSocketTable[slot].handle;
        udp = gSocketTable[slot].isUdp;
        if (fd >= 0 && !udp) {
            SetSocketLingerOff(fd);
            ShutdownSocket(fd);
        }
    }
    if (fd < 0) return FailWith(SOCKET_ERR_NOT_SOCKET);
    std::lock_guard<std::mutex> sending(gSendLocks[slot]);
    {
        std::lock_guard<std::mutex> hold(gTableLock);
        if (gSocketTable[slot].handle != fd) return FailWith(SOCKET_ERR_NOT_SOCKET);  // closed meanwhile
        gSocketTable[slot].handle = -1;
    }
    int r = CloseSocket(fd);
    if (udp) return 0;
    StoreLastError();
    return r;
}

int SocketSend(int slot, const void* bytes, int length, const SocketAddress* destination)
{
    return SocketSendBounded(slot, bytes, length, destination, SocketSendBounds{});
}

int SocketSendBounded(int slot, const void* bytes, int length, const SocketAddress* destination,
                      const SocketSendBounds& bounds)
{
    AssertSlot(slot);
    if (bounds.sent) *bounds.sent = 0;
    const bool udp = gSocketTable[slot].isUdp;
    if (udp && IsUnresolved(destination)) return -1;
    if (length < 1) return 0;
    std::lock_guard<std::mutex> sending(gSendLocks[slot]);
    const int fd = SlotHandle(slot);
    if (fd < 0) return FailWith(SOCKET_ERR_NOT_SOCKET);
    SocketEndpoint to{};
    if (udp) {
        to = gSocketTable[slot].address;
        to.address = destination->address;
        to.port = destination->port;
    }
    const int64_t start = SocketClockMs();
    const int64_t totalDeadline = bounds.totalMs >= 0 ? start + bounds.totalMs : -1;
    SendWatch watch(fd, !udp, start);
    const char* p = static_cast<const char*>(bytes);
    int sent = 0;
    while (sent < length) {
        int n = SendOnSocket(fd, p + sent, length - sent, udp ? &to : nullptr);
        StoreLastError();
        if (n >= 0) {
            sent += n;
            // Room for bytes once the send has waited: the peer took some.
            watch.Wrote(n, SocketClockMs());
            if (bounds.sent) *bounds.sent = sent;
            continue;
        }
        if (LastSocketFailure() != SOCKET_ERR_WOULD_BLOCK) return -1;
        if (AwaitSendRoom(watch, totalDeadline, bounds) < 0) return -1;
    }
    return length;
}

int SocketSendNow(int slot, const void* bytes, int length)
{
    AssertSlot(slot);
    if (gSocketTable[slot].isUdp) return FailWith(SOCKET_ERR_INVALID);
    if (length < 1) return 0;
    std::lock_guard<std::mutex> sending(gSendLocks[slot]);
    const int fd = SlotHandle(slot);
    if (fd < 0) return FailWith(SOCKET_ERR_NOT_SOCKET);
    const int n = SendOnSocket(fd, bytes, length, nullptr);
    StoreLastError();
    if (n >= 0) return n;
    return LastSocketFailure() == SOCKET_ERR_WOULD_BLOCK ? -2 : -1;
}

bool SocketLocalAddress(int slot, SocketAddress* out)
{
    AssertSlot(slot);
    SocketEndpoint e{};
    if (!SocketLocalEndpoint(SlotHandle(slot), &e)) return false;
    *out = SocketAddress{e.address, e.port};
    return true;
}

int SocketUnsentBytes(int slot)
{
    AssertSlot(slot);
    const int fd = SlotHandle(slot);
    return fd < 0 ? -1 : UnsentSocketBytes(fd);
}

int SocketUnreadBytes(int slot)
{
    AssertSlot(slot);
    const int fd = SlotHandle(slot);
    return fd < 0 ? -1 : UnreadSocketBytes(fd);
}

int SocketReceive(int slot, void* buffer, int size, bool waitAll)
{
    AssertSlot(slot);
    const int fd = SlotHandle(slot);
    if (fd < 0) return FailWith(SOCKET_ERR_NOT_SOCKET);
    if (waitAll) return ReceiveAll(slot, fd, static_cast<char*>(buffer), size);
    if (gBlocking[slot] && !AwaitReadable(fd, gBlockingMs)) return -1;
    int n = ReceiveStep(slot, fd, buffer, size);
    StoreLastError();
    if (n >= 0) return n;
    int code = LastSocketFailure();
    if (code == SOCKET_ERR_RESET) return 0;
    return code == SOCKET_ERR_WOULD_BLOCK ? -2 : -1;
}

int SocketReceiveNow(int slot, void* buffer, int size, int* failure)
{
    AssertSlot(slot);
    const int fd = SlotHandle(slot);
    if (fd < 0) {
        if (failure) *failure = SOCKET_ERR_NOT_SOCKET;
        return FailWith(SOCKET_ERR_NOT_SOCKET);
    }
    int n = ReceiveStep(slot, fd, buffer, size);
    StoreLastError();
    if (n >= 0) return n;
    if (failure) *failure = LastSocketFailure();
    return LastSocketFailure() == SOCKET_ERR_WOULD_BLOCK ? -2 : -1;
}

int SocketReadable(int slot)
{
    AssertSlot(slot);
    const int fd = SlotHandle(slot);
    int r = WaitSockets(&fd, 1, false, 0);
    if (r > 0) return 1;
    if (r == 0) return -2;
    StoreLastError();
    return -1;
}

int SocketsWaitReadable(const int* slots, int count, int timeoutMs, uint8_t* readable)
{
    if (count < 0 || count > SOCKET_SLOT_COUNT) return FailWith(SOCKET_ERR_INVALID);
    uint8_t events[SOCKET_SLOT_COUNT];
    std::fill_n(events, count, SOCKET_WAIT_READ);
    return SocketsWait(slots, events, count, timeoutMs, readable);
}

int SocketsWait(const int* slots, const uint8_t* events, int count, int timeoutMs, uint8_t* ready)
{
    if (count < 0 || count > SOCKET_SLOT_COUNT) return FailWith(SOCKET_ERR_INVALID);
    int fds[SOCKET_SLOT_COUNT];
    {
        std::lock_guard<std::mutex> hold(gTableLock);
        for (int i = 0; i < count; ++i) {
            AssertSlot(slots[i]);
            fds[i] = gSocketTable[slots[i]].handle;  // a free slot (-1) is left out by the wait
        }
    }
    int r = WaitSocketEvents(fds, events, count, timeoutMs, ready);
    if (r < 0) StoreLastError();
    return r;
}

int SocketSetBlocking(int slot, bool blocking)
{
    AssertSlot(slot);
    if (SlotHandle(slot) < 0) return FailWith(SOCKET_ERR_NOT_SOCKET);
    gBlocking[slot] = blocking ? 1 : 0;
    gSocketError = 0;
    return 0;
}

int SocketSetNoDelay(int slot)
{
    AssertSlot(slot);
    std::lock_guard<std::mutex> hold(gTableLock);
    const SocketSlot& s = gSocketTable[slot];
    if (s.handle < 0 || s.isUdp) return -1;
    return SetSocketNoDelay(s.handle);
}

void SocketShutdownSending(int slot)
{
    AssertSlot(slot);
    std::lock_guard<std::mutex> hold(gTableLock);
    const SocketSlot& s = gSocketTable[slot];
    if (s.handle >= 0 && !s.isUdp) ShutdownSocketSending(s.handle);
}

int SocketReadAway(int slot, bool& read)
{
    constexpr int SCRAP_BYTES = 16384;
    constexpr int READS_PER_CALL = 16;
    char scrap[SCRAP_BYTES];
    int failure = 0;
    int n = -2;
    for (int r = 0; r < READS_PER_CALL && (n = SocketReceiveNow(slot, scrap, SCRAP_BYTES, &failure)) > 0; ++r) read = true;
    return n;
}

void SocketPeerProgress::Start(int slot, int64_t written, int64_t now)
{
    unsent = std::max(SocketUnsentBytes(slot), 0);
    taken = written - unsent;
    progressMs = now;
}

int SocketPeerProgress::Follow(int slot, const Look& look, int64_t now, bool& read)
{
    int n = -2;
    if (look.readAway) {
        bool got = false;
        n = SocketReadAway(slot, got);
        if (got) {
            read = true;
            if (look.readIsProgress) progressMs = now;
        }
        if (n == 0 || n == -1) return n;
    }
    if (look.taken) {
        unsent = std::max(SocketUnsentBytes(slot), 0);
        if (look.written - unsent > taken) {
            taken = look.written - unsent;
            progressMs = now;
        }
    }
    return n;
}

void SocketCloseOrderly(const int* slots, int count, int waitMs)
{
    std::vector<int> open;
    for (int i = 0; i < count; ++i) {
        if (slots[i] == -1) continue;
        SocketShutdownSending(slots[i]);
        open.push_back(slots[i]);
    }
    std::vector<int> draining = open;
    const int64_t deadline = SocketClockMs() + std::max(waitMs, 0);
    while (!draining.empty()) {
        for (size_t i = 0; i < draining.size();) {
            // A bounded amount a pass: a peer that sends without pause does not hold the close
            // past the deadline.
            bool read = false;
            const int n = SocketReadAway(draining[i], read);
            if (n > 0 || n == -2) {
                ++i;
                continue;
            }
            draining[i] = draining.back();  // closed by the peer, or failed
            draining.pop_back();
        }
        const int64_t left = deadline - SocketClockMs();
        if (draining.empty() || left <= 0) break;
        SocketsWaitReadable(draining.data(), int(draining.size()), int(left));
    }
    for (int slot : open) SocketCloseReadingAway(slot);
}

void SocketCloseReadingAway(int slot)
{
    char scrap[16384];
    int failure = 0;
    for (int left = std::max(SocketUnreadBytes(slot), 0); left > 0;) {
        const int n = SocketReceiveNow(slot, scrap, std::min(left, int(sizeof scrap)), &failure);
        if (n <= 0) break;
        left -= n;
    }
    SocketClose(slot);
}

void SocketNoteNothingWaiting()
{
    SetLastSocketFailure(SOCKET_ERR_WOULD_BLOCK);
    gSocketError = SOCKET_ERR_WOULD_BLOCK;
}

int GetSocketError() { return gSocketError; }

int SetSocketError(int code)
{
    gSocketError = code;
    return code;
}
