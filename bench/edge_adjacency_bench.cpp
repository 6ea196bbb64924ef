// BuildEdgeAdjacency on a mesh of 20,000 triangles: the weld hash and grouped edges against
// the plain comparison of every vertex and edge with all others; the ratio is printed at the
// end (target: 10 or more).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "../tests/objects3d/naive_edge_adjacency.h"
#include "objects3d/objects3d.h"

namespace {

double gMsFast = 0.0;
double gMsNaive = 0.0;

// A terrain of 100 x 100 cells, two triangles each, every triangle with its own three corners
// (as triangle lists are): neighbouring triangles share positions, every fifth repeat nudged by
// less than the weld tolerance.
void BuildTerrain(MeshObjectX& part)
{
    constexpr int kCells = 100;
    part.frames.Append(MeshFrame());
    GrowArray<MeshVertex>& list = part.frames[0].triangles;
    list.Reserve(kCells * kCells * 6);
    int n = 0;
    auto corner = [&](int x, int z) {
        MeshVertex v;
        v.position[0] = static_cast<float>(x) * 0.5f;
        v.position[1] = static_cast<float>((x * 7 + z * 3) % 11) * 0.05f;
        v.position[2] = static_cast<float>(z) * 0.5f;
        if (++n % 5 == 0) v.position[0] += 0.000004f;
        list.Append(v);
    };
    for (int z = 0; z < kCells; ++z) {
        for (int x = 0; x < kCells; ++x) {
            corner(x, z), corner(x, z + 1), corner(x + 1, z);
            corner(x + 1, z), corner(x, z + 1), corner(x + 1, z + 1);
        }
    }
}

void BM_EdgeAdjacencyFast(benchmark::State& state)
{
    MeshObjectX part;
    BuildTerrain(part);
    double total = 0.0;
    for (auto _ : state) {
        part.edgeLinks.count = 0;
        auto t0 = std::chrono::steady_clock::now();
        part.BuildEdgeAdjacency();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(part.edgeLinks[7].neighbour);
    }
    gMsFast = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
    state.counters["triangles"] = part.frames[0].triangles.count / 3;
    state.counters["ms_per_call"] = gMsFast;
}

void BM_EdgeAdjacencyNaive(benchmark::State& state)
{
    MeshObjectX part;
    BuildTerrain(part);
    double total = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<int> neighbours = NaiveEdgeNeighbours(part);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(neighbours.data());
    }
    gMsNaive = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
    state.counters["triangles"] = part.frames[0].triangles.count / 3;
    state.counters["ms_per_call"] = gMsNaive;
}

BENCHMARK(BM_EdgeAdjacencyFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeAdjacencyNaive)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gMsFast > 0 && gMsNaive > 0) {
        std::printf("plain / fast edge adjacency: %.1f (target: 10 or more)\n", gMsNaive / gMsFast);
    }
    benchmark::Shutdown();
    return 0;
}
