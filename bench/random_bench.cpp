// Throughput of the random generator: each draw runs a whole 256-word generation.
#include <benchmark/benchmark.h>

#include <random>

#include "core/maths.h"

static void BM_IsaacNext(benchmark::State& state)
{
    RandomSeed(1);
    for (auto _ : state) benchmark::DoNotOptimize(gRandom.Next());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsaacNext);

static void BM_RandomInt(benchmark::State& state)
{
    RandomSeed(1);
    for (auto _ : state) benchmark::DoNotOptimize(RandomInt(200));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomInt);

// Reference: a standard generator that hands out its words one by one.
static void BM_Mt19937(benchmark::State& state)
{
    std::mt19937 engine(1);
    for (auto _ : state) benchmark::DoNotOptimize(engine());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mt19937);
