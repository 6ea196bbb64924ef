// The enemy engine and the stage-one kinds: the walk's removal discipline, spawning, hits,
// explosions and lost lives, frame-exact.
#include <string>
#include <vector>

#include "game/stage_one_enemies.h"
#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

EnemyRecord At(double x, double y, double hitsNeeded)
{
    EnemyRecord r;
    r.x = x;
    r.y = y;
    r.hitsNeeded = hitsNeeded;
    return r;
}

ShotRecord Shot(double x, double y)
{
    ShotRecord s;
    s.x = x;
    s.y = y;
    return s;
}

// ---- the walk

std::vector<double> gTurns;

void CountTurn(EnemyRecord& r) { gTurns.push_back(r.variant); }
bool MarkedToLeave(const EnemyRecord& r) { return r.cycleTimer == 1; }

TEST_F(GameTest, TheWalkRemovesWithoutSkippingOrRepeating)
{
    EnemyKind kind;
    kind.list = &gSoldier1List;
    kind.turnStart = CountTurn;
    kind.leaves = MarkedToLeave;
    kind.contactRule = ContactRule::NONE;
    kind.takesHits = false;
    for (int removed = 0; removed < 3; ++removed) {
        gSoldier1List.Redim(0, 0, 0, 0);
        for (int i = 0; i < 3; ++i) {
            EnemyRecord r = At(100, 100, 1);
            r.variant = i;
            r.cycleTimer = i == removed ? 1 : 0;
            gSoldier1List.Push(r);
        }
        gTurns.clear();
        WalkEnemies(kind);
        EXPECT_EQ(gTurns, (std::vector<double>{0, 1, 2})) << removed;
        ASSERT_EQ(gSoldier1List.Bound(0), 2);
        for (int i = 0; i < 2; ++i) EXPECT_NE(gSoldier1List.At(i).variant, removed);
    }
    gSoldier1List.Redim(0, 0, 0, 0);
}

// ---- spawning and the turn

TEST_F(GameTest, ATriggerFrameAppendsOneRecordThatMovesInItsFirstTurn)
{
    gStage1Counter = 120;
    gSpawnY[19] = 50;
    gSpawnFlags[18] = 1;  // trigger and flag in one frame: one record
    StageOneEnemiesSection();
    ASSERT_EQ(gGegner1List.Bound(0), 1);
    const EnemyRecord& r = gGegner1List.At(0);
    EXPECT_EQ(r.x, 318);
    EXPECT_EQ(r.y, 50);
    EXPECT_EQ(r.hitsNeeded, 2);
    EXPECT_EQ(game.calls.back().Str(), "anim 2 0 318 50");
}

TEST_F(GameTest, NoRecordIsAppendedWhilePaused)
{
    game.ToMenu();
    game.MenuToGame();
    gHeroY = 220;
    gStage1Counter = 119;
    game.Frame();
    EXPECT_EQ(gGegner1List.Bound(0), 1);
    gPaused = 1;
    game.Frames(5);
    gPaused = 0;
    game.Frame();
    EXPECT_EQ(gStage1Counter, 121);
    EXPECT_EQ(gGegner1List.Bound(0), 2);
}

TEST_F(GameTest, TwoShotsInOneFrameAreBothSpentForOneHit)
{
    gWeapon = 1;
    gGegner1List.Push(At(100, 100, 2));
    gSingleShotList.Push(Shot(100, 100));
    gSingleShotList.Push(Shot(110, 110));
    gSingleShotList.Push(Shot(200, 200));
    WalkEnemies(kGegner1Kind);
    EXPECT_EQ(gGegner1List.At(0).hitsTaken, 1);
    ASSERT_EQ(gSingleShotList.Bound(0), 1);
    EXPECT_EQ(gSingleShotList.At(0).x, 200);
    // with the spread weapon, single shots pass through
    gWeapon = 2;
    gSingleShotList.Push(Shot(100, 100));
    WalkEnemies(kGegner1Kind);
    EXPECT_EQ(gGegner1List.At(0).hitsTaken, 1);
    EXPECT_EQ(gSingleShotList.Bound(0), 2);
}

TEST_F(GameTest, ShotsPassThroughAKindThatWaitsAtTheRightEdge)
{
    gWeapon = 1;
    gGegner1n2List.Push(At(322, 100, 1));  // 320 after its move
    gSingleShotList.Push(Shot(322, 100));
    WalkEnemies(kGegner1n2Kind);
    EXPECT_EQ(gGegner1n2List.At(0).hitsTaken, 0);
    EXPECT_EQ(gSingleShotList.Bound(0), 1);
    WalkEnemies(kGegner1n2Kind);  // at 318: hit
    EXPECT_EQ(gGegner1n2List.At(0).hitsTaken, 1);
    EXPECT_EQ(gSingleShotList.Bound(0), 0);
}

TEST_F(GameTest, SpreadBulletThreeUsesTheTurnedBox)
{
    gWeapon = 2;
    gHeroY = 100;  // no homing drift
    SpreadShotRecord s;
    s.x1 = s.x2 = s.y1 = s.y2 = 500;
    s.x3 = 124;  // inside a 29-wide box at x 98, not a 26-wide one
    s.y3 = 110;
    gSpreadShotList.Push(s);
    gGegner3List.Push(At(100.5, 100, 2));
    WalkEnemies(kGegner3Kind);  // at 98
    EXPECT_EQ(gGegner3List.At(0).hitsTaken, 0);
    gSpreadShotList.At(0).x3 = 107;
    gSpreadShotList.At(0).y3 = 127;  // inside a 29-high box at y 100, not a 26-high one
    WalkEnemies(kGegner3Kind);  // at 95.5
    EXPECT_EQ(gGegner3List.At(0).hitsTaken, 1);
    EXPECT_EQ(gSpreadShotList.Bound(0), 0);
}

// The explosion: slot 18, cell steps at death timer 10, 20, 30, 40, for 46 frames.
TEST_F(GameTest, AnExplosionRunsFortySixFramesFrameExact)
{
    gWeapon = 1;
    gGegner2List.Push(At(100, 100, 1));
    gSingleShotList.Push(Shot(100, 102));
    Calls cells;
    for (int f = 1; f <= 47; ++f) {
        game.calls.clear();
        WalkEnemies(kGegner2Kind);
        for (const GameCall& c : game.calls) {
            if (c.name == "anim") cells.push_back(c.Str());
        }
    }
    ASSERT_EQ(cells.size(), 46u);
    EXPECT_EQ(cells[0], "anim 18 0 99 101");  // the destroyed record stays where it was hit
    EXPECT_EQ(cells[8], "anim 18 0 99 101");
    EXPECT_EQ(cells[9], "anim 18 1 99 101");
    EXPECT_EQ(cells[19], "anim 18 2 99 101");
    EXPECT_EQ(cells[29], "anim 18 3 99 101");
    EXPECT_EQ(cells[39], "anim 18 0 99 101");
    EXPECT_EQ(cells[45], "anim 18 0 99 101");
    EXPECT_EQ(gGegner2List.Bound(0), 0);  // remove ending
}

TEST_F(GameTest, AKeepKindBecomesInertAndStays)
{
    EnemyRecord r = At(100, 100, 2);
    r.hitsTaken = 2;
    gGegner1List.Push(r);
    gHeroY = 200;
    for (int f = 0; f < 46; ++f) WalkEnemies(kGegner1Kind);
    ASSERT_EQ(gGegner1List.Bound(0), 1);
    EXPECT_EQ(gGegner1List.At(0).dead, 1);
    game.calls.clear();
    WalkEnemies(kGegner1Kind);
    EXPECT_TRUE(game.calls.empty());
    EXPECT_EQ(gGegner1List.At(0).x, 100);
}

TEST_F(GameTest, ExplosionsRunOnWhilePaused)
{
    EnemyRecord r = At(100, 100, 2);
    r.hitsTaken = 2;
    gGegner3List.Push(r);
    gHeroY = 100;
    gPaused = 1;
    for (int f = 0; f < 46; ++f) WalkEnemies(kGegner3Kind);
    EXPECT_EQ(gGegner3List.Bound(0), 0);
}

// Steering the hero into the first gGegner1List record (frame 120, y 50): the life is lost,
// the record removed, and the lives display shows two lives in the same frame.
TEST_F(GameTest, ContactWithTheFirstEnemyCostsALife)
{
    game.ToMenu();
    game.MenuToGame();
    gStage1Counter = 119;
    gHeroY = 50;
    gHeroX = 20;
    game.Frame();
    ASSERT_EQ(gGegner1List.Bound(0), 1);
    gHeroX = 250;  // box 273..300: the record at 318 - 2n meets it
    int frames = 0;
    while (gLives == 3 && frames < 100) {
        game.Frame({KEY_UP});
        gHeroY = 50;
        ++frames;
    }
    EXPECT_EQ(gLives, 2);
    ASSERT_EQ(gGegner1List.Bound(0), 1);  // only frame 121's record is left
    EXPECT_EQ(gGegner1List.At(0).y, 150);
    EXPECT_EQ(game.LastDraws().back(), "draw 5 10 10");
    EXPECT_EQ(frames, 9);  // at 318 - 2n the body first meets the box 273..300 at x 300
}

// A gGegner1n2List contact makes the record explode and costs one life over its explosion.
TEST_F(GameTest, AGegner1n2ContactExplodesAndCostsExactlyOneLife)
{
    gLives = 3;
    gHeroX = 100 - 23;
    gHeroY = 100 - 1;
    gGegner1n2List.Push(At(102, 100, 1));
    for (int f = 0; f < 46; ++f) WalkEnemies(kGegner1n2Kind);
    EXPECT_EQ(gLives, 2);
    ASSERT_EQ(gGegner1n2List.Bound(0), 1);
    EXPECT_EQ(gGegner1n2List.At(0).dead, 1);
    EXPECT_EQ(gGegner1n2List.At(0).x, 100);
}

TEST_F(GameTest, AGegner1ContactCostsALifeEvenWhileExploding)
{
    gLives = 3;
    gHeroX = 100 - 23;
    gHeroY = 100 - 1;
    EnemyRecord r = At(102, 100, 2);
    r.hitsTaken = 2;
    gGegner1List.Push(r);
    gGegner3List.Push(r);  // the other remove-rule kinds cost nothing while exploding
    WalkEnemies(kGegner1Kind);
    WalkEnemies(kGegner3Kind);
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(gGegner1List.Bound(0), 0);
    EXPECT_EQ(gGegner3List.Bound(0), 1);
}

// ---- movement

TEST_F(GameTest, Gegner2LeavesByItsOwnLimits)
{
    struct Row {
        double x;
        int frames;
        double lastX, lastY;
    };
    const Row rows[] = {{50, 101, -0.5, 115.5}, {300, 185, 207.5, 241.5}};
    for (const Row& row : rows) {
        gGegner2List.Push(At(row.x, -36, 2));
        int frames = 0;
        EnemyRecord last;
        while (gGegner2List.Bound(0) > 0) {
            last = gGegner2List.At(0);
            WalkEnemies(kGegner2Kind);
            ++frames;
        }
        EXPECT_EQ(frames, row.frames) << row.x;
        EXPECT_EQ(last.x - 0.5, row.lastX) << row.x;
        EXPECT_EQ(last.y + 1.5, row.lastY) << row.x;
    }
}

TEST_F(GameTest, Gegner1n3ZigZags)
{
    gHeroY = 200;
    gHeroX = -100;
    gGegner1n3List.Push(At(300, 100, 2));
    std::vector<double> ys;
    for (int f = 1; f <= 80; ++f) {
        WalkEnemies(kGegner1n3Kind);
        ys.push_back(gGegner1n3List.At(0).y);
    }
    EXPECT_EQ(ys[38], 61);   // climbed 39
    EXPECT_EQ(ys[39], 61);   // holds at phase 40
    EXPECT_EQ(ys[79], 101);  // sank 40
    EXPECT_EQ(gGegner1n3List.At(0).phase, 0);
}

TEST_F(GameTest, Gegner1n2FiresFireballsEveryThirtyMovingFrames)
{
    gHeroY = 200;
    gHeroX = -100;
    gGegner1n2List.Push(At(320, 50, 1));
    std::vector<int> fired;
    for (int f = 1; f <= 200; ++f) {
        StageOneEnemiesSection();
        if (gGegner1n2List.Bound(0) > 0 && gGegner1n2List.At(0).phase == 0) fired.push_back(f);
        if (f == 30) {
            // appended at (x + 4, y + 16) and moved in the same frame
            EXPECT_EQ(gFireballList.At(0).x, 264 - 3);
            EXPECT_EQ(gFireballList.At(0).y, 66);
        }
    }
    EXPECT_EQ(fired, (std::vector<int>{30, 60, 90, 120}));  // x 260, 200, 140, 80; none at x 20
}

TEST_F(GameTest, Gegner3n3ShotsMoveOnlyInsideItsTurnsAlsoWhilePaused)
{
    FireProjectile(gGegner3n3ShotList, 200, 10);
    StageOneEnemiesSection();
    EXPECT_EQ(gGegner3n3ShotList.At(0).x, 200);  // no record: the shots stand
    EnemyRecord r = At(300, 100, 2);
    r.dead = 1;
    r.hitsTaken = 2;
    gGegner3n3List.Push(r);
    gGegner3n3List.Push(r);
    gPaused = 1;
    StageOneEnemiesSection();
    EXPECT_EQ(gGegner3n3ShotList.At(0).x, 194);  // two records: twice a frame
}

}  // namespace
