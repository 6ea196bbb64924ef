// The whole game on the harness's recorder: one run from the intro to the program's end with the
// autopilot's keys, every boss beaten by the hero's shots. The only state the test writes is
// gLives, held at 3 between frames. Also the last boss's kill leading into the ending.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/game/autopilot.h"
#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

std::string Num(double v) { return std::to_string(static_cast<long long>(v)); }

// A music call with the counter that placed it: the running stage's counter, or the defeat
// timer of the final interlude; StopMusic with the defeat timer that stands at 2.
std::string MusicMilestone(const GameCall& c)
{
    if (c.name == "stopmusic") {
        if (gBoss1DefeatTimer == 2) return "stop T1=2";
        if (gBoss2DefeatTimer == 2) return "stop T2=2";
        if (gBoss3DefeatTimer == 2) return "stop T3=2";
        return "stop ?";
    }
    std::string at = "?";
    if (gStageLevel == 1) at = "s1=" + Num(gStage1Counter);
    if (gStageLevel == 3) at = "s2=" + Num(gStage2Counter);
    if (gStageLevel == 5) at = "s3=" + Num(gStage3Counter);
    if (gStageLevel == 6) at = "T3=" + Num(gBoss3DefeatTimer);
    return c.text + " " + at;
}

struct RunRecord {
    int removal[3] = {0, 0, 0};       // frame in which each boss left its list
    int levelFrame[7] = {0};          // frame in which gStageLevel became n
    std::vector<double> levels;       // the levels in the order reached
    int endingFrame = 0;              // first frame in SCENE_ENDING
    int endFrame = 0;                 // the frame that ended the program
    int gameOvers = 0;
    std::vector<std::string> music;
    double boss3ThrowLetters = 0;
};

TEST_F(GameTest, PlaysFromTheIntroThroughThreeStagesAndTheirBossesToTheEnd)
{
    Autopilot pilot;
    RunRecord run;
    run.levels.push_back(gStageLevel);
    DimArray<EnemyRecord>* bosses[3] = {&gBoss1List, &gBoss2List, &gBoss3List};
    int bound[3] = {0, 0, 0};
    double level = gStageLevel;
    for (int n = 0; n < 40000; ++n) {
        gLives = 3;
        bool running = game.Frame(pilot.Keys());
        int f = game.frame();
        for (const GameCall& c : game.calls) {
            if (c.name == "music" || c.name == "stopmusic") run.music.push_back(MusicMilestone(c));
            if (c.name == "end") run.endFrame = f;
        }
        game.calls.clear();  // a whole run would not fit
        for (int b = 0; b < 3; ++b) {
            int now = bosses[b]->Bound(0);
            if (bound[b] == 1 && now == 0) run.removal[b] = f;
            bound[b] = now;
        }
        if (gStageLevel != level) {
            level = gStageLevel;
            run.levels.push_back(level);
            if (level >= 1 && level <= 6) run.levelFrame[int(level)] = f;
        }
        if (gScene == SCENE_GAME_OVER) ++run.gameOvers;
        if (gScene == SCENE_ENDING && run.endingFrame == 0) run.endingFrame = f;
        if (!running) break;
    }

    EXPECT_EQ(run.gameOvers, 0);
    EXPECT_EQ(run.levels, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    for (int b = 0; b < 3; ++b) EXPECT_GT(run.removal[b], 0) << "boss " << b + 1;
    // Each interlude 199 unpaused frames after its boss left, each next stage 299.
    EXPECT_EQ(run.levelFrame[2], run.removal[0] + 199);
    EXPECT_EQ(run.levelFrame[3], run.removal[0] + 299);
    EXPECT_EQ(run.levelFrame[4], run.removal[1] + 199);
    EXPECT_EQ(run.levelFrame[5], run.removal[1] + 299);
    EXPECT_EQ(run.levelFrame[6], run.removal[2] + 199);
    EXPECT_EQ(run.endingFrame, run.removal[2] + 449);
    EXPECT_EQ(run.endFrame, run.endingFrame + 5740);  // ending frame 5741
    EXPECT_TRUE(game.ended());
    EXPECT_EQ(gEndingTimer, 5741);
    EXPECT_EQ(run.music, (std::vector<std::string>{
                             "Brasswind_-_03_-_Straw_Fields.mp3 s1=1", "stop T1=2",
                             "Quillfox1_-_01_-_Chiptuned.mp3 s2=2", "stop T2=2", "bleepbloop.mp3 s3=2", "stop T3=2",
                             "Quillfox1_-_01_-_Chiptuned.mp3 T3=350"}));
    EXPECT_GT(run.endFrame, 20000);
    EXPECT_LT(run.endFrame, 26000);
    RecordProperty("frames", run.endFrame);
    RecordProperty("bossRemovals", std::to_string(run.removal[0]) + " " + std::to_string(run.removal[1]) + " " +
                                       std::to_string(run.removal[2]));
}

// From the last boss's entry with 149 hits taken: one more hit, then the defeat timer's steps
// counted from the boss's removal (T 1) into the ending.
TEST_F(GameTest, TheLastBossKillLeadsIntoTheEnding)
{
    game.ToMenu();
    game.MenuToGame();
    gStageLevel = 5;  // the harness's short cut to the boss's entry
    gStage3Counter = 4199;
    gHeroX = 20;
    gHeroY = 100;
    game.Frames(60);
    ASSERT_EQ(gBoss3List.Bound(0), 1);
    gBoss3List.At(0).hitsTaken = 149;
    int removal = 0;
    std::vector<std::string> steps;
    game.calls.clear();
    for (int n = 0; n < 600 && !game.ended(); ++n) {
        int f = game.frame() + 1;
        gLives = removal > 0 && f == removal + 199 ? 1 : 3;  // T 200 gives the lives back
        game.Frame({KEY_X});
        if (removal == 0 && gBoss3List.Bound(0) == 0) {
            removal = f;
            EXPECT_EQ(gBoss3DefeatTimer, 1);
        }
        for (const GameCall& c : game.calls) {
            if (c.name == "stopmusic" || c.name == "music") steps.push_back(c.Str() + " T" + Num(gBoss3DefeatTimer));
        }
        if (removal > 0 && f == removal + 199) {
            EXPECT_EQ(gStageLevel, 6);
            EXPECT_EQ(gLives, 3);
        }
        if (removal > 0 && f == removal + 349) {
            Calls calls = game.LastCalls();
            auto music = std::find(calls.begin(), calls.end(), "music Quillfox1_-_01_-_Chiptuned.mp3 1");
            ASSERT_NE(music, calls.end());
            ASSERT_NE(music, calls.begin());
            EXPECT_EQ(*(music - 1), "volume 0.06");
        }
        if (gScene == SCENE_ENDING) break;
        game.calls.clear();
    }
    ASSERT_GT(removal, 0);
    EXPECT_EQ(game.frame(), removal + 449);
    EXPECT_EQ(gBoss3DefeatTimer, 450);
    EXPECT_EQ(gLives, 3);
    EXPECT_EQ(steps, (std::vector<std::string>{"stopmusic T2", "music Quillfox1_-_01_-_Chiptuned.mp3 1 T350"}));
    // The frame that enters the ending still draws the game, then the first ending frame.
    Calls draws = game.LastDraws();
    ASSERT_GE(draws.size(), 3u);
    EXPECT_EQ(draws[draws.size() - 2], "draw 4 10 10");  // the lives display, last of the game
    EXPECT_EQ(draws.back(), "draw 111 0 0");
    EXPECT_EQ(gEndingTimer, 1);
}

}  // namespace
