// The session wire protocol: 7-byte little-endian headers, payloads of up to 1024 bytes, the
// message types and player ids, the payload codecs, the framed send and the frame reader.
#pragma once
#include <cstdint>

inline constexpr int NET_PAYLOAD_MAX = 1024;
inline constexpr int NET_HEADER_BYTES = 7;
inline constexpr int NET_FRAME_MAX = NET_HEADER_BYTES + NET_PAYLOAD_MAX;
inline constexpr int NET_DEFAULT_PORT = 27910;

inline constexpr uint16_t NET_ID_SERVER = 0;
inline constexpr uint16_t NET_FIRST_ID = 101;
inline constexpr uint16_t NET_ID_NEW = 0xFF00;
inline constexpr uint16_t NET_ID_SENT = 0xFFFC;
inline constexpr uint16_t NET_ID_PENDING = 0xFFFE;
inline constexpr uint16_t NET_ID_ALL = 0xFFFF;
inline constexpr uint16_t NET_LAST_PLAYER_ID = 0xFEFF;

inline constexpr uint8_t NET_MSG_REGISTER = 1;
inline constexpr uint8_t NET_MSG_REGISTERED = 2;
inline constexpr uint8_t NET_MSG_DATA = 3;
inline constexpr uint8_t NET_MSG_LEAVE = 4;
inline constexpr uint8_t NET_MSG_COUNT = 101;
inline constexpr uint8_t NET_MSG_PLAYER_ID = 102;
inline constexpr uint8_t NET_MSG_PLAYER_NAME = 103;
inline constexpr uint8_t NET_MSG_HELLO = 104;

// A registration's payload: i32 slot, u16 id, u8 isQuery, u8 0, name[128], 12 zero bytes.
inline constexpr int NET_REGISTER_BYTES = 148;
inline constexpr int NET_NAME_BYTES = 128;

// The wire header's fields in host order; on the wire 7 bytes, little-endian, no padding.
struct NetMessageHeader {
    uint8_t type;
    uint16_t length;  // payload bytes, 0..1024
    uint16_t to;
    uint16_t from;
};

// One message in memory: header, payload and room for the NUL written after it.
struct NetMessage {
    NetMessageHeader header;
    char payload[NET_PAYLOAD_MAX + 1];
};

// What a registration carries for the host.
struct NetRegistration {
    uint8_t isQuery;
    char name[NET_NAME_BYTES];  // NUL-terminated, at most 127 characters
};

// The 7 wire bytes of a header.
void EncodeNetHeader(const NetMessageHeader& header, uint8_t out[NET_HEADER_BYTES]);
// The header of 7 wire bytes (the length is taken as sent, even above 1024).
NetMessageHeader DecodeNetHeader(const uint8_t bytes[NET_HEADER_BYTES]);
// The header and length payload bytes into message (length cut to 1024) with the NUL after.
void MakeNetMessage(NetMessage& message, uint8_t type, uint16_t to, uint16_t from, const void* payload, int length);
// A registration for name (cut to 127 characters; null reads as "").
void MakeRegisterMessage(NetMessage& message, const char* name, bool isQuery);
// The wire bytes of a whole frame (the payload cut to 1024 bytes); their count.
int EncodeNetFrame(const NetMessage& message, uint8_t out[NET_FRAME_MAX]);
// A message whose payload is one little-endian u16.
void MakeU16Message(NetMessage& message, uint8_t type, uint16_t to, uint16_t from, uint16_t value);

// A registration's fields; false when the payload is shorter than 148 bytes.
bool DecodeRegisterPayload(const NetMessage& message, NetRegistration* out);
// The u16 at the payload's start; false (and 0) when the payload is shorter than 2 bytes.
bool DecodeU16Payload(const NetMessage& message, uint16_t* out);
// An answer's u16; a shorter answer reads as 0.
uint16_t ReadU16Answer(const NetMessage& message);

// Header and payload in one send on a TCP slot, which waits while the peer takes bytes (it
// gives up after the peer's patience, SocketPeerPatienceMs, in which the peer took none), or
// within bounds when given (a whole-call limit and a stop check). 1 when the send returned more
// than 0, else 0. A frame given up, whether part of it went out or none, ends the connection's
// sending side after what went: a later frame would follow a hole, or an unframed stream. The
// peer reads every whole frame before it, drops a cut one at the end, and later sends fail.
struct SocketSendBounds;
int NetSendMessage(int slot, const NetMessage& message, const SocketSendBounds* bounds = nullptr);

// Reassembles the frames of one connection from reads of any size, never blocking. Each read
// asks for as much as one frame can hold, so a small frame usually comes whole in one read;
// bytes of later frames wait in the reader and are handed out by the next calls, one frame
// per call.
class NetFrameReader {
public:
    // The source of bytes: like SocketReceiveNow, a count, 0 for a close, -2 when nothing
    // waits, -1 on failure.
    using Receive = int (*)(void* context, void* buffer, int size);

    // 1: a whole frame in out (fields in host order, NUL after the payload). -2: nothing whole
    // yet. 0: the connection closed (orderly or by reset). -1: a failed read, or a header
    // announcing more than 1024 bytes (the connection is to be dropped; later calls give -1).
    // Frames held already come out before a close or failure is read.
    int Read(int slot, NetMessage& out);
    int ReadFrom(Receive receive, void* context, NetMessage& out);
    // Forgets held data and a broken stream, for a new connection.
    void Reset();
    // Bytes held: of the current frame and of any after it.
    int Pending() const { return end_ - start_; }
    // True when a whole frame is held: the next call hands it out without reading.
    bool HoldsFrame() const;
    // True when the last read brought fewer bytes than it asked for: the connection had
    // nothing more waiting at that moment.
    bool Drained() const { return drained_; }
    // True once a header announced more than 1024 bytes: the stream cannot be framed again.
    bool Broken() const { return broken_; }

private:
    uint8_t buffer_[2 * NET_FRAME_MAX];
    int start_ = 0;  // the current frame's first byte
    int end_ = 0;
    bool drained_ = false;
    bool broken_ = false;
};
