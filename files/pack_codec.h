// Pack codec: unpacks and packs byte blocks, either as an LZO1X container (mode 1,
// the data-archive format) or in the runtime's own ring format (any other mode).
#pragma once
#include <cstdint>

// The record is over 256 KB: keep it on the heap or in static storage.
// A caller that keeps `out` takes it (it was allocated with new[]) and sets `out` to null.
struct PackCodec {
    static constexpr int HASH_KEYS = 4096;
    static constexpr int HASH_DEPTH = 16;
    static constexpr int RING_SIZE = 2048;

    int32_t hash[HASH_KEYS][HASH_DEPTH] = {};  // encoder buckets, newest first; -1 = empty
    uint8_t* out = nullptr;                    // output buffer owned by the codec
    int32_t outLength = 0;                     // bytes in out
    uint8_t ring[RING_SIZE] = {};              // last 2048 output bytes; zeroed so early matches read 0
    int16_t ringPos = 0;                       // where the next output byte goes in ring
    int32_t mode = 0;                          // 1 = LZO1X container, anything else = ring format

    PackCodec() = default;
    ~PackCodec() { Reset(); }
    PackCodec(const PackCodec&) = delete;
    PackCodec& operator=(const PackCodec&) = delete;

    // Frees out; outLength and ringPos become 0 (hash, ring and mode stay).
    void Reset();
    // Appends one byte to out and to ring; false when the buffer cannot grow (nothing stored).
    bool AppendByte(uint8_t b);
    // Unpacks; returns the unpacked length (also in outLength), 0 on any failure.
    int Decode(const uint8_t* input, int inputLength);
    // Packs; returns the packed length (also in outLength), 0 on failure
    // (ring format: fewer than 2 input bytes).
    int Encode(const uint8_t* input, int inputLength);
    // Puts position at the head of the bucket of key (a, b), dropping the oldest entry.
    void InsertHash(uint8_t a, uint8_t b, int position);

private:
    int32_t outCapacity = 0;  // bytes allocated in out, so appends never overrun a mode-1 buffer

    // Room for need bytes in out (it doubles as it grows); false when it cannot have it.
    bool Grow(int64_t need);
    // The ring and its position as appending the first length bytes of out would leave them.
    void SyncRing(int32_t length);

    int DecodeLzo(const uint8_t* input, int inputLength);
    int DecodeRing(const uint8_t* input, int inputLength);
    int EncodeLzo(const uint8_t* input, int inputLength);
    int EncodeRing(const uint8_t* input, int inputLength);
    int Fail();
};
