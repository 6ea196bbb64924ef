// Pack codec speed: ring-format and LZO unpacking against zlib's inflate and liblzo2 called
// directly, on the same real data: English prose (the licence texts every Debian system ships),
// the project's own source text and the game's generated pictures decoded to pixels. Every
// decoder makes a new output buffer for each unpacking, as a loader does, so none is favoured by
// a warm buffer. The ring benchmark unpacks the same data with zlib in the same run, turn about,
// and times both sides with one clock (this thread's processor time, as the machine may be
// shared); the ratios zlib / ring (above 1: the ring decoder is faster) are printed at the end.
#include "files/pack_codec.h"

#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render2d/image.h"
#include "render2d/image_readers.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum DataKind { PROSE = 0, SOURCE_TEXT = 1, PIXELS = 2 };
const char* const KIND_NAMES[] = {"prose", "source text", "pixels"};

constexpr uint32_t PICTURE_KEY = 0xFF00FF;  // the game's transparent colour

// The regular files under folder (folders named build* skipped) whose names end in one of the
// extensions (any name when none is given), in name order.
std::vector<fs::path> FilesIn(const fs::path& folder, std::initializer_list<const char*> extensions)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end && !ec; it.increment(ec)) {
        if (it->is_directory() && it->path().filename().string().rfind("build", 0) == 0) {
            it.disable_recursion_pending();
            continue;
        }
        std::string ext = it->path().extension().string();
        bool wanted = extensions.size() == 0 || std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
        if (it->is_regular_file() && !it->is_symlink() && wanted) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The files' bytes joined, at most size.
Bytes JoinFiles(const std::vector<fs::path>& files, size_t size)
{
    Bytes out;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        out.insert(out.end(), std::istreambuf_iterator<char>(in), {});
        if (out.size() >= size) break;
    }
    if (out.size() > size) out.resize(size);
    return out;
}

// The game's pictures decoded as its loader decodes them (keyed RGBA), joined, at most size.
Bytes JoinPictures(size_t size)
{
    Bytes out;
    for (const fs::path& f : FilesIn(RUCKUS_MEDIA_DIR, {".png"})) {
        RgbaImage image;
        if (!ReadPngImageQuietly(image, f.c_str(), static_cast<int>(PICTURE_KEY), true)) continue;
        out.insert(out.end(), image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height * 4);
        if (out.size() >= size) break;
    }
    if (out.size() > size) out.resize(size);
    return out;
}

// The data of a kind, size bytes long; fewer when the sources hold less.
const Bytes& Data(int kind, size_t size)
{
    static std::map<std::pair<int, size_t>, Bytes> cache;
    auto found = cache.find({kind, size});
    if (found != cache.end()) return found->second;
    Bytes data = kind == PROSE         ? JoinFiles(FilesIn("/usr/share/common-licenses", {}), size)
                 : kind == SOURCE_TEXT ? JoinFiles(FilesIn(RUCKUS_SOURCE_DIR, {".cpp", ".h"}), size)
                                       : JoinPictures(size);
    return cache.emplace(std::make_pair(kind, size), std::move(data)).first->second;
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

// This thread's processor time in seconds: the one clock of both sides of a ratio.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Per (kind, size): the runs' iterations and seconds of each side.
struct Run {
    int64_t iterations;
    double ring, zlib;
};
std::map<std::pair<int, int64_t>, std::vector<Run>> gRuns;

bool Setup(benchmark::State& state, const Bytes& data)
{
    state.SetLabel(KIND_NAMES[state.range(1)]);
    if (data.size() < static_cast<size_t>(state.range(0))) {
        state.SkipWithError("not enough data of this kind");
        return false;
    }
    return true;
}

// The ring decoder and zlib on the same data, turn about (each goes first every other time), on
// one clock; the reported time is the ring decoder's.
void BM_RingDecode(benchmark::State& state)
{
    const Bytes& data = Data(static_cast<int>(state.range(1)), static_cast<size_t>(state.range(0)));
    if (!Setup(state, data)) return;
    Bytes packed = Pack(0, data), deflated = Deflate(data);
    auto codec = std::make_unique<PackCodec>();
    codec->mode = 0;
    double ring = 0, zlib = 0;
    bool ringFirst = true;
    for (auto _ : state) {
        auto ringOnce = [&] {
            const double t0 = ThreadSeconds();
            const int n = codec->Decode(packed.data(), static_cast<int>(packed.size()));
            benchmark::DoNotOptimize(codec->out);
            const double t = ThreadSeconds() - t0;
            ring += t;
            if (n != static_cast<int>(data.size())) state.SkipWithError("unpacked length differs");
            return t;
        };
        auto zlibOnce = [&] {
            const double t0 = ThreadSeconds();
            if (!Inflate(deflated, data.size())) state.SkipWithError("inflate failed");
            zlib += ThreadSeconds() - t0;
        };
        double t;
        if (ringFirst) {
            t = ringOnce();
            zlibOnce();
        } else {
            zlibOnce();
            t = ringOnce();
        }
        ringFirst = !ringFirst;
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["packed"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
    state.counters["zlib_packed"] = static_cast<double>(deflated.size()) / static_cast<double>(data.size());
    if (n > 0 && ring > 0) {
        state.counters["ring_us"] = ring * 1e6 / n;
        state.counters["zlib_us"] = zlib * 1e6 / n;
        state.counters["zlib_over_ring"] = zlib / ring;
        gRuns[{static_cast<int>(state.range(1)), state.range(0)}].push_back({state.iterations(), ring, zlib});
    }
}

void BM_LzoDecode(benchmark::State& state)
{
    const Bytes& data = Data(static_cast<int>(state.range(1)), static_cast<size_t>(state.range(0)));
    if (!Setup(state, data)) return;
    Bytes packed = Pack(1, data);
    auto codec = std::make_unique<PackCodec>();
    codec->mode = 1;
    for (auto _ : state) {
        int n = codec->Decode(packed.data(), static_cast<int>(packed.size()));
        benchmark::DoNotOptimize(codec->out);
        if (n != static_cast<int>(data.size())) state.SkipWithError("unpacked length differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["packed"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}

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

// The licence texts hold about 230 KB, so the larger prose case is 192 KB; the game's pictures
// decode to about 20 MB.
void Sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"bytes", "kind"});
    for (int size : {64 << 10, 192 << 10}) b->Args({size, PROSE});
    for (int size : {64 << 10, 1 << 20}) b->Args({size, SOURCE_TEXT});
    for (int size : {64 << 10, 1 << 20, 4 << 20}) b->Args({size, PIXELS});
}

// zlib's time over the ring decoder's, summed over the measured runs (the short runs that size
// the iteration count, with fewer than half the iterations of the longest, left out).
double ZlibOverRing(const std::vector<Run>& runs, size_t& measured)
{
    int64_t most = 0;
    for (const Run& r : runs) most = std::max(most, r.iterations);
    double ring = 0, zlib = 0;
    measured = 0;
    for (const Run& r : runs) {
        if (2 * r.iterations < most) continue;
        ring += r.ring;
        zlib += r.zlib;
        ++measured;
    }
    return ring > 0 ? zlib / ring : 0;
}

}  // namespace

BENCHMARK(BM_RingDecode)->Apply(Sizes)->UseManualTime();
BENCHMARK(BM_ZlibInflate)->Apply(Sizes);
BENCHMARK(BM_LzoDecode)->Apply(Sizes);
BENCHMARK(BM_Lzo2Direct)->Apply(Sizes);
BENCHMARK(BM_RingEncode)->Args({64 << 10, PROSE});
BENCHMARK(BM_LzoEncode)->Args({64 << 10, PROSE});

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [key, runs] : gRuns) {
        size_t measured = 0;
        const double ratio = ZlibOverRing(runs, measured);
        std::printf("zlib inflate / ring decoder, %s, %lld bytes: %.2f (%zu runs, this thread's processor time on "
                    "both sides; above 1: the ring decoder is faster)\n",
                    KIND_NAMES[key.first], static_cast<long long>(key.second), ratio, measured);
    }
    benchmark::Shutdown();
    return 0;
}
