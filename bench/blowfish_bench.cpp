// Blowfish throughput: our cipher in ECB, OpenSSL's BF-ECB (legacy provider) when present,
// a plain XOR loop as the memory-speed ceiling, the key schedule and the string functions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/blowfish.h"

#ifdef RUCKUS_HAVE_OPENSSL
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif

namespace {

// sizeof KEY, 16 bytes, is passed as the key length everywhere, so no terminator is involved.
const unsigned char KEY[16] = {'b', 'e', 'n', 'c', 'h', ' ', 'k', 'e', 'y', 1, 2, 3, 4, 5, 6, 7};

// Each byte is (i * 31 + 7) mod 256: i = 0 gives 7, i = 1 gives 38, i = 9 gives 286 - 256 = 30.
std::vector<unsigned char> Buffer(size_t n)
{
    std::vector<unsigned char> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 31 + 7);
    return b;
}

// Encryption runs in place, so every iteration encrypts the previous ciphertext; the sizes 64,
// 4096 and 65536 are all multiples of Blowfish's 8-byte block.
void BM_BlowfishEcb(benchmark::State& state)
{
    BlowfishCipher cipher;
    cipher.SetKey(KEY, sizeof KEY);
    std::vector<unsigned char> data = Buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        cipher.Encrypt(data.data(), data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlowfishEcb)->Arg(64)->Arg(4096)->Arg(65536);

#ifdef RUCKUS_HAVE_OPENSSL
void BM_OpenSslBlowfishEcb(benchmark::State& state)
{
    // The static providers are loaded once per process and kept; BF-ECB is fetched only when both
    // the legacy and the default provider loaded.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* bf = legacy && standard ? EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr) : nullptr;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Any failed step skips the benchmark and frees whatever was made before returning.
    if (bf == nullptr || ctx == nullptr || !EVP_EncryptInit_ex2(ctx, bf, KEY, nullptr, nullptr)) {
        state.SkipWithError("OpenSSL's legacy provider offers no BF-ECB");
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(bf);
        return;
    }
    // With padding off, each update writes exactly the input length; out still keeps 8 spare
    // bytes, the room EVP_EncryptUpdate may need beyond its input.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<unsigned char> data = Buffer(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> out(data.size() + 8);
    for (auto _ : state) {
        int written = 0;
        // The same context is updated every pass and never finalized, and the input stays
        // unchanged, unlike the in-place loop above.
        EVP_EncryptUpdate(ctx, out.data(), &written, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(bf);
}
BENCHMARK(BM_OpenSslBlowfishEcb)->Arg(64)->Arg(4096)->Arg(65536);
#endif

void BM_XorLoop(benchmark::State& state)
{
    std::vector<unsigned char> data = Buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // One XOR pass over the buffer, the least work per byte any cipher pass can do.
        for (unsigned char& b : data) b ^= 0x5A;
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XorLoop)->Arg(65536);

void BM_BlowfishKeySchedule(benchmark::State& state)
{
    BlowfishCipher cipher;
    for (auto _ : state) {
        cipher.SetKey(KEY, sizeof KEY);
        // ClobberMemory makes the key schedule's writes count as observed, so the repeated SetKey
        // is not dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlowfishKeySchedule);

// The string functions key a fresh cipher on every call, so short texts pay mostly for that.
void BM_EncryptDecryptHex(benchmark::State& state)
{
    // range(0) copies of 'x' plus a terminator give a C string of exactly that length.
    std::vector<char> text(static_cast<size_t>(state.range(0)), 'x');
    text.push_back('\0');
    BasicString plain(text.data());
    BasicString key("bench key");
    for (auto _ : state) {
        BasicString hex = EncryptToHex(key, plain);
        benchmark::DoNotOptimize(DecryptFromHex(key, hex).len);
    }
    // Only the plaintext length is counted, though every iteration both encrypts and decrypts it.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncryptDecryptHex)->Arg(16)->Arg(4096);

}  // namespace
