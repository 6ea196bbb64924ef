// The A* planner: traced fixtures, the cost grid, failures, the literal search against the
// fast one, and paths against a plain Dijkstra search.
#include "pathfind/planner.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Quiet NaN and infinity are written into cost cells to check that non-finite costs act as walls.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

using Cells = std::vector<std::pair<int, int>>;

// A map in text: '#' blocked, digits are costs, anything else (S, G, '.') costs 1.
struct Map {
    int width = 0;
    int height = 0;
    // Row-major: cell (x, y) is at index x + y * width, the layout the planner reads through
    // PlanRequest::costs.
    std::vector<double> costs;
    // Start and goal default to (0, 0) when the text has no S or G.
    int sx = 0, sy = 0, gx = 0, gy = 0;
};

// Needs at least one row, and every row as wide as the first. A later S or G overrides an earlier
// one. '#' and the digit '0' both give 0.0, which the planner treats as blocked.
Map Parse(const std::vector<std::string>& rows)
{
    Map m;
    m.height = static_cast<int>(rows.size());
    m.width = static_cast<int>(rows[0].size());
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            char c = rows[y][x];
            if (c == 'S') m.sx = x, m.sy = y;
            if (c == 'G') m.gx = x, m.gy = y;
            m.costs.push_back(c == '#' ? 0.0 : (c >= '0' && c <= '9') ? c - '0' : 1.0);
        }
    }
    return m;
}

// The request points into m.costs, so the Map must outlive it and must not grow meanwhile.
// Diagonal steps are off unless asked for, and when on they are scaled by the diagonal factor
// unless sqrt2 is false.
PlanRequest RequestFor(const Map& m, float weight, bool diagonals = false, bool sqrt2 = true)
{
    PlanRequest r;
    r.startX = m.sx;
    r.startY = m.sy;
    r.goalX = m.gx;
    r.goalY = m.gy;
    r.diagonalCostSqrt2 = sqrt2;
    r.allowDiagonals = diagonals;
    r.hashBits = 8;
    r.weight = weight;
    r.width = m.width;
    r.height = m.height;
    r.costs = m.costs.data();
    return r;
}

// Follows parent links back from the end node and inserts each cell at the front, so the cells run
// from start to goal. Empty when the search found no path.
Cells PathCells(const Planner& p)
{
    Cells cells;
    for (const Node* n = p.path; n != nullptr; n = n->parent) cells.insert(cells.begin(), {n->x, n->y});
    return cells;
}

enum class Way { Fast, Literal };

int RunSearch(AStarPlanner& p, Way way) { return way == Way::Fast ? p.Search() : p.SearchLiteral(); }

// Sets up and searches; the planner stays with its result.
void Plan(AStarPlanner& p, const PlanRequest& r, Way way)
{
    ASSERT_EQ(p.Setup(r), 1);
    ASSERT_EQ(p.Reset(), 1);
    ASSERT_EQ(RunSearch(p, way), 1);
}

// The node of cell (x, y) wherever the search left it.
const Node* NodeAt(AStarPlanner& p, int x, int y)
{
    NodeHashIterator it;
    it.Init(&p.closed);
    if (const Node* n = it.Find(x, y)) return n;
    for (uint32_t i = 0; i < p.open.Size(); ++i) {
        if ((*p.open.At(i))->x == x && (*p.open.At(i))->y == y) return *p.open.At(i);
    }
    return nullptr;
}

// Each TEST_P below runs twice, once with Search and once with SearchLiteral.
class BothSearches : public testing::TestWithParam<Way> {};
INSTANTIATE_TEST_SUITE_P(Planner, BothSearches, testing::Values(Way::Fast, Way::Literal),
                         [](const auto& info) { return info.param == Way::Fast ? "Fast" : "Literal"; });

}  // namespace

TEST_P(BothSearches, OpenTwoByTwoMovesAlongXFirst)
{
    Map m = Parse({"S.", ".G"});
    // At weights 0 and 0.5 the two equal-cost routes tie, and the one along x is taken.
    for (float w : {0.0f, 0.5f}) {
        AStarPlanner p;
        Plan(p, RequestFor(m, w), GetParam());
        EXPECT_EQ(PathCells(p), (Cells{{0, 0}, {1, 0}, {1, 1}})) << w;
        // An all-ones grid normalises each cell to 2, and the start cell is never counted, so two
        // steps cost 4.
        EXPECT_EQ(p.PathCost(), 4.0);
        EXPECT_EQ(p.PathLength(), 3);
        // The planner is ready after one search call that ended.
        EXPECT_EQ(p.ready, 1);
        EXPECT_EQ(p.searchCalls, 1);
    }
    AStarPlanner p;
    Plan(p, RequestFor(Parse({"S..", "...", "..G"}), 0.5f), GetParam());
    EXPECT_EQ(PathCells(p), (Cells{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}));
    // Four steps of 2 each. The path again runs along x to the last column before turning down.
    EXPECT_EQ(p.PathCost(), 8.0);
}

// Costs are scaled into (1, 2]: a cost of 9 among ones costs 2 against 1.11, so the straight
// way through it (3.11) beats the detour (4.44).
TEST_P(BothSearches, NormalisedCostsBarelyAvoidExpensiveCells)
{
    AStarPlanner p;
    Plan(p, RequestFor(Parse({"S9G", "111"}), 0.0f), GetParam());
    EXPECT_EQ(PathCells(p), (Cells{{0, 0}, {1, 0}, {2, 0}}));
    // The first step enters the 9 (normalised to 2), the second enters G (a 1, so 1/9 + 1).
    EXPECT_FLOAT_EQ(static_cast<float>(p.PathCost()), 2.0f + (1.0f / 9.0f + 1.0f));
}

TEST_P(BothSearches, WalledInStartEndsAfterOneExpansion)
{
    AStarPlanner p;
    // Every neighbour of S is a wall, so only the start is expanded and the open list empties.
    Plan(p, RequestFor(Parse({".#.", "#S#", ".#G"}), 0.5f), GetParam());
    EXPECT_EQ(p.path, nullptr);
    // -1 is the cost reported when there is no path.
    EXPECT_EQ(p.PathCost(), -1.0);
    EXPECT_EQ(p.PathLength(), 0);
    EXPECT_EQ(p.ClosedCount(), 1);
    EXPECT_EQ(p.OpenCount(), 0);
    EXPECT_EQ(p.ready, 1);
}

// A blocked start still searches, and its own cost is never counted.
TEST_P(BothSearches, BlockedStartStillSearches)
{
    Map m = Parse({"S..G"});
    // The start cell is made blocked after parsing. The other cells are all 1, so each still
    // normalises to 2.
    m.costs[0] = 0.0;
    AStarPlanner p;
    Plan(p, RequestFor(m, 0.0f), GetParam());
    EXPECT_EQ(p.PathLength(), 4);
    // Three steps of 2. The blocked start is neither a wall to leave nor a cost on the path.
    EXPECT_EQ(p.PathCost(), 6.0);
}

// (2, 0) is reached first through the 9 below it, then more cheaply from (3, 0): at weight 0.5
// while it is still open, at 0.75 after it was closed (and (1, 0) after it).
TEST_P(BothSearches, CheaperWayUpdatesOpenAndReopensClosedNodes)
{
    // Start is (3, 1) and goal (0, 1). The goal's only neighbours, (0, 0) and (1, 1), are walls.
    Map m = Parse({"#111", "G#9S"});
    // The normalised cost of a 1 cell when the largest cost is 9.
    const float one = 1.0f / 9.0f + 1.0f;
    for (float w : {0.5f, 0.75f}) {
        SCOPED_TRACE(w);
        AStarPlanner p;
        Plan(p, RequestFor(m, w), GetParam());
        EXPECT_EQ(p.path, nullptr);  // the goal is walled in
        const Node* n = NodeAt(p, 2, 0);
        ASSERT_NE(n, nullptr);
        // The cheaper way to (2, 0) goes through (3, 0): two 1 cells, about 2.22, against 2 + 1.11
        // through the 9.
        EXPECT_FLOAT_EQ(n->g, one + one);
        ASSERT_NE(n->parent, nullptr);
        EXPECT_EQ(n->parent->x, 3);
        EXPECT_EQ(n->parent->y, 0);
        const Node* left = NodeAt(p, 1, 0);
        ASSERT_NE(left, nullptr);
        // (1, 0) is three 1 cells from the start through the lowered (2, 0), and its parent is
        // updated to that node.
        EXPECT_FLOAT_EQ(left->g, one + one + one);
        EXPECT_EQ(left->parent, n);
    }
}

TEST_P(BothSearches, DiagonalSteps)
{
    Map m = Parse({"S.", ".G"});
    AStarPlanner p;
    // With diagonals on but without the factor, a diagonal step costs the plain cell value, 2.
    Plan(p, RequestFor(m, 0.0f, true, false), GetParam());
    EXPECT_EQ(PathCells(p), (Cells{{0, 0}, {1, 1}}));
    EXPECT_EQ(p.PathCost(), 2.0);
    Plan(p, RequestFor(m, 0.0f, true, true), GetParam());
    // The expected cost is rounded to float, so the planner's cost is compared at float precision.
    EXPECT_EQ(p.PathCost(), static_cast<float>(2.0 * DIAGONAL_COST_FACTOR));
    // Pins the exact float bits of the factor, so any change to its value or rounding shows up
    // here.
    EXPECT_EQ(std::bit_cast<uint32_t>(DIAGONAL_COST_FACTOR), 0x3FB504F4u);
}

// Not-a-number and infinite cells are walls and do not set the scale; every search ends.
TEST_P(BothSearches, NonFiniteCellsAreWalls)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<std::pair<int, double>> bad;  // cell index, value
        // Counts cells on the path, start and goal included.
        int length;  // 0: no path
    };
    // Indices are row-major. In "around" the middle column's top two cells and (2, 1) are bad,
    // leaving a way down the left and along the bottom. In "cut off" the anti-diagonal (2, 0), (1,
    // 1), (0, 2) separates the start without diagonal steps. In "start itself" only the start is
    // bad, and it is still searched from.
    const Case cases[] = {
        {"around", {"S..", "...", "..G"}, {{1, NaN}, {4, INF}, {5, -INF}}, 5},
        {"cut off", {"S..", "...", "..G"}, {{2, NaN}, {4, INF}, {6, -INF}}, 0},
        {"next to start", {"S.G", "..."}, {{1, NaN}}, 5},
        {"start itself", {"S.G"}, {{0, NaN}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map m = Parse(c.rows);
        for (auto [i, v] : c.bad) m.costs[i] = v;
        for (float w : {0.0f, 0.5f, 1.0f}) {
            AStarPlanner p;
            Plan(p, RequestFor(m, w), GetParam());
            EXPECT_EQ(p.PathLength(), c.length);
            // Stops before the start, whose own cost may be non-finite as in the last case.
            for (const Node* n = p.path; n != nullptr && n->parent != nullptr; n = n->parent) {
                EXPECT_TRUE(std::isfinite(m.costs[n->x + n->y * m.width]));
            }
            if (c.length > 0) {
                // Non-finite cells do not set the scale, so the remaining 1 cells normalise to 2
                // per step.
                EXPECT_EQ(p.PathCost(), 2.0 * (c.length - 1));
            }
        }
    }
}

TEST_P(BothSearches, ClearCountsEveryNodeBackAndAllowsAnotherSearch)
{
    Map m = Parse({"S.1.", ".#9.", "...G"});
    AStarPlanner p;
    Plan(p, RequestFor(m, 0.75f), GetParam());
    const Cells first = PathCells(p);
    const double cost = p.PathCost();
    // Every node taken from the pool is either open or closed after the search.
    EXPECT_EQ(p.factory.used, p.OpenCount() + p.ClosedCount());
    p.Clear();
    EXPECT_EQ(p.factory.used, 0);
    EXPECT_EQ(p.OpenCount(), 0);
    EXPECT_EQ(p.ClosedCount(), 0);
    EXPECT_EQ(p.path, nullptr);
    ASSERT_EQ(p.Reset(), 1);
    // Reset leaves the planner not ready until a search ends.
    EXPECT_EQ(p.ready, 0);
    // The second search runs on the grid from the first Setup, without another Setup, and must
    // repeat the result.
    ASSERT_EQ(RunSearch(p, GetParam()), 1);
    EXPECT_EQ(PathCells(p), first);
    EXPECT_EQ(p.PathCost(), cost);
}

TEST(Planner, CostGridIsScaledIntoOneToTwo)
{
    // Index 4 is a finite double beyond the float range. Index 5 is positive but too small for a
    // float.
    std::vector<double> costs = {5, 10, 0, -2, 1e300, 1e-60};
    PlanRequest r;
    r.width = 6;
    r.height = 1;
    r.goalX = 5;
    r.costs = costs.data();
    AStarPlanner p;
    ASSERT_EQ(p.Setup(r), 1);
    // The finite value beyond the float range becomes the largest float and sets the scale;
    // a positive value that rounds to float 0 is blocked.
    EXPECT_EQ(p.grid[0], static_cast<float>(5.0 / FLT_MAX + 1.0));
    // Zero and negative costs are blocked and stored as -1.
    EXPECT_EQ(p.grid[2], -1.0f);
    EXPECT_EQ(p.grid[3], -1.0f);
    EXPECT_EQ(p.grid[4], 2.0f);
    EXPECT_EQ(p.grid[5], -1.0f);
    // r.costs still points at the vector, so the second Setup reads the changed value. The largest
    // cost is now 10, so 5 gives 1.5.
    costs[4] = 1;
    ASSERT_EQ(p.Setup(r), 1);
    EXPECT_EQ(p.grid[0], 1.5f);
    EXPECT_EQ(p.grid[1], 2.0f);
    // With the pool and open sizes left unset, both hold one entry per cell (six here). The closed
    // hash gets 0 bits with hashBits unset.
    EXPECT_EQ(p.factory.count, 6);
    EXPECT_EQ(p.open.capacity, 6u);
    EXPECT_EQ(p.closed.bits, 0);
}

TEST(Planner, SetupRefusesBadRequests)
{
    std::vector<double> ones(4, 1.0);
    std::vector<double> walls = {0, -1, NaN, INF};
    struct Case {
        const char* name;
        void (*change)(PlanRequest&);
        bool walled;
    };
    const Case cases[] = {
        {"start outside", [](PlanRequest& r) { r.startX = -1; }, false},
        {"goal outside", [](PlanRequest& r) { r.goalY = 2; }, false},
        {"start is goal", [](PlanRequest& r) { r.goalX = r.goalY = 0; }, false},
        {"no open cell", [](PlanRequest&) {}, true},
        {"negative pool", [](PlanRequest& r) { r.nodePoolSize = -1; }, false},
        {"negative open list", [](PlanRequest& r) { r.openCapacity = -5; }, false},
        {"no costs", [](PlanRequest& r) { r.costs = nullptr; }, false},
        {"too many cells", [](PlanRequest& r) { r.width = r.height = 65536; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanRequest r;
        r.width = r.height = 2;
        r.goalX = r.goalY = 1;
        r.costs = c.walled ? walls.data() : ones.data();
        c.change(r);
        AStarPlanner p;
        EXPECT_EQ(p.Setup(r), 0);
        EXPECT_EQ(p.Reset(), 0);  // nothing sized: no node to take
        // Search still ends and reports 1 after a refused Setup, with no path.
        EXPECT_EQ(p.Search(), 1);
        EXPECT_EQ(p.path, nullptr);
    }
}

// A search on a grid whose Setup failed afterwards finds nothing instead of reading a freed grid.
TEST(Planner, SearchAfterFailedSetupFindsNothing)
{
    std::vector<double> ones(4, 1.0), walls(4, 0.0);
    PlanRequest r;
    r.width = r.height = 2;
    r.goalX = r.goalY = 1;
    r.costs = ones.data();
    AStarPlanner p;
    ASSERT_EQ(p.Setup(r), 1);
    r.costs = walls.data();
    EXPECT_EQ(p.Setup(r), 0);
    EXPECT_EQ(p.Reset(), 1);  // the old pool is still there
    EXPECT_EQ(p.Search(), 1);
    EXPECT_EQ(p.path, nullptr);
}

// Small pools and open lists: the search skips what it cannot hold and always ends.
TEST(Planner, ShortPoolOrOpenListStillEnds)
{
    Map m = Parse({"S...", "....", "...G"});
    struct Case {
        int pool, open;
    };
    // Pool and open-list sizes, some well below the twelve cells.
    for (Case c : {Case{1, 0}, Case{3, 0}, Case{0, 1}, Case{0, 2}, Case{2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.pool << " " << c.open);
        PlanRequest r = RequestFor(m, 0.5f);
        r.nodePoolSize = c.pool;
        r.openCapacity = c.open;
        AStarPlanner p;
        ASSERT_EQ(p.Setup(r), 1);
        // These sizes leave cells null after Setup, unlike the full-size requests in
        // FastAndLiteralSearchesAgree.
        EXPECT_EQ(p.cells, nullptr);
        ASSERT_EQ(p.Reset(), 1);
        EXPECT_EQ(p.Search(), 1);
        // The pool is never overdrawn, however small it is.
        EXPECT_LE(p.factory.used, p.factory.count);
        if (p.path != nullptr) {
            // Any path that is found must still end at the goal.
            EXPECT_EQ(PathCells(p).back(), (std::pair<int, int>{3, 2}));
        }
        p.Clear();
    }
    // A second Reset without Clear on a pool of one node has nothing to take.
    PlanRequest r = RequestFor(m, 0.5f);
    r.nodePoolSize = 1;
    AStarPlanner p;
    ASSERT_EQ(p.Setup(r), 1);
    // The first Reset takes the only node in the pool for the start.
    EXPECT_EQ(p.Reset(), 1);
    EXPECT_EQ(p.Reset(), 0);
    // The failed second Reset leaves the first start node on the open list.
    EXPECT_EQ(p.OpenCount(), 1);
}

TEST(Planner, WeightIsClampedAndNaNIsZero)
{
    Map m = Parse({"S.G"});
    struct Case {
        float asked, used;
    };
    for (Case c : {Case{1.7f, 1.0f}, Case{-3.0f, 0.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                   Case{0.25f, 0.25f}}) {
        AStarPlanner p;
        ASSERT_EQ(p.Setup(RequestFor(m, c.asked)), 1);
        // The weight is clamped into [0, 1], and NaN becomes 0.
        EXPECT_EQ(p.request.weight, c.used) << c.asked;
    }
    EXPECT_EQ(ClampWeight(NaN), 0.0);
    // Finite doubles beyond the float range saturate to the largest float of their sign, while
    // infinity stays infinite.
    EXPECT_EQ(ToFloatSaturated(1e300), FLT_MAX);
    EXPECT_EQ(ToFloatSaturated(-1e300), -FLT_MAX);
    EXPECT_TRUE(std::isinf(ToFloatSaturated(INF)));
}

// ---- Random grids ----

namespace {

struct RandomMaps {
    // A fixed seed gives the same maps on each run with a given standard library.
    std::mt19937 rng;
    explicit RandomMaps(unsigned seed) : rng(seed) {}

    // Both bounds are inclusive.
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    Map Next()
    {
        Map m;
        do {
            m.width = Uniform(1, 40);
            m.height = Uniform(1, 40);
        } while (m.width * m.height < 2);
        // The percentage chance that any one cell is blocked, from 0 to 40.
        const int blocked = Uniform(0, 40);
        const bool flat = Uniform(0, 3) == 0;  // equal costs: ties everywhere
        for (int i = 0; i < m.width * m.height; ++i) {
            m.costs.push_back(Uniform(0, 99) < blocked ? 0.0 : flat ? 3.0 : Uniform(1, 10));
        }
        const int cells = m.width * m.height;
        const int s = Uniform(0, cells - 1);
        // Drawn from one fewer value and shifted past s, so the goal never equals the start. For
        // example, with 4 cells and s = 2, a draw of 2 becomes 3.
        int g = Uniform(0, cells - 2);
        if (g >= s) ++g;
        m.sx = s % m.width, m.sy = s / m.width, m.gx = g % m.width, m.gy = g / m.width;
        // The start is never forced open, so searches from blocked starts are covered too.
        if (Uniform(0, 1)) m.costs[g] = 1.0;  // keep the goal open on half the maps
        return m;
    }
};

struct Outcome {
    Cells path;
    double cost;
    int length, open, closed;
    // The default comparison covers the open and closed counts as well as the path, and the cost
    // exactly. The two searches must do the same expansions, not only find the same route.
    bool operator==(const Outcome&) const = default;
};

Outcome OutcomeOf(const AStarPlanner& p)
{
    return {PathCells(p), p.PathCost(), p.PathLength(), p.OpenCount(), p.ClosedCount()};
}

// Cheapest cost from start to goal: each step costs the normalised value of the cell entered,
// times the factor on diagonal steps; -1 when unreachable.
double Dijkstra(const Map& m, const float* grid, bool diagonals, bool sqrt2)
{
    const int cells = m.width * m.height;
    std::vector<double> dist(cells, INF);
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> q;
    dist[m.sx + m.sy * m.width] = 0;
    q.push({0.0, m.sx + m.sy * m.width});
    while (!q.empty()) {
        auto [d, c] = q.top();
        q.pop();
        // Skips stale queue entries for cells already settled at a lower distance.
        if (d > dist[c]) continue;
        const int x = c % m.width, y = c / m.width;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const bool diag = dx != 0 && dy != 0;
                if ((dx == 0 && dy == 0) || (diag && !diagonals)) continue;
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || nx >= m.width || ny < 0 || ny >= m.height) continue;
                const int n = nx + ny * m.width;
                if (grid[n] == -1.0f) continue;
                // The step is multiplied in float, matching the float grid, and then accumulated
                // in double.
                const double step = grid[n] * (diag && sqrt2 ? DIAGONAL_COST_FACTOR : 1.0f);
                if (d + step < dist[n]) {
                    dist[n] = d + step;
                    q.push({dist[n], n});
                }
            }
        }
    }
    const double goal = dist[m.gx + m.gy * m.width];
    return std::isinf(goal) ? -1.0 : goal;
}

}  // namespace

TEST(Planner, FastAndLiteralSearchesAgree)
{
    RandomMaps maps(11);
    int searches = 0;
    for (int round = 0; round < 1500; ++round) {
        const Map m = maps.Next();
        for (float w : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            for (bool diag : {false, true}) {
                SCOPED_TRACE(testing::Message() << "round " << round << " w " << w << " diag " << diag);
                // The diagonal factor is on for even rounds and off for odd ones.
                const PlanRequest r = RequestFor(m, w, diag, round % 2 == 0);
                AStarPlanner fast, literal;
                Plan(fast, r, Way::Fast);
                Plan(literal, r, Way::Literal);
                ASSERT_NE(fast.cells, nullptr);
                // An ASSERT, so the test stops at the first map that disagrees, with the trace
                // naming it.
                ASSERT_EQ(OutcomeOf(fast), OutcomeOf(literal));
                ++searches;
                // On every 50th round both planners search again after Clear and Reset, without
                // another Setup.
                if (round % 50 == 0) {  // and again after Clear, on the same planners
                    fast.Clear();
                    literal.Clear();
                    ASSERT_EQ(fast.factory.used, 0);
                    ASSERT_EQ(literal.factory.used, 0);
                    fast.Reset();
                    literal.Reset();
                    fast.Search();
                    literal.SearchLiteral();
                    ASSERT_EQ(OutcomeOf(fast), OutcomeOf(literal));
                }
            }
        }
    }
    // 1500 rounds times 5 weights times 2 diagonal settings.
    EXPECT_EQ(searches, 15000);
}

TEST(Planner, PathsAreValidAndOptimalWhereTheWeightAllows)
{
    RandomMaps maps(5);
    for (int round = 0; round < 400; ++round) {
        const Map m = maps.Next();
        for (float w : {0.0f, 0.25f, 0.5f, 0.6f, 0.75f, 1.0f}) {
            for (bool diag : {false, true}) {
                SCOPED_TRACE(testing::Message() << "round " << round << " w " << w << " diag " << diag);
                AStarPlanner p;
                Plan(p, RequestFor(m, w, diag, true), Way::Fast);
                const double best = Dijkstra(m, p.grid, diag, true);
                // A path exists exactly when Dijkstra reaches the goal.
                ASSERT_EQ(p.path != nullptr, best >= 0);
                if (best < 0) continue;
                const Cells cells = PathCells(p);
                ASSERT_EQ(static_cast<int>(cells.size()), p.PathLength());
                ASSERT_EQ(cells.front(), (std::pair<int, int>{m.sx, m.sy}));
                ASSERT_EQ(cells.back(), (std::pair<int, int>{m.gx, m.gy}));
                double sum = 0;
                for (size_t i = 1; i < cells.size(); ++i) {
                    const int dx = std::abs(cells[i].first - cells[i - 1].first);
                    const int dy = std::abs(cells[i].second - cells[i - 1].second);
                    // Each step goes to one of the eight neighbours, and diagonals only when they
                    // are on.
                    ASSERT_TRUE(dx <= 1 && dy <= 1 && dx + dy > 0 && (diag || dx + dy == 1));
                    const float c = p.grid[cells[i].first + cells[i].second * m.width];
                    ASSERT_NE(c, -1.0f);
                    // Recomputes the path's cost from the grid. Each cell entered is counted and
                    // the start is not.
                    sum += c * (dx + dy == 2 ? DIAGONAL_COST_FACTOR : 1.0f);
                }
                // A node's g is not lowered when its parent is reached more cheaply after it
                // was queued: where closed nodes can be reopened, the cost may exceed the sum.
                const bool consistent = w == 0.0f || (w <= 0.5f && !diag);
                if (consistent) {
                    EXPECT_NEAR(p.PathCost(), sum, 1e-4 * sum);
                    EXPECT_NEAR(p.PathCost(), best, 1e-4 * best);
                } else {
                    EXPECT_GE(p.PathCost(), sum * (1 - 1e-4));
                }
                if (w > 0.5f && w < 1.0f && !diag) {
                    // For example, w = 0.75 allows up to 3 times the best cost and w = 0.6 allows
                    // 1.5 times.
                    EXPECT_LE(p.PathCost(), best * w / (1 - w) * (1 + 1e-4));
                }
            }
        }
    }
}
