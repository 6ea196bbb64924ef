// FindPath on cost grids, random (20 % blocked) and mazes, up to 1024 x 1024, against a plain
// binary-heap A* with the same key and tie rule (so the same paths) that, like FindPath, keeps its
// memory between calls and rebuilds the path in linear time; and the planner's sorted-list search
// for comparison. The ratios FindPath / binary heap are printed at the end (target: 1.5 or less
// everywhere).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "core/dim_array.h"
#include "pathfind/pathfind.h"

namespace {

const double WEIGHTS[] = {0.0, 0.5, 1.0};

enum MapKind { RANDOM = 0, MAZE = 1 };
const char* const MAP_NAMES[] = {"random", "maze"};

struct Map {
    DimArray<double> costs;
    int goalX = 0, goalY = 0;  // the start is (0, 0)
};

// Fixed seeds, 20 % blocked, costs 1 to 9, the corners open: the first grid whose corners are
// joined. (Where they are not, a search with a weight above 0.5 reopens closed cells over and
// over and runs for minutes at 512 x 512.)
void MakeRandomMap(Map& m, int side)
{
    m.goalX = m.goalY = side - 1;
    DimArray<double>& g = m.costs;
    for (unsigned seed = 2026;; ++seed) {
        std::mt19937 rng(seed);
        g.Dim(side, side, 0, 0);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) g.At(x, y, 0, 0) = rng() % 5 == 0 ? 0.0 : 1.0 + rng() % 9;
        }
        g.At(0, 0, 0, 0) = 1;
        g.At(side - 1, side - 1, 0, 0) = 1;
        DimArray<int> path;
        if (FindPath(g, path, 0.0, 0, 0, side - 1, side - 1) > 0) return;
    }
}

// A maze: rooms on the even cells, walls (blocked) between them opened along a random spanning
// tree (depth first), then one wall in twenty opened more so that there are loops; open cells
// cost 1 to 9. From the corner (0, 0) to the far room.
void MakeMaze(Map& m, int side)
{
    std::mt19937 rng(33);
    DimArray<double>& g = m.costs;
    g.Dim(side, side, 0, 0);
    for (int i = 0; i < side * side; ++i) g.data[i] = 0;
    const int rooms = (side + 1) / 2;
    auto open = [&](int x, int y) { g.At(x, y, 0, 0) = 1.0 + rng() % 9; };
    std::vector<uint8_t> seen(static_cast<size_t>(rooms) * rooms, 0);
    std::vector<std::pair<int, int>> stack{{0, 0}};
    seen[0] = 1;
    open(0, 0);
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    while (!stack.empty()) {
        auto [rx, ry] = stack.back();
        int choices[4], count = 0;
        for (int k = 0; k < 4; ++k) {
            const int nx = rx + dx[k], ny = ry + dy[k];
            if (nx >= 0 && nx < rooms && ny >= 0 && ny < rooms && !seen[nx + ny * rooms]) choices[count++] = k;
        }
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        const int k = choices[rng() % count];
        const int nx = rx + dx[k], ny = ry + dy[k];
        seen[nx + ny * rooms] = 1;
        open(2 * rx + dx[k], 2 * ry + dy[k]);
        open(2 * nx, 2 * ny);
        stack.push_back({nx, ny});
    }
    for (int y = 0; y < side; ++y) {
        for (int x = (y + 1) % 2; x < side; x += 2) {  // the walls between two rooms
            if (y % 2 == 1 && x % 2 == 1) continue;
            if (g.At(x, y, 0, 0) == 0 && rng() % 20 == 0) open(x, y);
        }
    }
    m.goalX = m.goalY = 2 * (rooms - 1);
}

const Map& GetMap(int kind, int side)
{
    static std::map<std::pair<int, int>, Map> maps;
    auto found = maps.find({kind, side});
    if (found != maps.end()) return found->second;
    Map& m = maps[{kind, side}];
    if (kind == MAZE) {
        MakeMaze(m, side);
    } else {
        MakeRandomMap(m, side);
    }
    return m;
}

struct BaselinePath {
    std::vector<std::pair<int, int>> cells;
    double cost = -1;
};

// A* as anyone would write it: costs scaled into (1, 2] as the planner does, a binary heap
// ordered by (f, queue number) with stale entries skipped, closed cells reopened when reached
// more cheaply. Its buffers are kept from call to call (sized anew only for a larger grid) and
// only the cells a search reached are reset after it, as FindPath keeps its own workspace.
class BinaryHeapAStar {
public:
    const BaselinePath& Run(const DimArray<double>& costs, float weight, int goalX, int goalY)
    {
        const int w = costs.size0, h = costs.size1, n = w * h;
        if (grid_.size() < static_cast<size_t>(n)) {
            grid_.resize(n);
            g_.assign(n, INFINITY);
            parent_.assign(n, -1);
            queued_.assign(n, UINT64_MAX);
        }
        double maximum = 0;
        for (int i = 0; i < n; ++i) {
            double v = costs.data[i];
            grid_[i] = std::isfinite(v) && v > 0 ? static_cast<float>(v) : -1.0f;
            if (grid_[i] > maximum) maximum = grid_[i];
        }
        for (int i = 0; i < n; ++i) {
            if (grid_[i] > 0) grid_[i] = static_cast<float>(grid_[i] / maximum + 1.0);
        }
        heap_.clear();
        reached_.clear();
        uint64_t seq = 0;
        auto reach = [&](int c) {
            if (g_[c] == INFINITY) reached_.push_back(c);
        };
        reach(0);
        g_[0] = 0;
        queued_[0] = seq;
        heap_.push_back({0.0f, seq++, 0});
        const int goal = goalX + goalY * w;
        const int dx[4] = {0, 1, -1, 0}, dy[4] = {-1, 0, 0, 1};
        bool found = false;
        while (!heap_.empty()) {
            std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
            const Entry e = heap_.back();
            heap_.pop_back();
            if (e.seq != queued_[e.cell]) continue;
            queued_[e.cell] = UINT64_MAX;
            if (e.cell == goal) {
                found = true;
                break;
            }
            const int x = e.cell % w, y = e.cell / w;
            for (int k = 0; k < 4; ++k) {
                const int nx = x + dx[k], ny = y + dy[k];
                if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
                const int c = nx + ny * w;
                if (grid_[c] == -1.0f) continue;
                const StepKeys key =
                    ComputeStepKeys(g_[e.cell], grid_[c], 1.0f, std::abs(goalX - nx) + std::abs(goalY - ny), weight);
                if (!(key.g < g_[c])) continue;
                reach(c);
                g_[c] = key.g;
                parent_[c] = e.cell;
                queued_[c] = seq;
                heap_.push_back({key.f, seq++, c});
                std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
            }
        }
        out_.cells.clear();
        out_.cost = -1;
        if (found) {
            for (int c = goal; c != -1; c = parent_[c]) out_.cells.push_back({c % w, c / w});
            std::reverse(out_.cells.begin(), out_.cells.end());
            out_.cost = g_[goal];
        }
        for (int c : reached_) {
            g_[c] = INFINITY;
            parent_[c] = -1;
            queued_[c] = UINT64_MAX;
        }
        return out_;
    }

private:
    struct Entry {
        float f;
        uint64_t seq;
        int cell;
        bool operator>(const Entry& o) const { return f > o.f || (f == o.f && seq > o.seq); }
    };
    std::vector<float> grid_, g_;
    std::vector<int> parent_, reached_;
    std::vector<uint64_t> queued_;
    std::vector<Entry> heap_;
    BaselinePath out_;
};

// The request FindPath makes for the map's search.
PlanRequest MapRequest(const Map& m, float weight)
{
    PlanRequest r;
    r.goalX = m.goalX;
    r.goalY = m.goalY;
    r.diagonalCostSqrt2 = 1;
    r.hashBits = 8;
    r.weight = weight;
    r.width = m.costs.size0;
    r.height = m.costs.size1;
    r.costs = m.costs.data;
    return r;
}

// Per (map kind, side, weight index): the iterations and mean processor milliseconds of every
// run (the machine may be shared, so wall time says little).
struct Run {
    int64_t iterations;
    double ms;
};
using CaseKey = std::tuple<int, int, int>;
std::map<CaseKey, std::vector<Run>> gMsFindPath, gMsBaseline;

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

// The case of a run: map kind, side, weight index (the benchmark's three arguments).
CaseKey Case(const benchmark::State& state)
{
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
}

void BM_FindPath(benchmark::State& state)
{
    const auto [kind, side, wi] = Case(state);
    const Map& m = GetMap(kind, side);
    DimArray<double>& costs = const_cast<DimArray<double>&>(m.costs);
    DimArray<int> path;
    gMsFindPath[Case(state)].push_back(MeanMs(state, [&] {
        benchmark::DoNotOptimize(FindPath(costs, path, WEIGHTS[wi], 0, 0, m.goalX, m.goalY));
    }));
}

void BM_BinaryHeapAStar(benchmark::State& state)
{
    const auto [kind, side, wi] = Case(state);
    const Map& m = GetMap(kind, side);
    DimArray<double>& costs = const_cast<DimArray<double>&>(m.costs);
    const float weight = static_cast<float>(WEIGHTS[wi]);

    // Same path and cost as FindPath and its planner, or the comparison means nothing.
    BinaryHeapAStar astar;
    const BaselinePath& base = astar.Run(costs, weight, m.goalX, m.goalY);
    DimArray<int> path;
    const int n = FindPath(costs, path, WEIGHTS[wi], 0, 0, m.goalX, m.goalY);
    AStarPlanner planner;
    planner.Setup(MapRequest(m, weight));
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
    gMsBaseline[Case(state)].push_back(MeanMs(state, [&] {
        benchmark::DoNotOptimize(astar.Run(costs, weight, m.goalX, m.goalY).cost);
    }));
}

// The sorted open list and hashed closed set alone: what the fast search saves.
void BM_SortedListSearch(benchmark::State& state)
{
    const auto [kind, side, wi] = Case(state);
    const PlanRequest r = MapRequest(GetMap(kind, side), static_cast<float>(WEIGHTS[wi]));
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
    b->ArgNames({"map", "side", "weight"})->Unit(benchmark::kMillisecond);
    for (int64_t kind : {RANDOM, MAZE}) {
        for (int64_t s : sides) {
            for (int64_t w = 0; w < 3; ++w) b->Args({kind, s, w});
        }
    }
}

BENCHMARK(BM_FindPath)->Apply([](auto* b) { Sizes(b, {64, 256, 512, 1024}); });
BENCHMARK(BM_BinaryHeapAStar)->Apply([](auto* b) { Sizes(b, {64, 256, 512, 1024}); });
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
        const auto [kind, side, wi] = key;
        std::printf("FindPath / binary-heap A*, %s %dx%d, weight %.1f: %.3f / %.3f ms = %.2f (medians, processor "
                    "time; target: 1.5 or less)\n",
                    MAP_NAMES[kind], side, side, WEIGHTS[wi], f, b, f / b);
    }
    benchmark::Shutdown();
    return 0;
}
