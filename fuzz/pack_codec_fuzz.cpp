// libFuzzer target for the pack codec: both decoders on arbitrary bytes (the ring decoder
// against the plain reading of its format), and both encoders checked by unpacking what they pack.
#include "files/pack_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/files/ring_reference.h"

namespace {

// Codecs are reused: a fresh 256 KB record per run costs more than the run itself.
PackCodec gPacker;
PackCodec gUnpacker;

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

// A zeroed ring makes every run independent of the runs before it.
PackCodec& Fresh(PackCodec& codec, int mode)
{
    codec.Reset();
    std::memset(codec.ring, 0, sizeof(codec.ring));
    codec.mode = mode;
    return codec;
}

void RoundTrip(int mode, const uint8_t* data, int size)
{
    PackCodec& packer = Fresh(gPacker, mode);
    int packed = packer.Encode(data, size);
    Check(packed > 0);
    PackCodec& unpacker = Fresh(gUnpacker, mode);
    Check(unpacker.Decode(packer.out, packed) == size);
    Check(std::memcmp(unpacker.out, data, static_cast<size_t>(size)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    // The first byte picks the mode and whether to round-trip; the rest is the packed stream.
    int mode = data[0] & 1;
    const uint8_t* stream = data + 1;
    int length = static_cast<int>(size - 1);
    // Stated sizes of any value: the codec holds no more than the stream can produce.
    PackCodec& codec = Fresh(gUnpacker, mode);
    int n = codec.Decode(stream, length);
    Check(n == codec.outLength && n >= 0);
    if (n > 0) {
        Check(codec.out != nullptr);
        volatile uint8_t last = codec.out[n - 1];  // the whole reported length must be readable
        (void)last;
    }
    if (mode == 0) {
        // The fast ring decoding gives what the plain reading of the format gives, ring included.
        static ReferenceRing reference;
        std::memset(reference.ring, 0, sizeof(reference.ring));
        Check(reference.Decode(stream, static_cast<size_t>(length)) == n);
        Check(n == 0 || std::memcmp(codec.out, reference.out.data(), static_cast<size_t>(n)) == 0);
        Check(codec.ringPos == reference.ringPos);
        Check(std::memcmp(codec.ring, reference.ring, sizeof(codec.ring)) == 0);
    }

    if (length >= 2 && (data[0] & 2)) {
        RoundTrip(0, stream, length);
        RoundTrip(1, stream, length);
    }
    return 0;
}
