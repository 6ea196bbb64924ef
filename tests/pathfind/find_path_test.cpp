// The path-finding commands on the runtime's arrays.
#include "pathfind/find_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pathfind/planner.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

using Cells = std::vector<std::pair<int, int>>;

// '#' blocked, digits costs, anything else 1; bad cells by index afterwards.
template <typename T>
void Fill(DimArray<T>& a, const std::vector<std::string>& rows)
{
    const int w = static_cast<int>(rows[0].size());
    const int h = static_cast<int>(rows.size());
    a.Dim(w, h, 0, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            char c = rows[y][x];
            a.At(x, y, 0, 0) = c == '#' ? 0 : (c >= '1' && c <= '9') ? c - '0' : 1;
        }
    }
}

template <typename T>
Cells Rows(DimArray<T>& path)
{
    Cells cells;
    if (path.dimCount == 0 || path.size1 != 2) return cells;
    for (int i = 0; i < path.size0; ++i) {
        cells.push_back({static_cast<int>(path.At(i, 0, 0, 0)), static_cast<int>(path.At(i, 1, 0, 0))});
    }
    return cells;
}

void Preset(DimArray<int>& path)
{
    path.Dim(1, 2, 0, 0);
    path.At(0, 0, 0, 0) = 7;
    path.At(0, 1, 0, 0) = 8;
}

}  // namespace

TEST(FindPath, ThreeCellsInARow)
{
    DimArray<double> costs;
    Fill(costs, {"111"});
    DimArray<int> path;
    EXPECT_EQ(FindPath(costs, path, 0.5, 0, 0, 2, 0), 3);
    EXPECT_EQ(Rows(path), (Cells{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(FindPath, Requests)
{
    const Cells untouched = {{7, 8}};
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<std::pair<int, double>> bad;
        int sx, sy, gx, gy;
        int result;
        Cells path;  // the int array after the call
        bool floatEmptied;  // the float variant's array is empty afterwards
    };
    const Case cases[] = {
        {"open 2x2, no diagonals", {"..", ".."}, {}, 0, 0, 1, 1, 3, {{0, 0}, {1, 0}, {1, 1}}, false},
        {"wall", {".#.", ".#.", ".#."}, {}, 0, 0, 2, 2, 0, {}, true},
        {"start is goal", {"..", ".."}, {}, 1, 1, 1, 1, 0, untouched, true},
        {"goal outside", {"..", ".."}, {}, 0, 0, 2, 0, 0, untouched, true},
        {"no positive cost", {"##", "##"}, {}, 0, 0, 1, 0, 0, untouched, true},
        {"NaN and inf walls", {"...", "...", "..."}, {{1, NaN}, {4, INF}, {5, -INF}}, 0, 0, 2, 2, 5,
         {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}}, false},
        {"NaN cuts off", {"...", "..."}, {{1, NaN}, {4, INF}}, 0, 0, 2, 0, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DimArray<double> costs;
        Fill(costs, c.rows);
        for (auto [i, v] : c.bad) costs.data[i] = v;
        DimArray<int> path;
        Preset(path);
        EXPECT_EQ(FindPath(costs, path, 0.5, c.sx, c.sy, c.gx, c.gy), c.result);
        EXPECT_EQ(Rows(path), c.path);

        DimArray<double> numbers;
        numbers.Dim(1, 2, 0, 0);
        EXPECT_EQ(FindPathToFloatArray(costs, numbers, 0.5, c.sx, c.sy, c.gx, c.gy), c.result);
        if (c.floatEmptied) {
            EXPECT_EQ(numbers.size0, 0);
        } else {
            EXPECT_EQ(Rows(numbers), c.path);
        }
    }
}

TEST(FindPath, WeightIsClamped)
{
    // Weight 0 goes round the nines, weight 1 heads straight for the goal.
    DimArray<double> costs;
    Fill(costs, {".....", ".999.", ".999.", "....."});
    auto plan = [&](double w) {
        DimArray<int> path;
        FindPath(costs, path, w, 0, 1, 4, 2);
        return Rows(path);
    };
    const Cells cheapest = plan(0.0), greedy = plan(1.0);
    ASSERT_NE(cheapest, greedy);
    EXPECT_EQ(plan(1.7), greedy);
    EXPECT_EQ(plan(-3.0), cheapest);
    EXPECT_EQ(plan(NaN), cheapest);
    EXPECT_EQ(plan(INF), greedy);
}

TEST(FindPath, IntegerMaps)
{
    DimArray<int> ints;
    Fill(ints, {"1.9.", ".#1.", "...."});
    DimArray<double> numbers;
    Fill(numbers, {"1.9.", ".#1.", "...."});
    DimArray<int> fromInts, fromNumbers;
    EXPECT_EQ(FindPathFromIntMap(ints, fromInts, 0.25, 0, 0, 3, 2), FindPath(numbers, fromNumbers, 0.25, 0, 0, 3, 2));
    EXPECT_EQ(Rows(fromInts), Rows(fromNumbers));
    EXPECT_FALSE(Rows(fromInts).empty());

    // One dimension: nothing is copied and the request is invalid.
    DimArray<int> line;
    line.Dim(4, 0, 0, 0);
    DimArray<int> path;
    Preset(path);
    EXPECT_EQ(FindPathFromIntMap(line, path, 0.5, 0, 0, 3, 0), 0);
    EXPECT_EQ(Rows(path), (Cells{{7, 8}}));
}

// Of a three-dimensional array only the first width x height elements count.
TEST(FindPath, ExtraDimensionsAreIgnored)
{
    DimArray<double> costs;
    costs.Dim(3, 1, 2, 0);
    for (int x = 0; x < 3; ++x) {
        costs.At(x, 0, 0, 0) = 1;
        costs.At(x, 0, 1, 0) = 0;
    }
    DimArray<int> path;
    EXPECT_EQ(FindPath(costs, path, 0.0, 0, 0, 2, 0), 3);
}

// A goal that cannot be reached answers 0 at once at every weight. The search alone would go
// over every reachable cell and, with a weight above 0.5, reopen them over and over: minutes
// on a grid this size. A goal behind an opened wall is still found.
TEST(FindPath, UnreachableGoalAnswersAtOnce)
{
    const int side = 320, gx = side - 3, gy = side - 3;
    DimArray<double> costs;
    costs.Dim(side, side, 0, 0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) costs.At(x, y, 0, 0) = 1 + (x * 7 + y * 13) % 9;
    }
    for (int d = -1; d <= 1; ++d) {
        costs.At(gx + d, gy - 1, 0, 0) = 0;
        costs.At(gx + d, gy + 1, 0, 0) = 0;
        costs.At(gx - 1, gy + d, 0, 0) = 0;
        costs.At(gx + 1, gy + d, 0, 0) = 0;
    }
    auto plan = [&](double weight, DimArray<int>& path) {
        // Run aside, so that a search that does not end fails the test instead of stalling it.
        auto answer = std::async(std::launch::async, [&] { return FindPath(costs, path, weight, 0, 0, gx, gy); });
        if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "FindPath still searching after 60 s at weight " << weight;
            std::fflush(stdout);
            std::_Exit(1);
        }
        return answer.get();
    };
    for (double weight : {1.0, 0.75, 0.5, 0.0}) {
        SCOPED_TRACE(weight);
        DimArray<int> path;
        Preset(path);
        EXPECT_EQ(plan(weight, path), 0);
        EXPECT_EQ(path.size0, 0);
    }
    costs.At(gx, gy + 1, 0, 0) = 5;
    DimArray<int> path;
    const int n = plan(1.0, path);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Rows(path).back(), (std::pair<int, int>{gx, gy}));
    EXPECT_EQ(Rows(path)[n - 2], (std::pair<int, int>{gx, gy + 1}));
}

// The commands keep their planner's memory between calls: grids large and small in turn, some
// goals walled in, give the paths of a planner made for each request.
TEST(FindPath, CallsInTurnMatchAFreshPlanner)
{
    std::mt19937 rng(28);
    for (int round = 0; round < 200; ++round) {
        const int sides[] = {40, 3, 17, 64, 2, 30};
        const int w = sides[round % 6], h = sides[(round / 6 + round) % 6];
        if (w * h < 2) continue;
        std::vector<double> values(static_cast<size_t>(w) * h);
        DimArray<double> costs;
        costs.Dim(w, h, 0, 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) costs.At(x, y, 0, 0) = values[x + y * w] = rng() % 3 == 0 ? 0 : 1 + rng() % 9;
        }
        const int sx = static_cast<int>(rng() % w), sy = static_cast<int>(rng() % h);
        const int gx = static_cast<int>(rng() % w), gy = static_cast<int>(rng() % h);
        if (sx == gx && sy == gy) continue;
        const double weight = (rng() % 5) / 4.0;
        SCOPED_TRACE(testing::Message() << "round " << round);

        PlanRequest r;
        r.startX = sx;
        r.startY = sy;
        r.goalX = gx;
        r.goalY = gy;
        r.diagonalCostSqrt2 = 1;
        r.hashBits = 8;
        r.weight = static_cast<float>(weight);
        r.width = w;
        r.height = h;
        r.costs = values.data();
        AStarPlanner fresh;
        Cells expected;
        if (fresh.Setup(r)) {
            fresh.Reset();
            fresh.Search();
            for (const Node* p = fresh.path; p != nullptr; p = p->parent) expected.insert(expected.begin(), {p->x, p->y});
        }
        DimArray<int> path;
        EXPECT_EQ(FindPath(costs, path, weight, sx, sy, gx, gy), static_cast<int>(expected.size()));
        EXPECT_EQ(Rows(path), expected);
    }
}

// The workspace kept between calls stays within its bound: a small grid's is kept for the next
// call, a large grid's is given back when the call ends, and the paths are a fresh planner's.
TEST(FindPath, LargeGridsGiveTheirWorkspaceBack)
{
    struct Case {
        int side;
        bool kept;
    };
    std::mt19937 rng(33);
    for (const Case& c : {Case{64, true}, Case{1024, true}, Case{2048, false}, Case{96, true}}) {
        SCOPED_TRACE(c.side);
        std::vector<double> values(static_cast<size_t>(c.side) * c.side);
        DimArray<double> costs;
        costs.Dim(c.side, c.side, 0, 0);
        for (int i = 0; i < c.side * c.side; ++i) costs.data[i] = values[i] = 1 + rng() % 9;
        PlanRequest r;
        r.goalX = r.goalY = c.side - 1;
        r.diagonalCostSqrt2 = 1;
        r.hashBits = 8;
        r.weight = 1.0f;
        r.width = r.height = c.side;
        r.costs = values.data();
        Cells expected;
        {
            AStarPlanner fresh;
            ASSERT_TRUE(fresh.Setup(r));
            fresh.Reset();
            fresh.Search();
            for (const Node* p = fresh.path; p != nullptr; p = p->parent) expected.push_back({p->x, p->y});
            std::reverse(expected.begin(), expected.end());
        }
        DimArray<int> path;
        EXPECT_EQ(FindPath(costs, path, 1.0, 0, 0, c.side - 1, c.side - 1), static_cast<int>(expected.size()));
        EXPECT_EQ(Rows(path), expected);
        EXPECT_LE(FindPathWorkspaceBytes(), FIND_PATH_KEPT_WORKSPACE_BYTES);
        // A kept workspace holds many bytes a cell; a given-back one is not sized by the grid.
        EXPECT_EQ(FindPathWorkspaceBytes() >= static_cast<int64_t>(c.side) * c.side, c.kept);
    }
}
