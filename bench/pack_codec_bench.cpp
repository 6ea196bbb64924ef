// Pack codec speed: ring-format and LZO unpacking against zlib's inflate of the same
// data, plus both packers. Sizes stay moderate: the output grows in 1 KB steps.
#include "files/pack_codec.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Text-like data: words from a small vocabulary with some numbers, like game data files.
Bytes SampleData(size_t size)
{
    static const char* const words[] = {"sprite", "enemy", "wave", "boss", "speed", "=", "x", "y",
                                        "frame", "media/", ".png", "stage", "power", "\r\n", " ", "0"};
    std::mt19937 gen(42);
    std::string s;
    while (s.size() < size) {
        s += words[gen() % 16];
        if (gen() % 4 == 0) s += std::to_string(gen() % 1000);
    }
    s.resize(size);
    return Bytes(s.begin(), s.end());
}

Bytes Pack(int mode, const Bytes& data)
{
    auto codec = std::make_unique<PackCodec>();
    codec->mode = mode;
    int n = codec->Encode(data.data(), static_cast<int>(data.size()));
    return Bytes(codec->out, codec->out + n);
}

void Unpack(benchmark::State& state, int mode)
{
    Bytes data = SampleData(static_cast<size_t>(state.range(0)));
    Bytes packed = Pack(mode, data);
    auto codec = std::make_unique<PackCodec>();
    codec->mode = mode;
    for (auto _ : state) {
        int n = codec->Decode(packed.data(), static_cast<int>(packed.size()));
        benchmark::DoNotOptimize(n);
        if (n != static_cast<int>(data.size())) state.SkipWithError("unpacked length differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}

void BM_RingDecode(benchmark::State& state)
{
    Unpack(state, 0);
}

void BM_LzoDecode(benchmark::State& state)
{
    Unpack(state, 1);
}

void BM_ZlibInflate(benchmark::State& state)
{
    Bytes data = SampleData(static_cast<size_t>(state.range(0)));
    uLongf packedSize = compressBound(data.size());
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
    Bytes out(data.size());
    for (auto _ : state) {
        uLongf n = out.size();
        int r = uncompress(out.data(), &n, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.data());
        if (r != Z_OK || n != data.size()) state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(data.size());
}

void Encode(benchmark::State& state, int mode)
{
    Bytes data = SampleData(static_cast<size_t>(state.range(0)));
    auto codec = std::make_unique<PackCodec>();
    codec->mode = mode;
    for (auto _ : state) benchmark::DoNotOptimize(codec->Encode(data.data(), static_cast<int>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_RingEncode(benchmark::State& state)
{
    Encode(state, 0);
}

void BM_LzoEncode(benchmark::State& state)
{
    Encode(state, 1);
}

} // namespace

BENCHMARK(BM_RingDecode)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_ZlibInflate)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_LzoDecode)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_RingEncode)->Arg(64 << 10);
BENCHMARK(BM_LzoEncode)->Arg(64 << 10);
