// IPv4 sockets on POSIX: every descriptor non-blocking and close-on-exec, sends without
// SIGPIPE, waits through poll. errno and the resolver's codes become Windows numbers here.
#include "platform/sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// SocketEndpoint and sockaddr_in are copied into each other byte for byte with memcpy throughout,
// so their sizes must match; the endpoint's port field therefore holds the port in network byte
// order.
static_assert(sizeof(sockaddr_in) == sizeof(SocketEndpoint));

namespace {

// Per-thread code of the last failure, written by Fail, FailWith and ResolveIpv4. A success never
// clears it, so it only means something right after a call has reported failure.
thread_local int tLastFailure = 0;
// When set, BindSocket binds to the loopback address, and ListInterfaceAddresses reports only that
// address unless a scripted list is active.
std::atomic<bool> gLoopbackOnly{false};
// Guards gScripted and gScriptedAddresses. While gScripted is true, ListInterfaceAddresses returns
// the stored list in place of the system's interfaces, even when that list is empty.
std::mutex gScriptGuard;
bool gScripted = false;
std::vector<uint32_t> gScriptedAddresses;

struct ErrorEntry {
    int code;
    const char* text;
};

// Every number this layer and the table above it can produce, with its text.
constexpr ErrorEntry ERROR_TEXTS[] = {
    {0, "The operation completed successfully.\r\n"},
    {SOCKET_ERR_NO_FREE_SLOT, "No free socket slot is left.\r\n"},
    {SOCKET_ERR_INTERRUPTED, "A blocking operation was interrupted.\r\n"},
    {SOCKET_ERR_ACCESS, "An attempt was made to access a socket in a way forbidden by its access permissions.\r\n"},
    {SOCKET_ERR_FAULT, "The system detected an invalid pointer address.\r\n"},
    {SOCKET_ERR_INVALID, "An invalid argument was supplied.\r\n"},
    {SOCKET_ERR_TOO_MANY, "Too many open sockets.\r\n"},
    {SOCKET_ERR_WOULD_BLOCK, "A non-blocking socket operation could not be completed immediately.\r\n"},
    {SOCKET_ERR_IN_PROGRESS, "A blocking operation is currently executing, or a connection attempt timed out.\r\n"},
    {SOCKET_ERR_ALREADY, "An operation was attempted on a non-blocking socket that already had an operation in progress.\r\n"},
    {SOCKET_ERR_NOT_SOCKET, "An operation was attempted on something that is not a socket.\r\n"},
    {SOCKET_ERR_MESSAGE_SIZE, "A message sent on a datagram socket was larger than the buffer or limit.\r\n"},
    {SOCKET_ERR_NO_OPTION, "An unknown, invalid or unsupported option or level was specified.\r\n"},
    {SOCKET_ERR_FAMILY, "An address incompatible with the requested protocol was used.\r\n"},
    {SOCKET_ERR_ADDRESS_IN_USE, "Only one usage of each socket address is normally permitted.\r\n"},
    {SOCKET_ERR_ADDRESS_NOT_AVAILABLE, "The requested address is not valid in its context.\r\n"},
    {SOCKET_ERR_NETWORK_DOWN, "A socket operation encountered a dead network.\r\n"},
    {SOCKET_ERR_NETWORK_UNREACHABLE, "A socket operation was attempted to an unreachable network.\r\n"},
    {SOCKET_ERR_ABORTED, "An established connection was aborted by the software in your host machine.\r\n"},
    {SOCKET_ERR_RESET, "An existing connection was forcibly closed by the remote host.\r\n"},
    {SOCKET_ERR_NO_BUFFERS, "The system lacked sufficient buffer space or a queue was full.\r\n"},
    {SOCKET_ERR_CONNECTED, "A connect request was made on an already connected socket.\r\n"},
    {SOCKET_ERR_NOT_CONNECTED, "The socket is not connected.\r\n"},
    {SOCKET_ERR_TIMED_OUT, "The operation timed out: the connected party did not respond in time.\r\n"},
    {SOCKET_ERR_REFUSED, "No connection could be made because the target machine actively refused it.\r\n"},
    {SOCKET_ERR_HOST_UNREACHABLE, "A socket operation was attempted to an unreachable host.\r\n"},
    {SOCKET_ERR_NOT_STARTED, "The socket layer has not been started.\r\n"},
    {SOCKET_ERR_HOST_NOT_FOUND, "No such host is known.\r\n"},
    {SOCKET_ERR_TRY_AGAIN, "This is usually a temporary error during host name resolution.\r\n"},
    {SOCKET_ERR_NO_RECOVERY, "A non-recoverable error occurred during a database lookup.\r\n"},
    {SOCKET_ERR_NO_DATA, "The requested name is valid, but no data of the requested type was found.\r\n"},
};

// Records errno's Windows number as the thread's failure; returns -1 for one-line failing.
int Fail()
{
    // Must run before any other call that could change errno, or the wrong reason is recorded.
    tLastFailure = SocketErrorFromErrno(errno);
    return -1;
}

// For failures found by this layer itself, which leave no errno behind.
int FailWith(int code)
{
    tLastFailure = code;
    return -1;
}

int SetIntOption(int fd, int level, int name, int value)
{
    // The option value is passed as an int; SetSocketBroadcast falls back to a one-byte value when
    // this form is refused.
    return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : Fail();
}

// Turns getaddrinfo's EAI codes into this layer's numbers. EAI_SYSTEM means errno holds the
// reason, and any code not listed becomes SOCKET_ERR_NO_RECOVERY.
int ResolverErrorCode(int eai)
{
    switch (eai) {
    case EAI_NONAME: return SOCKET_ERR_HOST_NOT_FOUND;
    case EAI_AGAIN: return SOCKET_ERR_TRY_AGAIN;
    case EAI_FAIL: return SOCKET_ERR_NO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return SOCKET_ERR_NO_DATA;
#endif
    case EAI_MEMORY: return SOCKET_ERR_NO_BUFFERS;
    case EAI_SYSTEM: return SocketErrorFromErrno(errno);
    default: return SOCKET_ERR_NO_RECOVERY;
    }
}

}  // namespace


int LastSocketFailure() { return tLastFailure; }

void SetLastSocketFailure(int code) { tLastFailure = code; }

// Several errno values share one number. EAGAIN and EINPROGRESS both give SOCKET_ERR_WOULD_BLOCK,
// so a non-blocking connect still under way reads as would-block. Any errno not listed passes
// through unchanged, and SocketErrorMessage then has no text for it.
int SocketErrorFromErrno(int e)
{
    switch (e) {
    case 0: return 0;
    case EINTR: return SOCKET_ERR_INTERRUPTED;
    case EACCES: case EPERM: return SOCKET_ERR_ACCESS;
    case EFAULT: return SOCKET_ERR_FAULT;
    case EINVAL: return SOCKET_ERR_INVALID;
    case EMFILE: case ENFILE: return SOCKET_ERR_TOO_MANY;
    case EAGAIN: case EINPROGRESS: return SOCKET_ERR_WOULD_BLOCK;  // a connect under way, too
    case EALREADY: return SOCKET_ERR_ALREADY;
    case EBADF: case ENOTSOCK: return SOCKET_ERR_NOT_SOCKET;
    case EMSGSIZE: return SOCKET_ERR_MESSAGE_SIZE;
    case ENOPROTOOPT: return SOCKET_ERR_NO_OPTION;
    case EAFNOSUPPORT: return SOCKET_ERR_FAMILY;
    case EADDRINUSE: return SOCKET_ERR_ADDRESS_IN_USE;
    case EADDRNOTAVAIL: return SOCKET_ERR_ADDRESS_NOT_AVAILABLE;
    case ENETDOWN: return SOCKET_ERR_NETWORK_DOWN;
    case ENETUNREACH: return SOCKET_ERR_NETWORK_UNREACHABLE;
    case ECONNABORTED: return SOCKET_ERR_ABORTED;
    case ECONNRESET: case EPIPE: return SOCKET_ERR_RESET;
    case ENOBUFS: case ENOMEM: return SOCKET_ERR_NO_BUFFERS;
    case EISCONN: return SOCKET_ERR_CONNECTED;
    case ENOTCONN: return SOCKET_ERR_NOT_CONNECTED;
    case ETIMEDOUT: return SOCKET_ERR_TIMED_OUT;
    case ECONNREFUSED: return SOCKET_ERR_REFUSED;
    case EHOSTUNREACH: case EHOSTDOWN: return SOCKET_ERR_HOST_UNREACHABLE;
    default: return e;
    }
}

// Linear search of ERROR_TEXTS; a code not in the table gives an empty string rather than null.
const char* SocketErrorMessage(int code)
{
    for (const ErrorEntry& e : ERROR_TEXTS) {
        if (e.code == code) return e.text;
    }
    return "";
}


int CreateSocket(bool udp)
{
    // The type flags make the socket non-blocking and close-on-exec in the same call, so there is
    // no moment in which an exec in another thread could inherit it.
    int fd = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    udp ? IPPROTO_UDP : IPPROTO_TCP);
    return fd >= 0 ? fd : Fail();
}

int SetSocketDescriptorBlocking(int fd, bool blocking)
{
    // Read-modify-write of the status flags, so every flag other than O_NONBLOCK is kept.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return Fail();
    flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return fcntl(fd, F_SETFL, flags) == 0 ? 0 : Fail();
}

// EINTR counts as success and the close is not retried: on Linux the descriptor is already
// released, and a second close could hit a descriptor reused by another thread.
int CloseSocket(int fd) { return close(fd) == 0 || errno == EINTR ? 0 : Fail(); }

// ENOTCONN is accepted, so shutting down a socket that never connected, or was already reset,
// succeeds.
int ShutdownSocket(int fd) { return shutdown(fd, SHUT_RDWR) == 0 || errno == ENOTCONN ? 0 : Fail(); }

int ShutdownSocketSending(int fd) { return shutdown(fd, SHUT_WR) == 0 || errno == ENOTCONN ? 0 : Fail(); }

int SetSocketLingerOff(int fd)
{
    // {0, 0} turns lingering off: close returns at once, and the kernel still delivers queued data
    // in the background.
    linger off{0, 0};
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off) == 0 ? 0 : Fail();
}

int SetSocketAbortiveClose(int fd)
{
    // {1, 0} makes close drop any unsent data and end the connection with a reset.
    linger abort{1, 0};
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) == 0 ? 0 : Fail();
}

int SetSocketReuseAddress(int fd) { return SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1); }

int SetSocketNoDelay(int fd) { return SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1); }

int SetSocketBroadcast(int fd)
{
    // If the int-sized value is refused, a one-byte value is tried. Only a failure of that second
    // attempt is recorded.
    if (SetIntOption(fd, SOL_SOCKET, SO_BROADCAST, 1) == 0) return 0;
    char one = 1;
    return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, 1) == 0 ? 0 : Fail();
}

// portNet is stored unchanged, so it must already be in network order. The endpoint receives the
// requested address even if bind then fails; a port of 0 stays 0 there, and SocketLocalPort
// reports the port actually chosen.
int BindSocket(int fd, uint16_t portNet, SocketEndpoint* endpoint)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = portNet;
    a.sin_addr.s_addr = gLoopbackOnly ? htonl(INADDR_LOOPBACK) : htonl(INADDR_ANY);
    if (endpoint) std::memcpy(endpoint, &a, sizeof a);
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail();
}

int ListenOnSocket(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : Fail(); }

int AcceptOnSocket(int fd, SocketEndpoint* peer)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int s;
    do {
        // Accepted sockets get the same non-blocking, close-on-exec flags as CreateSocket.
        // Interrupted accepts are retried, and peer is written only on success.
        s = accept4(fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0) return Fail();
    if (peer) std::memcpy(peer, &a, sizeof a);
    return s;
}

int ConnectSocket(int fd, const SocketEndpoint& to)
{
    sockaddr_in a;
    std::memcpy(&a, &to, sizeof a);
    // The family is forced to IPv4 whatever the endpoint bytes hold. On a non-blocking socket this
    // usually fails with SOCKET_ERR_WOULD_BLOCK; the caller then waits for writability and reads
    // TakeSocketPendingError.
    a.sin_family = AF_INET;
    return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail();
}

// Reading SO_ERROR also clears it, so a pending error can be taken only once. The result is
// returned as a number, 0 when nothing is pending, and the thread's last failure is not changed.
int TakeSocketPendingError(int fd)
{
    int value = 0;
    socklen_t len = sizeof value;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &len) != 0) return SocketErrorFromErrno(errno);
    return SocketErrorFromErrno(value);
}

bool SocketLocalEndpoint(int fd, SocketEndpoint* out)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Only IPv4 results are accepted; out is left untouched on false.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return false;
    std::memcpy(out, &a, sizeof a);
    return true;
}

uint16_t SocketLocalPort(int fd)
{
    SocketEndpoint e{};
    // The port in network order, or 0 on failure, which cannot be told apart from an unbound
    // socket.
    return SocketLocalEndpoint(fd, &e) ? e.port : 0;
}

int UnsentSocketBytes(int fd)
{
    int n = 0;
    // Bytes still waiting in the kernel's send queue.
    return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : Fail();
}

int UnreadSocketBytes(int fd)
{
    int n = 0;
    // Bytes that can be read now without blocking.
    return ioctl(fd, SIOCINQ, &n) == 0 ? n : Fail();
}

int SocketSegmentBytes(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return Fail();
    // The larger of the current send segment size and the advertised segment size.
    return int(std::max(info.tcpi_snd_mss, info.tcpi_advmss));
}

// MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, reported as SOCKET_ERR_RESET,
// instead of raising SIGPIPE. On a stream socket fewer than length bytes may be accepted; the
// count actually sent is returned.
int SendOnSocket(int fd, const void* bytes, int length, const SocketEndpoint* to)
{
    if (length < 0) return FailWith(SOCKET_ERR_INVALID);
    ssize_t n;
    do {
        if (to) {
            sockaddr_in a;
            std::memcpy(&a, to, sizeof a);
            n = sendto(fd, bytes, size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            n = send(fd, bytes, size_t(length), MSG_NOSIGNAL);
        }
    } while (n < 0 && errno == EINTR);
    return n >= 0 ? int(n) : Fail();
}

// A non-null from selects datagram use. For example, a 1500-byte datagram read into a 512-byte
// buffer makes recvfrom return 1500 with 512 bytes copied, and the call then fails with
// SOCKET_ERR_MESSAGE_SIZE. On a stream socket, 0 means the peer shut down its sending side.
int ReceiveOnSocket(int fd, void* buffer, int size, SocketEndpoint* from)
{
    if (size < 0) return FailWith(SOCKET_ERR_INVALID);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ssize_t n;
    // MSG_TRUNC: a datagram reports its full length, so an oversize one is told apart. (On a
    // stream socket the flag would discard the bytes instead.)
    const int flags = from ? MSG_TRUNC : 0;
    do {
        n = recvfrom(fd, buffer, size_t(size), flags, reinterpret_cast<sockaddr*>(&a), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail();
    // The sender is filled in before the size check, so it is known even for a datagram that was
    // too large.
    if (from && len >= sizeof a) std::memcpy(from, &a, sizeof a);
    if (n > size) return FailWith(SOCKET_ERR_MESSAGE_SIZE);
    return int(n);
}


int64_t SocketClockMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic, so wall-clock changes do not move deadlines. For example, 12 s and 345678901 ns
    // gives 12345.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int WaitSockets(const int* fds, int count, bool forWrite, int timeoutMs, uint8_t* ready)
{
    // The limit keeps the stack arrays a fixed size; every socket is waited on for the same event,
    // and the work is passed to WaitSocketEvents.
    constexpr int MAX_WAITED = 1024;
    if (count < 0 || count > MAX_WAITED) return FailWith(SOCKET_ERR_INVALID);
    uint8_t events[MAX_WAITED];
    std::fill_n(events, count, forWrite ? SOCKET_WAIT_WRITE : SOCKET_WAIT_READ);
    return WaitSocketEvents(fds, events, count, timeoutMs, ready);
}

// Returns 1 when at least one socket is ready, 0 on timeout and -1 on failure. A negative timeout
// waits with no limit, and ready receives only bits that were asked for.
int WaitSocketEvents(const int* fds, const uint8_t* events, int count, int timeoutMs, uint8_t* ready)
{
    // Enough for every slot of the socket table.
    constexpr int MAX_WAITED = 1024;
    if (count < 0 || count > MAX_WAITED) return FailWith(SOCKET_ERR_INVALID);
    pollfd p[MAX_WAITED];
    for (int i = 0; i < count; ++i) {
        const int read = events[i] & SOCKET_WAIT_READ ? POLLIN : 0;
        p[i] = pollfd{fds[i], short(read | (events[i] & SOCKET_WAIT_WRITE ? POLLOUT : 0)), 0};
    }
    // The deadline is fixed once, so a wait cut short by a signal resumes with only the time left.
    // For example, with 500 ms asked and an interruption after 200 ms, the next poll waits 300 ms.
    const int64_t deadline = SocketClockMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = timeoutMs < 0 ? -1 : int(std::max<int64_t>(0, deadline - SocketClockMs()));
        int r = poll(p, nfds_t(count), wait);
        // ready is also written after a timeout (all zeros) and after an interrupted pass, which
        // the next pass overwrites.
        if (r >= 0 && ready) {
            for (int i = 0; i < count; ++i) {
                const short got = p[i].revents;
                // An error or a hang-up answers every wish: the call that follows finds out.
                const bool any = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
                ready[i] = uint8_t(((any || (got & POLLIN)) ? events[i] & SOCKET_WAIT_READ : 0) |
                                   ((any || (got & POLLOUT)) ? events[i] & SOCKET_WAIT_WRITE : 0));
            }
        }
        if (r > 0) return 1;
        if (r == 0) return 0;
        if (errno != EINTR) return Fail();
    }
}


// Unlike the other calls, the failure code itself is returned (and also recorded), not -1. On
// success the first IPv4 address is written in network order; a list with no IPv4 entry gives
// SOCKET_ERR_NO_DATA.
int ResolveIpv4(const char* name, uint32_t* addressNet)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
    addrinfo* list = nullptr;
    int r = getaddrinfo(name, nullptr, &hints, &list);
    if (r != 0) {
        tLastFailure = ResolverErrorCode(r);
        return tLastFailure;
    }
    int code = SOCKET_ERR_NO_DATA;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            *addressNet = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            code = 0;
            break;
        }
    }
    freeaddrinfo(list);
    if (code) tLastFailure = code;
    return code;
}

int ReadHostName(char* buffer, int size)
{
    // gethostname may leave a cut-off name unterminated, so the last byte is forced to a
    // terminator.
    if (size < 1) return FailWith(SOCKET_ERR_FAULT);
    if (gethostname(buffer, size_t(size)) != 0) return Fail();
    buffer[size - 1] = '\0';
    return 0;
}

// Order of sources: a scripted list, then loopback-only mode, then the system's IPv4 interfaces
// that are up. Each address is in network order.
bool ListInterfaceAddresses(std::vector<uint32_t>& out)
{
    out.clear();
    {
        std::lock_guard<std::mutex> hold(gScriptGuard);
        if (gScripted) {
            out = gScriptedAddresses;
            return true;
        }
    }
    if (gLoopbackOnly) {
        out.push_back(htonl(INADDR_LOOPBACK));
        return true;
    }
    ifaddrs* list = nullptr;
    // The comma expression records the failure and then returns false, with out empty.
    if (getifaddrs(&list) != 0) return Fail(), false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP)) {
            out.push_back(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        }
    }
    freeifaddrs(list);
    return true;
}

// Raises only the soft limit, capped at the hard limit; it never lowers it, and failures are
// ignored. For example, with soft 1024, hard 4096 and want 8192, the soft limit becomes 4096.
void RaiseDescriptorLimit(int want)
{
    rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return;
    rlim_t target = rlim_t(want);
    if (r.rlim_max != RLIM_INFINITY && r.rlim_max < target) target = r.rlim_max;
    if (r.rlim_cur >= target) return;
    r.rlim_cur = target;
    setrlimit(RLIMIT_NOFILE, &r);
}


void SetSocketLoopbackOnly(bool on) { gLoopbackOnly = on; }

// Null turns scripting off and empties the stored list. Otherwise the list is copied, so later
// changes to the caller's vector have no effect.
void SetScriptedInterfaceAddresses(const std::vector<uint32_t>* addressesNet)
{
    std::lock_guard<std::mutex> hold(gScriptGuard);
    gScripted = addressesNet != nullptr;
    gScriptedAddresses = addressesNet ? *addressesNet : std::vector<uint32_t>{};
}
