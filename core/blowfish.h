// Blowfish block cipher and the dialect's string encryption to hexadecimal text and back.
// ECB mode with zero padding and no integrity check: it obfuscates a text, it keeps no secret.
#pragma once
#include <cstdint>
#include <memory>

#include "core/basic_string.h"

// One keyed Blowfish instance; halves of a block are little-endian words of its bytes.
class BlowfishCipher {
public:
    BlowfishCipher();
    ~BlowfishCipher();
    BlowfishCipher(const BlowfishCipher&) = delete;
    BlowfishCipher& operator=(const BlowfishCipher&) = delete;

    // The key schedule over length bytes (only the first 72 matter). An empty or null key
    // acts as the one-byte key 0x00.
    void SetKey(const unsigned char* key, int length);
    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

    // length rounded up to a multiple of 8; 0 (and below) gives 0.
    static int PaddedLength(int length);
    // Copies count bytes to out, zero-pads to PaddedLength(count) and enciphers every block;
    // returns the padded length. in and out may be the same buffer.
    int Encrypt(const unsigned char* in, unsigned char* out, int count) const;
    // Deciphers every block that starts below count; out must hold whole blocks.
    void Decrypt(const unsigned char* in, unsigned char* out, unsigned count) const;

private:
    uint32_t F(uint32_t x) const;

    std::unique_ptr<uint32_t[]> p;  // 18 words
    std::unique_ptr<uint32_t[]> s;  // four boxes of 256 words, one after the other
};

// text enciphered under key, as lower-case hexadecimal: 16 digits per started 8 bytes;
// "" for an empty text.
BasicString EncryptToHex(const BasicString& key, const BasicString& text);
// The plain text up to its first NUL. Lower-cases hex in place; a trailing odd digit is ignored.
BasicString DecryptFromHex(const BasicString& key, BasicString& hex);
