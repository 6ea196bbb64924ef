// The spawn schedule: the fixed lines of the three stages, constant data checked when the game
// is compiled, and the one evaluator that sets the kinds' spawn coordinates and flags and runs
// the list-emptying lines.
#pragma once
#include <span>

#include "game/game_globals.h"

// One entry of a kind's schedule. The defaults are a line that sets the coordinate and raises
// the flag, the form of every line in stages two and three.
struct ScheduleEntry {
    int frame = 0;
    double coord = 0;
    bool hasCoord = true;    // the line sets the kind's coordinate
    bool raisesFlag = true;  // the line raises the kind's spawn flag
    bool trigger = false;    // a stage-one trigger frame of the kind (no line needed)
};

// The schedule of one kind: its stage (1..3), its flag and coordinate elements.
struct KindSchedule {
    const char* kind;  // the list's name, e.g. "gGegner1List"
    int stage;
    int flagIndex;   // gSpawnFlags element
    int coordIndex;  // gSpawnY element
    int appends;     // records the kind appends over its stage: the check of its entries
    std::span<const ScheduleEntry> entries;
};

// What is wrong with one kind's schedule, or null when nothing is.
constexpr const char* ScheduleFault(const KindSchedule& s)
{
    if (s.stage < 1 || s.stage > 3) return "stage outside 1..3";
    if (s.flagIndex < 0 || s.flagIndex >= SPAWN_FLAG_COUNT) return "flag element outside gSpawnFlags";
    if (s.coordIndex < 0 || s.coordIndex >= SPAWN_Y_COUNT) return "coordinate element outside gSpawnY";
    int appends = 0;
    int previous = 0;  // no line may hold on frame 0, where a finished stage's counter rests
    for (const ScheduleEntry& e : s.entries) {
        if (e.frame <= previous) return "frames not rising from 1";
        if (e.trigger && s.stage != 1) return "trigger frame outside stage one";
        if (!e.hasCoord && !e.raisesFlag && !e.trigger) return "entry without effect";
        if (e.raisesFlag || e.trigger) ++appends;  // one record per kind and frame at most
        previous = e.frame;
    }
    if (appends != s.appends) return "appends differ from the stated count";
    return nullptr;
}

// What is wrong with a whole schedule, or null: any kind's fault, or two kinds that share a
// flag or coordinate element.
constexpr const char* SchedulesFault(std::span<const KindSchedule> all)
{
    for (size_t i = 0; i < all.size(); ++i) {
        if (const char* fault = ScheduleFault(all[i])) return fault;
        for (size_t j = 0; j < i; ++j) {
            if (all[j].flagIndex == all[i].flagIndex) return "two kinds share a flag element";
            if (all[j].coordIndex == all[i].coordIndex) return "two kinds share a coordinate element";
        }
    }
    return nullptr;
}

// Every kind's schedule, stage by stage in evaluation order.
std::span<const KindSchedule> SpawnSchedules();
// The schedule of one kind by list name; null when the kind has none.
const KindSchedule* FindSchedule(const char* kind);
// The trigger frames of a stage-one kind, in order; empty for a kind without.
std::span<const int> ScheduleTriggerFrames(const char* kind);
// True when the counter stands on one of the frames.
bool IsTriggerFrame(std::span<const int> frames, double counter);

// The lines of one stage (1..3) against its own counter: each kind's flag is cleared, then
// its lines set the coordinate and raise the flag; then the stage's list-emptying lines.
void EvaluateScheduleLines(int stage);
