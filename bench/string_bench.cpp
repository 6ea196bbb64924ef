// String append and concatenation against std::string, and number text both ways.
#include "core/basic_string.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Small appends: BasicString grows by exactly the need in 16-byte steps, std::string by doubling.
void BM_AppendBasicString(benchmark::State& state)
{
    const int pieces = static_cast<int>(state.range(0));
    for (auto _ : state) {
        BasicString s;
        for (int i = 0; i < pieces; ++i) s += "word ";
        benchmark::DoNotOptimize(s.buf);
    }
    state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_AppendBasicString)->Arg(16)->Arg(256)->Arg(4096);

void BM_AppendStdString(benchmark::State& state)
{
    const int pieces = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < pieces; ++i) s += "word ";
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_AppendStdString)->Arg(16)->Arg(256)->Arg(4096);

void BM_ConcatBasicString(benchmark::State& state)
{
    BasicString name("player");
    for (auto _ : state) {
        BasicString s = Concat(Concat(Concat("score of ", name), ": "), 12345);
        benchmark::DoNotOptimize(s.buf);
    }
}
BENCHMARK(BM_ConcatBasicString);

void BM_ConcatStdString(benchmark::State& state)
{
    std::string name("player");
    for (auto _ : state) {
        std::string s = "score of " + name + ": " + std::to_string(12345);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_ConcatStdString);

void BM_DoubleToText(benchmark::State& state)
{
    double x = 1.0 / 3.0;
    for (auto _ : state) {
        BasicString s(x);
        benchmark::DoNotOptimize(s.buf);
    }
}
BENCHMARK(BM_DoubleToText);

void BM_TextToNumber(benchmark::State& state)
{
    BasicString s(" -12345.678e-2 rest");
    for (auto _ : state) benchmark::DoNotOptimize(TextToNumber(s));
}
BENCHMARK(BM_TextToNumber);

}  // namespace
