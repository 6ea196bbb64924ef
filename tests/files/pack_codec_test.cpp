// Tests of the pack codec: hand-built ring streams, encoder output, round trips in
// both modes, and broken or hostile input.
#include "files/pack_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/files/allocation_probe.h"
#include "tests/files/ring_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Output(const PackCodec& codec)
{
    // A failed or empty result reads as {}, so a failed decode compares equal to an empty
    // expectation.
    if (codec.out == nullptr || codec.outLength <= 0) return {};
    return Bytes(codec.out, codec.out + codec.outLength);
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The same seed always yields the same bytes. Two calls with one seed therefore give identical
// blocks, which the period input uses to plant repeats at a known distance.
Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
}

// Takes a by value so it can append in place and hand the result back.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts a 4-byte little-endian size ahead of rest. For example, 3000 (0x0BB8) gives B8 0B 00 00.
// Mode 1 entries begin with this stated size, as the LZO tests' byte edits show.
Bytes WithSize(uint32_t stated, const Bytes& rest)
{
    Bytes b{uint8_t(stated), uint8_t(stated >> 8), uint8_t(stated >> 16), uint8_t(stated >> 24)};
    return Concat(b, rest);
}

// Packs with one codec and unpacks with a fresh one.
void ExpectRoundTrip(int mode, const Bytes& input)
{
    auto packer = std::make_unique<PackCodec>();
    packer->mode = mode;
    int packed = packer->Encode(input.data(), static_cast<int>(input.size()));
    // An ASSERT here returns only from this helper, so the caller's loop goes on to the next
    // input.
    ASSERT_GT(packed, 0) << "mode " << mode << ", " << input.size() << " bytes";
    ASSERT_EQ(packed, packer->outLength);

    // The unpacker is a fresh codec, so decoding cannot lean on a ring or buffer the packer left
    // behind.
    auto unpacker = std::make_unique<PackCodec>();
    unpacker->mode = mode;
    int unpacked = unpacker->Decode(packer->out, packed);
    EXPECT_EQ(unpacked, static_cast<int>(input.size())) << "mode " << mode;
    EXPECT_EQ(Output(*unpacker), input) << "mode " << mode << ", " << input.size() << " bytes";
}

int DecodeRing(PackCodec& codec, const Bytes& stream)
{
    // Sets mode 0 on every call, so a codec reused across cases always reads the ring format.
    codec.mode = 0;
    return codec.Decode(stream.data(), static_cast<int>(stream.size()));
}

} // namespace

TEST(PackCodec, PacksAndUnpacksAnArchiveEntry)
{
    Bytes data = Text("sprite sprite sprite sprite sprite sprite");
    auto codec = std::make_unique<PackCodec>();
    codec->mode = 1;
    int packed = codec->Encode(data.data(), static_cast<int>(data.size()));
    // Copied before Decode, because decoding on the same codec replaces out.
    Bytes entry = Output(*codec);
    ASSERT_EQ(packed, static_cast<int>(entry.size()));

    EXPECT_EQ(codec->Decode(entry.data(), packed), static_cast<int>(data.size()));
    EXPECT_EQ(Output(*codec), data);
    // Reset drops the output buffer and zeroes the length.
    codec->Reset();
    EXPECT_EQ(codec->out, nullptr);
    EXPECT_EQ(codec->outLength, 0);
}

// ---- Ring format, hand-built streams

TEST(PackCodecRing, DecodesHandBuiltStreams)
{
    // The bytes 0..129, one of each, so every literal and the matched bytes are easy to tell
    // apart.
    Bytes ab130;
    for (int i = 0; i < 130; ++i) ab130.push_back(static_cast<uint8_t>(i));
    // 130 literals in 17 groups (the last holds 2 literals, a match and the end item),
    // where the match reaches back 130 bytes: high nibble 1, second byte 2.
    Bytes far;
    // Sixteen all-literal groups (flag 0x00) of 8 bytes each carry literals 0..127.
    for (int g = 0; g < 16; ++g) {
        far.push_back(0x00);
        far.insert(far.end(), ab130.begin() + g * 8, ab130.begin() + g * 8 + 8);
    }
    // Flag 0x30 is read from its top bit down. Bits 0x80 and 0x40 are clear, giving literals 128
    // and 129. Bit 0x20 is set, giving the match 0x11 0x02: low nibble 1 means 3 bytes, as 0x0F
    // gives 17 and 0x03 gives 5 elsewhere. Bit 0x10 is set, giving the one-byte end item 0x00.
    far.insert(far.end(), {0x30, 128, 129, 0x11, 0x02, 0x00});
    // From output position 130, a match 130 back starts at byte 0, so the match copies 0, 1, 2.
    Bytes farOut = Concat(ab130, {0, 1, 2});

    struct Case {
        const char* name;
        Bytes stream;
        Bytes expected;
    } cases[] = {
        {"full literal group then end", Concat(Concat({0x00}, Text("abcdefgh")), {0x80, 0x00}), Text("abcdefgh")},
        {"match repeats the byte just written", {0x60, 'a', 0x01, 0x01, 0x00}, Text("aaaa")},
        {"literal zero is ordinary", {0x20, 0x00, 0x00, 0x00}, {0x00, 0x00}},
        {"longest match", {0x60, 'z', 0x0F, 0x01, 0x00}, Bytes(18, 'z')},
        {"distance before the first byte reads zeros", {0xC0, 0x01, 0x05, 0x00}, {0, 0, 0}},
        {"distance with a high nibble", far, farOut},
        {"end item's second byte is not read", {0x80, 0x00}, {}},
    };
    // Each case gets a new codec, so the zeroed ring is what the distance-before-the-start case
    // reads.
    for (const Case& c : cases) {
        auto codec = std::make_unique<PackCodec>();
        EXPECT_EQ(DecodeRing(*codec, c.stream), static_cast<int>(c.expected.size())) << c.name;
        EXPECT_EQ(Output(*codec), c.expected) << c.name;
    }
}

TEST(PackCodecRing, EveryModeButOneIsTheRingFormat)
{
    const Bytes stream{0x60, 'a', 0x01, 0x01, 0x00};
    // Modes 0, 2, -1 and 1000 all decode the ring stream to "aaaa"; only mode 1 reads differently.
    for (int mode : {0, 2, -1, 1000}) {
        auto codec = std::make_unique<PackCodec>();
        codec->mode = mode;
        EXPECT_EQ(codec->Decode(stream.data(), static_cast<int>(stream.size())), 4) << "mode " << mode;
    }
}

TEST(PackCodecRing, StreamWithoutItsEndGivesZero)
{
    // None of these reaches an end item, the match item whose first byte is 0x00.
    const Bytes broken[] = {
        {},                                   // nothing
        {0x00},                               // flag byte only
        {0x00, 'a', 'b'},                     // group cut inside its literals
        Concat({0x00}, Text("abcdefgh")),     // full group, no further group
        {0x60, 'a', 0x01},                    // cut inside a match item
        {0x40, 'a'},                          // cut before the match item
        {0x60, 'a', 0x01, 0x01},              // cut before the end item
    };
    for (const Bytes& stream : broken) {
        auto codec = std::make_unique<PackCodec>();
        // A cut stream keeps none of the bytes it did decode: the result is 0 and so is outLength.
        EXPECT_EQ(DecodeRing(*codec, stream), 0) << stream.size() << " bytes";
        EXPECT_EQ(codec->outLength, 0);
    }
}

TEST(PackCodecRing, NullInputGivesZero)
{
    auto codec = std::make_unique<PackCodec>();
    EXPECT_EQ(codec->Decode(nullptr, 10), 0);
    // A negative length is refused even with a readable end item at the pointer.
    EXPECT_EQ(codec->Decode(reinterpret_cast<const uint8_t*>("\x80"), -1), 0);
    codec->mode = 1;
    EXPECT_EQ(codec->Decode(nullptr, 10), 0);
}

TEST(PackCodecRing, RandomStreamsStayInsideTheirBuffers)
{
    auto codec = std::make_unique<PackCodec>();
    // One codec serves all 2000 streams of 1 to 300 bytes. The count returned must always equal
    // outLength, so the two never drift apart.
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        Bytes stream = RandomBytes(1 + seed % 300, seed);
        int n = DecodeRing(*codec, stream);
        EXPECT_EQ(n, codec->outLength);
        EXPECT_GE(n, 0);
    }
}

// ---- Ring format, encoder

TEST(PackCodecRing, EncoderRefusesFewerThanTwoBytes)
{
    auto codec = std::make_unique<PackCodec>();
    const uint8_t one[] = {'a'};
    // A fresh codec with its mode untouched refuses inputs of 0 and 1 bytes. Mode 1 does accept
    // one byte, as the round-trip test shows.
    EXPECT_EQ(codec->Encode(one, 1), 0);
    EXPECT_EQ(codec->Encode(one, 0), 0);
    EXPECT_EQ(codec->outLength, 0);
}

TEST(PackCodecRing, EncoderWritesTheExpectedStreams)
{
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    } cases[] = {
        {"two bytes: one group of two literals and the end", Text("ab"), {0x20, 'a', 'b', 0x00}},
        {"full last group: end item in a group of its own", Text("abcdefgh"),
         Concat(Concat({0x00}, Text("abcdefgh")), {0xFF, 0x00})},
        {"40 equal bytes: literal, (1,17), (1,17), (1,5), end", Bytes(40, 'x'),
         {0x78, 'x', 0x0F, 0x01, 0x0F, 0x01, 0x03, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        auto codec = std::make_unique<PackCodec>();
        int n = codec->Encode(c.input.data(), static_cast<int>(c.input.size()));
        EXPECT_EQ(Output(*codec), c.expected) << c.name;
        auto check = std::make_unique<PackCodec>();
        // Each expected stream is also decoded, so the encoder's bytes and the decoder's reading
        // are checked together.
        EXPECT_EQ(check->Decode(codec->out, n), static_cast<int>(c.input.size())) << c.name;
        EXPECT_EQ(Output(*check), c.input) << c.name;
    }
}

TEST(PackCodecRing, LongMatchAtTheWindowEdge)
{
    // A block repeated at distance 2047 (the farthest) and at 2048 (just out of reach).
    for (int gap : {2047 - 20, 2048 - 20, 2049 - 20}) {
        // The block is 20 bytes, so the repeat begins 20 + gap bytes after the first copy:
        // distances 2047, 2048 and 2049. Only the round trip is checked, not whether a match was
        // used.
        Bytes block = RandomBytes(20, 7);
        Bytes input = Concat(Concat(block, RandomBytes(static_cast<size_t>(gap), 8)), block);
        ExpectRoundTrip(0, input);
    }
}

// ---- Round trips

TEST(PackCodec, RoundTripsInBothModes)
{
    std::vector<Bytes> inputs;
    // 17 and 18 straddle the longest match plus one literal; 2 is the fewest bytes mode 0 accepts.
    for (size_t n : {2u, 3u, 4u, 13u, 14u, 17u, 18u, 100u, 1024u, 1025u, 5000u, 70000u})
        inputs.push_back(RandomBytes(n, static_cast<uint32_t>(n)));
    std::string text;
    while (text.size() < 50000) text += "The quick brown fox jumps over the lazy dog. ";
    inputs.push_back(Text(text));
    inputs.push_back(Bytes(100000, 0));
    inputs.push_back(Bytes(3, 0xAA));
    Bytes period;  // periods around the window size
    // Each p adds two identical p-byte halves, so the second repeats the first at distance p. 2047
    // is in reach, 2048 and beyond are not.
    for (int p : {2046, 2047, 2048, 2049, 4095})
        period = Concat(period, Concat(RandomBytes(static_cast<size_t>(p), 1), RandomBytes(static_cast<size_t>(p), 1)));
    inputs.push_back(period);
    Bytes collisions;  // bytes that differ only in their top two bits share hash buckets
    std::mt19937 gen(3);
    // Low bits cycle through 0..4 while the top two bits are random, so many different byte pairs
    // fall in one hash bucket.
    for (int i = 0; i < 30000; ++i) collisions.push_back(static_cast<uint8_t>((gen() & 0xC0) | (i % 5)));
    inputs.push_back(collisions);
    Bytes fullBuckets;  // many recent candidates that fail, an older one that matches
    Bytes head = RandomBytes(30, 11);
    fullBuckets = head;
    // Each of the 40 pieces starts with head's first two bytes. That pair's bucket sees 40 new
    // candidates, more than the 16 it keeps, and the final copy of head must still be found.
    for (int i = 0; i < 40; ++i) fullBuckets = Concat(fullBuckets, {head[0], head[1], uint8_t(i), uint8_t(255 - i)});
    fullBuckets = Concat(fullBuckets, head);
    inputs.push_back(fullBuckets);

    for (const Bytes& input : inputs) {
        ExpectRoundTrip(0, input);
        ExpectRoundTrip(1, input);
    }
}

TEST(PackCodec, ShortInputsRoundTrip)
{
    for (size_t n = 2; n < 40; ++n) {
        ExpectRoundTrip(0, RandomBytes(n, static_cast<uint32_t>(n)));
        ExpectRoundTrip(0, Bytes(n, 'q'));
        ExpectRoundTrip(1, RandomBytes(n, static_cast<uint32_t>(n)));
    }
    // A single byte is accepted in mode 1, unlike mode 0.
    ExpectRoundTrip(1, {'a'});
}

TEST(PackCodec, RepetitiveInputPacksSmaller)
{
    Bytes input(10000, 'r');
    for (int mode : {0, 1}) {
        auto codec = std::make_unique<PackCodec>();
        codec->mode = mode;
        // 10000 equal bytes must pack under 2000 bytes in both modes.
        EXPECT_LT(codec->Encode(input.data(), static_cast<int>(input.size())), 2000) << "mode " << mode;
    }
}

// ---- LZO container

TEST(PackCodecLzo, StatedSizeSmallerThanTheDataGivesZero)
{
    Bytes data = RandomBytes(500, 5);
    auto codec = std::make_unique<PackCodec>();
    codec->mode = 1;
    int n = codec->Encode(data.data(), static_cast<int>(data.size()));
    Bytes entry = Output(*codec);
    ASSERT_EQ(n, static_cast<int>(entry.size()));

    Bytes smaller = entry;
    // The real size 500 is 0x01F4, so F3 01 states 499, one short, and decoding fails.
    smaller[0] = 0xF3;  // 499
    smaller[1] = 0x01;
    EXPECT_EQ(codec->Decode(smaller.data(), n), 0);
    EXPECT_EQ(codec->outLength, 0);

    Bytes larger = entry;  // room to spare: the decompressor's length holds
    // Byte 1 set to 0x10 states 0x10F4 = 4340. Decoding still gives exactly the 500 bytes the
    // stream produced.
    larger[1] = 0x10;
    EXPECT_EQ(codec->Decode(larger.data(), n), 500);
    EXPECT_EQ(Output(*codec), data);
}

TEST(PackCodecLzo, HostileEntriesGiveZero)
{
    Bytes data = RandomBytes(3000, 6);
    auto packer = std::make_unique<PackCodec>();
    packer->mode = 1;
    int n = packer->Encode(data.data(), static_cast<int>(data.size()));
    Bytes entry = Output(*packer);
    // The stream without its 4-byte size, used to build entries with a false stated size.
    Bytes payload(entry.begin() + 4, entry.end());

    struct Case {
        const char* name;
        Bytes input;
    } cases[] = {
        {"one byte", {0x01}},
        {"two bytes", {0x01, 0x00}},
        {"three bytes", {0x01, 0x00, 0x00}},
        {"size only", WithSize(10, {})},
        {"stated size 0xFFFFFFFF", WithSize(0xFFFFFFFFu, payload)},
        {"stated size just above INT_MAX", WithSize(0x80000000u, payload)},
        {"truncated stream", Bytes(entry.begin(), entry.begin() + n / 2)},
        {"stream without its last byte", Bytes(entry.begin(), entry.end() - 1)},
        {"bytes after the stream", Concat(entry, {0x00, 0x11})},
        {"garbage", WithSize(3000, RandomBytes(200, 9))},
    };
    for (const Case& c : cases) {
        auto codec = std::make_unique<PackCodec>();
        codec->mode = 1;
        EXPECT_EQ(codec->Decode(c.input.data(), static_cast<int>(c.input.size())), 0) << c.name;
        EXPECT_EQ(codec->outLength, 0) << c.name;
        // The codec stays usable after a failure.
        EXPECT_EQ(codec->Decode(entry.data(), n), 3000) << c.name;
    }
}

TEST(PackCodecLzo, EmptyInputPacksToAnEmptyEntry)
{
    auto codec = std::make_unique<PackCodec>();
    codec->mode = 1;
    // Empty input still packs to more than the 4-byte size, but decoding it gives 0, the same as a
    // failure.
    int n = codec->Encode(nullptr, 0);
    ASSERT_GT(n, 4);
    Bytes entry = Output(*codec);
    EXPECT_EQ(codec->Decode(entry.data(), n), 0);
    EXPECT_EQ(codec->outLength, 0);
}

TEST(PackCodecLzo, RandomEntriesStayInsideTheirBuffers)
{
    auto codec = std::make_unique<PackCodec>();
    codec->mode = 1;
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        // Stated sizes run up to 4999 with at most 199 random stream bytes.
        Bytes input = WithSize(seed * 37 % 5000, RandomBytes(seed % 200, seed));
        int n = codec->Decode(input.data(), static_cast<int>(input.size()));
        EXPECT_EQ(n, codec->outLength);
    }
}

// ---- Buffer, ring and hash state

TEST(PackCodec, CallerMayKeepTheOutput)
{
    Bytes data = Text("keep this buffer, keep this buffer");
    auto codec = std::make_unique<PackCodec>();
    codec->mode = 1;
    int n = codec->Encode(data.data(), static_cast<int>(data.size()));
    Bytes entry = Output(*codec);
    ASSERT_EQ(codec->Decode(entry.data(), n), static_cast<int>(data.size()));
    uint8_t* kept = codec->out;
    // Nulling out before Reset keeps the buffer alive for the caller, who then owns it and frees
    // it with delete[].
    codec->out = nullptr;
    codec->Reset();
    EXPECT_EQ(std::memcmp(kept, data.data(), data.size()), 0);
    delete[] kept;
}

TEST(PackCodec, AppendByteGrowsAndKeepsEveryByte)
{
    auto codec = std::make_unique<PackCodec>();
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(codec->AppendByte(static_cast<uint8_t>(i)));
    EXPECT_EQ(codec->outLength, 3000);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(codec->out[i], static_cast<uint8_t>(i));
    // The ring holds 2048 bytes, so 3000 appends wrap it: ringPos is 952. ring[0] holds byte 2048
    // (low byte 0) and ring[951] holds byte 2999.
    EXPECT_EQ(codec->ringPos, 3000 % 2048);
    EXPECT_EQ(codec->ring[0], static_cast<uint8_t>(2048));
    EXPECT_EQ(codec->ring[3000 % 2048 - 1], static_cast<uint8_t>(2999));
}

TEST(PackCodec, AppendAfterAnExactSizedOutputStaysInside)
{
    Bytes data = RandomBytes(1500, 12);
    auto codec = std::make_unique<PackCodec>();
    codec->mode = 1;
    int n = codec->Encode(data.data(), static_cast<int>(data.size()));
    Bytes entry = Output(*codec);
    // Decode sizes the buffer to exactly 1500 bytes, so the next AppendByte has to grow it.
    ASSERT_EQ(codec->Decode(entry.data(), n), 1500);  // buffer of exactly 1500 bytes
    ASSERT_TRUE(codec->AppendByte(0x5A));
    EXPECT_EQ(codec->outLength, 1501);
    EXPECT_EQ(codec->out[1500], 0x5A);
    EXPECT_EQ(codec->out[1499], data[1499]);
}

TEST(PackCodecRing, FarMatchUsesTheHighNibble)
{
    // "xyz", 127 zeros, "xyz": the last three bytes are a match of length 3 at distance 130.
    Bytes input = Concat(Concat(Text("xyz"), Bytes(127, 0)), Text("xyz"));
    auto codec = std::make_unique<PackCodec>();
    int n = codec->Encode(input.data(), static_cast<int>(input.size()));
    Bytes stream = Output(*codec);
    ASSERT_GE(n, 3);
    // Same item bytes as the hand-built far case: match 0x11 0x02 (3 bytes, distance 130), then
    // the end item.
    EXPECT_EQ(Bytes(stream.end() - 3, stream.end()), (Bytes{0x11, 0x02, 0x00}));
    auto check = std::make_unique<PackCodec>();
    EXPECT_EQ(check->Decode(stream.data(), n), static_cast<int>(input.size()));
    EXPECT_EQ(Output(*check), input);
}

TEST(PackCodec, ResetKeepsRingAndMode)
{
    auto codec = std::make_unique<PackCodec>();
    for (uint8_t b : Text("abc")) codec->AppendByte(b);
    codec->mode = 7;
    // Reset clears out, outLength and ringPos. It leaves ring contents and mode as they were.
    codec->Reset();
    EXPECT_EQ(codec->out, nullptr);
    EXPECT_EQ(codec->outLength, 0);
    EXPECT_EQ(codec->ringPos, 0);
    EXPECT_EQ(codec->mode, 7);
    EXPECT_EQ(codec->ring[0], 'a');
    EXPECT_EQ(codec->ring[2], 'c');
}

TEST(PackCodec, NewCodecHasAZeroedRing)
{
    auto codec = std::make_unique<PackCodec>();
    for (uint8_t b : codec->ring) ASSERT_EQ(b, 0);
    EXPECT_EQ(codec->out, nullptr);
    EXPECT_EQ(codec->outLength, 0);
}

TEST(PackCodec, InsertHashKeepsTheNewestSixteen)
{
    auto codec = std::make_unique<PackCodec>();
    // Every byte 0xFF makes each int slot read -1, which marks it empty.
    std::memset(codec->hash, 0xFF, sizeof(codec->hash));
    for (int pos = 0; pos < 20; ++pos) codec->InsertHash('a', 'b', pos);
    // The key takes the low 6 bits of each byte: 'a' gives 0x21 and 'b' gives 0x22, so key = 0x21
    // << 6 | 0x22 = 2146.
    int key = (('a' & 0x3F) << 6) | ('b' & 0x3F);
    // After 20 inserts slot 0 holds the newest (19) and slot 15 holds 4; positions 0..3 have been
    // pushed out.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(codec->hash[key][k], 19 - k);
    // Bytes that differ only in their top two bits share the bucket.
    codec->InsertHash('a' | 0x80, 'b' ^ 0x40, 99);
    EXPECT_EQ(codec->hash[key][0], 99);
    EXPECT_EQ(codec->hash[key][1], 19);
    // Bucket 0 was never written, so it still holds -1.
    EXPECT_EQ(codec->hash[0][0], -1);
}

// ---- Fast paths against the format's plain reading

namespace {

// A stream of random literals and matches of every distance (0, beyond the ring's size,
// before the output's start), ended or cut short.
Bytes RandomRingStream(std::mt19937& gen, int groups, bool ended)
{
    Bytes s;
    for (int g = 0; g < groups; ++g) {
        // A random flag byte: each clear bit is a literal, each set bit a two-byte match item.
        uint8_t flags = static_cast<uint8_t>(gen());
        s.push_back(flags);
        for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
            if (!(flags & bit)) {
                // Three literals in four are 'a'..'d', so the stream's own matches tend to copy
                // repeats.
                s.push_back(static_cast<uint8_t>(gen() % 4 == 0 ? gen() : 'a' + gen() % 4));
                continue;
            }
            uint8_t b0 = static_cast<uint8_t>(gen());
            // A first byte of 0 would be the end item, so it is replaced to keep every match a
            // real match.
            if (b0 == 0) b0 = 0x10;
            s.push_back(b0);
            // A third of distances are 0..3 in the second byte, with the high nibble still random,
            // so short, zero and far distances all occur.
            s.push_back(static_cast<uint8_t>(gen() % 3 == 0 ? gen() % 4 : gen()));
        }
    }
    if (ended) {
        // The end item in a group of its own: flag 0x80, then 0x00.
        s.push_back(0x80);
        s.push_back(0x00);
    }
    return s;
}

}  // namespace

TEST(PackCodecRing, DecodingMatchesTheFormatsPlainReading)
{
    std::mt19937 gen(2024);
    auto codec = std::make_unique<PackCodec>();
    ReferenceRing reference;
    // One codec through many streams: what a stream reads before its own start comes from
    // the ring the previous one left.
    for (int round = 0; round < 300; ++round) {
        // Every tenth round writes 3000 groups, far beyond the ring; the others write 0 to 59.
        int groups = round % 10 == 0 ? 3000 : static_cast<int>(gen() % 60);
        Bytes stream = RandomRingStream(gen, groups, round % 7 != 3);
        // Rounds where round % 7 == 3 have no end item; rounds where round % 11 == 5 also lose
        // their last byte.
        if (round % 11 == 5 && stream.size() > 2) stream.resize(stream.size() - 1);
        // The reference is the plain reading the codec is compared with. Ring and ringPos are
        // compared as well, because the next stream starts from them.
        int want = reference.Decode(stream.data(), stream.size());
        ASSERT_EQ(codec->Decode(stream.data(), static_cast<int>(stream.size())), want) << round;
        ASSERT_EQ(codec->outLength, want);
        if (want > 0) {
            ASSERT_EQ(Output(*codec), Bytes(reference.out.begin(), reference.out.end())) << round;
        }
        ASSERT_EQ(codec->ringPos, reference.ringPos) << round;
        ASSERT_EQ(Bytes(codec->ring, codec->ring + PackCodec::RING_SIZE),
                  Bytes(reference.ring, reference.ring + PackCodec::RING_SIZE))
            << round;
    }
}

// An entry that states far more than its stream can produce keeps only what it produced.
TEST(PackCodecLzo, StatedSizeBeyondTheStreamIsNotHeld)
{
    Bytes data = Text("four bytes and a few more");
    auto codec = std::make_unique<PackCodec>();
    codec->mode = 1;
    int n = codec->Encode(data.data(), static_cast<int>(data.size()));
    // Keeps the encoder's stream but states 0x7FFFFFFF bytes in place of the real 25.
    Bytes entry = WithSize(0x7FFFFFFFu, Bytes(codec->out + 4, codec->out + n));
    // Reset drops the encoder's output first, so the baseline taken next does not count it.
    codec->Reset();
    size_t before = AllocationProbe::BytesInUse();
    {
        AllocationProbe probe;
        EXPECT_EQ(codec->Decode(entry.data(), static_cast<int>(entry.size())), static_cast<int>(data.size()));
        if (AllocationProbe::SeesRequests()) {
            EXPECT_LT(AllocationProbe::LargestRequest(), size_t{1} << 20);
        }
    }
    // Net memory still held after decoding must stay under 1 MiB, not near the stated 2 GiB.
    EXPECT_LT(static_cast<int64_t>(AllocationProbe::BytesInUse()) - static_cast<int64_t>(before), int64_t{1} << 20);
    EXPECT_EQ(Output(*codec), data);
    // The buffer sized to what was produced must still grow when appended to.
    ASSERT_TRUE(codec->AppendByte('!'));  // the buffer it keeps is still appended to safely
    EXPECT_EQ(codec->outLength, static_cast<int>(data.size()) + 1);
}
