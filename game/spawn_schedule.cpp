// The spawn schedule as constant data, one array of entries per kind, checked when the game is
// compiled, and its evaluator.
#include "game/spawn_schedule.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace {

// ---- entry forms (a plain {frame, coordinate} is a line that sets the coordinate and raises
// the flag)

// Stage one: a trigger frame of the kind together with a line that sets the coordinate.
constexpr ScheduleEntry Trig(int frame, double coord) { return {frame, coord, true, false, true}; }
// Stage one: a trigger frame that is also a flag line.
constexpr ScheduleEntry TrigFlag(int frame, double coord) { return {frame, coord, true, true, true}; }
// Stage one: a trigger frame without a line; the kind appends at its latest coordinate.
constexpr ScheduleEntry TrigKeep(int frame) { return {frame, 0, false, false, true}; }
// A line that sets the coordinate only.
constexpr ScheduleEntry Coord(int frame, double coord) { return {frame, coord, true, false, false}; }
// A flag line without a coordinate: the kind appends at its latest coordinate.
constexpr ScheduleEntry Keep(int frame) { return {frame, 0, false, true, false}; }

// Flag lines on the frames first + every * k with the coordinates firstCoord + coordStep * k,
// k = 0 .. Count - 1.
template <size_t Count>
constexpr std::array<ScheduleEntry, Count> Ramp(int first, int every, double firstCoord, double coordStep)
{
    // The array is value-initialised first, so every element of the constexpr array is set before
    // the loop overwrites each one.
    std::array<ScheduleEntry, Count> out{};
    for (size_t k = 0; k < Count; ++k) {
        // Each element is a plain two-field entry, which by the rule at the top is a flag line
        // that also sets the coordinate. For example, Ramp<8>(570, 20, 0, 30) yields frames 570,
        // 590, … 710 with coordinates 0, 30, … 210.
        out[k] = {first + every * int(k), firstCoord + coordStep * double(k)};
    }
    return out;
}

// Count groups of flag lines on consecutive frames, group k starting at first + every * k,
// line j of each group at coords[j].
template <size_t Count, size_t Size>
constexpr std::array<ScheduleEntry, Count * Size> Groups(int first, int every, const double (&coords)[Size])
{
    // Element k * Size + j holds line j of group k, so the frames come out in rising order
    // whenever every is at least Size.
    std::array<ScheduleEntry, Count * Size> out{};
    for (size_t k = 0; k < Count; ++k) {
        // Groups<8>(3680, 50, {50, 98, 144, 192}) gives 32 lines, the last group at frames 4030 to
        // 4033. Groups<30>(2030, 13, {25, 203}) gives 60 lines, ending with 2407 at 25 and 2408 at
        // 203.
        for (size_t j = 0; j < Size; ++j) out[k * Size + j] = {first + every * int(k) + int(j), coords[j]};
    }
    return out;
}

// The parts one after another.
template <size_t... N>
constexpr std::array<ScheduleEntry, (N + ...)> Join(const std::array<ScheduleEntry, N>&... parts)
{
    // The fold (N + ...) sizes the result to the total of its parts, for example 3 + 8 + 11 = 22
    // for kAgegner1.
    std::array<ScheduleEntry, (N + ...)> out{};
    // std::copy returns the position just past the last element it wrote, so each part starts
    // where the previous one ended. The comma fold runs the copies from left to right.
    auto at = out.begin();
    ((at = std::copy(parts.begin(), parts.end(), at)), ...);
    return out;
}

// ---- stage one (gStage1Counter); the first boss comes at 3000

constexpr ScheduleEntry kGegner1[] = {
    TrigFlag(120, 50), Trig(121, 150), Trig(150, 100), Trig(170, 160), Trig(190, 60), Trig(380, 180),
    Trig(540, 100), Trig(550, 180), Trig(551, 20), Trig(1030, 20), Trig(1040, 200), Trig(1270, 95), Trig(1480, 95),
    Trig(1500, 40), Trig(1501, 170), {2030, 60}, {2031, 95}, {2260, 180}, {2470, 50}, {2510, 100}, {2550, 150},
    {2590, 200}, {2730, 160},
};
// Ten trigger frames each set their own coordinate, and the last line at 2400 is a plain flag
// line. In pairs such as 230/231, the two appends fall one frame apart at different heights.
constexpr ScheduleEntry kGegner1n2[] = {
    Trig(230, 30), Trig(231, 175), Trig(240, 60), Trig(241, 145), Trig(590, 50), Trig(1180, 95), Trig(1430, 30),
    Trig(1431, 180), Trig(1540, 140), Trig(1541, 70), {2400, 110},
};
constexpr ScheduleEntry kGegner2[] = {
    Trig(350, 300), Trig(650, 210), Trig(670, 220), Trig(680, 112), Trig(1770, 280), Trig(1820, 120),
    Trig(1830, 50), Trig(1870, 60),
};
// Frames 1100 to 1161 alternate between coordinates 0 and 214 on consecutive frames, as three
// pairs 30 frames apart.
constexpr ScheduleEntry kGegner3[] = {
    Trig(450, 130), Trig(470, 200), Trig(500, 20), Trig(520, 100), Trig(1100, 0), Trig(1101, 214), Trig(1130, 0),
    Trig(1131, 214), Trig(1160, 0), Trig(1161, 214), Trig(1600, 40), Trig(1610, 200), Trig(1650, 100),
    Trig(1680, 50), Trig(1710, 160), Trig(1750, 0), Trig(1780, 140), Trig(1800, 80), Trig(1850, 200), {2170, 140},
    {2350, 30}, {2450, 230}, {2670, 100}, {2671, 140}, {2800, 40}, {2850, 120},
};
constexpr ScheduleEntry kGegner1n3[] = {
    Trig(350, 50), Trig(575, 190), Trig(600, 160), Trig(980, 110), Trig(1010, 110), Trig(1040, 110),
    Trig(1230, 40), Trig(1231, 170), Trig(1350, 50), Trig(1380, 120), Trig(1400, 50), Trig(1740, 140),
    Trig(2000, 30), Trig(2001, 70), Trig(2002, 110), Trig(2003, 150), Trig(2004, 190), {2250, 40}, {2270, 70},
    {2650, 50}, {2651, 160}, {2720, 40}, {2721, 100}, {2735, 70},
};
// The two Coord lines only move the kind's coordinate, to 140 at 1350 and then to 40 at 1400. No
// line raises the flag, so the kind's only append is the trigger at 99999, made at whichever
// coordinate was set last.
constexpr ScheduleEntry kGegner3n3[] = {
    Coord(1350, 140), Coord(1400, 40), TrigKeep(99999),
};
// TrigKeep at 1228, 1236 and 1244 has no coordinate, so those blocks append at 112, the value left
// by the 1220 line. This works because EvaluateScheduleLines never clears a stored coordinate.
constexpr ScheduleEntry kBlock[] = {
    Trig(340, 100), Trig(341, 150), Trig(348, 100), Trig(349, 150), Trig(356, 100), Trig(364, 100), Trig(520, 170),
    Trig(536, 170), Trig(770, 65), Trig(790, 140), Trig(820, 100), Trig(840, 190), Trig(845, 50), Trig(860, 145),
    Trig(875, 180), Trig(900, 59), Trig(920, 150), Trig(940, 200), Trig(1220, 112), TrigKeep(1228), TrigKeep(1236),
    TrigKeep(1244), Trig(1252, 112), Trig(1425, 112),
};
// One trigger that sets 170, then one plain flag line at 2720; together they give the count of 2
// in the table.
constexpr ScheduleEntry kPowerUp[] = {
    Trig(528, 170), {2720, 60},
};

// ---- stage two (gStage2Counter); the second boss comes at 4200

constexpr ScheduleEntry kSoldier1[] = {
    {100, 160}, {120, 110}, {140, 200}, {180, 130}, {350, 110}, {351, 180}, {380, 145}, {480, 170}, {510, 170},
    {530, 120}, {560, 130}, Keep(770), {1150, 140}, {1170, 110}, {1200, 180}, Keep(1400), Keep(1650), {1660, 120},
    {1680, 170}, Keep(1770), Keep(1780), Keep(1800), {1850, 130}, {1860, 190}, {2050, 160}, {2200, 162},
    {2450, 145}, {2470, 178}, {3460, 160}, {3480, 157}, {3500, 159},
};
constexpr ScheduleEntry kSoldier2[] = {
    {1260, 100}, {1280, 120}, {1300, 140}, {1320, 160}, {1650, 140}, {1710, 140}, {2400, 163}, {2520, 155},
    {3000, 197}, {3001, 154}, {3030, 201}, {3031, 158}, {3780, 158}, {3810, 190}, {3850, 210}, {3870, 110},
};
constexpr ScheduleEntry kSoldier4[] = {
    {130, 20}, {260, 30}, {510, 10}, {720, 50}, {1600, 10}, {1867, 30}, {2060, 15}, {2230, 78}, {2510, 100},
    {2540, 62}, {2850, 0}, {2851, 42}, {2852, 80}, {2853, 125}, {2880, 0}, {2881, 34}, {2882, 74}, {2883, 116},
    {2910, 0}, {2911, 40}, {2912, 88}, {2913, 119}, {3120, 104}, {3140, 78}, {3160, 60}, {3180, 31}, {3200, 10},
    {3220, 5}, {3500, 65}, {3520, 55}, {3540, 61}, {3560, 58},
};
constexpr ScheduleEntry kMachineA[] = {
    {220, 100}, {230, 160}, {460, 110}, {670, 120}, {690, 170}, {740, 110}, {750, 150}, {1010, 80}, {1011, 170},
    {1030, 100}, {1300, 160}, {1350, 120}, {1430, 200}, {1450, 100}, {1500, 130}, {1730, 130}, {1750, 100},
    {1760, 170}, {1800, 116}, {1820, 127}, {1834, 159}, {2260, 158}, {2580, 197}, {2780, 137}, {2781, 207},
    {2880, 158}, {2881, 210}, {2910, 203}, {2911, 155},
};
constexpr ScheduleEntry kMachineB[] = {
    {2075, 115}, {2088, 94}, {2231, 50}, {2350, 30}, {2580, 3}, {2590, 40}, {2595, 80}, {2684, 42}, {2687, 3},
    {3264, 110}, {3298, 110}, {3820, 110}, {3850, 50}, {3898, 95},
};
constexpr ScheduleEntry kRpgA[] = {
    {300, 120}, {420, 140}, {800, 180}, {850, 130}, {900, 100}, {920, 140}, {1520, 120}, {1560, 150}, {1580, 120},
    {1600, 170}, {1900, 170}, {1920, 130}, {1940, 150}, {1960, 110}, {1980, 180}, {2000, 120}, {2120, 180},
    {2123, 140}, {2585, 160}, {2782, 160}, {2788, 160}, {3086, 160}, {3110, 140}, {3133, 120}, {3314, 130},
    {3330, 150}, {3350, 170}, {3370, 190}, {3390, 210}, {3599, 110}, {3617, 110}, {3642, 110}, {3661, 110},
    {3685, 110}, {3704, 110}, {3722, 110},
};
constexpr ScheduleEntry kRpgB[] = {
    {600, 50}, {960, 70}, {1070, 70}, {1250, 30}, {1740, 47}, {1940, 21}, {2350, 80}, {2480, 50}, {2680, 81},
    {3000, 0}, {3001, 40}, {3002, 80}, {3003, 120}, {3250, 110}, {3310, 90}, {3335, 70}, {3350, 50}, {3370, 30},
    {3387, 10}, {3721, 13}, {3900, 13}, {3920, 13}, {3921, 113}, {3940, 13}, {3941, 113}, {3958, 120}, {3960, 13},
    {3971, 107}, {3974, 13}, {3997, 25}, {3998, 101},
};

// ---- stage three (gStage3Counter); the last boss comes at 4200

constexpr auto kAgegner1 = Join(
    std::to_array<ScheduleEntry>({
        {100, 110}, {140, 200}, {141, 10}
    }),
    Ramp<8>(570, 20, 0, 30),  // 570 + 20k at 30k
    std::to_array<ScheduleEntry>({
        {1430, 110}, {1470, 25}, {1471, 185}, {1490, 80}, {1491, 130}, {1820, 110}, {1860, 80}, {1861, 140},
        {2640, 50}, {2660, 220}, {2670, 90}
    }));
// The count of 59 in the table is the 27 listed lines plus 8 groups of 4.
constexpr auto kAgegner2 = Join(
    std::to_array<ScheduleEntry>({
        {200, 60}, {201, 160}, {340, 60}, {341, 160}, {1271, 50}, {1272, 170}, {1280, 110}, {1301, 50},
        {1302, 170}, {1310, 110}, {1331, 50}, {1332, 170}, {1340, 110}, {1370, 110}, {1710, 110}, {1720, 170},
        {1760, 50}, {1890, 50}, {1891, 170}, {2500, 110}, {2580, 50}, {2581, 147}, {2730, 90}, {2731, 160},
        {2770, 50}, {2771, 121}, {2772, 197}
    }),
    Groups<8>(3680, 50, {50, 98, 144, 192}));  // f .. f + 3 for f = 3680 + 50k
// 135 lines in all: 48 listed, then 60 from 30 groups of two, then 27 more.
constexpr auto kAgegner3 = Join(
    std::to_array<ScheduleEntry>({
        {750, 220}, {760, 0}, {780, 160}, {790, 80}, {792, 110}, {800, 50}, {820, 150}, {830, 90}, {833, 120},
        {840, 200}, {845, 50}, {855, 0}, {860, 220}, {870, 180}, {880, 20}, {890, 70}, {895, 190}, {901, 170},
        {910, 100}, {915, 130}, {920, 220}, {926, 100}, {950, 80}, {980, 0}, {985, 40}, {1000, 10}, {1002, 85},
        {1020, 70}, {1026, 215}, {1040, 140}, {1055, 175}, {1060, 90}, {1066, 130}, {1070, 170}, {1080, 200},
        {1084, 90}, {1090, 30}, {1095, 190}, {1100, 10}, {1101, 150}, {1109, 100}, {1111, 60}, {1120, 30},
        {1130, 190}, {1140, 140}, {1150, 130}, {1160, 50}, {1880, 110}
    }),
    Groups<30>(2030, 13, {25, 203}),  // f at 25 and f + 1 at 203 for f = 2030 + 13k
    std::to_array<ScheduleEntry>({
        {3090, 10}, {3091, 32}, {3092, 54}, {3093, 76}, {3094, 98}, {3096, 152}, {3097, 174}, {3098, 196},
        {3099, 218}, {3189, 10}, {3191, 64}, {3192, 86}, {3193, 108}, {3194, 130}, {3195, 152}, {3196, 174},
        {3197, 196}, {3198, 218}, {3289, 10}, {3291, 32}, {3292, 54}, {3293, 76}, {3294, 98}, {3295, 125},
        {3296, 152}, {3298, 218}, {3299, 218}
    }));
constexpr ScheduleEntry kAgegner4[] = {
    {290, 20}, {291, 70}, {292, 120}, {460, 110}, {480, 80}, {481, 140}, {500, 50}, {501, 170}, {550, 200},
    {1590, 200}, {1591, 50}, {1670, 110}, {1980, 30}, {1981, 190}, {1990, 45}, {1991, 205}, {2150, 103},
    {2250, 40}, {2350, 165}, {2450, 70}, {2451, 145}, {2890, 10}, {2891, 170}, {2920, 45}, {2921, 205}, {2960, 10},
    {2961, 170}, {2990, 100}, {3020, 100}, {3050, 100}, {3080, 100}, {3530, 185}, {3550, 130}, {3570, 75},
    {3590, 10}, {3610, 75},
};

// Kind, stage, flag element, coordinate element, appends over the stage, entries.
constexpr KindSchedule kSchedules[] = {
    {"gGegner1List", 1, 18, 19, 23, kGegner1},
    {"gGegner1n2List", 1, 13, 16, 11, kGegner1n2},
    {"gGegner2List", 1, 14, 15, 8, kGegner2},
    {"gGegner3List", 1, 12, 14, 26, kGegner3},
    {"gGegner1n3List", 1, 15, 12, 24, kGegner1n3},
    {"gGegner3n3List", 1, 11, 11, 1, kGegner3n3},
    {"gBlockList", 1, 17, 18, 24, kBlock},
    {"gPowerUpList", 1, 16, 17, 2, kPowerUp},
    {"gSoldier1List", 2, 10, 10, 31, kSoldier1},
    {"gSoldier2List", 2, 9, 9, 16, kSoldier2},
    {"gSoldier4List", 2, 8, 8, 32, kSoldier4},
    {"gMachineAList", 2, 7, 7, 29, kMachineA},
    {"gMachineBList", 2, 6, 6, 14, kMachineB},
    {"gRpgAList", 2, 5, 5, 36, kRpgA},
    {"gRpgBList", 2, 4, 4, 31, kRpgB},
    {"gAgegner1List", 3, 3, 3, 22, kAgegner1},
    {"gAgegner2List", 3, 2, 2, 59, kAgegner2},
    {"gAgegner3List", 3, 1, 1, 135, kAgegner3},
    {"gAgegner4List", 3, 0, 0, 36, kAgegner4},

};

// The compiler evaluates this check. A non-null result stops the build with this message, so a
// schedule that fails SchedulesFault cannot be compiled into the game.
static_assert(SchedulesFault(kSchedules) == nullptr,
              "a spawn schedule breaks its checks: ScheduleFault names the fault of each kind");

// Only entries marked as triggers are counted. Plain, Coord and Keep lines add nothing, so every
// stage-two and stage-three kind counts 0.
constexpr size_t TriggerCount(const KindSchedule& s)
{
    size_t n = 0;
    for (const ScheduleEntry& e : s.entries) n += e.trigger ? 1 : 0;
    return n;
}

// Sums the triggers of every kind. Because it is constexpr, the result can serve as the size of
// kTriggerFrames.
constexpr size_t TriggerCount()
{
    size_t n = 0;
    for (const KindSchedule& s : kSchedules) n += TriggerCount(s);
    return n;
}

// The trigger frames of all kinds, kind after kind in table order.
constexpr auto kTriggerFrames = [] {
    // The array is filled in the same kind-then-entry order that ScheduleTriggerFrames walks, so
    // each kind's frames form one unbroken run at the offset that function computes.
    std::array<int, TriggerCount()> out{};
    size_t i = 0;
    for (const KindSchedule& s : kSchedules) {
        for (const ScheduleEntry& e : s.entries) {
            if (e.trigger) out[i++] = e.frame;
        }
    }
    return out;
}();

// A stage outside 1 to 3 reads as counter 0. No kind belongs to such a stage, so
// EvaluateScheduleLines then changes nothing.
double StageCounter(int stage)
{
    switch (stage) {
    case 1: return gStage1Counter;
    case 2: return gStage2Counter;
    case 3: return gStage3Counter;
    default: return 0;
    }
}

}  // namespace

// All 19 kinds, in the table order that kTriggerFrames and ScheduleTriggerFrames also follow.
std::span<const KindSchedule> SpawnSchedules() { return kSchedules; }

// Matches the kind's list name with strcmp, so kind must point to a C string. An unknown name
// returns null.
const KindSchedule* FindSchedule(const char* kind)
{
    for (const KindSchedule& s : kSchedules) {
        if (std::strcmp(s.kind, kind) == 0) return &s;
    }
    return nullptr;
}

// The start offset is rebuilt by summing the trigger counts of the kinds before the requested one.
// For gGegner1n2List, the start is gGegner1List's 15 triggers and the length is 10.
std::span<const int> ScheduleTriggerFrames(const char* kind)
{
    size_t start = 0;
    for (const KindSchedule& s : kSchedules) {
        const size_t n = TriggerCount(s);
        if (std::strcmp(s.kind, kind) == 0) return std::span<const int>(kTriggerFrames).subspan(start, n);
        start += n;
    }
    // An unknown name gives an empty span. A known kind without triggers also gets an empty
    // subspan, from the return inside the loop.
    return {};
}

// The double counter is compared exactly with each int frame. A counter of 120.0 matches 120,
// while a fractional counter matches nothing. The scan is linear and stops at the first match.
bool IsTriggerFrame(std::span<const int> frames, double counter)
{
    for (int frame : frames) {
        if (counter == frame) return true;
    }
    return false;
}

void EvaluateScheduleLines(int stage)
{
    const double counter = StageCounter(stage);
    for (const KindSchedule& s : kSchedules) {
        if (s.stage != stage) continue;
        // Every kind of the stage has its flag cleared on each call, so a raised flag lasts only
        // the frame whose counter matched. The coordinate in gSpawnY is not cleared and carries
        // over to later Keep and TrigKeep entries.
        gSpawnFlags[s.flagIndex] = 0;
        // All entries are scanned rather than stopping at the first match. If two entries share a
        // frame, the later coordinate wins, and either entry can raise the flag.
        for (const ScheduleEntry& e : s.entries) {
            if (e.frame != counter) continue;
            if (e.hasCoord) gSpawnY[s.coordIndex] = e.coord;
            if (e.raisesFlag) gSpawnFlags[s.flagIndex] = 1;
        }
    }
    // list-emptying lines, before this frame's updates; nothing explodes
    if (stage == 1 && (counter == 450 || counter == 790)) gFireballList.Redim(0, 0, 0, 0);
    // The stage-two gunner bullets are emptied at 450, one frame before the gunner list itself is
    // emptied at 451.
    if (stage == 2 && counter == 450) gMachineABulletList.Redim(0, 0, 0, 0);
    if (stage == 2 && counter == 451) gMachineAList.Redim(0, 0, 0, 0);
}
