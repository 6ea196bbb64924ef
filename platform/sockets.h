// IPv4 sockets of the host system: non-blocking TCP and UDP descriptors, bounded waits, name
// resolution and the interface list. Failures leave a per-thread error in the Windows socket
// numbering that programs see; errno never leaves this layer.
#pragma once
#include <cstdint>
#include <vector>

// Error numbers of the socket layer (the Windows socket values programs expect).
inline constexpr int SOCKET_ERR_NO_FREE_SLOT = 8;  // the table's own code
inline constexpr int SOCKET_ERR_INTERRUPTED = 10004;
inline constexpr int SOCKET_ERR_ACCESS = 10013;
inline constexpr int SOCKET_ERR_FAULT = 10014;
inline constexpr int SOCKET_ERR_INVALID = 10022;
inline constexpr int SOCKET_ERR_TOO_MANY = 10024;
inline constexpr int SOCKET_ERR_WOULD_BLOCK = 10035;
inline constexpr int SOCKET_ERR_IN_PROGRESS = 10036;  // also the table's connect time-out
inline constexpr int SOCKET_ERR_ALREADY = 10037;
inline constexpr int SOCKET_ERR_NOT_SOCKET = 10038;
inline constexpr int SOCKET_ERR_MESSAGE_SIZE = 10040;
inline constexpr int SOCKET_ERR_NO_OPTION = 10042;
inline constexpr int SOCKET_ERR_FAMILY = 10047;
inline constexpr int SOCKET_ERR_ADDRESS_IN_USE = 10048;
inline constexpr int SOCKET_ERR_ADDRESS_NOT_AVAILABLE = 10049;
inline constexpr int SOCKET_ERR_NETWORK_DOWN = 10050;
inline constexpr int SOCKET_ERR_NETWORK_UNREACHABLE = 10051;
inline constexpr int SOCKET_ERR_ABORTED = 10053;
inline constexpr int SOCKET_ERR_RESET = 10054;
inline constexpr int SOCKET_ERR_NO_BUFFERS = 10055;
inline constexpr int SOCKET_ERR_CONNECTED = 10056;
inline constexpr int SOCKET_ERR_NOT_CONNECTED = 10057;
inline constexpr int SOCKET_ERR_TIMED_OUT = 10060;
inline constexpr int SOCKET_ERR_REFUSED = 10061;
inline constexpr int SOCKET_ERR_HOST_UNREACHABLE = 10065;
inline constexpr int SOCKET_ERR_NOT_STARTED = 10093;
inline constexpr int SOCKET_ERR_HOST_NOT_FOUND = 11001;
inline constexpr int SOCKET_ERR_TRY_AGAIN = 11002;
inline constexpr int SOCKET_ERR_NO_RECOVERY = 11003;
inline constexpr int SOCKET_ERR_NO_DATA = 11004;

// The 16 bytes of an IPv4 socket address as the sockets API lays them out: family 2, port
// and address in network byte order, eight zero bytes.
struct SocketEndpoint {
    uint16_t family;
    uint16_t port;
    uint32_t address;
    uint8_t zero[8];
};
static_assert(sizeof(SocketEndpoint) == 16);

inline constexpr uint16_t SOCKET_FAMILY_IPV4 = 2;

// Results of the send and receive calls besides a byte count.
inline constexpr int SOCKET_CALL_FAILED = -1;
inline constexpr int SOCKET_CALL_WOULD_BLOCK = -2;

// The calling thread's last socket error; set only when a call of this layer fails.
int LastSocketFailure();
// Stores code as the calling thread's last socket error (used for the table's own codes).
void SetLastSocketFailure(int code);
// The Windows number of an errno value (0 stays 0; an unknown value keeps its number).
int SocketErrorFromErrno(int errnoValue);
// English text of a socket error number, ending in "\r\n"; "" for a number without one.
const char* SocketErrorMessage(int code);

// A new non-blocking, close-on-exec IPv4 socket (TCP or UDP); -1 on failure.
int CreateSocket(bool udp);
// Switches the descriptor's own blocking mode (the table never does: its sockets stay
// non-blocking); for plain-socket peers in tests and benchmarks. -1 on failure.
int SetSocketDescriptorBlocking(int fd, bool blocking);
// Closes the descriptor; -1 on failure.
int CloseSocket(int fd);
// shutdown of both directions; "not connected" counts as success. -1 on failure.
int ShutdownSocket(int fd);
// shutdown of the sending direction only: the peer reads an orderly end after the bytes
// already sent; "not connected" counts as success. -1 on failure.
int ShutdownSocketSending(int fd);
// SO_LINGER with both halves 0. -1 on failure.
int SetSocketLingerOff(int fd);
// SO_LINGER {1, 0}: the close then resets the connection. -1 on failure.
int SetSocketAbortiveClose(int fd);
// SO_REUSEADDR := 1. -1 on failure.
int SetSocketReuseAddress(int fd);
// TCP_NODELAY := 1: small frames go out at once instead of waiting for the last one's ACK.
// -1 on failure.
int SetSocketNoDelay(int fd);
// SO_BROADCAST := 1 as a 4-byte value, then as a 1-byte value when that is refused.
int SetSocketBroadcast(int fd);
// Binds to the port (network order) on every address, or on 127.0.0.1 in loopback-only
// mode. endpoint gets the address the socket was asked to take. -1 on failure.
int BindSocket(int fd, uint16_t portNet, SocketEndpoint* endpoint);
int ListenOnSocket(int fd, int backlog);
// A pending connection as a new non-blocking, close-on-exec descriptor; peer gets its
// address. -1 on failure (SOCKET_ERR_WOULD_BLOCK when none waits).
int AcceptOnSocket(int fd, SocketEndpoint* peer);
// Starts a connect; 0 when connected at once, -1 otherwise (SOCKET_ERR_WOULD_BLOCK while
// it is still under way).
int ConnectSocket(int fd, const SocketEndpoint& to);
// The pending error of a socket (SO_ERROR) as a Windows number; 0 when none.
int TakeSocketPendingError(int fd);
// The address and port (network order) a socket is bound to; false on failure.
bool SocketLocalEndpoint(int fd, SocketEndpoint* out);
// The port (network order) a socket is bound to; 0 on failure.
uint16_t SocketLocalPort(int fd);
// Bytes sent on a stream socket that its peer has not acknowledged yet (taken into its own
// buffer), or -1.
int UnsentSocketBytes(int fd);
// Bytes received on a stream socket and not read yet (also after the peer reset it), or -1.
int UnreadSocketBytes(int fd);
// The largest segment a TCP connection carries: the larger of the segment size it sends and
// the one it announces to its peer (on loopback about 64 KB, on Ethernet about 1.4 KB); -1 on
// failure.
int SocketSegmentBytes(int fd);
// One send (to: null for a connected socket) without SIGPIPE. Bytes taken, or -1.
int SendOnSocket(int fd, const void* bytes, int length, const SocketEndpoint* to);
// One receive of at most size bytes. from is given for datagram sockets (null for streams)
// and gets the sender; a datagram longer than size leaves its first size bytes and fails with
// SOCKET_ERR_MESSAGE_SIZE. Bytes received (0: orderly close), or -1.
int ReceiveOnSocket(int fd, void* buffer, int size, SocketEndpoint* from);

// Waits until one of the sockets is readable (data, a close or an error count) or, with
// forWrite, writable, for at most timeoutMs (negative: no limit). Interrupted waits resume
// with the time that remains. When ready is given, ready[i] tells whether fds[i] is (0 for a
// negative descriptor, which the wait leaves out). 1 ready, 0 timed out, -1 failure.
int WaitSockets(const int* fds, int count, bool forWrite, int timeoutMs, uint8_t* ready = nullptr);
// What WaitSocketEvents waits for on a socket, and what it found: bits of these.
inline constexpr uint8_t SOCKET_WAIT_READ = 1;
inline constexpr uint8_t SOCKET_WAIT_WRITE = 2;
// WaitSockets with a wish of its own for each socket: events[i] holds SOCKET_WAIT_READ,
// SOCKET_WAIT_WRITE or both (0 leaves the socket out). ready[i] gets the wished bits that hold;
// an error or a hang-up counts for every wished bit.
int WaitSocketEvents(const int* fds, const uint8_t* events, int count, int timeoutMs, uint8_t* ready);
// A monotonic clock in milliseconds for the socket waits; never the fake clock of tests.
int64_t SocketClockMs();

// getaddrinfo for IPv4: the first address in network order. 0, or a Windows number.
int ResolveIpv4(const char* name, uint32_t* addressNet);
// The host name into buffer (NUL forced into its last byte); -1 on failure.
int ReadHostName(char* buffer, int size);
// The IPv4 addresses (network order) of the interfaces that are up, in the system's order.
// False on failure.
bool ListInterfaceAddresses(std::vector<uint32_t>& out);
// Raises the soft descriptor limit towards min(hard limit, want); failures are ignored.
void RaiseDescriptorLimit(int want);

// Test seams. Loopback-only: listeners bind 127.0.0.1 and the interface list is 127.0.0.1.
void SetSocketLoopbackOnly(bool on);
// A scripted interface list in place of the system's (null: the system's again).
void SetScriptedInterfaceAddresses(const std::vector<uint32_t>* addressesNet);
