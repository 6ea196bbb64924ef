// The path-finding commands on the runtime's arrays.
#include "pathfind/find_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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
