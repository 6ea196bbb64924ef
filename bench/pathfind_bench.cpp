// FindPath on random cost grids against a plain binary-heap A* with the same key and tie rule
// (so the same paths), and the planner's sorted-list search for comparison. The ratios
// FindPath / binary heap are printed at the end (target: 1.5 or less at every size).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "core/dim_array.h"
#include "pathfind/pathfind.h"

namespace {

const double WEIGHTS[] = {0.0, 0.5, 1.0};

// Fixed seeds, 20 % blocked, costs 1 to 9, the corners open: the first grid whose corners are
// joined. (Where they are not, a search with a weight above 0.5 reopens closed cells over and
// over and runs for minutes at 512 x 512.)
DimArray<double>& Grid(int side)
{
    static std::map<int, DimArray<double>> grids;
    DimArray<double>& g = grids[side];
    if (g.size0 == side) return g;
    for (unsigned seed = 2026;; ++seed) {
        std::mt19937 rng(seed);
        g.Dim(side, side, 0, 0);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) g.At(x, y, 0, 0) = rng() % 5 == 0 ? 0.0 : 1.0 + rng() % 9;
        }
        g.At(0, 0, 0, 0) = 1;
        g.At(side - 1, side - 1, 0, 0) = 1;
        DimArray<int> path;
        if (FindPath(g, path, 0.0, 0, 0, side - 1, side - 1) > 0) return g;
    }
}

struct BaselinePath {
    std::vector<std::pair<int, int>> cells;
    double cost = -1;
};

// A* as anyone would write it: costs scaled into (1, 2] as the planner does, std::priority_queue
// ordered by (f, queue number) with stale entries skipped, closed cells reopened when reached
// more cheaply.
BaselinePath BinaryHeapAStar(const DimArray<double>& costs, float weight, int goalX, int goalY)
{
    const int w = costs.size0, h = costs.size1, n = w * h;
    std::vector<float> grid(n);
    double maximum = 0;
    for (int i = 0; i < n; ++i) {
        double v = costs.data[i];
        grid[i] = std::isfinite(v) && v > 0 ? static_cast<float>(v) : -1.0f;
        if (grid[i] > maximum) maximum = grid[i];
    }
    for (float& c : grid) {
        if (c > 0) c = static_cast<float>(c / maximum + 1.0);
    }
    struct Entry {
        float f;
        uint64_t seq;
        int cell;
        bool operator>(const Entry& o) const { return f > o.f || (f == o.f && seq > o.seq); }
    };
    std::vector<float> g(n, INFINITY);
    std::vector<int> parent(n, -1);
    std::vector<uint64_t> queued(n, UINT64_MAX);
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    uint64_t seq = 0;
    g[0] = 0;
    queued[0] = seq;
    open.push({0.0f, seq++, 0});
    const int goal = goalX + goalY * w;
    const int dx[4] = {0, 1, -1, 0}, dy[4] = {-1, 0, 0, 1};
    bool found = false;
    while (!open.empty()) {
        Entry e = open.top();
        open.pop();
        if (e.seq != queued[e.cell]) continue;
        queued[e.cell] = UINT64_MAX;
        if (e.cell == goal) {
            found = true;
            break;
        }
        const int x = e.cell % w, y = e.cell / w;
        for (int k = 0; k < 4; ++k) {
            const int nx = x + dx[k], ny = y + dy[k];
            if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
            const int c = nx + ny * w;
            if (grid[c] == -1.0f) continue;
            const StepKeys key = ComputeStepKeys(g[e.cell], grid[c], 1.0f, std::abs(goalX - nx) + std::abs(goalY - ny), weight);
            if (!(key.g < g[c])) continue;
            g[c] = key.g;
            parent[c] = e.cell;
            queued[c] = seq;
            open.push({key.f, seq++, c});
        }
    }
    BaselinePath out;
    if (!found) return out;
    for (int c = goal; c != -1; c = parent[c]) out.cells.insert(out.cells.begin(), {c % w, c / w});
    out.cost = g[goal];
    return out;
}

// The request FindPath makes for a corner-to-corner search.
PlanRequest CornerRequest(const DimArray<double>& costs, int side, float weight)
{
    PlanRequest r;
    r.goalX = r.goalY = side - 1;
    r.diagonalCostSqrt2 = 1;
    r.hashBits = 8;
    r.weight = weight;
    r.width = r.height = side;
    r.costs = costs.data;
    return r;
}

// Per (side, weight index): the iterations and mean processor milliseconds of every run (the
// machine may be shared, so wall time says little).
struct Run {
    int64_t iterations;
    double ms;
};
std::map<std::pair<int, int>, std::vector<Run>> gMsFindPath, gMsBaseline;

template <typename F>
Run MeanMs(benchmark::State& state, F run)
{
    const std::clock_t t0 = std::clock();
    for (auto _ : state) run();
    const double total = 1000.0 * static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    return {state.iterations(), state.iterations() ? total / static_cast<double>(state.iterations()) : 0};
}

// Median over the measured repetitions; the short runs that size the iteration count are left
// out (fewer than half the iterations of the longest run).
double Median(const std::vector<Run>& runs)
{
    int64_t most = 0;
    for (const Run& r : runs) most = std::max(most, r.iterations);
    std::vector<double> v;
    for (const Run& r : runs) {
        if (2 * r.iterations >= most) v.push_back(r.ms);
    }
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_FindPath(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const int wi = static_cast<int>(state.range(1));
    DimArray<double>& costs = Grid(side);
    DimArray<int> path;
    gMsFindPath[{side, wi}].push_back(MeanMs(state, [&] {
        benchmark::DoNotOptimize(FindPath(costs, path, WEIGHTS[wi], 0, 0, side - 1, side - 1));
    }));
}

void BM_BinaryHeapAStar(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const int wi = static_cast<int>(state.range(1));
    DimArray<double>& costs = Grid(side);
    const float weight = static_cast<float>(WEIGHTS[wi]);

    // Same path and cost as FindPath and its planner, or the comparison means nothing.
    BaselinePath base = BinaryHeapAStar(costs, weight, side - 1, side - 1);
    DimArray<int> path;
    const int n = FindPath(costs, path, WEIGHTS[wi], 0, 0, side - 1, side - 1);
    AStarPlanner planner;
    planner.Setup(CornerRequest(costs, side, weight));
    planner.Reset();
    planner.Search();
    bool same = n == static_cast<int>(base.cells.size()) && planner.PathCost() == base.cost;
    for (int i = 0; same && i < n; ++i) {
        same = path.At(i, 0, 0, 0) == base.cells[i].first && path.At(i, 1, 0, 0) == base.cells[i].second;
    }
    if (!same || n == 0) {
        state.SkipWithError("FindPath and the binary-heap A* disagree");
        return;
    }
    state.counters["cells"] = n;
    state.counters["cost"] = base.cost;
    gMsBaseline[{side, wi}].push_back(MeanMs(state, [&] {
        benchmark::DoNotOptimize(BinaryHeapAStar(costs, weight, side - 1, side - 1).cost);
    }));
}

// The sorted open list and hashed closed set alone: what the fast search saves.
void BM_SortedListSearch(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const int wi = static_cast<int>(state.range(1));
    DimArray<double>& costs = Grid(side);
    const PlanRequest r = CornerRequest(costs, side, static_cast<float>(WEIGHTS[wi]));
    for (auto _ : state) {
        AStarPlanner planner;
        planner.Setup(r);
        planner.Reset();
        planner.SearchLiteral();
        benchmark::DoNotOptimize(planner.PathCost());
    }
}

// A reachable goal behind a wall: the goal in the middle of a box open only on the far side
// from the start, costs 1 to 9. With a weight above 0.5 the search runs into the wall and
// reopens cells it closed, so its time grows faster than the cell count.
void BM_FindPathAroundABox(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const double weight = WEIGHTS[state.range(1)];
    DimArray<double> costs;
    costs.Dim(side, side, 0, 0);
    std::mt19937 rng(7);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) costs.At(x, y, 0, 0) = 1.0 + rng() % 9;
    }
    const int lo = side / 4, hi = 3 * side / 4;
    for (int i = lo; i <= hi; ++i) {
        costs.At(i, lo, 0, 0) = 0;  // top
        costs.At(lo, i, 0, 0) = 0;  // left
        costs.At(hi, i, 0, 0) = 0;  // right; the bottom stays open
    }
    DimArray<int> path;
    int n = 0;
    for (auto _ : state) n = FindPath(costs, path, weight, 0, 0, side / 2, side / 2);
    state.counters["cells"] = n;
}

void Sizes(benchmark::internal::Benchmark* b, std::vector<int64_t> sides)
{
    b->ArgNames({"side", "weight"})->Unit(benchmark::kMillisecond);
    for (int64_t s : sides) {
        for (int64_t w = 0; w < 3; ++w) b->Args({s, w});
    }
}

BENCHMARK(BM_FindPath)->Apply([](auto* b) { Sizes(b, {64, 256, 512}); });
BENCHMARK(BM_BinaryHeapAStar)->Apply([](auto* b) { Sizes(b, {64, 256, 512}); });
BENCHMARK(BM_SortedListSearch)->Apply([](auto* b) { Sizes(b, {64, 256}); })->Repetitions(1);
BENCHMARK(BM_FindPathAroundABox)
    ->ArgNames({"side", "weight"})
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{64, 128, 256, 512}, {0, 2}})
    ->Repetitions(1);

}  // namespace

int main(int argc, char** argv)
{
    // Unless told otherwise: five repetitions of each case in random order, so FindPath and the
    // baseline take turns under whatever else the machine is doing; the ratios use medians.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (char* a : args) given = given || std::strncmp(a, "--benchmark_repetitions", 23) == 0;
    if (!given) {
        args.push_back(repetitions);
        args.push_back(interleave);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [key, ms] : gMsFindPath) {
        auto base = gMsBaseline.find(key);
        if (base == gMsBaseline.end() || base->second.empty() || ms.empty()) continue;
        const double b = Median(base->second), f = Median(ms);
        if (b <= 0) continue;
        std::printf("FindPath / binary-heap A*, %dx%d, weight %.1f: %.3f / %.3f ms = %.2f (medians; target: 1.5 or "
                    "less)\n",
                    key.first, key.first, WEIGHTS[key.second], f, b, f / b);
    }
    benchmark::Shutdown();
    return 0;
}
