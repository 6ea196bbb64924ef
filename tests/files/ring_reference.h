// The ring format read one byte at a time through the ring, exactly as the format is written
// down: what the codec's fast decoding is checked against (tests and fuzzing).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/pack_codec.h"

struct ReferenceRing {
    uint8_t ring[PackCodec::RING_SIZE] = {};  // kept from one decoding to the next, as the codec's
    int ringPos = 0;
    std::vector<uint8_t> out;

    void Append(uint8_t b)
    {
        out.push_back(b);
        ring[ringPos] = b;
        ringPos = (ringPos + 1) & (PackCodec::RING_SIZE - 1);
    }
    // The unpacked length, 0 when the stream breaks off (out then holds what came before).
    int Decode(const uint8_t* in, size_t size)
    {
        out.clear();
        ringPos = 0;
        size_t i = 0;
        for (;;) {
            if (i >= size) return 0;
            unsigned flags = in[i++];
            for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
                if (!(flags & bit)) {
                    if (i >= size) return 0;
                    Append(in[i++]);
                    continue;
                }
                if (i >= size) return 0;
                unsigned b0 = in[i++];
                if (b0 == 0) return static_cast<int>(out.size());
                if (i >= size) return 0;
                unsigned b1 = in[i++];
                int length = static_cast<int>(b0 & 15) + 2;
                int distance = static_cast<int>(((b0 & 0xF0) << 3) + b1);
                for (int k = 0; k < length; ++k) Append(ring[(ringPos - distance) & (PackCodec::RING_SIZE - 1)]);
            }
        }
    }
};
