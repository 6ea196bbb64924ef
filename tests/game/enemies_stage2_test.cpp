// The stage-two enemies, section 16 run on its own over the harness's recorder (fixed seed):
// spawn fields and variants, movement and bobs, fire, projectiles, contacts, hits and endings.
#include <string>
#include <vector>

#include "core/maths.h"
#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

// Spawn flags and y elements of the kinds.
constexpr int FLAG_SOLDIER1 = 10, FLAG_SOLDIER2 = 9, FLAG_SOLDIER4 = 8, FLAG_MACHINE_A = 7, FLAG_MACHINE_B = 6,
              FLAG_RPG_A = 5, FLAG_RPG_B = 4;

class StageTwoEnemiesTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        ParkHeroOutOfReach();
    }

    Calls Step() { return RunSection(StageTwoEnemiesSection); }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i) Step();
    }
    // One spawn by flag (the flag is cleared again, as the schedule does each frame).
    Calls Spawn(int flag, double y)
    {
        gSpawnFlags[flag] = 1;
        gSpawnY[flag] = y;
        Calls calls = Step();
        gSpawnFlags[flag] = 0;
        return calls;
    }
    EnemyRecord& Add(DimArray<EnemyRecord>& list, double x, double y, double hitsNeeded)
    {
        EnemyRecord r;
        r.x = x;
        r.y = y;
        r.hitsNeeded = hitsNeeded;
        list.Push(r);
        return list.At(-1);
    }
    ShotRecord& AddShot(DimArray<ShotRecord>& list, double x, double y)
    {
        ShotRecord s;
        s.x = x;
        s.y = y;
        list.Push(s);
        return list.At(-1);
    }
    void SpreadAt(double x, double y)
    {
        SpreadShotRecord s;
        s.x1 = s.x2 = s.x3 = x;
        s.y1 = s.y2 = s.y3 = y;
        gSpreadShotList.Push(s);
    }
    // The hero box's top-left corner at (x, y).
    void HeroBoxAt(double x, double y)
    {
        gHeroX = x - 23;
        gHeroY = y - 1;
    }
};

TEST_F(StageTwoEnemiesTest, ASoldierAppearsOnItsFlagAndMarches)
{
    EXPECT_EQ(Spawn(FLAG_SOLDIER1, 100), Calls{"anim 39 0 318 100"});
    ASSERT_EQ(gSoldier1List.Bound(0), 1);
    EXPECT_EQ(gSoldier1List.At(0).hitsNeeded, 3);
    EXPECT_EQ(Step(), Calls{"anim 39 0 316 100"});
}

TEST_F(StageTwoEnemiesTest, NothingSpawnsWithoutAFlagOrWhilePaused)
{
    gStage2Counter = 100;
    Steps(3);
    gPaused = 1;
    for (int flag = 4; flag <= 10; ++flag) Spawn(flag, 50);
    gPaused = 0;
    for (DimArray<EnemyRecord>* list :
         {&gSoldier1List, &gSoldier2List, &gSoldier4List, &gMachineAList, &gMachineBList, &gRpgAList, &gRpgBList}) {
        EXPECT_EQ(list->Bound(0), 0);
    }
}

// One seeded spawn of each kind in the section's order: the spawn fields and the slot drawn.
TEST_F(StageTwoEnemiesTest, SeededSpawnsPickTheirVariantSlots)
{
    RandomSeed(TEST_MODE_SEED);
    for (int flag = 4; flag <= 10; ++flag) {
        gSpawnFlags[flag] = 1;
        gSpawnY[flag] = 20 * flag;
    }
    Calls calls = Step();
    EXPECT_EQ(calls, (Calls{"anim 39 0 318 200", "anim 40 0 318 180", "anim 44 0 318 159",
                            "anim 46 0 318 140", "anim 51 0 318 119", "anim 54 0 318 100",
                            "anim 57 0 318 79"}));
    EXPECT_EQ(gSoldier4List.At(0).variant, 1);
    EXPECT_EQ(gMachineBList.At(0).variant, 3);
    EXPECT_EQ(gRpgBList.At(0).variant, 2);
    const EnemyRecord& soldier4 = gSoldier4List.At(0);
    EXPECT_EQ(soldier4.phase, 2);
    const EnemyRecord& gunnerB = gMachineBList.At(0);
    EXPECT_EQ(gunnerB.cycleTimer, 2);
    EXPECT_EQ(gunnerB.hitsNeeded, 1);
    const EnemyRecord& rpgA = gRpgAList.At(0);
    EXPECT_EQ(rpgA.phase, 51);
    EXPECT_EQ(rpgA.hitsNeeded, 2);
    EXPECT_EQ(gRpgBList.At(0).cycleTimer, 2);
}

// A RandomInt result of 0 is stored as 1: variant 1 comes about twice as often as each other.
TEST_F(StageTwoEnemiesTest, VariantOneComesTwiceAsOften)
{
    RandomSeed(TEST_MODE_SEED);
    int counts[4] = {};
    for (int i = 0; i < 3000; ++i) {
        Spawn(FLAG_MACHINE_A, 0);
        counts[int(gMachineAList.At(0).variant)] += 1;
        gMachineAList.Redim(0, 0, 0, 0);
    }
    EXPECT_EQ(counts[0], 0);
    EXPECT_GT(counts[1], 1350);
    EXPECT_LT(counts[1], 1650);
    EXPECT_GT(counts[2], 600);
    EXPECT_GT(counts[3], 600);
}

// A single shot meets the 21 x 34 box, a spread bullet the 31 x 35 body.
TEST_F(StageTwoEnemiesTest, SoldierSingleShotsMeetANarrowerBoxThanSpreadBullets)
{
    EnemyRecord& soldier = Add(gSoldier1List, 102, 100, 3);
    AddShot(gSingleShotList, 121, 100);  // soldier at 100: 121..128 misses 100..120
    Step();
    EXPECT_EQ(soldier.hitsTaken, 0);
    EXPECT_EQ(gSingleShotList.Bound(0), 1);
    gSingleShotList.Redim(0, 0, 0, 0);
    gWeapon = 2;
    SpreadAt(119, 100);  // soldier at 98: 119 is within 98..128
    Step();
    EXPECT_EQ(soldier.hitsTaken, 1);
    EXPECT_EQ(gSpreadShotList.Bound(0), 0);
}

TEST_F(StageTwoEnemiesTest, ASoldierTouchingTheHeroWhileExplodingStillCostsALife)
{
    EnemyRecord& soldier = Add(gSoldier2List, 102, 100, 3);
    soldier.hitsTaken = 3;
    soldier.deathTimer = 5;
    HeroBoxAt(110, 110);
    Step();
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(gSoldier2List.Bound(0), 0);
}

TEST_F(StageTwoEnemiesTest, SoldiersAreRemovedAfterTheirExplosionGunnersStayInert)
{
    Add(gSoldier1List, 100, 100, 3).hitsTaken = 3;
    Add(gMachineAList, 100, 100, 1).hitsTaken = 1;
    Steps(45);
    EXPECT_EQ(gSoldier1List.Bound(0), 1);
    Calls last = Step();
    EXPECT_EQ(last, (Calls{"anim 18 0 100 100", "anim 18 0 100 100"}));
    EXPECT_EQ(gSoldier1List.Bound(0), 0);
    ASSERT_EQ(gMachineAList.Bound(0), 1);
    EXPECT_EQ(gMachineAList.At(0).dead, 1);
    EXPECT_EQ(Step(), Calls{});  // inert: not drawn, not moved
    EXPECT_EQ(gMachineAList.At(0).x, 100);
}

// Gunners and rocket soldiers contact only while they have taken no hit.
TEST_F(StageTwoEnemiesTest, ARocketSoldierWithOneHitTouchesTheHeroForFree)
{
    EnemyRecord& hurt = Add(gRpgAList, 102, 100, 2);
    hurt.hitsTaken = 1;
    HeroBoxAt(110, 110);
    Step();
    EXPECT_EQ(gLives, 3);
    EXPECT_EQ(hurt.hitsTaken, 1);
    EnemyRecord& fresh = Add(gRpgBList, 102, 100, 2);
    Step();
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(fresh.hitsTaken, 2);  // explodes
    EXPECT_EQ(fresh.deathTimer, 1);
    Step();
    EXPECT_EQ(gLives, 2);  // nothing more during the explosion
}

TEST_F(StageTwoEnemiesTest, AShooterAt320OrMoreCannotBeHit)
{
    EnemyRecord& gunner = Add(gMachineBList, 324, 100, 1);  // 322 after its step
    gunner.cycleTimer = 10;
    AddShot(gSingleShotList, 322, 100);
    Step();
    EXPECT_EQ(gunner.hitsTaken, 0);
    EXPECT_EQ(gSingleShotList.Bound(0), 1);
    gunner.x = 321;
    Step();
    EXPECT_EQ(gunner.hitsTaken, 1);
}

TEST_F(StageTwoEnemiesTest, SoldierFourBobsOnItsPhase)
{
    Spawn(FLAG_SOLDIER4, 100);
    EnemyRecord& s = gSoldier4List.At(0);
    EXPECT_EQ(s.phase, 2);
    EXPECT_EQ(s.y, 100 - 0.2);
    double y = s.y;
    for (int phase = 3; phase <= 22; ++phase) {
        Step();
        if (phase % 20 < 10 && phase % 20 != 0) y -= 0.2;
        if (phase % 20 > 10 || phase % 20 == 0) y += 0.2;
        ASSERT_EQ(s.y, y) << phase;
    }
    EXPECT_EQ(s.phase, 2);
}

// The phase counts while paused; a pause past 20 leaves it above 20 and the soldier sinks on.
TEST_F(StageTwoEnemiesTest, APausePastPhase20LeavesSoldierFourSinkingForGood)
{
    EnemyRecord& s = Add(gSoldier4List, 200, 100, 3);
    s.phase = 18;
    gPaused = 1;
    Steps(5);
    EXPECT_EQ(s.phase, 23);
    EXPECT_EQ(s.y, 100);
    EXPECT_EQ(s.x, 200);
    gPaused = 0;
    double y = 100;
    for (int i = 0; i < 30; ++i) {
        Step();
        y += 0.2;
        ASSERT_EQ(s.y, y);
    }
}

TEST_F(StageTwoEnemiesTest, GunnerBBobsOnItsCycleTimer)
{
    Spawn(FLAG_MACHINE_B, 100);
    EnemyRecord& g = gMachineBList.At(0);
    Steps(18);  // 19 moving frames from cycleTimer 1: one whole cycle
    EXPECT_EQ(g.cycleTimer, 0);
    EXPECT_EQ(g.phase, 19);
    double expected = 100;
    for (int c = 2; c <= 20; ++c) {
        if (c < 10) expected -= 0.2;
        if (c > 10) expected += 0.2;
    }
    EXPECT_EQ(g.y, expected);
    gPaused = 1;
    Step();
    EXPECT_EQ(g.cycleTimer, 0);
    EXPECT_EQ(g.phase, 19);
}

TEST_F(StageTwoEnemiesTest, AGunnerFromX320FiresAt260_200_140And80Only)
{
    Spawn(FLAG_MACHINE_A, 0);
    std::vector<double> shots;  // the gunner's x in each frame it fired (phase back to 0)
    while (gMachineAList.Bound(0) > 0) {
        const EnemyRecord& gunner = gMachineAList.At(0);
        if (gunner.phase == 0) shots.push_back(gunner.x);
        Step();
    }
    EXPECT_EQ(shots, (std::vector<double>{260, 200, 140, 80}));
    EXPECT_EQ(gMachineAList.Bound(0), 0);  // left below -50
}

TEST_F(StageTwoEnemiesTest, RocketSoldiersFireAfter20MovingFramesThenEvery70)
{
    Spawn(FLAG_RPG_A, 40);
    EnemyRecord& r = gRpgAList.At(0);
    Steps(18);
    EXPECT_EQ(gRpgARocketList.Bound(0), 0);
    gPaused = 1;
    Steps(5);  // no phase, no fire while paused
    gPaused = 0;
    Step();
    ASSERT_EQ(gRpgARocketList.Bound(0), 1);
    EXPECT_EQ(r.phase, 0);
    EXPECT_EQ(r.x, 280);
    EXPECT_EQ(gRpgARocketList.At(0).x, 284 - 3);
    Steps(69);
    EXPECT_EQ(gRpgARocketList.Bound(0), 1);
    Step();
    EXPECT_EQ(gRpgARocketList.Bound(0), 2);
}

TEST_F(StageTwoEnemiesTest, BulletsScrollAndCostALifeOnContact)
{
    AddShot(gMachineBBulletList, 50, 50);
    EXPECT_EQ(Step(), Calls{"draw 77 47 50"});
    gPaused = 1;
    EXPECT_EQ(Step(), Calls{"draw 77 47 50"});
    gPaused = 0;
    HeroBoxAt(40, 55);
    Step();
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(gMachineBBulletList.Bound(0), 0);
    AddShot(gMachineABulletList, -6, 0);
    Step();
    EXPECT_EQ(gMachineABulletList.Bound(0), 0);
}

// Up first, then down on the new y.
TEST_F(StageTwoEnemiesTest, RocketsHomeByATenthUpFirst)
{
    gHeroY = 100;
    gHeroX = -500;
    struct Case {
        double y, after;
    };
    const Case cases[] = {{100, 100}, {105, 105 - 0.1}, {95, 95 + 0.1}, {100 - 0.05, 100 - 0.05 + 0.1},
                          {100 + 0.05, 100 + 0.05 - 0.1 + 0.1}};
    for (const Case& c : cases) {
        ShotRecord& rocket = AddShot(gRpgBRocketList, 200, c.y);
        Calls calls = Step();
        EXPECT_EQ(rocket.x, 197);
        EXPECT_EQ(rocket.y, c.after) << c.y;
        EXPECT_EQ(calls.back().substr(0, 13), "anim 55 1 197");
        gRpgBRocketList.Redim(0, 0, 0, 0);
    }
}

// A rockets meet 21 x 34 at the hero box's corner, B rockets 8 x 8 against the whole 28 x 32.
TEST_F(StageTwoEnemiesTest, TheTwoRocketListsMeetDifferentHeroBoxes)
{
    gHeroX = 100 - 23;  // hero box (100, 131, 28, 32)
    gHeroY = 130;       // level with the rockets: homing keeps their y
    AddShot(gRpgARocketList, 124, 130);  // 121..132: misses 100..120, would meet 100..127
    AddShot(gRpgBRocketList, 124, 130);
    Step();
    EXPECT_EQ(gRpgARocketList.Bound(0), 1);
    EXPECT_EQ(gRpgBRocketList.Bound(0), 0);
    EXPECT_EQ(gLives, 2);
}

// The stage-two schedule empties the bullets at frame 450 and the gunners at 451, living ones too.
TEST_F(StageTwoEnemiesTest, TheScheduleEmptiesGunnerABulletsAt450AndGunnersAt451)
{
    gScene = SCENE_GAME;
    gStageLevel = 3;
    gStage2Counter = 448;
    Add(gMachineAList, 200, 0, 1);
    AddShot(gMachineABulletList, 150, 0);
    ASSERT_TRUE(game.Frame());  // 449
    EXPECT_EQ(gMachineABulletList.Bound(0), 1);
    ASSERT_TRUE(game.Frame());  // 450
    EXPECT_EQ(gMachineABulletList.Bound(0), 0);
    EXPECT_EQ(gMachineAList.Bound(0), 1);
    ASSERT_TRUE(game.Frame());  // 451
    EXPECT_EQ(gMachineAList.Bound(0), 0);
}

}  // namespace
