// Grid path planning: the request, the planner base with its normalised cost grid, and the
// A* planner with its literal and fast searches.
#pragma once
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "pathfind/nodes.h"

// A diagonal step's factor: one float step above the float nearest the square root of 2.
inline constexpr float DIAGONAL_COST_FACTOR = std::bit_cast<float>(0x3FB504F4u);

// What to plan; copied whole into the planner.
struct PlanRequest {
    int startX = 0;
    int startY = 0;
    int goalX = 0;
    int goalY = 0;
    uint8_t diagonalCostSqrt2 = 0;  // diagonal steps cost the cell value times DIAGONAL_COST_FACTOR
    uint8_t allowDiagonals = 0;  // the four diagonal neighbours are expanded too
    int nodePoolSize = 0;  // 0: width x height
    int openCapacity = 0;  // 0: width x height
    int hashBits = 0;  // log2 of the closed-set bucket count
    float weight = 0.0f;  // 0..1; f = g + weight x (h - g)
    int width = 0;
    int height = 0;
    const double* costs = nullptr;  // cell (x, y) at x + y * width; <= 0, NaN or infinite blocks
};

// g' and f' of one step: computed in double, each rounded once to float. Every search uses it.
struct StepKeys {
    float g;
    float f;
};
// x as a float; finite values beyond the float range become +-FLT_MAX.
inline float ToFloatSaturated(double x)
{
    if (x > FLT_MAX && std::isfinite(x)) return FLT_MAX;
    if (x < -FLT_MAX && std::isfinite(x)) return -FLT_MAX;
    return static_cast<float>(x);
}
inline StepKeys ComputeStepKeys(float g, float cost, float factor, int64_t h, float weight)
{
    float g2 = ToFloatSaturated(static_cast<double>(g) + static_cast<double>(cost) * factor);
    double f = g2 + static_cast<double>(weight) * (static_cast<double>(h) - g2);
    return {g2, ToFloatSaturated(f)};
}
// The planner's weight: NaN gives 0, otherwise clamped to 0..1.
double ClampWeight(double w);

class Planner {
public:
    Planner() = default;
    Planner(const Planner&) = delete;
    Planner& operator=(const Planner&) = delete;
    virtual ~Planner();

    // Normalised grid, pool, open list and closed set for the request. 0 when start or goal lie
    // outside, start equals goal, no cell is open, the sizes are bad or memory is short.
    // A planner set up again keeps its grid, pool, open list and index where KeepBuffer allows.
    int Setup(const PlanRequest& req);
    // 1 when the goal can be reached from the start over open cells with the request's steps
    // (the start's own value not checked, as in the search), 0 when not or nothing is set up.
    // Linear in the cells reached; it needs the fast search's index and answers 1 without it.
    int GoalReachable();
    virtual int Reset();
    // 1; the outcome is in path (null when the goal cannot be reached).
    virtual int Search() = 0;
    // Every node counted back, both lists empty, path null.
    virtual void Clear();
    // g of the path's goal node; -1 without a path.
    double PathCost() const;
    // Nodes from path back to the start.
    int PathLength() const;
    int OpenCount() const { return static_cast<int>(open.Size()); }
    int ClosedCount() const { return closed.Count(); }
    void FreeGrid();
    // The bytes the grid, pool, lists and index hold between searches.
    int64_t HeldBytes() const;
    // Gives all of that back; the next Setup makes it anew.
    void FreeWorkspace();

    uint8_t ready = 1;
    NodeFactory factory;
    PlanRequest request;
    float* grid = nullptr;  // normalised costs in (1, 2]; -1 for a blocked cell
    int searchCalls = 0;
    FixedDeque<Node*> open;  // f descending from front to back
    NodeHashTable closed;
    Node* path = nullptr;

    // Per-cell index of the fast search, made by Setup when neither the pool nor the open list
    // can run out; null otherwise.
    struct CellIndex;
    CellIndex* cells = nullptr;

private:
    void FreeCellIndex();
    // The request, path and call count of a planner with no grid.
    void ForgetRequest();

    int64_t gridHeld = 0;  // cells grid has room for
};

// A* over 4 or 8 neighbours with the key f = g + weight x (h - g), lowest f first and equal f
// first in, first out; closed nodes are reopened when a cheaper way to them turns up.
class AStarPlanner : public Planner {
public:
    ~AStarPlanner() override = default;
    // Queues the start node; 0 (nothing queued) when the pool is used up or the list full.
    int Reset() override;
    int Search() override;

    // The search as written: sorted open list with linear lookup, hashed closed set. It runs
    // whenever the pool or the open list could run out; otherwise the fast search runs, which
    // gives the same path and counts.
    int SearchLiteral();
    int SearchFast();
};
