// The first boss over the harness's recorder (fixed seed): section 14 run on its own for the
// spawn, bob, sweep, animations, coins, contact and death; the launchers; and whole game frames
// for the boss timer's draws and the kill that leads into stage two.
#include <string>
#include <vector>

#include "core/maths.h"
#include "game/enemy_engine.h"
#include "game/stage_one_enemies.h"
#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

// What the generator gives for the fixed seed: y of the first two launches (20 + RandomInt(200)).
constexpr double SEEDED_Y1 = 176, SEEDED_Y2 = 36;

class FirstBossTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        gHeroX = 0;  // hero box (23, 1001, 28, 32): out of the boss's and the coins' reach
        gHeroY = 1000;
        gWeapon = 1;
        gStageLevel = 1;
    }

    Calls Step() { return RunSection(FirstBossSection); }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i) Step();
    }
    // A boss that has entered: x 280, y 93, the given phase.
    EnemyRecord& Boss(double phase = 0)
    {
        EnemyRecord r;
        r.x = 280;
        r.y = 93;
        r.phase = phase;
        r.hitsNeeded = 160;
        gBoss1List.Push(r);
        return gBoss1List.At(-1);
    }
    void ShootAt(double x, double y)
    {
        ShotRecord s;
        s.x = x;
        s.y = y;
        gSingleShotList.Push(s);
    }
    // Whole game frames in stage one from the given counter.
    void PlayFrom(double counter)
    {
        gScene = SCENE_GAME;
        gStage1Counter = counter;
    }
};

TEST_F(FirstBossTest, AppearsAtStageOneFrame3000AndEntersAtOnce)
{
    gBoss1Mode = 1;
    gBoss1Anim = 1;
    gStage1Counter = 3000;
    EXPECT_EQ(Step(), Calls{"draw 20 318 92"});
    ASSERT_EQ(gBoss1List.Bound(0), 1);
    const EnemyRecord& boss = gBoss1List.At(0);
    EXPECT_EQ(boss.x, 318);
    EXPECT_EQ(boss.y, 93 - 0.1);
    EXPECT_EQ(boss.phase, 1);
    EXPECT_EQ(boss.hitsNeeded, 160);
    gStage1Counter = 3001;
    Steps(19);
    EXPECT_EQ(gBoss1List.At(0).x, 280);  // 2 px per frame, then it stays
    Step();
    EXPECT_EQ(gBoss1List.At(0).x, 280);
    EXPECT_EQ(gBoss1List.Bound(0), 1);
}

TEST_F(FirstBossTest, NoBossIsAppendedInAPausedFrame)
{
    gStage1Counter = 3000;
    gPaused = 1;
    Steps(3);
    EXPECT_EQ(gBoss1List.Bound(0), 0);
    gPaused = 0;
    Step();
    EXPECT_EQ(gBoss1List.Bound(0), 1);
}

TEST_F(FirstBossTest, OutsideTheSweepItBobsByATenthOver20FrameLegs)
{
    EnemyRecord& boss = Boss();
    double y = 93;
    for (int turn = 1; turn <= 40; ++turn) {
        Step();
        if (turn < 20) y -= 0.1;
        if (turn > 20) y += 0.1;
        ASSERT_EQ(boss.y, y) << turn;
    }
    EXPECT_EQ(boss.phase, 0);  // 40 = twice the leg
    EXPECT_EQ(gBoss1BobStep, 0.1);
    EXPECT_EQ(gBoss1BobHalf, 20);
}

TEST_F(FirstBossTest, PhaseCountsPausedAndDestroyedButBobAndEntryNeedTheBossAlive)
{
    EnemyRecord& boss = Boss();
    boss.x = 300;
    gPaused = 1;
    Step();
    EXPECT_EQ(boss.phase, 1);
    EXPECT_EQ(boss.y, 93 - 0.1);  // paused, it still bobs and enters
    EXPECT_EQ(boss.x, 298);
    boss.hitsTaken = 160;
    Step();
    EXPECT_EQ(boss.phase, 2);
    EXPECT_EQ(boss.y, 93 - 0.1);
    EXPECT_EQ(boss.x, 298);
}

// Mode 4 from sweep timer 0 with phase 0: 119 frames up at 1 px, phase 240 at timer 120, then
// 240-frame legs starting downwards.
TEST_F(FirstBossTest, TheSweepPathOverItsFirst400Frames)
{
    gBoss1Mode = 4;
    EnemyRecord& boss = Boss(0);
    struct Point {
        int frame;
        double y;
        double half;
    };
    const Point points[] = {
        {1, 92, 120},   {119, -26, 120}, {120, -25, 120}, {121, -24, 240},
        {359, 214, 240}, {360, 213, 240}, {400, 173, 240},
    };
    int frame = 0;
    for (const Point& p : points) {
        while (frame < p.frame) {
            Step();
            ++frame;
        }
        EXPECT_EQ(boss.y, p.y) << p.frame;
        EXPECT_EQ(gBoss1BobHalf, p.half) << p.frame;
    }
    EXPECT_EQ(gBoss1SweepTimer, 400);
    EXPECT_EQ(gBoss1BobStep, 1);
}

TEST_F(FirstBossTest, AtSweepTimer120ThePhaseIsSetTo240)
{
    gBoss1Mode = 4;
    EnemyRecord& boss = Boss(17);
    gBoss1SweepTimer = 119;
    Step();
    EXPECT_EQ(gBoss1SweepTimer, 120);
    EXPECT_EQ(boss.phase, 241);  // set before the walk's own step
}

TEST_F(FirstBossTest, PausedInTheSweepItBobsByATenthAndThrowsNoCoin)
{
    gBoss1Mode = 4;
    gBoss1SweepTimer = 10;
    gBoss1CoinTimer = 49;
    EnemyRecord& boss = Boss(5);
    gPaused = 1;
    Steps(3);
    EXPECT_EQ(boss.phase, 8);
    EXPECT_EQ(boss.y, 93 - 0.1 - 0.1 - 0.1);
    EXPECT_EQ(gBoss1BobStep, 0.1);
    EXPECT_EQ(gBoss1BobHalf, 120);  // the sweep's leg still holds
    EXPECT_EQ(gBoss1SweepTimer, 10);
    EXPECT_EQ(gBoss1CoinTimer, 49);
    EXPECT_EQ(gBoss1CoinList.Bound(0), 0);
}

// Slot and cell drawn by (anim, mode) and the record's frame and timer; the one-shot animations
// hand over to the attack loop at frame 15, whose timer then steps a second time.
TEST_F(FirstBossTest, DrawsByAnimationAndMode)
{
    struct Row {
        double anim, mode, frame, timer;
        Calls draws;
        double animAfter, frameAfter, timerAfter;
    };
    const Row rows[] = {
        {1, 1, 3, 4, {"draw 20 280 92"}, 1, 3, 4},               // plain: no timer step
        {2, 2, 0, 0, {"anim 21 0 280 72"}, 2, 0, 1},             // bomb, 20 px higher
        {2, 2, 7, 10, {"anim 21 8 280 72"}, 2, 8, 0},            // a frame step
        {2, 2, 14, 10, {"anim 19 0 280 92"}, 3, 0, 1},           // hand-over at 15
        {4, 3, 5, 2, {"anim 25 5 280 72"}, 4, 5, 3},             // star
        {5, 4, 14, 10, {"anim 19 0 280 92"}, 3, 0, 1},           // coin, hand-over
        {3, 2, 4, 10, {"anim 19 0 280 92"}, 3, 0, 0},            // the loop wraps after 4
        {3, 1, 2, 0, {"anim 19 2 280 92", "draw 20 280 92"}, 3, 2, 1},
        {0, 0, 3, 0, {}, 0, 3, 0},                               // after the defeat: nothing
    };
    for (const Row& row : rows) {
        gBoss1List.Redim(0, 0, 0, 0);
        gBoss1Anim = row.anim;
        gBoss1Mode = row.mode;
        EnemyRecord& boss = Boss(0);
        boss.frame = row.frame;
        boss.animTimer = row.timer;
        EXPECT_EQ(Step(), row.draws) << row.anim << " " << row.frame;
        EXPECT_EQ(gBoss1Anim, row.animAfter) << row.anim << " " << row.frame;
        EXPECT_EQ(boss.frame, row.frameAfter) << row.anim << " " << row.frame;
        EXPECT_EQ(boss.animTimer, row.timerAfter) << row.anim << " " << row.frame;
    }
}

// The boss timer drives the draws through whole frames: plain, the bomb animation from 210,
// plain from 800, the star animation from 1200, plain from 1600, the coin animation from 2001.
TEST_F(FirstBossTest, TheBossTimerLeadsThroughTheModes)
{
    PlayFrom(2999);
    struct Expect {
        double timer;
        double mode;
        double anim;
        double slot;
    };
    const Expect expects[] = {{1, 1, 1, 20},   {209, 1, 1, 20},  {210, 2, 2, 21}, {799, 2, 3, 19},
                              {800, 1, 1, 20}, {1200, 3, 4, 25}, {1599, 3, 3, 19}, {1600, 1, 1, 20},
                              {2000, 1, 1, 20}, {2001, 4, 5, 33}};
    for (const Expect& e : expects) {
        while (gBoss1Timer < e.timer) {
            gLives = 3;
            ASSERT_TRUE(game.Frame());
        }
        ASSERT_EQ(gBoss1List.Bound(0), 1);
        EXPECT_EQ(gBoss1Mode, e.mode) << e.timer;
        EXPECT_EQ(gBoss1Anim, e.anim) << e.timer;
        bool drawn = false;
        for (const GameCall& c : game.calls) {
            if (c.frame == game.frame() && (c.name == "draw" || c.name == "anim") && c.args[0] == e.slot) drawn = true;
        }
        EXPECT_TRUE(drawn) << e.timer;
    }
}

TEST_F(FirstBossTest, LaunchersRunOnTheGlobalsAloneWithTheirOwnPeriods)
{
    RandomSeed(TEST_MODE_SEED);
    gBoss1Mode = 2;
    for (int i = 0; i < 19; ++i) BulletEnemyLauncher();
    EXPECT_EQ(gBulletEnemyList.Bound(0), 0);
    BulletEnemyLauncher();
    ASSERT_EQ(gBulletEnemyList.Bound(0), 1);
    EXPECT_EQ(gBulletEnemyTimer, 0);
    for (int i = 0; i < 20; ++i) BulletEnemyLauncher();
    ASSERT_EQ(gBulletEnemyList.Bound(0), 2);
    const EnemyRecord& first = gBulletEnemyList.At(0);
    EXPECT_EQ(first.x, 320);
    EXPECT_EQ(first.y, SEEDED_Y1);
    EXPECT_EQ(first.hitsNeeded, 3);
    EXPECT_EQ(gBulletEnemyList.At(1).y, SEEDED_Y2);
    for (int i = 0; i < 40; ++i) StarLauncher();  // stars need mode 3
    EXPECT_EQ(gStarList.Bound(0), 0);

    gBoss1Mode = 3;
    for (int i = 0; i < 30; ++i) StarLauncher();
    ASSERT_EQ(gStarList.Bound(0), 1);
    EXPECT_EQ(gStarList.At(0).hitsNeeded, 2);
    EXPECT_GE(gStarList.At(0).y, 20);
    EXPECT_LE(gStarList.At(0).y, 220);

    // Paused or outside stage one nothing counts.
    gPaused = 1;
    StarLauncher();
    gPaused = 0;
    gStageLevel = 3;
    StarLauncher();
    EXPECT_EQ(gStarTimer, 0);
}

TEST_F(FirstBossTest, LauncherTimersSurviveTheGameResetSoALaterPeriodStartsEarly)
{
    gBoss1Mode = 2;
    for (int i = 0; i < 15; ++i) BulletEnemyLauncher();
    ResetGameState(RESET_RETRY);
    EXPECT_EQ(gBulletEnemyTimer, 15);
    gBoss1Mode = 2;
    for (int i = 0; i < 5; ++i) BulletEnemyLauncher();
    EXPECT_EQ(gBulletEnemyList.Bound(0), 1);
}

TEST_F(FirstBossTest, InTheSweepACoinComesEvery50FramesAndScrolls)
{
    gBoss1Mode = 4;
    EnemyRecord& boss = Boss(0);
    Steps(49);
    EXPECT_EQ(gBoss1CoinList.Bound(0), 0);
    Step();
    ASSERT_EQ(gBoss1CoinList.Bound(0), 1);
    const ShotRecord& coin = gBoss1CoinList.At(0);
    EXPECT_EQ(coin.x, boss.x + 4 - 1.1);  // thrown, then walked in the same frame
    EXPECT_EQ(coin.y, boss.y + 16);
    EXPECT_EQ(gBoss1CoinTimer, 0);
    Steps(50);
    EXPECT_EQ(gBoss1CoinList.Bound(0), 2);
    gPaused = 1;
    double x = gBoss1CoinList.At(0).x;
    Calls calls = Step();
    EXPECT_EQ(gBoss1CoinList.At(0).x, x);  // paused coins stand still but are drawn
    EXPECT_EQ(calls.back(), "draw 34 " + std::to_string(int(gBoss1CoinList.At(1).x)) + " " +
                                std::to_string(int(gBoss1CoinList.At(1).y)));
}

TEST_F(FirstBossTest, ACoinLeavesBelowXMinus8AndATouchCostsALifeAndTheCoin)
{
    ShotRecord coin;
    coin.x = -6.9;
    gBoss1CoinList.Push(coin);
    Step();
    ASSERT_EQ(gBoss1CoinList.Bound(0), 1);
    EXPECT_EQ(gBoss1CoinList.At(0).x, -8);  // not below -8 yet
    Step();
    EXPECT_EQ(gBoss1CoinList.Bound(0), 0);

    gHeroX = 100;
    gHeroY = 100;  // hero box (123, 101, 28, 32)
    coin.x = 150 + 1.1;
    coin.y = 132;  // 12 x 12 box reaches into the hero box's last column and row
    gBoss1CoinList.Push(coin);
    Step();
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(gBoss1CoinList.Bound(0), 0);
}

// The coin timer is reset only by a throw: past 50 during the explosion it never throws again.
TEST_F(FirstBossTest, ACoinTimerPast50DuringTheExplosionStopsEveryLaterBossCoin)
{
    gBoss1Mode = 4;
    gBoss1CoinTimer = 40;
    EnemyRecord& boss = Boss();
    boss.hitsTaken = 160;
    Steps(46);
    EXPECT_EQ(gBoss1List.Bound(0), 0);
    EXPECT_EQ(gBoss1CoinList.Bound(0), 0);
    EXPECT_EQ(gBoss1CoinTimer, 40 + 46);
    gBoss1Mode = 4;
    Boss();
    Steps(200);
    EXPECT_EQ(gBoss1CoinList.Bound(0), 0);
    EXPECT_EQ(gBoss1CoinTimer, 40 + 46 + 200);
}

TEST_F(FirstBossTest, TouchingTheBossCostsALifeInEveryFrameButNotWhileItExplodes)
{
    gHeroX = 240;
    gHeroY = 100;  // hero box (263, 101, 28, 32) overlaps (280, 93, 27, 39)
    gBoss1Mode = 1;
    Boss();
    Steps(2);
    EXPECT_EQ(gLives, 1);
    EXPECT_EQ(gBoss1List.Bound(0), 1);
    gBoss1List.At(0).hitsTaken = 160;
    Step();
    EXPECT_EQ(gLives, 1);
}

TEST_F(FirstBossTest, TwoShotsInOneFrameCountAsOneHit)
{
    Boss();
    ShootAt(280, 100);
    ShootAt(299, 125);
    ShootAt(200, 100);  // misses, stays
    Step();
    EXPECT_EQ(gBoss1List.At(0).hitsTaken, 1);
    EXPECT_EQ(gSingleShotList.Bound(0), 1);
}

// Destroyed while an animation runs: the explosion is at the boss's own y; the sound comes at
// death-timer 10; after 46 frames the defeat timer starts, the mode is 0 and the boss is gone.
TEST_F(FirstBossTest, TheDeathSoundsAt10AndEndsIntoTheDefeatTimer)
{
    gMusicVolume = 0.06;
    gBoss1Mode = 2;
    gBoss1Anim = 2;
    EnemyRecord& boss = Boss();
    boss.hitsTaken = 159;
    ShootAt(285, 100);
    Calls first = Step();
    EXPECT_EQ(boss.deathTimer, 1);
    EXPECT_EQ(first.back(), "anim 18 0 280 92");
    for (int t = 2; t <= 9; ++t) Step();
    Calls tenth = Step();
    EXPECT_EQ(tenth, (Calls{"sound 2 0 0.46", "anim 18 1 280 92"}));
    for (int t = 11; t <= 45; ++t) {
        Step();
        ASSERT_EQ(gBoss1DefeatTimer, 0) << t;
    }
    EXPECT_EQ(gBoss1List.Bound(0), 1);
    Calls last = Step();
    EXPECT_EQ(last, Calls{"anim 18 0 280 92"});
    EXPECT_EQ(gBoss1List.Bound(0), 0);
    EXPECT_EQ(gBoss1DefeatTimer, 1);
    EXPECT_EQ(gBoss1Mode, 0);
}

TEST_F(FirstBossTest, ABossNeverDestroyedSweepsAndThrowsCoinsForGood)
{
    PlayFrom(2999);
    gBoss1Timer = 5000;
    for (int i = 0; i < 600; ++i) {
        gLives = 3;
        ASSERT_TRUE(game.Frame());
    }
    EXPECT_EQ(gBoss1Mode, 4);
    EXPECT_EQ(gBoss1List.Bound(0), 1);
    EXPECT_GT(gBoss1CoinList.Bound(0), 0);
    EXPECT_EQ(gBoss1CoinTimer, 0);  // 600 frames: the twelfth coin
    EXPECT_EQ(gBoss1SweepTimer, 600);
}

// The kill in a whole game: one shot on 159 hits, 46 frames of explosion, then the defeat timer
// carries the game through the interlude into stage two.
TEST_F(FirstBossTest, KillingTheBossLeadsIntoStageTwo)
{
    PlayFrom(3500);
    gBoss1Timer = 850;  // mode 1 until long after the interlude begins: nothing launched
    gBoss1Mode = 1;
    gBoss1Anim = 1;
    gHeroX = 20;
    gHeroY = 120;
    EnemyRecord& boss = Boss();
    boss.hitsTaken = 159;
    ShootAt(270, 100);  // 275 after the shots' step
    ASSERT_TRUE(game.Frame());
    EXPECT_EQ(gBoss1List.At(0).deathTimer, 1);
    ASSERT_TRUE(game.Frames(9));
    EXPECT_EQ(game.LastCalls("sound"), Calls{"sound 2 0 0.46"});
    ASSERT_TRUE(game.Frames(36));
    EXPECT_EQ(game.frame(), 46);
    EXPECT_EQ(gBoss1List.Bound(0), 0);
    EXPECT_EQ(gBoss1DefeatTimer, 1);
    ASSERT_TRUE(game.Frame());
    EXPECT_EQ(game.LastCalls("stopmusic"), Calls{"stopmusic"});
    gLives = 1;
    while (gBoss1DefeatTimer < 200) ASSERT_TRUE(game.Frame());
    EXPECT_EQ(game.frame(), 245);
    EXPECT_EQ(gStageLevel, 2);
    EXPECT_EQ(gStage1Counter, 0);
    EXPECT_EQ(gLives, 3);
    EXPECT_EQ(gBackdropLayer.Bound(0), 0);
    while (gBoss1DefeatTimer != 0) ASSERT_TRUE(game.Frame());
    EXPECT_EQ(game.frame(), 345);
    EXPECT_EQ(gStageLevel, 3);
    ASSERT_TRUE(game.Frames(2));
    EXPECT_EQ(gStage2Counter, 2);
    EXPECT_EQ(game.LastCalls("music"), Calls{"music Quillfox1_-_01_-_Chiptuned.mp3 1"});
    int cards = 0;
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(game.Frame());
        for (const std::string& d : game.LastDraws()) cards += d == "draw 59 0 0";
    }
    EXPECT_EQ(cards, 97);  // counters 3..99 here, 2 above
}

}  // namespace
