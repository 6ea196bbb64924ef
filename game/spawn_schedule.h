// The spawn schedule: the fixed lines of the three stages (data) and the one evaluator that
// sets the kinds' spawn coordinates and flags and runs the list-emptying lines.
#pragma once
#include <span>
#include <vector>

// One entry of a kind's schedule.
struct ScheduleEntry {
    int frame = 0;
    double coord = 0;
    bool hasCoord = false;    // the line sets the kind's coordinate
    bool raisesFlag = false;  // the line raises the kind's spawn flag
    bool trigger = false;     // a stage-one trigger frame of the kind (no line needed)
};

// The schedule of one kind: its stage (1..3), its flag and coordinate elements.
struct KindSchedule {
    const char* kind;  // the list's name, e.g. "gGegner1List"
    int stage;
    int flagIndex;   // gSpawnFlags element
    int coordIndex;  // gSpawnY element
    int appends;     // appends over the stage, the schedule's own checksum
    std::vector<ScheduleEntry> entries;  // frames sorted and unique
};

// Every kind's schedule, stage by stage in evaluation order.
std::span<const KindSchedule> SpawnSchedules();
// The schedule of one kind by list name; null when the kind has none.
const KindSchedule* FindSchedule(const char* kind);
// The trigger frames of a stage-one kind, in order.
std::vector<int> ScheduleTriggerFrames(const char* kind);

// The lines of one stage (1..3) against its own counter: each kind's flag is cleared, then
// its lines set the coordinate and raise the flag; then the stage's list-emptying lines.
void EvaluateScheduleLines(int stage);
