// Plain-socket test peers and helpers of the net tests.
#include "raw_peer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "net/sockets.h"
#include "net/thread_shim.h"
#include "platform/sockets.h"

namespace {

// Every net test runs without opening a port to the network.
const bool gLoopbackOnly = (SetSocketLoopbackOnly(true), true);

// Builds an IPv4 loopback endpoint with the port and address put in network order and the last
// field value-initialised.
SocketEndpoint Loopback(uint16_t port)
{
    return SocketEndpoint{SOCKET_FAMILY_IPV4, NetOrder16(port), NetOrder32(LOOPBACK_HOST_ORDER), {}};
}

// The time left until deadline, never below 0: a wait given a negative time waits for ever,
// and on a loaded machine the deadline can pass between the check and the wait.
int64_t Left(int64_t deadline) { return std::max<int64_t>(0, deadline - SocketClockMs()); }

// Adapts a socket to the receive callback that NetFrameReader::ReadFrom takes. The context points
// at the socket handle. Byte counts and 0 pass through, would-block becomes -2 ("nothing
// waiting"), a reset becomes 0 like a close, and any other failure becomes -1, the same codes
// ScriptedSource uses.
int ReceiveRaw(void* context, void* buffer, int size)
{
    int n = ReceiveOnSocket(*static_cast<int*>(context), buffer, size, nullptr);
    if (n >= 0) return n;
    if (LastSocketFailure() == SOCKET_ERR_WOULD_BLOCK) return -2;
    return LastSocketFailure() == SOCKET_ERR_RESET ? 0 : -1;
}

}  // namespace

// The thread wakes about once a millisecond and keeps the longest gap between two wakes. The
// exchange stores now and hands back the previous wake in one step.
GapWatch::GapWatch() : lastWakeMs_(SocketClockMs())
{
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            ThreadSleep(1);
            const int64_t now = SocketClockMs();
            const int64_t gap = now - lastWakeMs_.exchange(now);
            if (gap > longestMs_.load()) longestMs_ = gap;
        }
    });
}

// The thread checks stop_ after each sleep, so the join waits about one sleep at most.
GapWatch::~GapWatch()
{
    stop_ = true;
    thread_.join();
}

// Starts a fresh measurement from now.
void GapWatch::Restart()
{
    lastWakeMs_ = SocketClockMs();
    longestMs_ = 0;
}

// Counts the gap still open since the last wake, so a stall happening now shows. With the last
// wake 30 ms ago and 5 ms recorded, it returns 30.
int64_t GapWatch::LongestMs() const { return std::max(longestMs_.load(), SocketClockMs() - lastWakeMs_.load()); }

// Binding to port 0 lets the system pick a port, which is read back and the socket closed. Returns
// 0 if the create or the bind fails.
uint16_t FreeLoopbackPort()
{
    (void)gLoopbackOnly;
    int fd = CreateSocket(false);
    if (fd < 0) return 0;
    uint16_t port = 0;
    if (BindSocket(fd, 0, nullptr) == 0) port = NetOrder16(SocketLocalPort(fd));
    CloseSocket(fd);
    return port;
}

// Returns 0 for a slot out of range or a slot with no handle.
uint16_t SlotPort(int slot)
{
    if (slot < 0 || slot >= SOCKET_SLOT_COUNT || gSocketTable[slot].handle < 0) return 0;
    return NetOrder16(SocketLocalPort(gSocketTable[slot].handle));
}

// Shuts down once per outstanding init, so nested inits are all undone.
void ResetSocketLayer()
{
    while (SocketInitCount() > 0) SocketsShutdown();
}

int UsedSocketSlots()
{
    int used = 0;
    for (const SocketSlot& s : gSocketTable) used += s.handle != -1;
    return used;
}

// Scans /proc/net/tcp after its heading line. Each row gives slot, local address:port, remote
// address:port, state and transmit:receive queues, all in hex. A -1 for local or remote matches
// any port, and rows whose local port equals notLocal are skipped. The first match fills the
// outputs. Returns false when nothing matches or the file cannot be read.
bool QueuesOf(int local, int remote, int notLocal, int& localPort, long& tx, long& rx, int* state)
{
    constexpr unsigned TIME_WAIT = 6;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        unsigned lp = 0, rp = 0, la = 0, ra = 0, s = 0;
        unsigned long t = 0, r = 0;
        int sl = 0;
        if (std::sscanf(line.c_str(), " %d: %x:%x %x:%x %x %lx:%lx", &sl, &la, &lp, &ra, &rp, &s, &t, &r) != 8) continue;
        // A connection in TIME_WAIT is over, and its ports may be bound again: a member of an
        // earlier session towards a port a listener now has again is not this one's member.
        if (s == TIME_WAIT) continue;
        if ((local != -1 && int(lp) != local) || (remote != -1 && int(rp) != remote) || int(lp) == notLocal) continue;
        localPort = int(lp);
        tx = long(t);
        rx = long(r);
        if (state) *state = int(s);
        return true;
    }
    return false;
}

bool EndedSending(int local, int remote)
{
    // These states in the kernel's numbering all follow this end's own FIN.
    constexpr int FIN_WAIT1 = 4, FIN_WAIT2 = 5, CLOSING = 11;
    int port = 0, state = 0;
    long tx = 0, rx = 0;
    return QueuesOf(local, remote, -1, port, tx, rx, &state) &&
           (state == FIN_WAIT1 || state == FIN_WAIT2 || state == CLOSING);
}

bool RawPeer::Listen(int backlog, int receiveBuffer)
{
    Close();
    listener_ = CreateSocket(false);
    if (listener_ < 0) return false;
    // Set on the listener before listen, so accepted sockets take it on.
    if (receiveBuffer > 0 && setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) {
        return false;
    }
    if (BindSocket(listener_, 0, nullptr) != 0 || ListenOnSocket(listener_, backlog) != 0) return false;
    port_ = NetOrder16(SocketLocalPort(listener_));
    // The port comes from the bind to port 0. A 0 here counts as failure.
    return port_ != 0;
}

// Replaces any earlier connection and clears the frame reader, so bytes of the old connection
// never join a new frame. remotePort_ 0 makes UnreadByPeer report -1 for accepted connections.
bool RawPeer::Accept(int ms)
{
    if (WaitSockets(&listener_, 1, false, ms) <= 0) return false;
    CloseConnection();
    conn_ = AcceptOnSocket(listener_, nullptr);
    reader_.Reset();
    remotePort_ = 0;
    return conn_ >= 0;
}

bool RawPeer::Connect(uint16_t port, int ms, int receiveBuffer)
{
    CloseConnection();
    conn_ = CreateSocket(false);
    if (conn_ < 0) return false;
    if (receiveBuffer > 0 && setsockopt(conn_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) return false;
    reader_.Reset();
    remotePort_ = port;
    if (ConnectSocket(conn_, Loopback(port)) == 0) return true;
    // Would-block means the connect is in progress. Once the socket is writable, the pending error
    // tells whether it succeeded.
    if (LastSocketFailure() != SOCKET_ERR_WOULD_BLOCK) return false;
    return WaitSockets(&conn_, 1, true, ms) > 0 && TakeSocketPendingError(conn_) == 0;
}

bool RawPeer::Send(const std::string& bytes, int ms)
{
    int64_t deadline = SocketClockMs() + ms;
    size_t sent = 0;
    while (sent < bytes.size()) {
        int n = SendOnSocket(conn_, bytes.data() + sent, int(bytes.size() - sent), nullptr);
        if (n >= 0) {
            sent += size_t(n);
            // The deadline restarts after each partial send, so ms bounds a stall, not the whole
            // send.
            deadline = SocketClockMs() + ms;
            continue;
        }
        if (LastSocketFailure() != SOCKET_ERR_WOULD_BLOCK || Left(deadline) <= 0) return false;
        WaitSockets(&conn_, 1, true, int(Left(deadline)));
    }
    return true;
}

bool RawPeer::SendFrame(const NetMessage& m, int ms)
{
    uint8_t header[NET_HEADER_BYTES];
    EncodeNetHeader(m.header, header);
    return Send(std::string(reinterpret_cast<char*>(header), NET_HEADER_BYTES) + std::string(m.payload, m.header.length), ms);
}

// Unlike Send, ms bounds the whole read. It stops early on a close or error and may return fewer
// than n bytes.
std::string RawPeer::Read(int n, int ms)
{
    const int64_t deadline = SocketClockMs() + ms;
    std::string out;
    char chunk[4096];
    while (int(out.size()) < n && Left(deadline) > 0) {
        int got = ReceiveOnSocket(conn_, chunk, std::min<int>(n - int(out.size()), sizeof chunk), nullptr);
        if (got > 0) out.append(chunk, size_t(got));
        else if (got == 0 || LastSocketFailure() != SOCKET_ERR_WOULD_BLOCK) break;
        else WaitSockets(&conn_, 1, false, int(Left(deadline)));
    }
    return out;
}

// reader_ keeps a partial frame across calls. A -2 is returned as is once the deadline has passed.
int RawPeer::ReadFrame(NetMessage& out, int ms)
{
    const int64_t deadline = SocketClockMs() + ms;
    for (;;) {
        int r = reader_.ReadFrom(ReceiveRaw, &conn_, out);
        if (r != -2 || Left(deadline) <= 0) return r;
        WaitSockets(&conn_, 1, false, int(Left(deadline)));
    }
}

// Keeps waiting while the bytes still unread on the path keep reaching new lows. With patience
// 500, a drop at t=300 restarts the clock, and no further drop by t=800 gives -2.
int RawPeer::ReadFrameWhileRead(NetMessage& out, int patienceMs)
{
    long least = UnreadByPeer();
    int64_t movedAt = SocketClockMs();
    for (;;) {
        const int r = ReadFrame(out, 50);
        if (r != -2) return r;
        const long unread = UnreadByPeer();
        if (unread >= 0 && (least < 0 || unread < least)) {
            least = unread;
            movedAt = SocketClockMs();
        }
        if (SocketClockMs() - movedAt >= patienceMs) return -2;
    }
}

// Bytes sent but not yet taken by the peer: this end's send queue plus the peer's receive queue,
// both rows found in the same table since both ends are local.
long RawPeer::UnreadByPeer() const
{
    if (conn_ < 0 || remotePort_ == 0) return -1;
    const int local = NetOrder16(SocketLocalPort(conn_));
    int port = 0;
    long ownTx = 0, ownRx = 0, peerTx = 0, peerRx = 0;
    const bool own = QueuesOf(local, remotePort_, -1, port, ownTx, ownRx);
    const bool peer = QueuesOf(remotePort_, local, -1, port, peerTx, peerRx);
    if (!own && !peer) return -1;
    return (own ? ownTx : 0) + (peer ? peerRx : 0);
}

// A close also makes the socket readable, so it counts as not silent.
bool RawPeer::StaysSilent(int ms)
{
    return WaitSockets(&conn_, 1, false, ms) == 0;
}

// The abortive close makes the close send a reset rather than an orderly end.
void RawPeer::Reset()
{
    if (conn_ < 0) return;
    SetSocketAbortiveClose(conn_);
    CloseConnection();
}

void RawPeer::CloseConnection()
{
    if (conn_ >= 0) CloseSocket(conn_);
    conn_ = -1;
}

void RawPeer::Close()
{
    CloseConnection();
    if (listener_ >= 0) CloseSocket(listener_);
    listener_ = -1;
    port_ = 0;
}
