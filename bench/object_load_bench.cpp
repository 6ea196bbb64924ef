// Loading a ".ddd" object of about 100,000 triangles from disk and from a memory file. The
// reader decodes from large blocks, so the disk load should cost at most twice the memory
// load; the last benchmark prints milliseconds per load and the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_channels.h"
#include "files/memory_files.h"
#include "objects3d/object_store.h"

namespace {

// A strip of n vertices makes n - 2 triangles: 100,002 - 2 = 100,000.
constexpr int STRIP_VERTICES = 100002;  // 100,000 triangles

// Writes one strip object as a .ddd file in the temp folder, reads those bytes back into a
// registered memory copy, and removes the file when destroyed.
struct Fixture {
    std::string path;
    std::string memName;
    uint32_t handle = 0;

    Fixture()
    {
        MeshObjectX part;
        part.frames.Reserve(1);
        // Reserve alone adds no frame; setting count to 1 is what makes frames[0] usable.
        part.frames.count = 1;
        part.palette.Append(GROUP_STRIP);
        // Palette entry 1 holds the colour that every vertex names through paletteIndex 1.
        part.palette.Append(0x00336699u);
        GrowArray<MeshVertex>& src = part.frames[0].source;
        // One more than the strip for the leading GROUP_STRIP marker.
        src.Reserve(STRIP_VERTICES + 1);
        MeshVertex marker;
        marker.colour = GROUP_STRIP;
        src.Append(marker);
        for (int i = 0; i < STRIP_VERTICES; ++i) {
            MeshVertex v;
            // x advances every second vertex while y alternates 0 and 1, giving a zigzag strip.
            v.position[0] = static_cast<float>(i / 2);
            v.position[1] = static_cast<float>(i % 2);
            v.position[2] = static_cast<float>((i * 7) % 13);
            v.normal[2] = 1.0f;
            v.u = i * 0.001f;
            v.paletteIndex = 1;
            v.colour = 0x00336699u;
            src.Append(v);
        }
        // The name is fixed, so each run writes and later removes the same temp file.
        path = (std::filesystem::temp_directory_path() / "ruckus-object-bench.ddd").string();
        WriteDddFile(part, path.c_str());
        ReadSource source;
        source.Open(path.c_str());
        std::vector<uint8_t> bytes(static_cast<size_t>(source.size));
        source.Read(bytes.data(), source.size);
        // Both loads then decode the same bytes, only from different sources.
        handle = RegisterMemoryCopy(bytes.data(), static_cast<int>(bytes.size()));
        // memName is the name under which ReadDddFile finds the memory copy.
        memName = MemoryFileName(handle).c_str();
    }
    ~Fixture() { std::filesystem::remove(path); }
};

Fixture& Shared()
{
    // Built on first use and destroyed at exit, which removes the file.
    static Fixture f;
    return f;
}

// Reuses one part for every round and averages wall time: 10 loads taking 50 ms give 5 ms.
double MillisPerLoad(const std::string& name, int rounds)
{
    MeshObjectX part;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) ReadDddFile(part, name.c_str());
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / rounds;
}

void BM_LoadDddFromDisk(benchmark::State& state)
{
    MeshObjectX part;
    for (auto _ : state) benchmark::DoNotOptimize(ReadDddFile(part, Shared().path.c_str()));
}
BENCHMARK(BM_LoadDddFromDisk)->Unit(benchmark::kMillisecond);

void BM_LoadDddFromMemory(benchmark::State& state)
{
    MeshObjectX part;
    for (auto _ : state) benchmark::DoNotOptimize(ReadDddFile(part, Shared().memName.c_str()));
}
BENCHMARK(BM_LoadDddFromMemory)->Unit(benchmark::kMillisecond);

void BM_DiskToMemoryRatio(benchmark::State& state)
{
    double disk = 0, memory = 0;
    for (auto _ : state) {
        // Disk is always timed before memory, ten loads each.
        disk = MillisPerLoad(Shared().path, 10);
        memory = MillisPerLoad(Shared().memName, 10);
    }
    state.counters["disk_ms"] = disk;
    state.counters["memory_ms"] = memory;
    state.counters["ratio"] = disk / memory;
    std::printf("ddd load of %d triangles: disk %.2f ms, memory %.2f ms, ratio %.2f (target <= 2)\n",
                STRIP_VERTICES - 2, disk, memory, disk / memory);
}
// One iteration, so the counters and the printed line come from a single measurement of each side.
BENCHMARK(BM_DiskToMemoryRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
