// SHA-256 (FIPS 180-4): a one-way digest for identifiers that must not reveal their source.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int SHA256_DIGEST_BYTES = 32;

// Incremental form: Update any number of times, then Final once.
struct Sha256 {
    uint32_t state[8];
    uint64_t totalBytes;
    unsigned char block[64];
    uint32_t blockUsed;

    Sha256();
    void Update(const void* data, size_t n);
    // Writes the 32-byte digest; the object must be constructed again before reuse.
    void Final(unsigned char digest[SHA256_DIGEST_BYTES]);
};

// The digest of n bytes in one call.
void Sha256Digest(const void* data, size_t n, unsigned char digest[SHA256_DIGEST_BYTES]);
