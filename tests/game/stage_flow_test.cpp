// Stage flow frame by frame: the stage music and title cards, the three boss timers as tables
// of timer value to mode, and the defeat timers through the interludes into the ending.
#include <string>
#include <vector>

#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

const char* const STAGE_ONE_MUSIC = "music Brasswind_-_03_-_Straw_Fields.mp3 1";
const char* const STAGE_TWO_MUSIC = "music Quillfox1_-_01_-_Chiptuned.mp3 1";

bool Contains(const Calls& calls, const std::string& call)
{
    for (const std::string& c : calls) {
        if (c == call) return true;
    }
    return false;
}

TEST_F(GameTest, StageOneStartsItsMusicInItsFirstFrame)
{
    game.ToMenu();
    gMenuItem = 1;
    game.Frame({KEY_X});
    EXPECT_EQ(gStage1Counter, 1);
    // the frame head sends the volume too; the stage sends it again before its music
    EXPECT_EQ(game.LastCalls("volume"), (Calls{"volume 0.06", "volume 0.06"}));
    EXPECT_EQ(game.LastCalls("music"), Calls{STAGE_ONE_MUSIC});
    game.Frame();
    EXPECT_TRUE(game.LastCalls("music").empty());
}

TEST_F(GameTest, TitleCardsShowFromFrameTwoToNinetyNine)
{
    struct Row {
        double* counter;
        double level;
        const char* card;
    };
    const Row rows[] = {{&gStage1Counter, 1, "draw 28 0 0"}, {&gStage2Counter, 3, "draw 59 0 0"},
                        {&gStage3Counter, 5, "draw 65 0 0"}};
    for (const Row& row : rows) {
        game.Start();
        game.ToMenu();
        game.MenuToGame();
        gStage1Counter = 0;
        gStageLevel = row.level;
        std::vector<int> shown;
        for (int f = 1; f <= 101; ++f) {
            game.Frame();
            if (Contains(game.LastDraws(), row.card)) shown.push_back(int(*row.counter));
        }
        ASSERT_EQ(shown.size(), 98u) << row.card;
        EXPECT_EQ(shown.front(), 2);
        EXPECT_EQ(shown.back(), 99);
    }
}

TEST_F(GameTest, LaterStagesStartMusicInFrameTwoAndAgainInEveryPausedFrame)
{
    game.ToMenu();
    game.MenuToGame();
    gStage1Counter = 0;
    gStageLevel = 3;
    game.Frame();
    EXPECT_TRUE(game.LastCalls("music").empty());
    game.Frame();
    EXPECT_EQ(game.LastCalls("music"), Calls{STAGE_TWO_MUSIC});
    gPaused = 1;  // the counter stands on 2
    game.Frame();
    EXPECT_EQ(game.LastCalls("music"), Calls{STAGE_TWO_MUSIC});
    game.Frame();
    EXPECT_EQ(game.LastCalls("music"), Calls{STAGE_TWO_MUSIC});
    EXPECT_EQ(gStage2Counter, 2);
}

// Timer value (after the frame's step) to (mode, anim), sweeping the boss timers alone.
TEST_F(GameTest, FirstBossTimerModes)
{
    gStage1Counter = 3001;
    struct Span {
        int from, to;
        double mode, anim;
    };
    const Span spans[] = {{1, 209, 1, 1},      {210, 799, 2, 2},    {800, 1199, 1, 1},
                          {1200, 1599, 3, 4},  {1600, 2000, 1, 1},  {2001, 2600, 4, 5}};
    for (const Span& s : spans) {
        for (int v = s.from; v <= s.to; ++v) {
            FirstBossTimerSection();
            ASSERT_EQ(gBoss1Timer, v);
            ASSERT_EQ(gBoss1Mode, s.mode) << v;
            ASSERT_EQ(gBoss1Anim, s.anim) << v;
        }
    }
    // above 2000 mode 4 is set in every frame, also while the timer stands still
    gStage1Counter = 0;
    gBoss1Mode = 0;
    FirstBossTimerSection();
    EXPECT_EQ(gBoss1Timer, 2600);
    EXPECT_EQ(gBoss1Mode, 4);
}

TEST_F(GameTest, SecondBossTimerCyclesEveryFiveHundredFrames)
{
    gStage2Counter = 4201;
    std::vector<double> timers;
    for (int f = 1; f <= 1001; ++f) {
        SecondBossTimerSection();
        timers.push_back(gBoss2Timer);
        const double expected = gBoss2Timer == 0 ? 2 : gBoss2Timer < 200 ? 1 : 2;
        ASSERT_EQ(gBoss2Mode, expected) << f;
    }
    EXPECT_EQ(timers[498], 499);
    EXPECT_EQ(timers[499], 0);
    EXPECT_EQ(timers[500], 1);
    EXPECT_EQ(timers[999], 0);
    // paused: the timer stands
    gPaused = 1;
    SecondBossTimerSection();
    EXPECT_EQ(gBoss2Timer, 1);
}

TEST_F(GameTest, LastBossTimerCyclesThroughFourModes)
{
    gStage3Counter = 4201;
    for (int f = 1; f <= 1699 + 10; ++f) {
        LastBossTimerSection();
        const int v = f <= 1699 ? f : f - 1699;  // reaching 1700 starts over at 1
        ASSERT_EQ(gBoss3Timer, v) << f;
        const double mode = v < 200 ? 1 : v < 600 ? 2 : v < 1100 ? 3 : 4;
        ASSERT_EQ(gBoss3Mode, mode) << f;
    }
}

// T from 1 (the boss Parts set it), frame by frame through the interlude.
TEST_F(GameTest, FirstDefeatTimerLeadsThroughTheInterludeToStageTwo)
{
    game.ToMenu();
    game.MenuToGame();
    gBoss1DefeatTimer = 1;
    gLives = 1;
    gHeroY = 220;  // below the stage-one enemies of these frames
    gBackgroundFlags[BG_STURM1] = 1;
    game.Frame();
    EXPECT_EQ(gBoss1DefeatTimer, 2);
    EXPECT_EQ(game.LastCalls("stopmusic"), Calls{"stopmusic"});
    game.Frames(197);
    EXPECT_EQ(gBoss1DefeatTimer, 199);
    EXPECT_EQ(gStageLevel, 1);
    game.Frame();
    EXPECT_EQ(gBoss1DefeatTimer, 200);
    EXPECT_EQ(gStageLevel, 2);
    EXPECT_EQ(gStage1Counter, 0);
    EXPECT_EQ(gLives, 3);
    for (auto* layer : {&gBackdropLayer, &gBergeLayer, &gBuschLayer, &gDune1Layer}) EXPECT_EQ(layer->Bound(0), 0);
    EXPECT_EQ(gSturm1Layer.Bound(0), 1);  // the storm layers are kept
    game.Frames(99);
    EXPECT_EQ(gStageLevel, 2);
    game.Frame();
    EXPECT_EQ(gStageLevel, 3);
    EXPECT_EQ(gBoss1DefeatTimer, 0);
    // re-armed, the layers that follow in the same frame start again with a stage-two piece
    for (auto* layer : {&gBackdropLayer, &gBergeLayer, &gBuschLayer, &gDune1Layer}) {
        ASSERT_EQ(layer->Bound(0), 1);
    }
    EXPECT_EQ(gBackdropLayer.At(0).x, -0.1);
    EXPECT_EQ(gDune1Layer.At(0).x, -1.5);
    EXPECT_EQ(gSturm1Layer.Bound(0), 1);
    EXPECT_EQ(gSturm1Layer.At(0).x, -5);  // the first frame's piece starts moving
    EXPECT_EQ(gStage2Counter, 0);  // stage two's counter runs from the next frame
    game.Frame();
    EXPECT_EQ(gStage2Counter, 1);
}

TEST_F(GameTest, SecondDefeatTimerLeadsToStageThree)
{
    game.ToMenu();
    game.MenuToGame();
    gStageLevel = 3;
    gStage2Counter = 4500;
    gBoss2DefeatTimer = 199;
    game.Frame();
    EXPECT_EQ(gStageLevel, 4);
    EXPECT_EQ(gStage2Counter, 0);
    gBoss2DefeatTimer = 299;
    game.Frame();
    EXPECT_EQ(gStageLevel, 5);
    EXPECT_EQ(gBoss2DefeatTimer, 0);
}

TEST_F(GameTest, LastDefeatTimerEndsInTheEndingAndIsNeverReset)
{
    game.ToMenu();
    game.MenuToGame();
    gStageLevel = 5;
    gStage3Counter = 5000;
    gBoss3DefeatTimer = 1;
    game.Frame();
    EXPECT_EQ(game.LastCalls("stopmusic"), Calls{"stopmusic"});
    game.Frames(198);
    EXPECT_EQ(gBoss3DefeatTimer, 200);
    EXPECT_EQ(gStageLevel, 6);
    EXPECT_EQ(gStage3Counter, 5199);  // kept: the last-boss timer cycles on
    game.Frames(100);
    EXPECT_EQ(gBoss3DefeatTimer, 300);
    EXPECT_EQ(gStageLevel, 6);
    game.Frames(49);
    EXPECT_TRUE(game.LastCalls("music").empty());
    game.Frame();
    EXPECT_EQ(gBoss3DefeatTimer, 350);
    EXPECT_EQ(game.LastCalls("volume"), (Calls{"volume 0.06", "volume 0.06"}));
    EXPECT_EQ(game.LastCalls("music"), Calls{STAGE_TWO_MUSIC});
    // a pause that holds T on 350 restarts the music in every paused frame
    gPaused = 1;
    game.Frame();
    EXPECT_EQ(game.LastCalls("music"), Calls{STAGE_TWO_MUSIC});
    EXPECT_EQ(gBoss3DefeatTimer, 350);
    gPaused = 0;
    game.Frames(99);
    EXPECT_EQ(gScene, SCENE_GAME);
    game.Frame();
    EXPECT_EQ(gBoss3DefeatTimer, 450);
    EXPECT_EQ(gScene, SCENE_ENDING);
}

TEST_F(GameTest, DefeatTimersStandStillWhilePaused)
{
    game.ToMenu();
    game.MenuToGame();
    gBoss1DefeatTimer = 2;
    gPaused = 1;
    game.Frame();
    EXPECT_EQ(gBoss1DefeatTimer, 2);
    EXPECT_EQ(game.LastCalls("stopmusic"), Calls{"stopmusic"});  // the step is repeated
}

}  // namespace
