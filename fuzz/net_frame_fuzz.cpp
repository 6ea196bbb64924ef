// libFuzzer target for the session frame reader and the payload decoders: a byte stream fed
// in chunks the input chooses must give exactly the frames a plain reference parser finds,
// and every decoder must agree with a direct reading of the payload.
#include "net/protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

struct Frame {
    NetMessageHeader header;
    std::vector<uint8_t> payload;
};

// The stream's frames read straight off the bytes; broken: a header above 1024 was met.
std::vector<Frame> ReferenceFrames(const uint8_t* p, size_t n, bool* broken)
{
    std::vector<Frame> frames;
    *broken = false;
    size_t at = 0;
    while (n - at >= NET_HEADER_BYTES) {
        const uint16_t length = uint16_t(p[at + 1] | p[at + 2] << 8);
        if (length > NET_PAYLOAD_MAX) {
            *broken = true;
            break;
        }
        if (n - at < NET_HEADER_BYTES + size_t(length)) break;
        Frame f{{p[at], length, uint16_t(p[at + 3] | p[at + 4] << 8), uint16_t(p[at + 5] | p[at + 6] << 8)}, {}};
        f.payload.assign(p + at + NET_HEADER_BYTES, p + at + NET_HEADER_BYTES + length);
        frames.push_back(f);
        at += NET_HEADER_BYTES + length;
    }
    return frames;
}

// Hands out the stream in the chosen chunk sizes; a size of 0 answers "nothing waiting".
struct ChunkedSource {
    const uint8_t* bytes;
    size_t size;
    size_t pos = 0;
    const uint8_t* chunks;
    size_t chunkCount;
    size_t next = 0;

    static int Receive(void* context, void* buffer, int want)
    {
        auto* s = static_cast<ChunkedSource*>(context);
        Check(want > 0 && want <= NET_FRAME_MAX);
        if (s->pos >= s->size) return 0;  // the peer closed
        int n = want;
        if (s->chunkCount) {
            n = s->chunks[s->next++ % s->chunkCount];
            if (n == 0) return -2;
            n = n < want ? n : want;
        }
        if (size_t(n) > s->size - s->pos) n = int(s->size - s->pos);
        std::memcpy(buffer, s->bytes + s->pos, size_t(n));
        s->pos += size_t(n);
        return n;
    }
};

void CheckDecoders(const NetMessage& m, const std::vector<uint8_t>& payload)
{
    uint16_t v = 1;
    const bool hasU16 = DecodeU16Payload(m, &v);
    Check(hasU16 == (payload.size() >= 2));
    Check(v == (hasU16 ? uint16_t(payload[0] | payload[1] << 8) : 0));
    Check(ReadU16Answer(m) == v);
    NetRegistration r;
    const bool hasRegister = DecodeRegisterPayload(m, &r);
    Check(hasRegister == (payload.size() >= NET_REGISTER_BYTES));
    if (!hasRegister) return;
    Check(r.isQuery == payload[6]);
    size_t n = 0;
    while (n < NET_NAME_BYTES - 1 && payload[8 + n] != 0) ++n;
    Check(std::strlen(r.name) == n && std::memcmp(r.name, payload.data() + 8, n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t chunkCount = data[0] % 32;
    if (size < 1 + chunkCount) return 0;
    bool anyProgress = false;  // chunks of 0 only would never deliver a byte
    for (size_t i = 0; i < chunkCount; ++i) anyProgress |= data[1 + i] != 0;
    const uint8_t* stream = data + 1 + chunkCount;
    const size_t streamSize = size - 1 - chunkCount;
    bool broken = false;
    const std::vector<Frame> expected = ReferenceFrames(stream, streamSize, &broken);

    ChunkedSource src{stream, streamSize, 0, data + 1, anyProgress ? chunkCount : 0};
    NetFrameReader reader;
    NetMessage m;
    size_t got = 0;
    int r = 1;
    for (int calls = 0; calls < 10000000; ++calls) {
        r = reader.ReadFrom(ChunkedSource::Receive, &src, m);
        if (r == 1) {
            Check(got < expected.size());
            const Frame& f = expected[got++];
            Check(m.header.type == f.header.type && m.header.length == f.header.length && m.header.to == f.header.to &&
                  m.header.from == f.header.from);
            Check((f.payload.empty() || std::memcmp(m.payload, f.payload.data(), f.payload.size()) == 0) &&
                  m.payload[f.payload.size()] == 0);
            CheckDecoders(m, f.payload);
        } else if (r != -2) {
            break;
        }
    }
    Check(got == expected.size());
    Check(r == (broken ? -1 : 0));
    return 0;
}
