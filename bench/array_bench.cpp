// Record-list Push, checked access and the runtime's internal GrowArray against std::vector
// in the same run (ratios printed at the end).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/dim_array.h"
#include "core/grow_array.h"
#include "ratio_report.h"

namespace {

// Nine doubles make each element 72 bytes, so every copy into a list moves more than a single
// number; only x is ever written or read.
struct Shot {
    double x = 0.0, y = 0.0, angle = 0.0, animTimer = 0.0, frame = 0.0;
    double kind = 0.0, speed = 0.0, mode = 0.0, dir = 0.0;
};

// Each iteration builds a fresh list from empty, so growth from zero and the list's destruction at
// the end of the pass are both timed, for 16, 256 and 4096 elements.
void BM_DimArrayPush(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Shot s;
    for (auto _ : state) {
        DimArray<Shot> list;
        for (int i = 0; i < n; ++i) {
            s.x = i;
            list.Push(s);
        }
        // Passing the list's storage to DoNotOptimize keeps the compiler from dropping the pushes
        // as unused.
        benchmark::DoNotOptimize(list.data);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DimArrayPush)->Arg(16)->Arg(256)->Arg(4096);

void BM_VectorPush(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Shot s;
    for (auto _ : state) {
        std::vector<Shot> list;
        for (int i = 0; i < n; ++i) {
            s.x = i;
            list.push_back(s);
        }
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorPush)->Arg(16)->Arg(256)->Arg(4096);

void BM_DimArrayAt(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DimArray<Shot> list;
    // The list is sized once outside the timed loop; only the reads are measured.
    list.Dim(n, 0, 0, 0);
    for (auto _ : state) {
        double sum = 0;
        // Bound(0) sits in the loop condition, so it is called on every pass and its cost is timed
        // along with At.
        for (int i = 0; i < list.Bound(0); ++i) sum += list.At(i).x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DimArrayAt)->Arg(4096);

void BM_VectorAt(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<Shot> list(static_cast<size_t>(n));
    for (auto _ : state) {
        double sum = 0;
        for (size_t i = 0; i < list.size(); ++i) sum += list.at(i).x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorAt)->Arg(4096);

// A 64 x 64 grid read through the four-index At, with i changing fastest, gives 4096 reads per
// iteration.
void BM_DimArrayAtFourIndices(benchmark::State& state)
{
    DimArray<double> grid;
    grid.Dim(64, 64, 0, 0);
    for (auto _ : state) {
        double sum = 0;
        for (int j = 0; j < 64; ++j)
            for (int i = 0; i < 64; ++i) sum += grid.At(i, j, 0, 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_DimArrayAtFourIndices);

// 300,000 ints per pass, enough growth steps that the growth policy dominates, which is why these
// two report in milliseconds.
constexpr int APPENDED = 300000;

void BM_GrowArrayAppend(benchmark::State& state)
{
    for (auto _ : state) {
        GrowArray<int> numbers;
        for (int i = 0; i < APPENDED; ++i) numbers.Append(i);
        benchmark::DoNotOptimize(numbers.data);
    }
    state.SetItemsProcessed(state.iterations() * APPENDED);
}
BENCHMARK(BM_GrowArrayAppend)->Unit(benchmark::kMillisecond);

void BM_VectorAppend(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<int> numbers;
        for (int i = 0; i < APPENDED; ++i) numbers.push_back(i);
        benchmark::DoNotOptimize(numbers.data());
    }
    state.SetItemsProcessed(state.iterations() * APPENDED);
}
BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Each triple names a benchmark and its std::vector counterpart; ratio_report::Main runs the
    // benchmarks and then prints the ratio of each pair.
    return ratio_report::Main(argc, argv,
                              {{"BM_GrowArrayAppend", "BM_VectorAppend", 20},
                               {"BM_DimArrayPush/4096", "BM_VectorPush/4096", 0}});
}
