// The session wire protocol: byte-by-byte little-endian codecs, the framed send and the
// per-connection frame reader.
#include "net/protocol.h"

#include <algorithm>
#include <cstring>

#include "net/sockets.h"

namespace {

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}

uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A reset ends the connection like a close.
int ReceiveFromSlot(void* context, void* buffer, int size)
{
    int failure = 0;
    int n = SocketReceiveNow(*static_cast<int*>(context), buffer, size, &failure);
    return n == -1 && failure == SOCKET_ERR_RESET ? 0 : n;
}

// One read of want bytes at most: a count, -2, 0 or -1 (also for a source that hands back
// more than it was asked for).
int ReadSome(NetFrameReader::Receive receive, void* context, uint8_t* into, int want)
{
    int n = receive(context, into, want);
    if (n > want) return -1;
    return n < -2 ? -1 : n;
}

}  // namespace

void EncodeNetHeader(const NetMessageHeader& h, uint8_t out[NET_HEADER_BYTES])
{
    out[0] = h.type;
    PutU16(out + 1, h.length);
    PutU16(out + 3, h.to);
    PutU16(out + 5, h.from);
}

NetMessageHeader DecodeNetHeader(const uint8_t bytes[NET_HEADER_BYTES])
{
    return NetMessageHeader{bytes[0], GetU16(bytes + 1), GetU16(bytes + 3), GetU16(bytes + 5)};
}

void MakeNetMessage(NetMessage& m, uint8_t type, uint16_t to, uint16_t from, const void* payload, int length)
{
    length = std::clamp(length, 0, NET_PAYLOAD_MAX);
    m.header = NetMessageHeader{type, uint16_t(length), to, from};
    if (length > 0) std::memcpy(m.payload, payload, size_t(length));
    m.payload[length] = '\0';
}

void MakeRegisterMessage(NetMessage& m, const char* name, bool isQuery)
{
    uint8_t p[NET_REGISTER_BYTES] = {};
    // The slot and id fields carry the sender's placeholders; the host ignores both. The last
    // 12 bytes stay zero: no address of this process goes on the wire.
    const uint32_t noSlot = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(noSlot >> (8 * i));
    PutU16(p + 4, NET_ID_PENDING);
    p[6] = isQuery ? 1 : 0;
    p[7] = 0;
    if (name) {
        size_t n = strnlen(name, NET_NAME_BYTES - 1);
        std::memcpy(p + 8, name, n);
    }
    MakeNetMessage(m, NET_MSG_REGISTER, NET_ID_SERVER, 0, p, NET_REGISTER_BYTES);
}

void MakeU16Message(NetMessage& m, uint8_t type, uint16_t to, uint16_t from, uint16_t value)
{
    uint8_t p[2];
    PutU16(p, value);
    MakeNetMessage(m, type, to, from, p, 2);
}

bool DecodeRegisterPayload(const NetMessage& m, NetRegistration* out)
{
    if (m.header.length < NET_REGISTER_BYTES) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(m.payload);
    out->isQuery = p[6];
    // Up to the first NUL within the 128 bytes, and never more than 127 characters.
    size_t n = strnlen(reinterpret_cast<const char*>(p + 8), NET_NAME_BYTES - 1);
    std::memcpy(out->name, p + 8, n);
    out->name[n] = '\0';
    return true;
}

bool DecodeU16Payload(const NetMessage& m, uint16_t* out)
{
    if (m.header.length < 2) {
        *out = 0;
        return false;
    }
    *out = GetU16(reinterpret_cast<const uint8_t*>(m.payload));
    return true;
}

uint16_t ReadU16Answer(const NetMessage& m)
{
    uint16_t v = 0;
    DecodeU16Payload(m, &v);
    return v;
}

int EncodeNetFrame(const NetMessage& m, uint8_t out[NET_FRAME_MAX])
{
    const int length = std::min<int>(m.header.length, NET_PAYLOAD_MAX);
    NetMessageHeader h = m.header;
    h.length = uint16_t(length);
    EncodeNetHeader(h, out);
    std::memcpy(out + NET_HEADER_BYTES, m.payload, size_t(length));
    return NET_HEADER_BYTES + length;
}

int NetSendMessage(int slot, const NetMessage& m, const SocketSendBounds* bounds)
{
    uint8_t frame[NET_FRAME_MAX];
    const int total = EncodeNetFrame(m, frame);
    SocketSendBounds b = bounds ? *bounds : SocketSendBounds{};
    int sent = 0;
    b.sent = &sent;
    int r = SocketSendBounded(slot, frame, total, nullptr, b);
    if (bounds && bounds->sent) *bounds->sent = sent;
    // A frame given up (in part or before any of it went) would leave a hole in the stream, or
    // an unframed one: the sending side ends after what went, so the peer gets an in-order
    // prefix, then the end.
    if (r < 0) SocketShutdownSending(slot);
    return r > 0 ? 1 : 0;
}

int NetFrameReader::Read(int slot, NetMessage& out) { return ReadFrom(ReceiveFromSlot, &slot, out); }

bool NetFrameReader::HoldsFrame() const
{
    if (end_ - start_ < NET_HEADER_BYTES) return false;
    const NetMessageHeader h = DecodeNetHeader(buffer_ + start_);
    return h.length > NET_PAYLOAD_MAX || end_ - start_ >= NET_HEADER_BYTES + h.length;
}

int NetFrameReader::ReadFrom(Receive receive, void* context, NetMessage& out)
{
    if (broken_) return -1;
    if (!HoldsFrame()) {
        // Room for a whole frame after what is held; the held part moves to the front.
        if (start_ > 0) {
            std::memmove(buffer_, buffer_ + start_, size_t(end_ - start_));
            end_ -= start_;
            start_ = 0;
        }
        const int want = NET_FRAME_MAX;
        int n = ReadSome(receive, context, buffer_ + end_, want);
        drained_ = n < want;
        if (n <= 0) return n;
        end_ += n;
        if (!HoldsFrame()) return -2;
    }
    const NetMessageHeader h = DecodeNetHeader(buffer_ + start_);
    if (h.length > NET_PAYLOAD_MAX) {
        // Such a peer does not follow the protocol; what follows cannot be framed.
        broken_ = true;
        return -1;
    }
    out.header = h;
    std::memcpy(out.payload, buffer_ + start_ + NET_HEADER_BYTES, h.length);
    out.payload[h.length] = '\0';
    start_ += NET_HEADER_BYTES + h.length;
    if (start_ == end_) start_ = end_ = 0;
    return 1;
}

void NetFrameReader::Reset()
{
    start_ = end_ = 0;
    drained_ = false;
    broken_ = false;
}
