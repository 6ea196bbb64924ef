// The spawn schedule: its data against the appends each kind must see, the evaluator's
// flags, kept coordinates and list-emptying lines, and the trigger frames the kinds carry.
#include <map>
#include <span>
#include <string>
#include <vector>

#include "game/spawn_schedule.h"
#include "game/stage_one_enemies.h"
#include "tests/game/game_harness.h"

namespace {

// Returns a reference so the caller can set the stage's counter. Any stage other than 1 or 2 gives
// stage three's counter.
double& Counter(int stage)
{
    return stage == 1 ? gStage1Counter : stage == 2 ? gStage2Counter : gStage3Counter;
}

// Copies the span into a vector so that EXPECT_EQ can compare and print it.
std::vector<int> Frames(std::span<const int> frames) { return {frames.begin(), frames.end()}; }

// True when the kind has a trigger entry on exactly this frame.
bool IsTrigger(const KindSchedule& s, int frame)
{
    for (const ScheduleEntry& e : s.entries) {
        if (e.trigger && e.frame == frame) return true;
    }
    return false;
}

// The checks the build applies to the schedule data: each broken fixture is refused with its
// fault, a sound one passes, and so does the game's own schedule.
TEST(SpawnScheduleChecks, RefuseBrokenSchedules)
{
    // Entries are written as {frame, coordinate, ...}. In the fixtures, the third flag marks a
    // coordinate-only line and the fifth a trigger. An entry with all three flags false has no
    // effect and is refused.
    constexpr ScheduleEntry rising[] = {{100, 10}, {120, 20}};
    constexpr ScheduleEntry falling[] = {{120, 10}, {100, 20}};
    constexpr ScheduleEntry twice[] = {{100, 10}, {100, 20}};
    constexpr ScheduleEntry frameZero[] = {{0, 10}};
    constexpr ScheduleEntry coordOnly[] = {{100, 10, true, false, false}, {120, 10}};
    constexpr ScheduleEntry trigger[] = {{100, 0, false, false, true}};
    constexpr ScheduleEntry idle[] = {{100, 0, false, false, false}};
    struct Row {
        KindSchedule schedule;
        const char* fault;
    };
    // A kind is written as {name, stage, flag element, coordinate element, stated appends,
    // entries}. For example, rising appends once per entry, so 2 passes and 3 is refused.
    // coordOnly appends only once, so it must state 1.
    const Row rows[] = {
        {{"k", 2, 4, 4, 2, rising}, nullptr},
        {{"k", 2, 4, 4, 1, coordOnly}, nullptr},  // a coordinate line appends nothing
        {{"k", 1, 4, 4, 1, trigger}, nullptr},
        {{"k", 2, 4, 4, 3, rising}, "appends differ from the stated count"},
        {{"k", 2, 4, 4, 2, coordOnly}, "appends differ from the stated count"},
        {{"k", 2, 4, 4, 2, falling}, "frames not rising from 1"},
        {{"k", 2, 4, 4, 2, twice}, "frames not rising from 1"},
        {{"k", 2, 4, 4, 1, frameZero}, "frames not rising from 1"},
        {{"k", 2, 4, 4, 1, trigger}, "trigger frame outside stage one"},
        {{"k", 1, 4, 4, 0, idle}, "entry without effect"},
        {{"k", 0, 4, 4, 2, rising}, "stage outside 1..3"},
        {{"k", 4, 4, 4, 2, rising}, "stage outside 1..3"},
        {{"k", 2, SPAWN_FLAG_COUNT, 4, 2, rising}, "flag element outside gSpawnFlags"},
        {{"k", 2, 4, -1, 2, rising}, "coordinate element outside gSpawnY"},
    };
    for (const Row& row : rows) {
        // EXPECT_STREQ treats two null pointers as equal, so a sound schedule needs ScheduleFault
        // to return null.
        EXPECT_STREQ(ScheduleFault(row.schedule), row.fault) << (row.fault ? row.fault : "sound");
    }
    // Kind b reuses a's flag element 4 in the first set, and a's coordinate element 4 in the
    // second. The third set shows that a fault inside one kind is reported by the set check too.
    const KindSchedule sharedFlag[] = {{"a", 2, 4, 4, 2, rising}, {"b", 2, 4, 5, 2, rising}};
    const KindSchedule sharedCoord[] = {{"a", 2, 4, 4, 2, rising}, {"b", 2, 5, 4, 2, rising}};
    const KindSchedule oneBroken[] = {{"a", 2, 4, 4, 2, rising}, {"b", 2, 5, 5, 1, rising}};
    const KindSchedule sound[] = {{"a", 2, 4, 4, 2, rising}, {"b", 2, 5, 5, 2, rising}};
    EXPECT_STREQ(SchedulesFault(sharedFlag), "two kinds share a flag element");
    EXPECT_STREQ(SchedulesFault(sharedCoord), "two kinds share a coordinate element");
    EXPECT_STREQ(SchedulesFault(oneBroken), "appends differ from the stated count");
    EXPECT_EQ(SchedulesFault(sound), nullptr);
    EXPECT_EQ(SchedulesFault(SpawnSchedules()), nullptr);
}

TEST_F(GameTest, ALineSetsTheCoordinateAndRaisesTheFlagForOneFrame)
{
    // Frame 100 of stage two has a line for flag and coordinate element 10.
    gStage2Counter = 100;
    EvaluateScheduleLines(2);
    EXPECT_EQ(gSpawnFlags[10], 1);
    EXPECT_EQ(gSpawnY[10], 160);
    gStage2Counter = 101;
    EvaluateScheduleLines(2);
    // On the next frame the flag drops back to 0 while the coordinate keeps 160.
    EXPECT_EQ(gSpawnFlags[10], 0);
    EXPECT_EQ(gSpawnY[10], 160);
}

// Sweeping each counter through the evaluator alone: the frames on which a kind would append
// (its flag, or a stage-one trigger frame) add up to the schedule's totals.
TEST_F(GameTest, EachKindAppendsItsScheduledNumberOfRecords)
{
    // The number of records each kind must append over its whole stage.
    const std::map<std::string, int> expected = {
        {"gGegner1List", 23},   {"gGegner1n2List", 11}, {"gGegner2List", 8},   {"gGegner3List", 26},
        {"gGegner1n3List", 24}, {"gGegner3n3List", 1},  {"gBlockList", 24},    {"gPowerUpList", 2},
        {"gSoldier1List", 31},  {"gSoldier2List", 16},  {"gSoldier4List", 32}, {"gMachineAList", 29},
        {"gMachineBList", 14},  {"gRpgAList", 36},      {"gRpgBList", 31},     {"gAgegner1List", 22},
        {"gAgegner2List", 59},  {"gAgegner3List", 135}, {"gAgegner4List", 36},
    };
    std::map<std::string, int> counted;
    for (int stage = 1; stage <= 3; ++stage) {
        // Each frame of the sweep is evaluated alone. Nothing else in the game frame runs, so only
        // the flags and trigger frames are counted.
        for (int frame = 1; frame <= 100000; ++frame) {
            Counter(stage) = frame;
            EvaluateScheduleLines(stage);
            for (const KindSchedule& s : SpawnSchedules()) {
                if (s.stage != stage) continue;
                // A kind counts an append on a frame where its flag is raised or it has a trigger
                // entry.
                if (gSpawnFlags[s.flagIndex] == 1 || IsTrigger(s, frame)) ++counted[s.kind];
            }
        }
        // The counter is set back to 0 before the next stage is swept.
        Counter(stage) = 0;
    }
    // The stated counts must match the table, and the counted sweep must match too.
    for (const KindSchedule& s : SpawnSchedules()) EXPECT_EQ(s.appends, expected.at(s.kind)) << s.kind;
    EXPECT_EQ(counted, expected);
    // The schedule has no kinds beyond these nineteen.
    EXPECT_EQ(SpawnSchedules().size(), expected.size());
}

TEST_F(GameTest, FramesWithinAKindAreSortedAndUnique)
{
    for (const KindSchedule& s : SpawnSchedules()) {
        for (size_t i = 1; i < s.entries.size(); ++i) {
            // Strictly rising frames also rule out two entries on one frame.
            EXPECT_LT(s.entries[i - 1].frame, s.entries[i].frame) << s.kind << " " << s.entries[i].frame;
        }
    }
    // the generated runs, by their ends
    const KindSchedule* a2 = FindSchedule("gAgegner2List");
    ASSERT_NE(a2, nullptr);
    // The last entry of this kind is frame 4033 with coordinate 192.
    EXPECT_EQ(a2->entries.back().frame, 4033);
    EXPECT_EQ(a2->entries.back().coord, 192);
    // An unknown name gives null.
    EXPECT_EQ(FindSchedule("gNoSuchList"), nullptr);
}

TEST_F(GameTest, TheKindsTriggerFramesAreTheScheduleEntriesWithoutALine)
{
    // The six stage-one kinds keep their own trigger frame lists. These must equal the schedule's
    // trigger entries for the same name.
    const EnemyKind* kinds[] = {&kGegner1Kind, &kGegner1n2Kind, &kGegner2Kind,
                                &kGegner3Kind, &kGegner1n3Kind, &kGegner3n3Kind};
    for (const EnemyKind* k : kinds) {
        std::vector<int> own(k->triggerFrames.begin(), k->triggerFrames.end());
        EXPECT_EQ(Frames(ScheduleTriggerFrames(k->name)), own) << k->name;
    }
    EXPECT_EQ(Frames(ScheduleTriggerFrames("gBlockList")),
              (std::vector<int>{340, 341, 348, 349, 356, 364, 520, 536, 770, 790, 820, 840, 845, 860, 875, 900, 920,
                                940, 1220, 1228, 1236, 1244, 1252, 1425}));
    EXPECT_EQ(Frames(ScheduleTriggerFrames("gPowerUpList")), std::vector<int>{528});
}

// A keep entry appends at the kind's last coordinate.
TEST_F(GameTest, KeepEntriesReuseTheLatestCoordinate)
{
    struct Row {
        int stage;
        int flag, coord;
        std::map<int, double> at;  // frame -> coordinate on that frame
    };
    // Stage one's kind uses flag 17 and coordinate 18 and holds 112 across frames 1228 to 1244.
    // Stage two's uses element 10 for both and moves from 130 to 180 to 170.
    const Row rows[] = {
        {1, 17, 18, {{1228, 112}, {1236, 112}, {1244, 112}}},
        {2, 10, 10, {{770, 130}, {1400, 180}, {1650, 180}, {1770, 170}, {1780, 170}, {1800, 170}}},
    };
    for (const Row& row : rows) {
        // The sweep starts at frame 1 so that the kept coordinate comes from the earlier lines.
        for (int frame = 1; frame <= 1900; ++frame) {
            Counter(row.stage) = frame;
            EvaluateScheduleLines(row.stage);
            auto it = row.at.find(frame);
            if (it == row.at.end()) continue;
            EXPECT_EQ(gSpawnY[row.coord], it->second) << frame;
            // stage one keeps are trigger frames; the later stages raise the flag
            EXPECT_EQ(gSpawnFlags[row.flag], row.stage == 1 ? 0 : 1) << frame;
        }
        Counter(row.stage) = 0;
    }
}

TEST_F(GameTest, CoordinateOnlyLinesSetTheCoordinateAndNothingElse)
{
    // Frame 1350 of stage one has a coordinate-only line for element 11.
    gStage1Counter = 1350;
    EvaluateScheduleLines(1);
    EXPECT_EQ(gSpawnY[11], 140);
    EXPECT_EQ(gSpawnFlags[11], 0);
    EXPECT_EQ(gSpawnY[12], 50);  // gGegner1n3List's trigger line of the same frame
}

TEST_F(GameTest, ListEmptyingLinesRunInTheScheduleStep)
{
    struct Row {
        int stage;
        int frame;
        DimArray<ShotRecord>* shots;
        DimArray<EnemyRecord>* enemies;
    };
    const Row rows[] = {
        {1, 450, &gFireballList, nullptr},
        {1, 790, &gFireballList, nullptr},
        {2, 450, &gMachineABulletList, nullptr},
        {2, 451, nullptr, &gMachineAList},
    };
    // All three lists get a record in every row, so that emptying the named list is visible.
    for (const Row& row : rows) {
        gFireballList.Push(ShotRecord{});
        gMachineABulletList.Push(ShotRecord{});
        gMachineAList.Push(EnemyRecord{});
        // On the frame before, the list still holds its record.
        Counter(row.stage) = row.frame - 1;
        EvaluateScheduleLines(row.stage);
        EXPECT_EQ(row.shots ? row.shots->Bound(0) : row.enemies->Bound(0), 1) << row.frame;
        Counter(row.stage) = row.frame;
        EvaluateScheduleLines(row.stage);
        EXPECT_EQ(row.shots ? row.shots->Bound(0) : row.enemies->Bound(0), 0) << row.frame;
        Counter(row.stage) = 0;
        // The lists are emptied so the next row starts with exactly one record each.
        gFireballList.Redim(0, 0, 0, 0);
        gMachineABulletList.Redim(0, 0, 0, 0);
        gMachineAList.Redim(0, 0, 0, 0);
    }
}

TEST_F(GameTest, LinesTestTheirOwnCounterNotTheLevel)
{
    // Level 5 while stage one's counter is at 2720. The stage-one lines still fire, because they
    // read gStage1Counter.
    gStageLevel = 5;
    gStage1Counter = 2720;
    gStage3Counter = 0;
    // Runs stage one's schedule section by itself.
    StageOneScheduleSection();
    EXPECT_EQ(gSpawnFlags[15], 1);
    EXPECT_EQ(gSpawnY[12], 40);
    EXPECT_EQ(gSpawnFlags[16], 1);
    EXPECT_EQ(gSpawnY[17], 60);
}

// Frame 350 of stage one appends a gGegner2List record entering at x 300 and a gGegner1n3List
// record at 50; frame 2720 a gGegner1n3List record at 40 (the power-up's flag is raised too).
TEST_F(GameTest, ScheduleAndKindsMeetInTheFrame)
{
    game.ToMenu();
    game.MenuToGame();
    // The frame steps the counter to 350 before the lines run. The records are appended and then
    // moved once in the same frame, which gives x 300 - 0.5 and y -36 + 1.5 for gGegner2List.
    gStage1Counter = 349;
    game.Frame();
    ASSERT_EQ(gGegner2List.Bound(0), 1);
    EXPECT_EQ(gGegner2List.At(0).x, 300 - 0.5);
    EXPECT_EQ(gGegner2List.At(0).y, -36 + 1.5);
    ASSERT_EQ(gGegner1n3List.Bound(0), 1);
    EXPECT_EQ(gGegner1n3List.At(0).y, 50 - 1);
    // Likewise, the next frame reaches 2720 and appends gGegner1n3List's second record.
    gStage1Counter = 2719;
    game.Frame();
    ASSERT_EQ(gGegner1n3List.Bound(0), 2);
    EXPECT_EQ(gGegner1n3List.At(1).y, 40 - 1);
    EXPECT_EQ(gSpawnFlags[16], 1);
    EXPECT_EQ(gSpawnY[17], 60);
}

}  // namespace
