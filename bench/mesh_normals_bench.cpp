// ComputeNormals with welding on a mesh of about 100,000 triangles: the hashed weld search
// against the backward scan; the ratio is printed at the end (target: 10 or more).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "objects3d/objects3d.h"

namespace {

double gMsHashed = 0.0;
double gMsBackward = 0.0;

// A terrain of 224 strips of 448 corners over one grid: 99,904 triangles, neighbouring strips
// share their rows of corners, so welding joins them.
void BuildTerrain(MeshObjectX& part)
{
    constexpr int kStrips = 224;
    constexpr int kColumns = 224;
    part.frames.Append(MeshFrame());
    GrowArray<MeshVertex>& source = part.frames[0].source;
    source.Reserve(kStrips * (2 * kColumns + 1));
    for (int s = 0; s < kStrips; ++s) {
        MeshVertex marker;
        marker.colour = GROUP_STRIP;
        source.Append(marker);
        for (int c = 0; c < kColumns; ++c) {
            for (int row : {s, s + 1}) {
                MeshVertex v;
                v.position[0] = static_cast<float>(c) * 0.5f;
                v.position[1] = static_cast<float>((c * 7 + row * 3) % 11) * 0.05f;
                v.position[2] = static_cast<float>(row) * 0.5f;
                v.colour = 0x00FFFFFF;
                v.u = static_cast<float>(c);
                v.v = static_cast<float>(row);
                source.Append(v);
            }
        }
    }
    part.BuildPalette();
}

void RunNormals(benchmark::State& state, WeldSearch search, double& msOut)
{
    MeshObjectX part;
    BuildTerrain(part);
    // The first call allocates the triangle lists; the timed calls reuse them.
    part.ComputeNormals(1, 1, 0, WeldSearch::Hashed);
    double total = 0.0;
    for (auto _ : state) {
        part.normalsValid = 0;
        part.tangentsValid = 0;
        auto t0 = std::chrono::steady_clock::now();
        part.ComputeNormals(1, 1, 0, search);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(part.frames[0].source[5].normal[1]);
    }
    msOut = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
    state.counters["triangles"] = part.frames[0].triangles.count / 3;
    state.counters["ms_per_call"] = msOut;
}

void BM_NormalsWeldHashed(benchmark::State& state) { RunNormals(state, WeldSearch::Hashed, gMsHashed); }
void BM_NormalsWeldBackward(benchmark::State& state) { RunNormals(state, WeldSearch::Backward, gMsBackward); }

BENCHMARK(BM_NormalsWeldHashed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalsWeldBackward)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gMsHashed > 0 && gMsBackward > 0) {
        std::printf("backward scan / hashed weld search: %.1f (target: 10 or more)\n", gMsBackward / gMsHashed);
    }
    benchmark::Shutdown();
    return 0;
}
