// Pack codec: the LZO1X container of archive entries and the runtime's own ring format
// (flag byte per 8 items; an item is a literal byte or a two-byte back-reference).
#include "files/pack_codec.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr int RING_MASK = PackCodec::RING_SIZE - 1;
constexpr int MIN_MATCH = 3;
constexpr int MAX_MATCH = 17;      // (b0 & 15) + 2 with b0's low nibble at most 15
constexpr int MAX_DISTANCE = 2047; // b1 carries 7 bits, b0's high nibble 4 more
constexpr int GROUP_ITEMS = 8;
// The most bytes an output may hold: just under INT_MAX, a whole number of kilobytes.
constexpr int OUTPUT_LIMIT = ((INT_MAX - 2 * 1032 - MAX_MATCH) / 1024 + 1) * 1024;
constexpr int FIRST_CAPACITY = 4096;
// Spare bytes behind a ring-format output, so a match's bytes can be copied sixteen at once.
constexpr int COPY_SLACK = 16;
// A stream of n LZO1X bytes unpacks to at most 256 bytes per byte (a match's length grows by
// 255 for each further byte spent on it), plus a little for the smallest streams.
constexpr int64_t LZO_MOST_PER_BYTE = 256;
constexpr int64_t LZO_MOST_EXTRA = 64;

bool LzoReady()
{
    static const bool ready = lzo_init() == LZO_E_OK;
    return ready;
}

int HashKey(uint8_t a, uint8_t b)
{
    return ((a & 0x3F) << 6) | (b & 0x3F);
}

// The last position has no second byte: it reads as 0.
int KeyAt(const uint8_t* in, int n, int p)
{
    return HashKey(in[p], p + 1 < n ? in[p + 1] : 0);
}

// Equal leading bytes at c and p (c < p), never reading past the input's end.
int MatchLength(const uint8_t* in, int c, int p, int limit)
{
    int len = 0;
    while (len < limit && in[c + len] == in[p + len]) ++len;
    return len;
}

// The bytes a ring-format stream appends before its end item, or before the point where it
// breaks off (then decoding fails there); stops counting once past limit.
int64_t RingStreamLength(const uint8_t* input, int inputLength, int64_t limit)
{
    int64_t total = 0;
    int i = 0;
    while (i < inputLength && total <= limit) {
        unsigned flags = input[i++];
        for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
            if (!(flags & bit)) {
                if (i >= inputLength) return total;
                ++i;
                ++total;
                continue;
            }
            if (i >= inputLength || input[i] == 0 || i + 1 >= inputLength) return total;
            total += (input[i] & 15) + 2;
            i += 2;
        }
    }
    return total;
}

// One group of the ring format: a flag byte and up to 8 items of one or two bytes.
struct Group {
    uint8_t flags = 0;
    int items = 0;
    int size = 0;
    uint8_t bytes[GROUP_ITEMS * 2];
};

} // namespace

// ---- Buffer and state

void PackCodec::Reset()
{
    delete[] out;
    out = nullptr;
    outCapacity = 0;
    outLength = 0;
    ringPos = 0;
}

bool PackCodec::Grow(int64_t need)
{
    if (need <= outCapacity && out != nullptr) return true;
    if (outLength < 0 || need > OUTPUT_LIMIT) return false;
    // Doubling: each byte is copied a bounded number of times however long the output grows.
    int64_t size = std::max<int64_t>({need, static_cast<int64_t>(outCapacity) * 2, FIRST_CAPACITY});
    size = std::min<int64_t>(size, OUTPUT_LIMIT);
    uint8_t* grown = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (grown == nullptr) return false;
    if (out != nullptr)
        std::memcpy(grown, out, static_cast<size_t>(outLength));
    else
        std::memset(grown, 0, static_cast<size_t>(outLength));  // out was taken by a caller
    delete[] out;
    out = grown;
    outCapacity = static_cast<int32_t>(size);
    return true;
}

bool PackCodec::AppendByte(uint8_t b)
{
    if (outLength < 0 || outLength >= OUTPUT_LIMIT) return false;
    if ((out == nullptr || outLength >= outCapacity) && !Grow(static_cast<int64_t>(outLength) + 1)) return false;
    out[outLength++] = b;
    ring[ringPos] = b;
    ringPos = static_cast<int16_t>((ringPos + 1) & RING_MASK);
    return true;
}

void PackCodec::InsertHash(uint8_t a, uint8_t b, int position)
{
    int32_t* bucket = hash[HashKey(a, b)];
    std::memmove(bucket + 1, bucket, (HASH_DEPTH - 1) * sizeof(bucket[0]));
    bucket[0] = position;
}

int PackCodec::Fail()
{
    outLength = 0;  // any buffer stays owned by the codec until Reset
    return 0;
}

// ---- Decoding

int PackCodec::Decode(const uint8_t* input, int inputLength)
{
    Reset();
    if (input == nullptr || inputLength <= 0) return 0;
    return mode == 1 ? DecodeLzo(input, inputLength) : DecodeRing(input, inputLength);
}

int PackCodec::DecodeLzo(const uint8_t* input, int inputLength)
{
    if (inputLength < 4 || !LzoReady()) return 0;
    uint32_t stated = input[0] | input[1] << 8 | input[2] << 16 | static_cast<uint32_t>(input[3]) << 24;
    if (stated > INT_MAX) return 0;
    // A stated size beyond what the stream can produce is cut to that: the result is the same,
    // without holding memory the entry can never fill.
    int64_t most = static_cast<int64_t>(inputLength - 4) * LZO_MOST_PER_BYTE + LZO_MOST_EXTRA;
    int32_t room = static_cast<int32_t>(std::min<int64_t>(stated, most));
    out = new (std::nothrow) uint8_t[static_cast<size_t>(room)];
    if (out == nullptr) return 0;
    outCapacity = room;
    lzo_uint produced = static_cast<lzo_uint>(room);
    int r = lzo1x_decompress_safe(input + 4, static_cast<lzo_uint>(inputLength - 4), out, &produced, nullptr);
    if (r != LZO_E_OK || produced > static_cast<lzo_uint>(room)) return Fail();
    outLength = static_cast<int32_t>(produced);
    // Far fewer bytes than room: keep only what was produced.
    if (produced < static_cast<lzo_uint>(room) / 2) {
        uint8_t* exact = new (std::nothrow) uint8_t[produced > 0 ? produced : 1];
        if (exact != nullptr) {
            std::memcpy(exact, out, produced);
            delete[] out;
            out = exact;
            outCapacity = static_cast<int32_t>(produced > 0 ? produced : 1);
        }
    }
    return outLength;
}

void PackCodec::SyncRing(int32_t length)
{
    for (int32_t j = length > RING_SIZE ? length - RING_SIZE : 0; j < length; ++j) ring[j & RING_MASK] = out[j];
    ringPos = static_cast<int16_t>(length & RING_MASK);
}

int PackCodec::DecodeRing(const uint8_t* input, int inputLength)
{
    // The output is allocated once, at the length a first walk over the items finds, and
    // written directly: a back-reference reads the output itself, which holds what the ring
    // would. Only a reference reaching before this output's start reads the ring, as the last
    // use of the codec left it; the ring catches up once at the end.
    int64_t total = RingStreamLength(input, inputLength, OUTPUT_LIMIT);
    int64_t room = std::min<int64_t>(total, OUTPUT_LIMIT) + COPY_SLACK;
    out = new (std::nothrow) uint8_t[static_cast<size_t>(room)];
    if (out == nullptr) return Fail();
    outCapacity = static_cast<int32_t>(room);

    int32_t n = 0;
    auto finish = [&](bool ok) {
        SyncRing(n);
        outLength = n;
        return ok ? n : Fail();
    };
    int i = 0;
    for (;;) {
        if (i >= inputLength) return finish(false);
        unsigned flags = input[i++];
        for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
            if (!(flags & bit)) {
                if (i >= inputLength || n >= OUTPUT_LIMIT) return finish(false);
                out[n++] = input[i++];
                continue;
            }
            if (i >= inputLength) return finish(false);
            unsigned b0 = input[i++];
            if (b0 == 0) return finish(true);
            if (i >= inputLength) return finish(false);
            unsigned b1 = input[i++];
            int length = static_cast<int>(b0 & 15) + 2;
            int distance = static_cast<int>(((b0 & 0xF0) << 3) + b1);
            // The ring's distance as a distance back in the output: 0 is a whole ring back,
            // beyond the ring's size wraps around it.
            int back = distance == 0 ? RING_SIZE : distance > RING_SIZE ? distance - RING_SIZE : distance;
            int take = std::min(length, OUTPUT_LIMIT - n);
            uint8_t* to = out + n;
            if (back >= COPY_SLACK && back <= n) {
                // Sixteen bytes at once (the buffer has room for them): they read only bytes
                // already written, and any beyond take are overwritten later.
                std::memcpy(to, to - back, COPY_SLACK);
                if (take > COPY_SLACK) to[COPY_SLACK] = to[COPY_SLACK - back];
            } else {
                // Byte by byte: a distance below the length repeats what was just written.
                for (int k = 0; k < take; ++k) {
                    int32_t from = n + k - back;
                    to[k] = from >= 0 ? out[from] : ring[from & RING_MASK];
                }
            }
            n += take;
            if (take < length) return finish(false);
        }
    }
}

// ---- Encoding

int PackCodec::Encode(const uint8_t* input, int inputLength)
{
    Reset();
    if (inputLength < 0 || (input == nullptr && inputLength > 0)) return 0;
    return mode == 1 ? EncodeLzo(input, inputLength) : EncodeRing(input, inputLength);
}

int PackCodec::EncodeLzo(const uint8_t* input, int inputLength)
{
    if (!LzoReady()) return 0;
    // liblzo2's documented worst case for incompressible data, plus the size header.
    size_t n = static_cast<size_t>(inputLength);
    size_t size = n + n / 16 + 64 + 3 + 4;
    if (size > INT_MAX) return 0;
    out = new (std::nothrow) uint8_t[size];
    if (out == nullptr) return 0;
    outCapacity = static_cast<int32_t>(size);
    auto* work = new (std::nothrow) lzo_align_t[(LZO1X_1_MEM_COMPRESS + sizeof(lzo_align_t) - 1) / sizeof(lzo_align_t)];
    if (work == nullptr) return Fail();
    for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(static_cast<uint32_t>(inputLength) >> (8 * k));
    lzo_uint packed = 0;
    static const uint8_t none = 0;  // liblzo2 wants a valid pointer even for 0 bytes
    int r = lzo1x_1_compress(input != nullptr ? input : &none, n, out + 4, &packed, work);
    delete[] work;
    if (r != LZO_E_OK || packed > size - 4) return Fail();
    outLength = static_cast<int32_t>(4 + packed);
    return outLength;
}

int PackCodec::EncodeRing(const uint8_t* in, int n)
{
    if (n < 2) return 0;
    std::memset(hash, 0xFF, sizeof(hash));

    Group group;
    bool ok = true;
    auto flush = [&] {
        ok = ok && AppendByte(group.flags);
        for (int k = 0; ok && k < group.size; ++k) ok = AppendByte(group.bytes[k]);
        group = Group{};
    };
    auto addItem = [&](bool match, uint8_t b0, uint8_t b1) {
        if (group.items == GROUP_ITEMS) flush();
        if (match) group.flags |= static_cast<uint8_t>(0x80 >> group.items);
        group.bytes[group.size++] = b0;
        if (match) group.bytes[group.size++] = b1;
        ++group.items;
    };

    addItem(false, in[0], 0);
    InsertHash(in[0], in[1], 0);
    int p = 1;
    while (p < n && ok) {
        int windowStart = p > MAX_DISTANCE - 1 ? p - MAX_DISTANCE : 0;
        int limit = n - p < MAX_MATCH ? n - p : MAX_MATCH;
        int best = 0, bestPos = -1;
        const int32_t* bucket = hash[KeyAt(in, n, p)];
        int k = 0;
        for (; k < HASH_DEPTH && bucket[k] >= windowStart && best < limit; ++k) {
            int len = MatchLength(in, bucket[k], p, limit);
            if (len > best) best = len, bestPos = bucket[k];
        }
        // A full bucket may hide older candidates: scan the rest of the window, nearest first.
        if (k == HASH_DEPTH && best < limit && bucket[HASH_DEPTH - 1] >= windowStart) {
            for (int c = bucket[HASH_DEPTH - 1] - 1; c >= windowStart && best < limit; --c) {
                int len = MatchLength(in, c, p, limit);
                if (len > best) best = len, bestPos = c;
            }
        }
        if (best < MIN_MATCH) {
            addItem(false, in[p], 0);
            InsertHash(in[p], p + 1 < n ? in[p + 1] : 0, p);
            ++p;
            continue;
        }
        int distance = p - bestPos;
        addItem(true, static_cast<uint8_t>(((distance >> 7) << 4) | (best - 2)),
                static_cast<uint8_t>(distance & 127));
        for (int q = p; q < p + best; ++q) InsertHash(in[q], q + 1 < n ? in[q + 1] : 0, q);
        p += best;
    }
    if (!ok) return Fail();

    // The end item: a match whose first byte is 0; a full last group gets a group of its own.
    if (group.items == GROUP_ITEMS) {
        flush();
        group.flags = 0xFF;
        group.bytes[group.size++] = 0;
        group.items = 1;
    } else {
        addItem(true, 0, 0);
        --group.size;  // the end item has no second byte
    }
    flush();
    return ok ? outLength : Fail();
}
