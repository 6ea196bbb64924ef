// The hero on the harness's 17 ms clock: the clamp before the step, key precedence, the fire
// cadence of both weapons, shot paths, and the animation.
#include <string>
#include <vector>

#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

std::string HeroDraw(GameHarness& game)
{
    for (const std::string& d : game.LastDraws()) {
        if (d.rfind("anim 0 ", 0) == 0) return d;
    }
    return "";
}

Calls ShotDraws(GameHarness& game)
{
    Calls out;
    for (const std::string& d : game.LastDraws()) {
        if (d.rfind("draw 1 ", 0) == 0) out.push_back(d);
    }
    return out;
}

// In the game, no enemies about: stage one's counter held at 0 by the interlude level.
void EnterQuietGame(GameHarness& game)
{
    game.ToMenu();
    game.MenuToGame();
    gStageLevel = 2;
    gStage1Counter = 0;
    gSingleShotList.Redim(0, 0, 0, 0);
    gNextShotTime = 0;
}

TEST_F(GameTest, TheHeroMovesThreePixelsPerFrame)
{
    EnterQuietGame(game);
    const double x = gHeroX;
    game.Frame({KEY_RIGHT});
    EXPECT_EQ(gHeroX, x + 3);
    game.Frame({KEY_RIGHT, KEY_LSHIFT});
    EXPECT_EQ(gHeroX, x + 5);
}

// Held against a bound the hero stands one step beyond it; released, it is pulled back.
TEST_F(GameTest, TheClampComesBeforeTheStep)
{
    struct Row {
        int key;
        double startX, startY;
        bool shift;
        double held;  // x or y while held
        double back;
    };
    const Row rows[] = {
        {KEY_RIGHT, 290, 100, false, 293, 290}, {KEY_RIGHT, 290, 100, true, 292, 290},
        {KEY_LEFT, -20, 100, false, -23, -20},  {KEY_UP, 100, 0, false, -3, 0},
        {KEY_DOWN, 100, 220, false, 223, 220},
    };
    for (const Row& row : rows) {
        game.Start();
        EnterQuietGame(game);
        gHeroX = row.startX;
        gHeroY = row.startY;
        const bool horizontal = row.key == KEY_LEFT || row.key == KEY_RIGHT;
        for (int i = 0; i < 3; ++i) {
            if (row.shift) {
                game.Frame({row.key, KEY_LSHIFT});
            } else {
                game.Frame({row.key});
            }
            EXPECT_EQ(horizontal ? gHeroX : gHeroY, row.held) << row.key;
        }
        game.Frame();
        EXPECT_EQ(horizontal ? gHeroX : gHeroY, row.back) << row.key;
    }
}

TEST_F(GameTest, RightAndDownWinOverTheirOpposites)
{
    EnterQuietGame(game);
    gHeroX = 100;
    gHeroY = 100;
    game.Frame({KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN});
    EXPECT_EQ(gHeroX, 103);
    EXPECT_EQ(gHeroY, 103);
}

TEST_F(GameTest, APausedHeroIsOnlyPulledBackOntoItsBound)
{
    EnterQuietGame(game);
    gHeroX = 290;
    game.Frame({KEY_RIGHT});
    EXPECT_EQ(gHeroX, 293);
    gPaused = 1;
    gPauseOption = 0;  // a new X on the pause menu would choose a line
    game.Frame({KEY_RIGHT, KEY_X});
    EXPECT_EQ(gHeroX, 290);
    EXPECT_EQ(gSingleShotList.Bound(0), 0);
    EXPECT_EQ(gHeroSpeed, 3);
    game.Frame({KEY_LSHIFT});
    EXPECT_EQ(gHeroSpeed, 2);  // rewritten in paused frames too
}

// On the 17 ms clock: a single shot at once, then every 12 frames (204 ms > 200); spread
// shots every 9 (153 ms > 150); the shared time carries across a weapon switch.
TEST_F(GameTest, FireCadenceOnTheVirtualClock)
{
    EnterQuietGame(game);
    std::vector<int> fired;
    int before = 0;
    for (int f = 1; f <= 40; ++f) {
        game.Frame({KEY_X});
        if (gSingleShotList.Bound(0) > before) fired.push_back(f);
        before = gSingleShotList.Bound(0);
    }
    EXPECT_EQ(fired, (std::vector<int>{1, 13, 25, 37}));
    const double next = gNextShotTime;
    EXPECT_EQ(next, game.clockMs() - 3 * 17 + 200);

    gWeapon = 2;
    fired.clear();
    before = 0;
    for (int f = 1; f <= 30; ++f) {
        game.Frame({KEY_X});
        if (gSpreadShotList.Bound(0) > before) fired.push_back(f);
        before = gSpreadShotList.Bound(0);
    }
    // the last single shot set the next time: 9 frames later (153 ms > 3 * 17 + ... )
    EXPECT_EQ(fired, (std::vector<int>{9, 18, 27}));
    EXPECT_GT(gSingleShotList.Bound(0), 0);  // single shots in flight fly on
}

TEST_F(GameTest, ASingleShotsPath)
{
    EnterQuietGame(game);
    gHeroX = 5;
    gHeroY = 100;
    game.Frame({KEY_X});
    EXPECT_EQ(ShotDraws(game), Calls{"draw 1 40 120"});
    int frames = 1;
    while (gSingleShotList.Bound(0) > 0) {
        ASSERT_EQ(ShotDraws(game), Calls{"draw 1 " + std::to_string(35 + 5 * frames) + " 120"});
        game.Frame();
        ++frames;
    }
    EXPECT_EQ(frames, 58);
    EXPECT_TRUE(ShotDraws(game).empty());  // removed at 325 without a draw
}

TEST_F(GameTest, SpreadShotsFanOutAndDrawBulletByBullet)
{
    EnterQuietGame(game);
    gWeapon = 2;
    gHeroX = 100;
    gHeroY = 100;
    game.Frame({KEY_X});
    EXPECT_EQ(ShotDraws(game), (Calls{"draw 1 135 120", "draw 1 135 121", "draw 1 135 119"}));
    game.Frames(9, {KEY_X});  // the second spread shot 9 frames later (153 ms)
    ASSERT_EQ(gSpreadShotList.Bound(0), 2);
    EXPECT_EQ(ShotDraws(game), (Calls{"draw 1 180 120", "draw 1 135 120", "draw 1 180 130", "draw 1 135 121",
                                      "draw 1 180 110", "draw 1 135 119"}));
    const SpreadShotRecord& s = gSpreadShotList.At(0);
    EXPECT_EQ(s.y2 - s.y3, 2 * 10);
    gPaused = 1;
    game.Frame({KEY_X});
    EXPECT_EQ(gSpreadShotList.At(0).x1, 180);  // paused: standing, still drawn
    EXPECT_EQ(ShotDraws(game).size(), 6u);
}

TEST_F(GameTest, TheHeroAnimatesEveryElevenUnpausedFrames)
{
    EnterQuietGame(game);
    gHeroAnimTimer = 0;
    gHeroFrame = 0;
    std::vector<double> frames;
    for (int f = 1; f <= 90; ++f) {
        game.Frame();
        frames.push_back(gHeroFrame);
    }
    EXPECT_EQ(frames[9], 0);
    EXPECT_EQ(frames[10], 1);
    EXPECT_EQ(frames[76], 7);
    EXPECT_EQ(frames[87], 1);  // 8 wraps to 1; frame 0 never comes back
    EXPECT_EQ(HeroDraw(game), "anim 0 1 " + std::to_string(int(gHeroX)) + " " + std::to_string(int(gHeroY)));
    gPaused = 1;
    game.Frames(30);
    EXPECT_EQ(gHeroFrame, 1);
}

}  // namespace
