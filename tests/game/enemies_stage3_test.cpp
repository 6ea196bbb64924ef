// The stage-three enemies, section 18 run on its own over the harness's recorder: spawning by
// flag, each kind's move, boxes, contact, the short explosion, the inert ending of the small
// kind, the wide kind's fire and its shots, and the pause.
#include <string>
#include <vector>

#include "game/enemy_engine.h"
#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

class StageThreeTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        gHeroX = 0;  // hero box (23, 201, 28, 32): clear of the enemies below
        gHeroY = 200;
        gWeapon = 1;
    }

    // One run of the section; its calls as text.
    Calls Step() { return RunSection(StageThreeEnemiesSection); }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i) Step();
    }
    // The kind's flag and coordinate for one frame, as the schedule sets them.
    Calls SpawnStep(int element, double y)
    {
        gSpawnFlags[element] = 1;
        gSpawnY[element] = y;
        Calls calls = Step();
        gSpawnFlags[element] = 0;
        return calls;
    }
    void ShootAt(double x, double y)
    {
        ShotRecord s;
        s.x = x;
        s.y = y;
        gSingleShotList.Push(s);
    }
};

TEST_F(StageThreeTest, AFlagSpawnsTheFirstKindWhichMovesAndIsDrawnInTheSameFrame)
{
    EXPECT_EQ(SpawnStep(3, 50), Calls{"anim 61 0 318 50"});
    ASSERT_EQ(gAgegner1List.Bound(0), 1);
    const EnemyRecord& r = gAgegner1List.At(0);
    EXPECT_EQ(r.x, 318.5);
    EXPECT_EQ(r.hitsNeeded, 3);
}

TEST_F(StageThreeTest, SpawnFieldsOfEachKind)
{
    struct Case {
        int element;
        DimArray<EnemyRecord>* list;
        double x, y, hitsNeeded, phase;  // after the spawn frame's move
    };
    const Case cases[] = {
        {3, &gAgegner1List, 318.5, 60, 3, 0},
        {2, &gAgegner2List, 318, 59, 3, 0},
        {1, &gAgegner3List, 318.5, 60, 5, 0},
        {0, &gAgegner4List, 348, 60, 2, 21},
    };
    for (const Case& c : cases) {
        SpawnStep(c.element, 60);
        ASSERT_EQ(c.list->Bound(0), 1) << c.element;
        const EnemyRecord& r = c.list->At(0);
        EXPECT_EQ(r.x, c.x) << c.element;
        EXPECT_EQ(r.y, c.y) << c.element;
        EXPECT_EQ(r.hitsNeeded, c.hitsNeeded) << c.element;
        EXPECT_EQ(r.phase, c.phase) << c.element;
    }
}

TEST_F(StageThreeTest, NoRecordIsAppendedWhilePaused)
{
    gPaused = 1;
    for (int e = 0; e < 4; ++e) SpawnStep(e, 60);
    EXPECT_EQ(gAgegner1List.Bound(0) + gAgegner2List.Bound(0) + gAgegner3List.Bound(0) + gAgegner4List.Bound(0), 0);
}

TEST_F(StageThreeTest, TheFirstKindLeavesInItsTwoHundredFortiethMovingFrame)
{
    SpawnStep(3, 50);
    Steps(238);
    ASSERT_EQ(gAgegner1List.Bound(0), 1);
    EXPECT_EQ(gAgegner1List.At(0).x, -38.5);
    Step();
    EXPECT_EQ(gAgegner1List.Bound(0), 0);  // x -40 < -39
}

TEST_F(StageThreeTest, TheBobbingKindRisesHoldsAndSinksEndingOnePixelLower)
{
    SpawnStep(2, 100);  // cycle frame 1
    std::vector<double> ys = {gAgegner2List.At(0).y};
    for (int i = 2; i <= 100; ++i) {
        Step();
        ys.push_back(gAgegner2List.At(0).y);
    }
    EXPECT_EQ(ys[48], 100 - 49);  // frame 49: the last rise
    EXPECT_EQ(ys[49], 100 - 49);  // frame 50 holds
    EXPECT_EQ(ys[99], 101);       // frame 100: one pixel lower
    EXPECT_EQ(gAgegner2List.At(0).cycleTimer, 0);
    EXPECT_EQ(gAgegner2List.At(0).x, 320 - 200);
}

TEST_F(StageThreeTest, TheSmallKindVanishesInTheFrameOfItsFifthHitAndStaysInert)
{
    SpawnStep(1, 50);
    for (int hit = 1; hit <= 5; ++hit) {
        const EnemyRecord& r = gAgegner3List.At(0);
        ShootAt(r.x - 1.5, r.y);
        Calls calls = Step();
        EXPECT_EQ(gSingleShotList.Bound(0), 0);
        EXPECT_EQ(gAgegner3List.At(0).hitsTaken, hit);
        // The draw comes before the hit test, so the fifth-hit frame still draws it once.
        EXPECT_EQ(calls.size(), 1u) << hit;
    }
    EXPECT_EQ(gAgegner3List.At(0).dead, 1);
    // From then on: not drawn, no explosion, never moves, no contact cost.
    const EnemyRecord inert = gAgegner3List.At(0);
    gHeroX = inert.x - 23;
    gHeroY = inert.y - 1;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Step(), Calls{});
    EXPECT_EQ(gLives, 3);
    ASSERT_EQ(gAgegner3List.Bound(0), 1);
    EXPECT_EQ(gAgegner3List.At(0).x, inert.x);
}

// Held still by the pause (contact and hits are still tested): the far corner of each box.
TEST_F(StageThreeTest, BodyAndShotBoxesOfEachKindAndWhatContactDoes)
{
    struct Case {
        int element;
        DimArray<EnemyRecord>* list;
        int w, h;
        bool removedOnContact;
    };
    const Case cases[] = {{3, &gAgegner1List, 29, 38, true},
                          {2, &gAgegner2List, 33, 43, true},
                          {1, &gAgegner3List, 10, 12, true},
                          {0, &gAgegner4List, 52, 25, false}};
    for (const Case& c : cases) {
        gPaused = 0;
        gHeroX = 0;
        gHeroY = 200;
        SpawnStep(c.element, 100);
        c.list->At(0).x = 100;
        c.list->At(0).y = 100;
        gPaused = 1;
        // Shots: an 8 x 8 box just past the far corner misses, one pixel in hits.
        ShootAt(100 + c.w, 100 + c.h);
        Step();
        EXPECT_EQ(c.list->At(0).hitsTaken, 0) << c.element;
        gSingleShotList.Redim(0, 0, 0, 0);
        ShootAt(100 + c.w - 1, 100 + c.h - 1);
        Step();
        EXPECT_EQ(c.list->At(0).hitsTaken, 1) << c.element;
        c.list->At(0).hitsTaken = 0;
        // Contact: the hero box starts at (gHeroX + 23, gHeroY + 1).
        gHeroX = 100 + c.w - 23;
        gHeroY = 100 + c.h - 1;
        gLives = 3;
        Step();
        EXPECT_EQ(gLives, 3) << c.element;
        gHeroX -= 1;
        gHeroY -= 1;
        Step();
        EXPECT_EQ(gLives, 2) << c.element;
        if (c.removedOnContact) {
            EXPECT_EQ(c.list->Bound(0), 0) << c.element;
        } else {
            ASSERT_EQ(c.list->Bound(0), 1) << c.element;
            EXPECT_EQ(c.list->At(0).hitsTaken, 2) << c.element;  // explodes instead
        }
    }
}

TEST_F(StageThreeTest, StageThreeExplosionLasts36FramesOnSlot72AndTheRecordStays)
{
    SpawnStep(3, 50);
    EnemyRecord& r = gAgegner1List.At(0);
    r.hitsTaken = 2;
    ShootAt(r.x - 1.5, r.y);
    Calls first = Step();  // the third hit: drawn, then the explosion's first frame
    EXPECT_EQ(first, (Calls{"anim 61 0 317 50", "anim 72 0 317 50"}));
    std::vector<int> cells = {0};
    for (int i = 2; i <= 40; ++i) {
        Calls calls = Step();
        if (calls.empty()) break;
        ASSERT_EQ(calls.size(), 1u);
        cells.push_back(std::stoi(calls[0].substr(8, 1)));
    }
    std::vector<int> expected;
    for (int t = 1; t <= 36; ++t) expected.push_back(t < 10 ? 0 : t < 20 ? 1 : t < 30 ? 2 : 0);
    EXPECT_EQ(cells, expected);
    ASSERT_EQ(gAgegner1List.Bound(0), 1);
    EXPECT_EQ(gAgegner1List.At(0).dead, 1);
    EXPECT_EQ(gAgegner1List.At(0).x, 317);
    EXPECT_EQ(Step(), Calls{});
}

TEST_F(StageThreeTest, TouchingAnExplodingFirstOrSecondKindCostsNothing)
{
    for (int element : {3, 2}) {
        DimArray<EnemyRecord>& list = element == 3 ? gAgegner1List : gAgegner2List;
        list.Redim(0, 0, 0, 0);
        gHeroX = 0;
        gHeroY = 200;
        SpawnStep(element, 100);
        list.At(0).hitsTaken = 3;  // destroyed
        gHeroX = list.At(0).x - 23;
        gHeroY = list.At(0).y - 1;
        gLives = 3;
        Steps(10);
        EXPECT_EQ(gLives, 3) << element;
        EXPECT_EQ(list.Bound(0), 1) << element;
    }
}

TEST_F(StageThreeTest, TheWideKindFiresAt330_270_210_150_90AndNoMore)
{
    SpawnStep(0, 60);
    std::vector<double> fireX;
    while (gAgegner4List.Bound(0) == 1) {
        int before = gShoot3List.Bound(0);
        Step();
        if (gAgegner4List.Bound(0) == 0) break;
        const EnemyRecord& r = gAgegner4List.At(0);
        if (gShoot3List.Bound(0) > before) {
            const ShotRecord& s = gShoot3List.At(-1);
            EXPECT_EQ(s.x, r.x + 4 - 3);  // the shot list's update follows in the same frame
            EXPECT_EQ(s.y, r.y + 12);
            fireX.push_back(r.x);
        }
    }
    EXPECT_EQ(fireX, (std::vector<double>{330, 270, 210, 150, 90}));
}

TEST_F(StageThreeTest, TheWideKindCannotBeHitInItsFirstFifteenTurns)
{
    SpawnStep(0, 60);  // turn 1: x 348
    for (int turn = 2; turn <= 15; ++turn) {
        const EnemyRecord& r = gAgegner4List.At(0);
        ShootAt(r.x - 2, r.y);
        Step();
        EXPECT_EQ(gAgegner4List.At(0).hitsTaken, 0) << turn;
        EXPECT_EQ(gSingleShotList.Bound(0), 1) << turn;  // passed through, not spent
        gSingleShotList.Redim(0, 0, 0, 0);
    }
    EXPECT_EQ(gAgegner4List.At(0).x, 320);
    ShootAt(318, gAgegner4List.At(0).y);
    Step();  // turn 16: x 318
    EXPECT_EQ(gAgegner4List.At(0).hitsTaken, 1);
    EXPECT_EQ(gSingleShotList.Bound(0), 0);
}

TEST_F(StageThreeTest, AHitWideKindStillExplodesOnContactAndCostsALifeOnce)
{
    SpawnStep(0, 60);
    EnemyRecord& r = gAgegner4List.At(0);
    r.x = 150;
    r.hitsTaken = 1;
    gHeroX = 150 - 2 - 23;
    gHeroY = 60 - 1;
    Calls calls = Step();
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(gAgegner4List.At(0).hitsTaken, 2);
    EXPECT_EQ(calls, Calls{"anim 72 0 148 60"});  // not drawn any more: the explosion only
    Steps(40);
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(gAgegner4List.At(0).dead, 1);
}

TEST_F(StageThreeTest, ShotsMoveThreeLeftUseANineByThreeBoxAndLeaveBelowMinusEight)
{
    FireProjectile(gShoot3List, -4, 10);
    FireProjectile(gShoot3List, 100, 100);
    EXPECT_EQ(Step(), (Calls{"draw 76 -7 10", "draw 76 97 100"}));
    EXPECT_EQ(Step(), Calls{"draw 76 94 100"});  // -10 < -8
    // Held still by the pause: the 9 x 3 box at (94, 100) against the hero box's corner.
    gPaused = 1;
    struct Corner {
        double heroBoxX, heroBoxY;
        int lives;
    };
    for (Corner c : {Corner{103, 100, 3}, Corner{102, 103, 3}, Corner{102, 102, 2}}) {
        gHeroX = c.heroBoxX - 23;
        gHeroY = c.heroBoxY - 1;
        Step();
        EXPECT_EQ(gLives, c.lives) << c.heroBoxX << " " << c.heroBoxY;
    }
    EXPECT_EQ(gShoot3List.Bound(0), 0);
}

TEST_F(StageThreeTest, ShotsCannotBeShotDown)
{
    FireProjectile(gShoot3List, 100, 100);
    ShootAt(97, 100);
    Step();
    EXPECT_EQ(gShoot3List.Bound(0), 1);
    EXPECT_EQ(gSingleShotList.Bound(0), 1);
}

TEST_F(StageThreeTest, WhilePausedNothingMovesAnimatesOrFiresButExplosionsRunOn)
{
    SpawnStep(2, 100);
    SpawnStep(0, 60);
    SpawnStep(3, 150);
    gAgegner1List.At(0).hitsTaken = 3;
    Step();
    gAgegner4List.At(0).phase = 29;  // its next moving frame would fire
    FireProjectile(gShoot3List, 200, 10);
    const EnemyRecord bob = gAgegner2List.At(0);
    const EnemyRecord wide = gAgegner4List.At(0);
    gPaused = 1;
    Steps(100);
    EXPECT_EQ(gAgegner2List.At(0).x, bob.x);
    EXPECT_EQ(gAgegner2List.At(0).y, bob.y);
    EXPECT_EQ(gAgegner2List.At(0).cycleTimer, bob.cycleTimer);
    EXPECT_EQ(gAgegner2List.At(0).animTimer, bob.animTimer);
    EXPECT_EQ(gAgegner4List.At(0).phase, wide.phase);
    EXPECT_EQ(gShoot3List.Bound(0), 1);
    EXPECT_EQ(gShoot3List.At(0).x, 200);
    EXPECT_EQ(gAgegner1List.At(0).dead, 1);  // the explosion ran to its end
}

}  // namespace
