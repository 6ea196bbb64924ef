// The socket table: 1024 slots of IPv4 TCP and UDP sockets, the slot number being the handle
// of every socket operation. The table is shared by the main thread and the session thread.
#pragma once
#include <atomic>
#include <bit>
#include <cstdint>

#include "platform/sockets.h"

inline constexpr int SOCKET_SLOT_COUNT = 1024;
inline constexpr int SOCKET_CONNECT_WAIT_MAX_MS = 30000;

// An IPv4 address and port, both in network byte order; both zero: unresolved.
struct SocketAddress {
    uint32_t address;
    uint16_t port;
};

struct SocketSlot {
    int32_t handle = -1;  // the system's socket; -1 for a free slot
    SocketEndpoint address{SOCKET_FAMILY_IPV4, 0, 0, {}};  // UDP: bound port, then the last sender
    uint8_t isUdp = 0;
};

extern SocketSlot gSocketTable[SOCKET_SLOT_COUNT];
// The last socket error; written by whichever thread used the table last.
extern std::atomic<int> gSocketError;
// SocketsInit calls not yet matched by SocketsShutdown; guarded by the table lock.
extern int gSocketInitCount;

// A peer is alive while what it takes of the bytes sent to it grows within its patience: a send
// waiting for room gives up after it, and so does everything else that judges a peer by what it
// takes (a member's end, a host's queue for a member, a lingering close). The system shows what
// a peer took only in steps, its grain: the send queue falls as the peer's receive window opens
// again, about two of the connection's largest segments at a time (on loopback with the default
// buffers steps of about 128 KB, which a peer reading 20 KB a second opens every 6.4 s; on
// Ethernet a few KB). So the patience is half as long again as the time a peer taking
// NET_PEER_FLOOR_RATE bytes a second needs for one step of its connection, for a loaded
// machine's gaps, and NET_PEER_PATIENCE_MS at least, NET_PEER_PATIENCE_MAX_MS at most: on
// loopback about 9.8 s, on a network 5 s.
inline constexpr int NET_PEER_PATIENCE_MS = 5000;
inline constexpr int NET_PEER_PATIENCE_MAX_MS = 10000;
inline constexpr int NET_PEER_FLOOR_RATE = 20000;
// A send waiting for room looks at what its peer has still to take at least this often: the
// system raises no event as a slow peer takes bytes (it tells of room for a send only once a
// third of the buffer is free).
inline constexpr int SOCKET_SEND_LOOK_MS = 50;

// How long the table waits for a peer. Tests lower them.
struct SocketWaitLimits {
    int sendStallMs = NET_PEER_PATIENCE_MS;  // the least patience: a send gives up after its peer's patience
    int receiveSilenceMs = 5000;   // a receive that has begun gives up after this much silence
    int blockingMs = 30000;        // the longest wait of a slot switched to blocking
    // The slowest peer followed, in bytes a second: the patience covers its time for one step of
    // the connection's grain. 0: the patience is sendStallMs alone.
    int peerFloorRate = NET_PEER_FLOOR_RATE;
};
void SetSocketWaitLimits(const SocketWaitLimits& limits);
SocketWaitLimits GetSocketWaitLimits();
// The grain in which the system shows what the peer of a TCP slot took: two of the
// connection's largest segments. 0 for a free or UDP slot, or when the system does not tell.
int SocketGrainBytes(int slot);
// The patience for a peer whose connection shows what it took in steps of grainBytes, under
// the current wait limits.
int PeerPatienceMs(int grainBytes);
// The patience for the peer of a slot.
inline int SocketPeerPatienceMs(int slot) { return PeerPatienceMs(SocketGrainBytes(slot)); }

// Extra bounds of one send: a limit for the whole call (negative: none) and a stop check that
// is asked while the send waits (null: none).
struct SocketSendBounds {
    int totalMs = -1;
    bool (*stopRequested)(void* context) = nullptr;
    void* context = nullptr;
    int* sent = nullptr;  // when given: the bytes that went out, also when the send fails
};

// Byte order: network order is big-endian.
inline uint16_t NetOrder16(uint16_t v)
{
    if constexpr (std::endian::native == std::endian::little) return uint16_t(v >> 8 | v << 8);
    return v;
}
inline uint32_t NetOrder32(uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24;
    }
    return v;
}

// First call: the table is cleared and the layer started; every call adds a reference. 1.
int SocketsInit();
// Drops a reference: the new count while it stays above 0. At 0 every used slot is freed
// and the result is 0, or 10093 when the layer was not started.
int SocketsShutdown();
// The number of references (SocketsInit calls not yet given back).
int SocketInitCount();
// The lowest free slot; -1 with gSocketError 8 when none.
int FindFreeSocketSlot();

// A TCP listener on the port (host order); the slot or -1.
int SocketListenTcp(uint16_t port);
// A waiting connection on a listening slot; out gets the peer. The new slot or -1 (a UDP slot:
// gSocketError 0; nothing waiting: 10035).
int SocketAccept(int listenSlot, SocketAddress* out);
// A TCP connection, waiting at most ClampConnectTimeout(ms). The slot or -1 (gSocketError
// 10036 on a time-out, the system's number when refused).
int SocketConnectTcp(SocketAddress address, int ms);
// 1..30000 stays; anything else becomes 30000.
int ClampConnectTimeout(int ms);
// A UDP socket bound to the port (host order; 0 = unbound). The slot or -1.
int SocketOpenUdp(uint16_t port);
// The slot becomes free. 0, or -1 (TCP: the close's failure; a free slot: 10038).
int SocketClose(int slot);
// All length bytes (UDP: one datagram to destination, which it needs). A send that finds no
// room waits while its peer takes bytes, however slowly, and retries as room frees. The length,
// 0 for a length below 1, -1 on failure (bytes already sent stay sent; 10060 when the peer took
// nothing for its patience, SocketPeerPatienceMs).
int SocketSend(int slot, const void* bytes, int length, const SocketAddress* destination);
// One send on a TCP slot that never waits: the bytes the system took (possibly fewer than
// length), 0 for a length below 1, -2 when it took none for lack of room, -1 on failure.
int SocketSendNow(int slot, const void* bytes, int length);
// The local address and port (network order) of a slot's socket; false when it has none.
bool SocketLocalAddress(int slot, SocketAddress* out);
// Bytes sent on a TCP slot that the peer's side has not taken yet; -1 for a free slot or on
// failure.
int SocketUnsentBytes(int slot);
// Bytes the peer sent on a TCP slot that have not been read yet, also after a reset; -1 for a
// free slot or on failure.
int SocketUnreadBytes(int slot);
// SocketSend with the extra bounds (the stop check ends the send with -1 and 10004).
int SocketSendBounded(int slot, const void* bytes, int length, const SocketAddress* destination,
                      const SocketSendBounds& bounds);
// Without waitAll one read of at most size bytes; with it size bytes. The count, 0 for a
// close or a reset, -2 when nothing waits, -1 on failure (10060 after the silence limit).
int SocketReceive(int slot, void* buffer, int size, bool waitAll);
// One read that never waits, whatever the slot's mode. failure gets the error number of a
// failed read (10054 for a reset, 10035 when nothing waits). The count, 0 for an orderly
// close, -2 when nothing waits, -1 on failure or reset.
int SocketReceiveNow(int slot, void* buffer, int size, int* failure);
// 1 when data, a close or an error waits; -2 when nothing does; -1 on failure.
int SocketReadable(int slot);
// Waits at most timeoutMs for one of the slots to become readable: 1, 0 (time-out) or -1.
// When readable is given, readable[i] tells whether slots[i] is (data, a close or an error).
int SocketsWaitReadable(const int* slots, int count, int timeoutMs, uint8_t* readable = nullptr);
// SocketsWaitReadable with a wish of its own for each slot: events[i] holds SOCKET_WAIT_READ,
// SOCKET_WAIT_WRITE or both; ready[i] gets the wished bits that hold. 1, 0 (time-out) or -1.
int SocketsWait(const int* slots, const uint8_t* events, int count, int timeoutMs, uint8_t* ready);
// The socket error a read or accept leaves when nothing waits (10035), for a caller that
// learned so from a wait and skipped the call.
void SocketNoteNothingWaiting();
// Switches the slot's waiting mode; 0, or -1 with 10038 for a free slot.
int SocketSetBlocking(int slot, bool blocking);
// Turns off the delay of small sends on a TCP slot (a message protocol of small frames wants
// each frame on the wire at once); 0, or -1 for a free or UDP slot.
int SocketSetNoDelay(int slot);
// Ends the sending side of a TCP slot: the peer reads what was sent, then the end. The slot
// stays used and can still read.
void SocketShutdownSending(int slot);
// Reads away, without waiting, what waits on a TCP slot: at most a bounded number of reads of a
// scrap buffer, so that a peer that sends without pause cannot hold the caller. The last read's
// result: above 0 when the reads stopped at their count (more may wait), 0 when the peer closed,
// -1 when the connection failed, -2 when nothing more waits. read is set when bytes were read.
int SocketReadAway(int slot, bool& read);

// A peer followed while a close waits for it: what it sends is read away, and what its side
// takes of the bytes written to it is watched. Its progress is a byte taken, at the grain the
// system reports (the send queue falls as the peer's receive window opens, which on loopback
// is about 128 KB at a time once its buffer is full; the system's TCP counters move no finer),
// and, where the caller counts them, a byte it sent.
struct SocketPeerProgress {
    int64_t taken = 0;       // of the bytes written, what its side had taken at the last look
    int unsent = 0;          // the bytes its side had still to take at the last look
    int64_t progressMs = 0;  // when it last made progress, or the following began

    // What one look does.
    struct Look {
        bool readAway = false;        // what waits is read away (SocketReadAway)
        bool readIsProgress = false;  // and a byte read so is progress
        bool taken = false;           // what its side took of the written bytes is looked at
        int64_t written = 0;          // the bytes written to it, counted as for Start
    };

    // Starts following slot, written bytes having been written to it (counted from any start).
    void Start(int slot, int64_t written, int64_t now);
    // One look (read set when bytes were read away). SocketReadAway's result, -2 when nothing
    // was read away.
    int Follow(int slot, const Look& look, int64_t now, bool& read);
    int64_t QuietMs(int64_t now) const { return now - progressMs; }
};

// Closes TCP slots without a reset: each one's sending side is shut down (the peer reads what
// was sent, then the end), what still arrives is read and discarded until the peer closes, the
// read fails or waitMs have passed (for all of them together), then each is closed as by
// SocketCloseReadingAway. Slots of -1 are passed over.
void SocketCloseOrderly(const int* slots, int count, int waitMs);
// Closes a TCP slot as SocketClose does, after reading away what the peer sent up to now (at
// most the bytes its socket holds as the call begins, so a peer that sends without pause does
// not hold it): a close with bytes unread would reset the connection, and the peer would lose
// what this side's socket still holds for it.
void SocketCloseReadingAway(int slot);

// The address of a name (dotted or a host name; "" or null: this machine) and the port
// (host order); all zero when unresolved.
SocketAddress ResolveHost(const char* name, uint16_t port);
// The local non-loopback addresses, each followed by separator, in a buffer of the layer;
// count gets their number. Null on failure.
const char* LocalIpList(int* count, const char* separator);
// "a.b.c.d" of a network-order address, in a buffer of the calling thread.
const char* IpToText(const uint32_t* addressNet);
uint32_t AddressIp(SocketAddress address);    // host order
uint16_t AddressPort(SocketAddress address);  // host order
SocketAddress MakeSocketAddress(int a, int b, int c, int d, int port);
SocketAddress SocketNoOp();
// "code text" for gSocketError, the text ending in "\r\n"; "" for a code without a text.
const char* SocketErrorText();
int GetSocketError();
int SetSocketError(int code);
