// The second boss and its rockets, section 17 run on its own over the harness's recorder (fixed
// seed): appearance, roll-in, drift and its bounds, the fire timer, rockets, contact, hits, the
// death; and whole game frames for the kill that leads into stage three.
#include <algorithm>
#include <string>
#include <vector>

#include "core/maths.h"
#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

// What the generator gives for the fixed seed: the first drift direction (RandomInt(3) + 1)
// and, drawn after it in the same turn, the first rocket's class (RandomInt(2)).
constexpr double SEEDED_DIRECTION = 3, SEEDED_CLASS = 1;

class SecondBossTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        ParkHeroOutOfReach();
    }

    Calls Step() { return RunSection(SecondBossSection); }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i) Step();
    }
    // A boss that has rolled in: (250, 130).
    EnemyRecord& Boss()
    {
        EnemyRecord r;
        r.x = 250;
        r.y = 130;
        r.hitsNeeded = 90;
        gBoss2List.Push(r);
        return gBoss2List.At(-1);
    }
    void ShootAt(double x, double y)
    {
        ShotRecord s;
        s.x = x;
        s.y = y;
        gSingleShotList.Push(s);
    }
    ShotRecord& AddRocket(double x, double y, double kind)
    {
        ShotRecord s;
        s.x = x;
        s.y = y;
        s.kind = kind;
        gBoss2RocketList.Push(s);
        return gBoss2RocketList.At(-1);
    }
};

TEST_F(SecondBossTest, AppearsAtStageTwoCounter4200AndRollsIn)
{
    gStage2Counter = 4200;
    EXPECT_EQ(Step(), (Calls{"anim 80 0 328 130", "draw 81 328 150"}));
    ASSERT_EQ(gBoss2List.Bound(0), 1);
    const EnemyRecord& boss = gBoss2List.At(0);
    EXPECT_EQ(boss.hitsNeeded, 90);
    gStage2Counter = 4201;
    Steps(38);
    EXPECT_EQ(boss.x, 252);
    Step();
    EXPECT_EQ(boss.x, 250);
    Step();
    EXPECT_EQ(boss.x, 250);
    EXPECT_EQ(gBoss2List.Bound(0), 1);
}

TEST_F(SecondBossTest, NoBossIsAppendedInAPausedFrame)
{
    gStage2Counter = 4200;
    gPaused = 1;
    Steps(3);
    EXPECT_EQ(gBoss2List.Bound(0), 0);
    gPaused = 0;
    Step();
    EXPECT_EQ(gBoss2List.Bound(0), 1);
}

// The first second boss since program start does not drift in its first 69 turns; the 70th
// draws a direction and then the rocket class, in that order.
TEST_F(SecondBossTest, TheFirstDriftComesInTurn70AndDrawsBeforeTheRocket)
{
    RandomSeed(TEST_MODE_SEED);
    EnemyRecord& boss = Boss();
    Steps(69);
    EXPECT_EQ(gBoss2Direction, 0);
    EXPECT_EQ(gBoss2MoveTimer, 69);
    EXPECT_EQ(boss.x, 250);
    EXPECT_EQ(boss.y, 130);
    gBoss2Mode = 2;
    gBoss2FireTimer = 39;
    Step();
    EXPECT_EQ(gBoss2MoveTimer, 0);
    EXPECT_EQ(gBoss2Direction, SEEDED_DIRECTION);
    ASSERT_EQ(gBoss2RocketList.Bound(0), 1);
    EXPECT_EQ(gBoss2RocketList.At(0).kind, SEEDED_CLASS);
    RandomSeed(TEST_MODE_SEED);
    EXPECT_EQ(RandomInt(3) + 1, SEEDED_DIRECTION);
    EXPECT_EQ(RandomInt(2), SEEDED_CLASS);
    // The other order would give other values.
    RandomSeed(TEST_MODE_SEED);
    double classFirst = RandomInt(2);
    double directionSecond = RandomInt(3) + 1;
    EXPECT_TRUE(classFirst != SEEDED_CLASS || directionSecond != SEEDED_DIRECTION);
}

// Each bound is tested before the half-pixel step: y stays in 100..180 and x in 200..250.
TEST_F(SecondBossTest, TheDriftStaysInsideItsBoundsOverALongRun)
{
    RandomSeed(TEST_MODE_SEED);
    EnemyRecord& boss = Boss();
    int seen[5] = {};
    double minX = 250, maxX = 250, minY = 130, maxY = 130;
    for (int i = 0; i < 30000; ++i) {
        Step();
        seen[int(gBoss2Direction)] += 1;
        minX = std::min(minX, boss.x);
        maxX = std::max(maxX, boss.x);
        minY = std::min(minY, boss.y);
        maxY = std::max(maxY, boss.y);
    }
    EXPECT_EQ(minX, 200);
    EXPECT_EQ(maxX, 250);
    EXPECT_EQ(minY, 100);
    EXPECT_EQ(maxY, 180);
    for (int d = 1; d <= 4; ++d) EXPECT_GT(seen[d], 0) << d;
}

TEST_F(SecondBossTest, PausedItStillDriftsAndRollsInButItsAnimationFireAndRocketsStandStill)
{
    gBoss2Direction = 2;  // down
    gBoss2Mode = 2;
    gBoss2FireTimer = 10;
    EnemyRecord& boss = Boss();
    boss.x = 300;
    boss.animTimer = 10;
    ShotRecord& rocket = AddRocket(200, 50, 2);
    gPaused = 1;
    Step();
    EXPECT_EQ(boss.y, 130.5);
    EXPECT_EQ(boss.x, 298);
    EXPECT_EQ(gBoss2MoveTimer, 1);
    EXPECT_EQ(boss.animTimer, 10);
    EXPECT_EQ(gBoss2FireTimer, 10);
    EXPECT_EQ(rocket.x, 200);
    EXPECT_EQ(rocket.speed, 0.6);  // set from the class in every update, paused or not
}

TEST_F(SecondBossTest, AnimatesThroughFourFrames)
{
    EnemyRecord& boss = Boss();
    boss.frame = 3;
    boss.animTimer = 10;
    EXPECT_EQ(Step(), (Calls{"anim 80 0 250 130", "draw 81 250 150"}));
}

TEST_F(SecondBossTest, InMode2ARocketGoesOutEvery40UnpausedFrames)
{
    EnemyRecord& boss = Boss();
    gBoss2Mode = 1;
    Steps(60);
    EXPECT_EQ(gBoss2FireTimer, 0);  // counts in mode 2 only
    gBoss2Mode = 2;
    Steps(39);
    EXPECT_EQ(gBoss2RocketList.Bound(0), 0);
    Step();
    ASSERT_EQ(gBoss2RocketList.Bound(0), 1);
    const ShotRecord& rocket = gBoss2RocketList.At(0);
    EXPECT_EQ(rocket.x, boss.x + 4 - 3);  // launched, then moved in the same frame
    EXPECT_EQ(rocket.y, boss.y + 16 + rocket.speed);  // homes down toward the hero
    EXPECT_EQ(gBoss2FireTimer, 0);
    // Mode 1 keeps the count.
    Steps(10);
    gBoss2Mode = 1;
    Steps(50);
    EXPECT_EQ(gBoss2FireTimer, 10);
}

// A fire timer that passes 40 while the boss explodes is not reset: no later boss ever fires.
TEST_F(SecondBossTest, AFireTimerPast40DuringTheExplosionSilencesLaterBosses)
{
    gBoss2Mode = 2;
    gBoss2FireTimer = 30;
    EnemyRecord& boss = Boss();
    boss.hitsTaken = 90;
    Steps(46);
    EXPECT_EQ(gBoss2List.Bound(0), 0);
    EXPECT_EQ(gBoss2RocketList.Bound(0), 0);
    EXPECT_EQ(gBoss2FireTimer, 30 + 46);
    Boss();
    Steps(300);
    EXPECT_EQ(gBoss2RocketList.Bound(0), 0);
}

TEST_F(SecondBossTest, RocketsHomeByTheirClassStep)
{
    gHeroX = -500;
    gHeroY = 100;
    const double steps[] = {0.4, 0.5, 0.6};
    for (int kind = 0; kind <= 2; ++kind) {
        ShotRecord& above = AddRocket(200, 90, kind);
        Step();
        EXPECT_EQ(above.x, 197);
        EXPECT_EQ(above.y, 90 + steps[kind]);
        EXPECT_EQ(above.speed, steps[kind]);
        gBoss2RocketList.Redim(0, 0, 0, 0);
    }
    // Up first, then down on the new y.
    ShotRecord& near = AddRocket(200, 100.2, 2);
    Step();
    EXPECT_EQ(near.y, 100.2 - 0.6 + 0.6);
}

TEST_F(SecondBossTest, RocketsLeaveBelowXMinus8AndATouchCostsALife)
{
    AddRocket(-5, 0, 0);
    EXPECT_EQ(Step(), Calls{"anim 55 1 -8 0"});
    EXPECT_EQ(Step(), Calls{});
    EXPECT_EQ(gBoss2RocketList.Bound(0), 0);

    gHeroX = 100 - 23;
    gHeroY = 100 - 1;  // hero box (100, 100, 28, 32)
    AddRocket(130, 100, 0);
    Step();
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(gBoss2RocketList.Bound(0), 0);
}

TEST_F(SecondBossTest, TouchingTheBossCostsALifeInEveryFrameButNotWhileItExplodes)
{
    gHeroX = 230;
    gHeroY = 130;
    Boss();
    Steps(2);
    EXPECT_EQ(gLives, 1);
    gBoss2List.At(0).hitsTaken = 90;
    Step();
    EXPECT_EQ(gLives, 1);
}

TEST_F(SecondBossTest, HitsUseThe64By39BoxOneHitPerFrame)
{
    EnemyRecord& boss = Boss();
    ShootAt(313, 168);  // the box's far corner
    ShootAt(250, 130);
    ShootAt(314, 130);  // just outside
    Step();
    EXPECT_EQ(boss.hitsTaken, 1);
    EXPECT_EQ(gSingleShotList.Bound(0), 1);
}

TEST_F(SecondBossTest, TheDeathSoundsAt10AndEndsIntoTheDefeatTimer)
{
    gMusicVolume = 0.06;
    gBoss1Mode = 3;
    EnemyRecord& boss = Boss();
    boss.hitsTaken = 89;
    ShootAt(250, 130);
    Calls first = Step();
    EXPECT_EQ(first, (Calls{"anim 80 0 250 130", "draw 81 250 150", "anim 18 0 250 130"}));
    Steps(8);
    EXPECT_EQ(Step(), (Calls{"sound 2 0 0.46", "anim 18 1 250 130"}));
    Steps(35);
    EXPECT_EQ(gBoss2List.Bound(0), 1);
    Step();
    EXPECT_EQ(gBoss2List.Bound(0), 0);
    EXPECT_EQ(gBoss2DefeatTimer, 1);
    EXPECT_EQ(gBoss1Mode, 0);  // written here too, to no effect
}

// The kill in a whole game: the defeat timer leads through the interlude into stage three.
TEST_F(SecondBossTest, KillingTheBossLeadsIntoStageThree)
{
    gScene = SCENE_GAME;
    gStageLevel = 3;
    gStage2Counter = 5000;
    gBoss2Timer = 1;  // mode 1: no rockets
    gHeroX = 20;
    gHeroY = 120;
    EnemyRecord& boss = Boss();
    boss.hitsTaken = 89;
    ShootAt(240, 130);  // 245 after the shots' step
    ASSERT_TRUE(game.Frame());
    EXPECT_EQ(gBoss2List.At(0).deathTimer, 1);
    ASSERT_TRUE(game.Frames(45));
    EXPECT_EQ(gBoss2List.Bound(0), 0);
    EXPECT_EQ(gBoss2DefeatTimer, 1);
    ASSERT_TRUE(game.Frame());
    EXPECT_EQ(game.LastCalls("stopmusic"), Calls{"stopmusic"});
    gLives = 1;
    while (gBoss2DefeatTimer < 200) ASSERT_TRUE(game.Frame());
    EXPECT_EQ(game.frame(), 245);
    EXPECT_EQ(gStageLevel, 4);
    EXPECT_EQ(gStage2Counter, 0);
    EXPECT_EQ(gLives, 3);
    while (gBoss2DefeatTimer != 0) ASSERT_TRUE(game.Frame());
    EXPECT_EQ(game.frame(), 345);
    EXPECT_EQ(gStageLevel, 5);
    ASSERT_TRUE(game.Frames(2));
    EXPECT_EQ(gStage3Counter, 2);
    EXPECT_EQ(game.LastCalls("music"), Calls{"music bleepbloop.mp3 1"});
}

}  // namespace
