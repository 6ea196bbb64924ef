// The last boss and its letters, section 19 run on its own over the harness's recorder (fixed
// seed): appearance, entry, animation, contact, the throw timer across modes, the seeded letters
// and their three flights, the death with its sound and the hand-over to the defeat timer.
#include <string>
#include <vector>

#include "core/maths.h"
#include "game/enemy_engine.h"
#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

// What the generator gives for the fixed seed: the first three throws' draws.
constexpr double SEEDED_KIND1 = 98, SEEDED_Y1 = 91, SEEDED_KIND2 = 88, SEEDED_Y2 = 60, SEEDED_KIND3 = 97, SEEDED_DIR3 = 1;

class LastBossTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        gHeroX = 0;  // hero box (23, 1001, 28, 32): out of every letter's reach
        gHeroY = 1000;
        gWeapon = 1;
    }

    Calls Step() { return RunSection(LastBossSection); }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i) Step();
    }
    // The boss's frame: appended and stepped in once.
    EnemyRecord& Appear()
    {
        gStage3Counter = 4200;
        Step();
        gStage3Counter = 4201;
        return gBoss3List.At(0);
    }
    // Appear and step in to x 230.
    EnemyRecord& Arrived()
    {
        Appear();
        Steps(49);
        return gBoss3List.At(0);
    }
    void ShootAt(double x, double y)
    {
        ShotRecord s;
        s.x = x;
        s.y = y;
        gSingleShotList.Push(s);
    }
    ShotRecord& AddLetter(double mode, double x, double y, double kind = 90, double dir = 0)
    {
        ShotRecord s;
        s.mode = mode;
        s.x = x;
        s.y = y;
        s.kind = kind;
        s.dir = dir;
        gBossLetterList.Push(s);
        return gBossLetterList.At(-1);
    }
};

TEST_F(LastBossTest, AppearsAtStageThreeCounter4200AndStepsInAtOnce)
{
    gStage3Counter = 4200;
    EXPECT_EQ(Step(), Calls{"anim 82 0 328 70"});
    ASSERT_EQ(gBoss3List.Bound(0), 1);
    const EnemyRecord& boss = gBoss3List.At(0);
    EXPECT_EQ(boss.y, 70);
    EXPECT_EQ(boss.hitsNeeded, 150);
    EXPECT_EQ(boss.hitsTaken, 0);
}

TEST_F(LastBossTest, OnlyCounter4200UnpausedAppendsTheBoss)
{
    for (double counter : {4199.0, 4201.0, 0.0}) {
        gStage3Counter = counter;
        Step();
    }
    gStage3Counter = 4200;
    gPaused = 1;
    Steps(5);
    EXPECT_EQ(gBoss3List.Bound(0), 0);
    gPaused = 0;
    Step();
    EXPECT_EQ(gBoss3List.Bound(0), 1);
}

TEST_F(LastBossTest, StepsInFor50TurnsPausedTooThenNeverMoves)
{
    Appear();
    Steps(20);
    gPaused = 1;  // the entry goes on
    Steps(29);
    EXPECT_EQ(gBoss3List.At(0).x, 230);
    gPaused = 0;
    Steps(2000);
    EXPECT_EQ(gBoss3List.At(0).x, 230);
    EXPECT_EQ(gBoss3List.At(0).y, 70);
}

TEST_F(LastBossTest, SwitchesPicturesEvery41UnpausedFrames)
{
    Arrived();  // 50 unpaused frames: one switch at 41
    EXPECT_EQ(gBoss3List.At(0).frame, 1);
    EXPECT_EQ(gBoss3List.At(0).animTimer, 9);
    gPaused = 1;
    Steps(100);
    EXPECT_EQ(gBoss3List.At(0).animTimer, 9);
    gPaused = 0;
    Steps(31);
    EXPECT_EQ(gBoss3List.At(0).frame, 1);
    EXPECT_EQ(Step(), Calls{"anim 82 0 230 70"});  // 32nd: timer 41
}

TEST_F(LastBossTest, AHeroInsideTheBoxLosesALifeEveryFrame)
{
    Arrived();
    // The far corner of the 71 x 114 box: the hero box starting at (300, 183) just misses.
    gHeroX = 230 + 71 - 23;
    gHeroY = 70 + 114 - 1;
    Step();
    EXPECT_EQ(gLives, 3);
    gHeroX -= 1;
    gHeroY -= 1;
    Steps(5);
    EXPECT_EQ(gLives, -2);  // the lives display, not the boss, takes care of 0
    EXPECT_EQ(gBoss3List.At(0).hitsTaken, 0);
}

TEST_F(LastBossTest, ShotsHitThe71By114BoxOneHitPerFrame)
{
    Arrived();
    ShootAt(230 + 71, 70);
    Step();
    EXPECT_EQ(gBoss3List.At(0).hitsTaken, 0);
    gSingleShotList.Redim(0, 0, 0, 0);
    ShootAt(230 + 70, 70 + 113);
    ShootAt(230, 70);
    Step();
    EXPECT_EQ(gBoss3List.At(0).hitsTaken, 1);
    EXPECT_EQ(gSingleShotList.Bound(0), 0);
    gWeapon = 2;
    SpreadShotRecord spread{0, 0, 0, 0, 230 + 70, 70 + 113};  // bullet 3 alone on the box
    gSpreadShotList.Push(spread);
    Step();
    EXPECT_EQ(gBoss3List.At(0).hitsTaken, 2);
    EXPECT_EQ(gSpreadShotList.Bound(0), 0);
}

TEST_F(LastBossTest, TheThrowTimerCountsInModesTwoToFourAndCarriesOver)
{
    Arrived();
    gBoss3Mode = 1;
    Steps(100);
    EXPECT_EQ(gBoss3ThrowTimer, 0);
    gBoss3Mode = 2;
    Steps(39);
    EXPECT_EQ(gBossLetterList.Bound(0), 0);
    Step();  // 40 unpaused frames in mode 2
    EXPECT_EQ(gBossLetterList.Bound(0), 1);
    EXPECT_EQ(gBoss3ThrowTimer, 0);
    gBoss3Mode = 4;
    Steps(25);
    gBoss3Mode = 1;  // holds the count
    Steps(60);
    gPaused = 1;
    gBoss3Mode = 2;
    Steps(60);  // paused: holds too
    EXPECT_EQ(gBoss3ThrowTimer, 25);
    gPaused = 0;
    gBossLetterList.Redim(0, 0, 0, 0);
    Steps(14);
    EXPECT_EQ(gBossLetterList.Bound(0), 0);
    Step();  // the 15th: the first letter of this mode 2
    EXPECT_EQ(gBossLetterList.Bound(0), 1);
    EXPECT_EQ(gBoss3ThrowTimer, 0);
}

TEST_F(LastBossTest, TheFirstLettersOfASeededRunDrawSlotThenHeightOrDrift)
{
    // The values the generator gives after the fixed seed, drawn in the game's order.
    RandomSeed(TEST_MODE_SEED);
    double kind1 = 83 + RandomInt(26), y1 = RandomInt(310);
    double kind2 = 83 + RandomInt(26), y2 = RandomInt(310);
    double kind3 = 83 + RandomInt(26), dir3 = RandomInt(4);
    RandomSeed(TEST_MODE_SEED);
    Arrived();
    struct Throw {
        double bossMode, letterMode, kind, y, dir;
    };
    const double driftOf[] = {-1, -2, 1, 2, 0};  // mode-3 letters drift in their first frame too
    const Throw throws[] = {
        {2, 1, kind1, y1, 0}, {3, 2, kind2, y2, 0}, {4, 3, kind3, 70 + 40 + driftOf[int(dir3)], dir3}};
    for (const Throw& t : throws) {
        gBoss3Mode = t.bossMode;
        gBoss3ThrowTimer = 39;
        gBossLetterList.Redim(0, 0, 0, 0);
        Step();
        ASSERT_EQ(gBossLetterList.Bound(0), 1);
        const ShotRecord& s = gBossLetterList.At(0);
        EXPECT_EQ(s.mode, t.letterMode);
        EXPECT_EQ(s.kind, t.kind);
        EXPECT_EQ(s.y, t.y);
        EXPECT_EQ(s.dir, t.dir);
        EXPECT_EQ(s.angle, t.letterMode == 1 ? 0 : 1);
        // Thrown at boss x + 4, then flown once in the same frame.
        EXPECT_EQ(s.x, 234 - (t.letterMode == 1 ? 3 : 4));
    }
    // Pinned: what this generator gives for the fixed seed.
    EXPECT_EQ((std::vector<double>{kind1, y1, kind2, y2, kind3, dir3}),
              (std::vector<double>{SEEDED_KIND1, SEEDED_Y1, SEEDED_KIND2, SEEDED_Y2, SEEDED_KIND3, SEEDED_DIR3}));
}

TEST_F(LastBossTest, EachFlightModeMovesDrawsAndSpinsAsGiven)
{
    gHeroY = 200;
    AddLetter(1, 100, 50, 84);
    AddLetter(2, 100, 60, 85);
    AddLetter(3, 100, 100, 86, 0);
    AddLetter(3, 100, 100, 87, 1);
    AddLetter(3, 100, 100, 88, 2);
    AddLetter(3, 100, 100, 89, 3);
    AddLetter(3, 100, 100, 90, 4);
    EXPECT_EQ(Step(), (Calls{"draw 84 97 50", "rotated 85 96 60 1", "rotated 86 96 99 1", "rotated 87 96 98 1",
                             "rotated 88 96 101 1", "rotated 89 96 102 1", "rotated 90 96 100 1"}));
    EXPECT_EQ(Step(), (Calls{"draw 84 94 50", "rotated 85 92 60 2", "rotated 86 92 98 2", "rotated 87 92 96 2",
                             "rotated 88 92 102 2", "rotated 89 92 104 2", "rotated 90 92 100 2"}));
    gPaused = 1;  // moves stop, spinning goes on
    EXPECT_EQ(Step(), (Calls{"draw 84 94 50", "rotated 85 92 60 3", "rotated 86 92 98 3", "rotated 87 92 96 3",
                             "rotated 88 92 102 3", "rotated 89 92 104 3", "rotated 90 92 100 3"}));
}

TEST_F(LastBossTest, SpinningLettersLeaveOneFrameLaterThanSlowOnes)
{
    gHeroY = 200;
    AddLetter(1, -6, 50, 84);
    AddLetter(2, -6, 50, 85);
    AddLetter(3, -6, 50, 86, 4);
    EXPECT_EQ(Step(), (Calls{"rotated 85 -10 50 1", "rotated 86 -10 50 1"}));  // -9 < -8 at once
    EXPECT_EQ(gBossLetterList.Bound(0), 2);
    EXPECT_EQ(Step(), Calls{});
    EXPECT_EQ(gBossLetterList.Bound(0), 0);
}

// The hero at y 220 (Down released) has its box on rows 221..252.
TEST_F(LastBossTest, ALetterAtY253PassesBelowTheHeroOneAtY252Hits)
{
    gHeroX = 0;
    gHeroY = 220;
    AddLetter(1, 40, 253);
    AddLetter(2, 40, 253);
    Steps(40);
    EXPECT_EQ(gLives, 3);
    EXPECT_EQ(gBossLetterList.Bound(0), 0);  // flown off the left edge
    AddLetter(1, 40, 252);
    AddLetter(2, 40, 252);
    Step();
    EXPECT_EQ(gLives, 1);
    EXPECT_EQ(gBossLetterList.Bound(0), 0);
}

TEST_F(LastBossTest, ALetterInTheEmptySlot99StillFliesAndCostsALife)
{
    gHeroX = 0;
    gHeroY = 100;
    AddLetter(1, 100, 110, 99);
    EXPECT_EQ(Step(), Calls{"draw 99 97 110"});  // the renderer draws nothing for an empty slot
    for (int i = 0; i < 30 && gBossLetterList.Bound(0) > 0; ++i) Step();
    EXPECT_EQ(gLives, 2);
    EXPECT_EQ(gBossLetterList.Bound(0), 0);
}

TEST_F(LastBossTest, DeathPlaysTheSoundAtTenExplodesFor46FramesAndStartsTheDefeatTimer)
{
    EnemyRecord& boss = Arrived();
    boss.hitsTaken = 149;
    gBoss1Mode = 3;
    gMusicVolume = 0.05;
    AddLetter(1, 200, 0);
    ShootAt(240, 80);
    Calls first = Step();
    EXPECT_EQ(first, (Calls{"anim 82 1 230 70", "anim 110 0 230 70", "draw 90 197 0"}));
    std::vector<int> cells = {0};
    for (int t = 2; t <= 46; ++t) {
        Calls calls = Step();
        ASSERT_GE(calls.size(), 1u) << t;
        size_t i = 0;
        if (t == 10) {
            ASSERT_EQ(calls[0], "sound 2 0 0.45");
            i = 1;
        }
        ASSERT_EQ(calls[i].substr(0, 9), "anim 110 ") << t;
        cells.push_back(calls[i][9] - '0');
        if (t < 46) {
            ASSERT_EQ(gBoss3DefeatTimer, 0) << t;
        }
    }
    std::vector<int> expected;
    for (int t = 1; t <= 46; ++t) expected.push_back(t < 10 ? 0 : t < 20 ? 1 : t < 30 ? 2 : t < 40 ? 3 : 0);
    EXPECT_EQ(cells, expected);
    EXPECT_EQ(gBoss3List.Bound(0), 0);
    EXPECT_EQ(gBoss3DefeatTimer, 1);
    EXPECT_EQ(gBoss1Mode, 0);
    ASSERT_EQ(gBossLetterList.Bound(0), 1);  // letters fly on
    EXPECT_EQ(gBossLetterList.At(0).x, 200 - 3 * 46);
}

TEST_F(LastBossTest, ATimerPassing40DuringTheExplosionNeverThrowsAgainAfterARetry)
{
    EnemyRecord& boss = Arrived();
    boss.hitsTaken = 150;
    gBoss3Mode = 2;
    gBoss3ThrowTimer = 30;
    Steps(46);
    EXPECT_EQ(gBoss3List.Bound(0), 0);
    EXPECT_EQ(gBossLetterList.Bound(0), 0);
    EXPECT_EQ(gBoss3ThrowTimer, 76);
    ResetGameState(RESET_RETRY);
    EXPECT_EQ(gBoss3ThrowTimer, 76);
    Arrived();
    gBoss3Mode = 2;
    Steps(500);
    gBoss3Mode = 3;
    Steps(500);
    EXPECT_EQ(gBossLetterList.Bound(0), 0);
    EXPECT_GT(gBoss3ThrowTimer, 1000);
}

TEST_F(LastBossTest, WhilePausedTheAnimationThrowTimerAndLetterMovesStandStill)
{
    Arrived();
    gBoss3Mode = 3;
    gBoss3ThrowTimer = 39;
    gPaused = 1;
    AddLetter(2, 150, 150);
    const EnemyRecord before = gBoss3List.At(0);
    Steps(100);
    EXPECT_EQ(gBoss3ThrowTimer, 39);
    EXPECT_EQ(gBoss3List.At(0).animTimer, before.animTimer);
    EXPECT_EQ(gBossLetterList.Bound(0), 1);
    EXPECT_EQ(gBossLetterList.At(0).x, 150);
    EXPECT_EQ(gBossLetterList.At(0).angle, 100);
}

}  // namespace
