// Blowfish (16 rounds, key schedule over pi's digits) and the hexadecimal string encryption
// built on it.
#include "core/blowfish.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "core/string_split.h"

namespace {

#include "core/blowfish_tables.inc"

// The P-array holds ROUNDS + 2 words: one subkey per round plus the two that whiten the output
// halves in EncryptBlock.
constexpr int P_WORDS = 18;
constexpr int S_WORDS = 4 * 256;
constexpr int ROUNDS = 16;
// 18 words of 4 bytes take 72 key bytes; SetKey never reads beyond that many.
constexpr int MAX_KEY_BYTES = 4 * P_WORDS;
// These checks tie the included tables to the schedule's sizes, so a table of the wrong length
// stops the build.
static_assert(sizeof(BLOWFISH_P_INIT) / sizeof(uint32_t) == P_WORDS);
static_assert(sizeof(BLOWFISH_S_INIT) / sizeof(uint32_t) == S_WORDS);

// Byte 0 is the lowest byte: bytes 01 02 03 04 give 0x04030201.
uint32_t LoadLittle(const unsigned char* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void StoreLittle(unsigned char* b, uint32_t w)
{
    b[0] = static_cast<unsigned char>(w);
    b[1] = static_cast<unsigned char>(w >> 8);
    b[2] = static_cast<unsigned char>(w >> 16);
    b[3] = static_cast<unsigned char>(w >> 24);
}

int KeyLength(const BasicString& key)
{
    // The clamp comes before the cast, so a length beyond the int range never turns negative.
    return key.len > uint32_t(MAX_KEY_BYTES) ? MAX_KEY_BYTES : static_cast<int>(key.len);
}

// The digit value as the format defines it, also for bytes that are no digit at all.
int HexDigitValue(char c)
{
    // A byte up to '9' counts from '0', and that includes high-bit bytes, which signed char makes
    // negative; all others count from 'a', so 'f' gives 15.
    return static_cast<signed char>(c) <= '9' ? c - '0' : c - 'a' + 10;
}

}  // namespace

// ---- Cipher ----

BlowfishCipher::BlowfishCipher() : p(new uint32_t[P_WORDS]), s(new uint32_t[S_WORDS])
{
    // Starting from the unkeyed tables makes the cipher usable before any SetKey.
    std::memcpy(p.get(), BLOWFISH_P_INIT, sizeof(BLOWFISH_P_INIT));
    std::memcpy(s.get(), BLOWFISH_S_INIT, sizeof(BLOWFISH_S_INIT));
}

BlowfishCipher::~BlowfishCipher() = default;

void BlowfishCipher::SetKey(const unsigned char* key, int length)
{
    static const unsigned char ZERO_KEY[1] = {0};
    if (key == nullptr || length <= 0) {  // the cyclic key index needs one byte at least
        key = ZERO_KEY;
        length = 1;
    }
    if (length > MAX_KEY_BYTES) length = MAX_KEY_BYTES;  // the P-array takes no more
    // Reloading the tables makes a second SetKey replace the first key instead of mixing into it.
    std::memcpy(p.get(), BLOWFISH_P_INIT, sizeof(BLOWFISH_P_INIT));
    std::memcpy(s.get(), BLOWFISH_S_INIT, sizeof(BLOWFISH_S_INIT));
    int k = 0;
    for (int i = 0; i < P_WORDS; i++) {
        uint32_t word = 0;
        for (int b = 0; b < 4; b++) {
            // Key bytes enter each word most significant first and wrap around: key {1,2,3} gives
            // 0x01020301, then 0x02030102.
            word = word << 8 | key[k];
            k = (k + 1) % length;
        }
        p[i] ^= word;
    }
    // One chained block starts at zero; each output becomes the next subkey pair and the next
    // input, so the S-box pass below already runs under the new P-array.
    uint32_t left = 0, right = 0;
    for (int i = 0; i < P_WORDS; i += 2) {
        EncryptBlock(left, right);
        p[i] = left;
        p[i + 1] = right;
    }
    // The chain continues through all 1024 S-box words, 512 encryptions that read the boxes while
    // overwriting them.
    for (int i = 0; i < S_WORDS; i += 2) {
        EncryptBlock(left, right);
        s[i] = left;
        s[i + 1] = right;
    }
}

uint32_t BlowfishCipher::F(uint32_t x) const
{
    const uint32_t* box = s.get();
    // Four bytes of x, most significant first, each index their own box: (S0 + S1) ^ S2, plus S3,
    // modulo 2^32.
    return ((box[x >> 24] + box[256 + (x >> 16 & 255)]) ^ box[512 + (x >> 8 & 255)]) +
           box[768 + (x & 255)];
}

void BlowfishCipher::EncryptBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left, r = right;
    // Two rounds per iteration let the halves alternate without a swap; 8 iterations make the 16
    // rounds.
    for (int i = 0; i < ROUNDS; i += 2) {
        l ^= p[i];
        r ^= F(l);
        r ^= p[i + 1];
        l ^= F(r);
    }
    // Crossing the halves here undoes the last round's swap while applying the final two subkeys.
    left = r ^ p[ROUNDS + 1];
    right = l ^ p[ROUNDS];
}

void BlowfishCipher::DecryptBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left, r = right;
    // Subkeys run from p[17] down to p[2], the reverse of EncryptBlock, and p[0] and p[1] finish.
    for (int i = ROUNDS + 1; i > 1; i -= 2) {
        l ^= p[i];
        r ^= F(l);
        r ^= p[i - 1];
        l ^= F(r);
    }
    left = r ^ p[0];
    right = l ^ p[1];
}

int BlowfishCipher::PaddedLength(int length)
{
    if (length <= 0) return 0;
    // Widening keeps length + 7 from overflowing int; 13 gives 16, 16 stays 16.
    return static_cast<int>((static_cast<int64_t>(length) + 7) / 8 * 8);
}

int BlowfishCipher::Encrypt(const unsigned char* in, unsigned char* out, int count) const
{
    int padded = PaddedLength(count);
    if (padded == 0) return 0;
    if (in != out) std::memmove(out, in, static_cast<size_t>(count));
    // out must hold PaddedLength(count) bytes; 13 bytes get 3 zero bytes.
    std::memset(out + count, 0, static_cast<size_t>(padded - count));
    for (int off = 0; off < padded; off += 8) {
        uint32_t l = LoadLittle(out + off), r = LoadLittle(out + off + 4);
        EncryptBlock(l, r);
        StoreLittle(out + off, l);
        StoreLittle(out + off + 4, r);
    }
    return padded;
}

void BlowfishCipher::Decrypt(const unsigned char* in, unsigned char* out, unsigned count) const
{
    // Any block starting below count is processed whole, so count 9 deciphers 16 bytes.
    for (size_t off = 0; off < count; off += 8) {
        if (in != out) std::memmove(out + off, in + off, 8);
        uint32_t l = LoadLittle(out + off), r = LoadLittle(out + off + 4);
        DecryptBlock(l, r);
        StoreLittle(out + off, l);
        StoreLittle(out + off + 4, r);
    }
}

// ---- String encryption ----

BasicString EncryptToHex(const BasicString& key, const BasicString& text)
{
    BlowfishCipher cipher;
    cipher.SetKey(reinterpret_cast<const unsigned char*>(key.buf), KeyLength(key));
    int count = static_cast<int>(text.len);
    // Room for one more byte than the text so that its NUL fits in the padding.
    std::vector<unsigned char> cipherText(static_cast<size_t>(BlowfishCipher::PaddedLength(count + 1)) + 1);
    int padded = cipher.Encrypt(reinterpret_cast<const unsigned char*>(text.buf), cipherText.data(), count);
    // padded never exceeds PaddedLength(count + 1), so this index lies inside the buffer; an empty
    // text gives padded 0.
    cipherText[padded] = 0;
    return HexEncode(cipherText.data(), padded, 0);
}

BasicString DecryptFromHex(const BasicString& key, BasicString& hex)
{
    for (uint32_t i = 0; i < hex.len; i++)  // a visible side effect on the caller's string
        hex.buf[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(hex.buf[i])));
    // The halving drops an odd trailing digit: 33 digits give 16 bytes.
    unsigned n = hex.len / 2;
    unsigned length = n + n % 8;  // n for every output of EncryptToHex
    // Rounding up to whole blocks lets Decrypt work in place; the extra byte holds the terminator,
    // and zero fill keeps bytes past n at 0.
    std::vector<unsigned char> plain((length + 7) / 8 * 8 + 1, 0);
    for (unsigned i = 0; i < n; i++) {
        // "3f" gives 3 * 16 + 15 = 63.
        int value = 16 * HexDigitValue(hex.buf[2 * i]) + HexDigitValue(hex.buf[2 * i + 1]);
        plain[i] = static_cast<unsigned char>(value);
    }
    BlowfishCipher cipher;
    cipher.SetKey(reinterpret_cast<const unsigned char*>(key.buf), KeyLength(key));
    cipher.Decrypt(plain.data(), plain.data(), length);
    // This terminator bounds the string even when the deciphered bytes hold no NUL.
    plain[length] = 0;
    return BasicString(reinterpret_cast<const char*>(plain.data()));
}
