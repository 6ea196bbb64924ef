// Blocks and power-ups, section 15 run on its own over the harness's recorder (fixed seed):
// spawns, scrolling, contacts, absorbed shots, the opening rolls and the pause.
#include <iterator>
#include <string>
#include <vector>

#include "core/maths.h"
#include "game/blocks_powerups.h"
#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

// What the generator gives for the fixed seed: the rolls (RandomInt(6)) of the first two boxes.
constexpr double SEEDED_ROLL1 = 3, SEEDED_ROLL2 = 6;

class BlocksPowerUpsTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        ParkHeroOutOfReach();
    }

    Calls Step() { return RunSection(BlocksAndPowerUpsSection); }
    BlockRecord& AddBlock(double x, double y)
    {
        BlockRecord b;
        b.x = x;
        b.y = y;
        gBlockList.Push(b);
        return gBlockList.At(-1);
    }
    PowerUpRecord& AddBox(double x, double y, double roll, double state = POWERUP_BOX)
    {
        PowerUpRecord p;
        p.x = x;
        p.y = y;
        p.roll = roll;
        p.state = state;
        gPowerUpList.Push(p);
        return gPowerUpList.At(-1);
    }
    void ShootAt(double x, double y)
    {
        ShotRecord s;
        s.x = x;
        s.y = y;
        gSingleShotList.Push(s);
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

TEST_F(BlocksPowerUpsTest, ABlockAppearsOnItsFrameAndScrolls)
{
    gStage1Counter = 340;
    gSpawnY[18] = 100;
    EXPECT_EQ(Step(), Calls{"draw 11 318 100"});
    gStage1Counter = 342;
    EXPECT_EQ(Step(), Calls{"draw 11 316 100"});
    EXPECT_EQ(gBlockList.Bound(0), 1);
}

TEST_F(BlocksPowerUpsTest, BlocksComeOnEveryTriggerFrameOrOnTheirFlag)
{
    const double frames[] = {340,  341,  348,  349,  356,  364,  520,  536,  770,  790,  820,  840,
                             845,  860,  875,  900,  920,  940,  1220, 1228, 1236, 1244, 1252, 1425};
    int appended = 0;
    for (double f = 300; f <= 1500; f += 1) {
        gStage1Counter = f;
        gBlockList.Redim(0, 0, 0, 0);
        Step();
        appended += gBlockList.Bound(0);
    }
    EXPECT_EQ(appended, int(std::size(frames)));
    gStage1Counter = 5;
    gSpawnFlags[17] = 1;
    gSpawnY[18] = 60;
    Step();
    ASSERT_EQ(gBlockList.Bound(0), 1);
    EXPECT_EQ(gBlockList.At(0).y, 60);
}

// The schedule writes no y at 1228, 1236 and 1244: those blocks keep the y of the line at 1220.
TEST_F(BlocksPowerUpsTest, BlocksWithoutAYLineReuseTheLastOne)
{
    gScene = SCENE_GAME;
    gStage1Counter = 1218;
    while (gStage1Counter < 1245) {
        gLives = 3;
        ASSERT_TRUE(game.Frame());
    }
    std::vector<double> ys;
    for (int i = 0; i < gBlockList.Bound(0); ++i) ys.push_back(gBlockList.At(i).y);
    EXPECT_EQ(ys, (std::vector<double>{112, 112, 112, 112}));
}

TEST_F(BlocksPowerUpsTest, ABlockLeavesBelowXMinus17)
{
    AddBlock(-15, 50);
    EXPECT_EQ(Step(), Calls{"draw 11 -17 50"});
    EXPECT_EQ(Step(), Calls{});
    EXPECT_EQ(gBlockList.Bound(0), 0);
}

TEST_F(BlocksPowerUpsTest, TouchingABlockCostsALifeAndRemovesIt)
{
    AddBlock(102, 100);
    HeroBoxAt(116, 116);  // the 17 x 17 box at (100, 100) reaches 116
    Step();
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(gBlockList.Bound(0), 0);
}

// Shots are tested against 31 x 35 from the block's corner, with no alive condition, and a
// block never breaks.
TEST_F(BlocksPowerUpsTest, ABlockAbsorbsShotsOutsideItsPictureAndNeverBreaks)
{
    BlockRecord& block = AddBlock(102, 100);
    ShootAt(125, 128);  // right of and below the 17 x 17 picture, inside 31 x 35
    ShootAt(140, 100);  // beyond 31: passes
    Step();
    EXPECT_EQ(block.hitsTaken, 1);
    ASSERT_EQ(gSingleShotList.Bound(0), 1);
    EXPECT_EQ(gSingleShotList.At(0).x, 140);
    for (int i = 0; i < 10; ++i) {
        ShootAt(block.x - 2, block.y);
        Step();
    }
    EXPECT_EQ(block.hitsTaken, 11);
    EXPECT_EQ(gBlockList.Bound(0), 1);

    gWeapon = 2;  // spread bullets are tested against the same box
    SpreadAt(block.x - 2 + 30, block.y + 34);
    Step();
    EXPECT_EQ(block.hitsTaken, 12);
    EXPECT_EQ(gSpreadShotList.Bound(0), 0);
}

TEST_F(BlocksPowerUpsTest, WhilePausedBlocksAndBoxesStandStillButContactsAndHitsCount)
{
    gPaused = 1;
    gStage1Counter = 528;  // no box and no block in a paused frame
    gSpawnFlags[17] = 1;
    BlockRecord& block = AddBlock(100, 100);
    PowerUpRecord& box = AddBox(200, 50, 6);
    ShootAt(100, 100);
    ShootAt(200, 50);
    Step();
    EXPECT_EQ(block.x, 100);
    EXPECT_EQ(block.hitsTaken, 1);
    EXPECT_EQ(box.x, 200);
    EXPECT_EQ(box.hitsTaken, 1);
    EXPECT_EQ(gBlockList.Bound(0), 1);
    EXPECT_EQ(gPowerUpList.Bound(0), 1);
    HeroBoxAt(100, 100);
    Step();
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(gBlockList.Bound(0), 0);
}

TEST_F(BlocksPowerUpsTest, BoxesComeAtFrame528OrOnTheirFlagWithTheRollDrawnAtSpawn)
{
    RandomSeed(TEST_MODE_SEED);
    gStage1Counter = 528;
    gSpawnY[17] = 80;
    EXPECT_EQ(Step(), Calls{"draw 12 318 80"});
    ASSERT_EQ(gPowerUpList.Bound(0), 1);
    const PowerUpRecord& first = gPowerUpList.At(0);
    EXPECT_EQ(first.state, POWERUP_BOX);
    EXPECT_EQ(first.roll, SEEDED_ROLL1);
    EXPECT_EQ(first.hitsTaken, 0);
    gStage1Counter = 2720;
    gSpawnFlags[16] = 1;
    Step();
    ASSERT_EQ(gPowerUpList.Bound(0), 2);
    EXPECT_EQ(gPowerUpList.At(1).roll, SEEDED_ROLL2);
}

// The fourth hit opens the box: roll 5 the life item, 6 the spread item, below 5 nothing.
TEST_F(BlocksPowerUpsTest, TheFourthHitOpensTheBoxByItsRoll)
{
    struct Case {
        double roll;
        int left;
        double state;
        Calls next;
    };
    const Case cases[] = {
        {0, 0, 0, {}},
        {3, 0, 0, {}},
        {4, 0, 0, {}},
        {5, 1, POWERUP_LIFE, {"anim 69 2 196 50"}},
        {6, 1, POWERUP_SPREAD, {"draw 70 196 50"}},
    };
    for (const Case& c : cases) {
        gPowerUpList.Redim(0, 0, 0, 0);
        PowerUpRecord& box = AddBox(200, 50, c.roll);
        box.hitsTaken = 3;
        ShootAt(200, 50);
        Step();
        ASSERT_EQ(gPowerUpList.Bound(0), c.left) << c.roll;
        if (c.left == 0) continue;
        EXPECT_EQ(gPowerUpList.At(0).state, c.state);
        ShootAt(196, 50);  // an opened item takes no shots: the shot stays
        EXPECT_EQ(Step(), c.next) << c.roll;
        EXPECT_EQ(gSingleShotList.Bound(0), 1);
        EXPECT_EQ(gPowerUpList.At(0).hitsTaken, 4);
        gSingleShotList.Redim(0, 0, 0, 0);
    }
}

TEST_F(BlocksPowerUpsTest, ABoxTakesAtMostOneHitPerFrame)
{
    PowerUpRecord& box = AddBox(200, 50, 6);
    ShootAt(200, 50);
    ShootAt(210, 60);
    ShootAt(220, 70);
    Step();
    EXPECT_EQ(box.hitsTaken, 1);
    EXPECT_EQ(gSingleShotList.Bound(0), 0);
}

TEST_F(BlocksPowerUpsTest, ContactsWithBoxAndItems)
{
    // A closed box costs a life.
    AddBox(102, 100, 6);
    HeroBoxAt(110, 110);
    Step();
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(gPowerUpList.Bound(0), 0);

    // With 2 lives the life item raises them to 3; with 3 it is not collected and scrolls on.
    AddBox(102, 100, 5, POWERUP_LIFE);
    Step();
    EXPECT_EQ(gLives, 3);
    EXPECT_EQ(gPowerUpList.Bound(0), 0);
    PowerUpRecord& item = AddBox(102, 100, 5, POWERUP_LIFE);
    Step();
    EXPECT_EQ(gLives, 3);
    EXPECT_EQ(item.x, 100);
    gPowerUpList.Redim(0, 0, 0, 0);

    // The spread item is taken even when the weapon is already 2.
    for (double weapon : {1.0, 2.0}) {
        gWeapon = weapon;
        AddBox(102, 100, 6, POWERUP_SPREAD);
        Step();
        EXPECT_EQ(gWeapon, 2);
        EXPECT_EQ(gPowerUpList.Bound(0), 0);
    }
}

TEST_F(BlocksPowerUpsTest, ItemsLeaveBelowXMinus17)
{
    AddBox(-16, 10, 5, POWERUP_LIFE);
    EXPECT_EQ(Step(), Calls{});
    EXPECT_EQ(gPowerUpList.Bound(0), 0);
}

}  // namespace
