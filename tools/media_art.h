// Placeholder art for the game's pictures: a canvas with a built-in 5 x 7 font, and one drawing
// per kind of picture. Also the generator's fixed pseudo-random source.
#pragma once
#include <cstdint>
#include <vector>

#include "game/media_table.h"

// splitmix64, seeded from the file name so each picture has its own fixed scatter.
struct GenRandom {
    uint64_t state;
    explicit GenRandom(const char* seedText, int salt = 0) : state(1469598103934665603ull + salt)
    {
        for (const char* p = seedText; *p; ++p) state = (state ^ static_cast<uint8_t>(*p)) * 1099511628211ull;
    }
    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
};

// The picture of `image` as width * height RGB triplets, rows top-down, magenta where
// transparent; an animation is its cells side by side.
std::vector<uint8_t> DrawMediaImage(const MediaImage& image);
