// Test peers on plain sockets (beside the table, never through it), for peers that must
// misbehave, plus helpers for ports, slots, the socket layer's references and the machine's
// gaps. Every net test runs in loopback-only mode: listeners bind 127.0.0.1.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "net/protocol.h"

inline constexpr uint32_t LOOPBACK_HOST_ORDER = 0x7F000001;  // 127.0.0.1, 2130706433

// A port on 127.0.0.1 that was free a moment ago (bound to port 0, read, closed).
uint16_t FreeLoopbackPort();
// The port (host order) a table slot is bound to; 0 when none.
uint16_t SlotPort(int slot);
// Gives back every reference to the socket layer, which frees every slot.
void ResetSocketLayer();
// Table slots in use.
int UsedSocketSlots();
// tx_queue and rx_queue of the IPv4 TCP socket from local port to remote port (-1 for any but
// notLocal), from the system's socket table, leaving out connections in TIME_WAIT; false when
// there is none.
bool QueuesOf(int local, int remote, int notLocal, int& localPort, long& tx, long& rx, int* state = nullptr);
// Whether the socket of port local toward port remote has ended its sending side (the system's
// table shows it waiting for its FIN to be taken, or past that).
bool EndedSending(int local, int remote);

// The machine's gaps as a thread of this process sees them: a thread that sleeps a millisecond
// at a time and keeps the longest time between two of its wakes since the last Restart. A time
// bound on what the session does is its own bound plus this, so that it holds on a loaded
// machine, where any thread may wait long for a core, and still fails when the session itself
// is held up.
class GapWatch {
public:
    GapWatch();
    ~GapWatch();
    GapWatch(const GapWatch&) = delete;
    GapWatch& operator=(const GapWatch&) = delete;
    void Restart();
    // The longest gap since the last Restart, including the one still open.
    int64_t LongestMs() const;

private:
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> lastWakeMs_;
    std::atomic<int64_t> longestMs_{0};
    std::thread thread_;
};

class RawPeer {
public:
    RawPeer() = default;
    ~RawPeer() { Close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // A listener on 127.0.0.1 and an ephemeral port; the connections it accepts with a receive
    // buffer of that many bytes when receiveBuffer is above 0 (the system may double it).
    bool Listen(int backlog = 10, int receiveBuffer = 0);
    uint16_t Port() const { return port_; }
    // The next connection on the listener, waited for at most ms; it becomes this peer's
    // connection.
    bool Accept(int ms = 2000);
    // A connection to 127.0.0.1:port, waited for at most ms; with a receive buffer of that
    // many bytes when receiveBuffer is above 0 (the system may double it).
    bool Connect(uint16_t port, int ms = 2000, int receiveBuffer = 0);
    // All bytes, waiting at most ms at a time for room: false once ms pass in which the peer
    // took none of them.
    bool Send(const std::string& bytes, int ms = 2000);
    bool SendFrame(const NetMessage& message, int ms = 2000);
    // n bytes, or fewer when the peer closed or ms passed without the rest.
    std::string Read(int n, int ms = 2000);
    // One frame through a frame reader: 1, 0 (closed), -1 (error) or -2 (nothing whole in ms).
    int ReadFrame(NetMessage& out, int ms = 2000);
    // One frame, waited for as long as the peer's program keeps reading what this connection
    // sent: -2 once patienceMs pass in which it read none of it and no frame came whole. For
    // answers that come after a backlog, however slowly a loaded machine works through it.
    int ReadFrameWhileRead(NetMessage& out, int patienceMs);
    // Bytes this connection sent that the peer's program has not read (what waits in either
    // socket); -1 when the system's socket table shows neither.
    long UnreadByPeer() const;
    // True when nothing arrives within ms (and the connection stays open).
    bool StaysSilent(int ms);
    // The connection ends with a reset instead of an orderly close.
    void Reset();
    void CloseConnection();
    void Close();
    int Connection() const { return conn_; }

private:
    int listener_ = -1;
    int conn_ = -1;
    uint16_t port_ = 0;
    uint16_t remotePort_ = 0;  // of a connection this peer made
    NetFrameReader reader_;
};
