// Shared by the benchmarks that time whole frames: per-run milliseconds per frame, medians, and
// start-up with the variants' repetitions interleaved.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace frame_timing {

// Runs frame() once per iteration; the run's milliseconds per frame go to the counter
// "ms_per_frame" and to samples.
template <typename Frame>
void RunFrames(benchmark::State& state, std::vector<double>& samples, Frame frame)
{
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        frame();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    double ms = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
    state.counters["ms_per_frame"] = ms;
    samples.push_back(ms);
}

inline double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// benchmark::Initialize with the variants' repetitions shuffled among each other unless the
// caller says otherwise.
inline void InitializeInterleaved(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (char* a : args) given = given || std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
    if (!given) args.push_back(interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

}  // namespace frame_timing
