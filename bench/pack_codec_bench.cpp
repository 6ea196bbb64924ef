// Pack codec speed: ring-format and LZO unpacking against zlib's inflate and liblzo2 called
// directly, on the same data: synthetic text, the project's own source text and bitmap
// images. Every decoder makes a new output buffer for each unpacking, as a loader does, so
// none is favoured by a warm buffer. The ring benchmarks also time zlib on the same data in
// the same run and print the ratio (zlib's time over the ring decoder's: above 1 = faster).
// For a fresh process per size, run with --benchmark_filter=/65536 and /1048576 in turn.
#include "files/pack_codec.h"

#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

enum DataKind { SYNTHETIC_TEXT = 0, SOURCE_TEXT = 1, BITMAPS = 2 };
const char* const KIND_NAMES[] = {"synthetic text", "source text", "bitmaps"};

// Words from a small vocabulary with some numbers, like game data files.
Bytes SyntheticText(size_t size)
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

// The files under folder whose names end in one of the extensions, in name order, joined.
Bytes JoinFiles(const fs::path& folder, std::initializer_list<const char*> extensions, size_t size)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end && !ec; it.increment(ec)) {
        if (it->is_directory() && it->path().filename().string().rfind("build", 0) == 0) {
            it.disable_recursion_pending();
            continue;
        }
        std::string ext = it->path().extension().string();
        if (it->is_regular_file() && std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    Bytes out;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        out.insert(out.end(), std::istreambuf_iterator<char>(in), {});
        if (out.size() >= size) break;
    }
    if (out.size() > size) out.resize(size);
    return out;
}

// The data of a kind, size bytes long; fewer when the sources hold less.
const Bytes& Data(int kind, size_t size)
{
    static std::vector<std::pair<std::pair<int, size_t>, Bytes>> cache;
    for (auto& entry : cache)
        if (entry.first == std::make_pair(kind, size)) return entry.second;
    Bytes data = kind == SYNTHETIC_TEXT ? SyntheticText(size)
                 : kind == SOURCE_TEXT  ? JoinFiles(RUCKUS_SOURCE_DIR, {".cpp", ".h"}, size)
                                        : JoinFiles(fs::path(RUCKUS_SOURCE_DIR) / "tests/data", {".bmp"}, size);
    cache.push_back({{kind, size}, std::move(data)});
    return cache.back().second;
}

Bytes Pack(int mode, const Bytes& data)
{
    auto codec = std::make_unique<PackCodec>();
    codec->mode = mode;
    int n = codec->Encode(data.data(), static_cast<int>(data.size()));
    return Bytes(codec->out, codec->out + n);
}

Bytes Deflate(const Bytes& data)
{
    uLongf size = compressBound(data.size());
    Bytes packed(size);
    compress2(packed.data(), &size, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
    packed.resize(size);
    return packed;
}

// One inflate into a new buffer, as a loader would; false when it fails.
bool Inflate(const Bytes& packed, size_t size)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
    uLongf n = size;
    int r = uncompress(out.get(), &n, packed.data(), packed.size());
    benchmark::DoNotOptimize(out.get());
    return r == Z_OK && n == size;
}

bool Setup(benchmark::State& state, const Bytes& data)
{
    state.SetLabel(KIND_NAMES[state.range(1)]);
    if (data.size() < static_cast<size_t>(state.range(0))) {
        state.SkipWithError("not enough data of this kind");
        return false;
    }
    return true;
}

void Unpack(benchmark::State& state, int mode)
{
    const Bytes& data = Data(static_cast<int>(state.range(1)), static_cast<size_t>(state.range(0)));
    if (!Setup(state, data)) return;
    Bytes packed = Pack(mode, data);
    auto codec = std::make_unique<PackCodec>();
    codec->mode = mode;
    for (auto _ : state) {
        int n = codec->Decode(packed.data(), static_cast<int>(packed.size()));
        benchmark::DoNotOptimize(codec->out);
        if (n != static_cast<int>(data.size())) state.SkipWithError("unpacked length differs");
    }
    double seconds = 0;
    if (mode != 1) {
        // zlib on the same data, as many times, in the same run.
        Bytes deflated = Deflate(data);
        auto start = Clock::now();
        for (int64_t k = 0; k < static_cast<int64_t>(state.iterations()); ++k)
            if (!Inflate(deflated, data.size())) state.SkipWithError("inflate failed");
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["packed"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
    if (mode != 1) {
        // zlib's time per unpacking, and that over the ring decoder's (a rate counter divides
        // by the measured time).
        state.counters["zlib_us"] = seconds * 1e6 / static_cast<double>(state.iterations());
        state.counters["zlib_vs_ring"] = benchmark::Counter(seconds / static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsIterationInvariantRate);
    }
}

void BM_RingDecode(benchmark::State& state) { Unpack(state, 0); }

void BM_LzoDecode(benchmark::State& state) { Unpack(state, 1); }

void BM_ZlibInflate(benchmark::State& state)
{
    const Bytes& data = Data(static_cast<int>(state.range(1)), static_cast<size_t>(state.range(0)));
    if (!Setup(state, data)) return;
    Bytes packed = Deflate(data);
    for (auto _ : state)
        if (!Inflate(packed, data.size())) state.SkipWithError("inflate failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["packed"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}

// liblzo2 itself on the codec's LZO stream, into a new buffer each time.
void BM_Lzo2Direct(benchmark::State& state)
{
    const Bytes& data = Data(static_cast<int>(state.range(1)), static_cast<size_t>(state.range(0)));
    if (!Setup(state, data)) return;
    Bytes packed = Pack(1, data);
    if (lzo_init() != LZO_E_OK) state.SkipWithError("lzo_init failed");
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[data.size()]);
        lzo_uint n = data.size();
        int r = lzo1x_decompress_safe(packed.data() + 4, packed.size() - 4, out.get(), &n, nullptr);
        benchmark::DoNotOptimize(out.get());
        if (r != LZO_E_OK || n != data.size()) state.SkipWithError("lzo1x failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void Encode(benchmark::State& state, int mode)
{
    const Bytes& data = Data(static_cast<int>(state.range(1)), static_cast<size_t>(state.range(0)));
    if (!Setup(state, data)) return;
    auto codec = std::make_unique<PackCodec>();
    codec->mode = mode;
    for (auto _ : state) benchmark::DoNotOptimize(codec->Encode(data.data(), static_cast<int>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_RingEncode(benchmark::State& state) { Encode(state, 0); }

void BM_LzoEncode(benchmark::State& state) { Encode(state, 1); }

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int kind : {SYNTHETIC_TEXT, SOURCE_TEXT, BITMAPS})
        for (int size : {64 << 10, 1 << 20}) b->Args({size, kind});
}

}  // namespace

BENCHMARK(BM_RingDecode)->Apply(Sizes);
BENCHMARK(BM_ZlibInflate)->Apply(Sizes);
BENCHMARK(BM_LzoDecode)->Apply(Sizes);
BENCHMARK(BM_Lzo2Direct)->Apply(Sizes);
BENCHMARK(BM_RingEncode)->Args({64 << 10, SYNTHETIC_TEXT});
BENCHMARK(BM_LzoEncode)->Args({64 << 10, SYNTHETIC_TEXT});
