// The main procedure and the screens around the play, driven frame by frame through the
// deterministic harness: start-up, frame head, scene machine, menu, credits, pause, lives,
// game over and the three reset forms.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/media_table.h"
#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

const Calls MENU_DRAWS = {"draw 23 0 0", "draw 26 40 40", "draw 31 50 140", "draw 32 50 190", "draw 78 50 165"};

// A linear scan that needs an exact whole-string match. An empty list gives false.
bool Contains(const Calls& calls, const std::string& call)
{
    for (const std::string& c : calls) {
        if (c == call) return true;
    }
    return false;
}

// Takes a by value, so the caller's list is left as it was and the joined copy is returned.
Calls Concat(Calls a, const Calls& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The draws over the hero (storm, pause menu, lives display): those after its "anim 0" draw.
Calls OverHero(const Calls& draws)
{
    // Walks backward so that the last "anim 0 " draw is the one that counts. rfind(prefix, 0) == 0
    // is a prefix test. For example, {"draw 1 0 0", "anim 0 5 5", "draw 4 10 10"} gives {"draw 4
    // 10 10"}.
    for (size_t i = draws.size(); i-- > 0;) {
        if (draws[i].rfind("anim 0 ", 0) == 0) return Calls(draws.begin() + i + 1, draws.end());
    }
    // With no hero draw in the frame, such as on the game over screen, every draw is returned.
    return draws;
}

TEST_F(GameTest, BootsThroughTheIntroPagesToTheMenu)
{
    // The first frame sets the music volume and shows the first intro page.
    game.Frame();
    EXPECT_EQ(game.LastCalls(), (Calls{"volume 0.06", "draw 74 0 0"}));
    game.Frame({KEY_X});  // a new X shows the sponsor page in the same frame
    EXPECT_EQ(game.LastDraws(), Calls{"draw 75 0 0"});
    // The sponsor page counts as page 2.
    EXPECT_EQ(gIntroPage, 2);
    game.Frame();
    EXPECT_EQ(game.LastDraws(), Calls{"draw 75 0 0"});
    game.Frame({KEY_X});  // the second new X leaves for the menu, drawn at once
    EXPECT_EQ(game.LastDraws(), Concat(MENU_DRAWS, {"draw 30 30 145"}));
    EXPECT_EQ(gScene, SCENE_MENU);
    // The held-fire counter reads 20 right after the switch. Each further frame with X held adds
    // one (5 frames give 25), and an X held from before selects no menu line.
    EXPECT_EQ(gFireHeldFrames, 20);
    game.Frames(5, {KEY_X});  // X held on selects nothing
    EXPECT_EQ(gScene, SCENE_MENU);
    EXPECT_EQ(gFireHeldFrames, 25);
    // The page counter stays at 3 once the intro has been left.
    EXPECT_EQ(gIntroPage, 3);
}

TEST_F(GameTest, StartUpRunsItsStepsInOrder)
{
    // Start-up first changes directory, then sets the screen mode, then sets the colour key. After
    // that it loads every image in table order.
    Calls expected = {"cd media", "mode 320 240 0", "key 16711935"};
    for (const MediaImage& m : GetMediaImages()) {
        // Animation images use the "loadanim" call and carry their cell width and height after the
        // slot. Other images take "load" with the slot only.
        GameCall c{0, IsAnimationImage(m) ? "loadanim" : "load", {double(m.slot)}, m.file};
        if (IsAnimationImage(m)) c.args.insert(c.args.end(), {double(m.cellWidth), double(m.cellHeight)});
        expected.push_back(c.Str());
    }
    // The two sounds load after all images, and the music volume is set last.
    expected.push_back("loadsound 75842__Tarpen__LM1_Kick.wav 1 1");
    expected.push_back("loadsound 51464__Lindqvar__bombexplosion.wav 2 1");
    expected.push_back("volume 0.06");
    // CallsOf(0) holds only the calls of frame 0, which is everything start-up did before the
    // first frame.
    EXPECT_EQ(game.CallsOf(0), expected);
    // The number of image loads of either kind, so a change to the media table shows up here.
    EXPECT_EQ(game.CallsOf(0, "load").size() + game.CallsOf(0, "loadanim").size(), 113u);
    EXPECT_EQ(gScene, SCENE_INTRO);
    EXPECT_EQ(gMusicVolume, 0.06);
    EXPECT_EQ(gSoundVolume, 0.9);
}

TEST_F(GameTest, StartingAGameRunsTheFirstGameFrameAtOnce)
{
    game.ToMenu();
    game.Frame({KEY_X});
    EXPECT_EQ(gScene, SCENE_GAME);
    Calls draws = game.LastDraws();
    ASSERT_GE(draws.size(), MENU_DRAWS.size() + 2);
    // The first six draws are still the menu frame (five fixed draws plus the cursor). The first
    // game frame's draws follow in the same frame.
    EXPECT_EQ(Calls(draws.begin(), draws.begin() + 6), Concat(MENU_DRAWS, {"draw 30 30 145"}));
    EXPECT_EQ(draws.back(), "draw 4 10 10");  // the lives display lies on top
}

// ---- frame head

TEST_F(GameTest, EscEndsTheProgramBeforeAnythingOfTheFrameInEveryScene)
{
    // One scene and pause state to try Esc in.
    struct Row {
        double scene;
        double paused;
    };
    for (Row row : {Row{SCENE_INTRO, 0}, Row{SCENE_MENU, 0}, Row{SCENE_GAME, 0}, Row{SCENE_GAME, 1},
                    Row{SCENE_GAME_OVER, 0}, Row{SCENE_CREDITS, 0}, Row{SCENE_ENDING, 0}}) {
        // A fresh start for each row, so no state carries over from the previous row.
        game.Start();
        gScene = row.scene;
        gPaused = row.paused;
        // X and Return are held as well. A single "end" call shows that Esc is tested before any
        // key handling or drawing. Frame returns false once the program ends.
        EXPECT_FALSE(game.Frame({KEY_ESC, KEY_X, KEY_RETURN}));
        EXPECT_EQ(game.LastCalls(), Calls{"end"}) << "scene " << row.scene << " paused " << row.paused;
    }
}

TEST_F(GameTest, PageKeysChangeBothVolumesEveryHeldFrameWithoutClamping)
{
    // The expected volumes are built by adding 0.001 two hundred times, as the game does once per
    // frame. This allows an exact comparison, which a single add of 0.2 might miss in the last
    // bits.
    double music = 0.06, sound = 0.9;
    for (int i = 0; i < 200; ++i) {
        music = music + 0.001;
        sound = sound + 0.001;
    }
    game.Frames(200, {KEY_PGUP});
    EXPECT_EQ(gMusicVolume, music);
    EXPECT_EQ(gSoundVolume, sound);
    // 0.9 plus 200 steps is about 1.1: there is no upper limit.
    EXPECT_GT(gSoundVolume, 1.0);
    // A frame with no keys passes the raised music volume to the volume call.
    game.Frame();
    const Calls volume = {GameCall{0, "volume", {music}, ""}.Str()};
    EXPECT_EQ(game.LastCalls("volume"), volume);

    // The menu's step sound passes the unclamped value on (the sound layer clamps it).
    game.ToMenu();
    game.Frame({KEY_DOWN});
    // Sample 1 at the unclamped sound volume of about 1.1.
    const Calls step = {GameCall{0, "sound", {1, 0, sound}, ""}.Str()};
    EXPECT_EQ(game.LastCalls("sound"), step);

    // 1500 steps down take 1.5 off each volume, so both end below zero.
    game.Frames(1500, {KEY_PGDN});
    EXPECT_LT(gMusicVolume, 0.0);
    EXPECT_LT(gSoundVolume, 0.0);
}

TEST_F(GameTest, OneHeldCounterServesAllFourArrows)
{
    game.ToMenu();
    game.Frame({KEY_DOWN});
    EXPECT_EQ(gMenuItem, 2);
    game.Frame({KEY_DOWN, KEY_UP});  // Up pressed while Down is held is no new press
    EXPECT_EQ(gMenuItem, 2);
    // Two frames with some arrow held. The counter does not care which arrow is held.
    EXPECT_EQ(gArrowHeldFrames, 2);
    game.Frame({KEY_LEFT});
    // Changing to Left keeps the count going, so Left does not count as a new press either.
    EXPECT_EQ(gArrowHeldFrames, 3);
    game.Frame();
    // Only a frame with no arrow at all sets the count back to 0, so the next Up is new.
    EXPECT_EQ(gArrowHeldFrames, 0);
    game.Frame({KEY_UP});
    EXPECT_EQ(gMenuItem, 1);
}

// ---- scene machine

TEST_F(GameTest, SceneMachine)
{
    struct Row {
        const char* name;
        double scene;
        // When paused, the same value is put into both gMenuItem and gPauseOption.
        double item;  // menu line, or pause line when paused
        double paused;
        double lives;
        std::set<int> keys;
        double next;
        bool ends;
        const char* sameFrame;  // a draw of the new scene's block in this frame, or null
        bool runs;              // whether sameFrame is expected
    };
    // Rows with runs false expect the new scene to draw from the next frame only, as credits leave
    // and the game over choices do. Rows with runs true draw the new scene in the same frame.
    const Row rows[] = {
        {"intro leaves", SCENE_INTRO, 1, 0, 3, {KEY_X}, SCENE_MENU, false, "draw 23 0 0", true},
        {"menu start", SCENE_MENU, 1, 0, 3, {KEY_X}, SCENE_GAME, false, "draw 4 10 10", true},
        {"menu credits", SCENE_MENU, 2, 0, 3, {KEY_X}, SCENE_CREDITS, false, "draw 79 0 0", true},
        {"menu end", SCENE_MENU, 3, 0, 3, {KEY_X}, SCENE_MENU, true, nullptr, false},
        {"credits leave", SCENE_CREDITS, 1, 0, 3, {KEY_LCTRL}, SCENE_MENU, false, "draw 23 0 0", false},
        {"lives gone", SCENE_GAME, 1, 0, 0, {}, SCENE_GAME_OVER, false, "draw 27 0 0", true},
        {"pause retry", SCENE_GAME, 1, 1, 2, {KEY_X}, SCENE_GAME, false, nullptr, false},
        {"pause end", SCENE_GAME, 2, 1, 2, {KEY_X}, SCENE_GAME, true, nullptr, false},
        {"game over retry", SCENE_GAME_OVER, 1, 0, 0, {KEY_X}, SCENE_GAME, false, "draw 4 10 10", false},
        {"game over to menu", SCENE_GAME_OVER, 1, 0, 0, {KEY_RETURN}, SCENE_MENU, false, "draw 23 0 0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.Start();
        // Page 2 is given to the intro row so that one new X leaves the intro, as the second X
        // does in the boot sequence.
        if (row.scene != SCENE_INTRO) {
            gIntroPage = 3;
        } else {
            gIntroPage = 2;
        }
        gScene = row.scene;
        gMenuItem = row.item;
        gPauseOption = row.item;
        gPaused = row.paused;
        gLives = row.lives;
        // The shot gives the pause-retry row a list that the reset must empty.
        gSingleShotList.Push(ShotRecord{});
        bool running = game.Frame(row.keys);
        EXPECT_EQ(running, !row.ends);
        // Rows that end the program are checked only through the false return.
        if (row.ends) continue;
        EXPECT_EQ(gScene, row.next);
        if (row.sameFrame) {
            EXPECT_EQ(Contains(game.LastDraws(), row.sameFrame), row.runs);
        }
        if (row.paused) {
            EXPECT_EQ(gPaused, 0);
            EXPECT_EQ(gLives, 3);
            EXPECT_EQ(gSingleShotList.Bound(0), 0);
        }
    }
}

// ---- menu

TEST_F(GameTest, MenuStepsPlayTheKickEvenWhenTheClampUndoesThem)
{
    struct Row {
        double from;
        int key;
        double to;
        const char* cursor;
    };
    for (Row row : {Row{1, KEY_UP, 1, "draw 30 30 145"}, Row{1, KEY_DOWN, 2, "draw 30 30 170"},
                    Row{2, KEY_DOWN, 3, "draw 30 30 195"}, Row{3, KEY_DOWN, 3, "draw 30 30 195"},
                    Row{3, KEY_UP, 2, "draw 30 30 170"}}) {
        game.Start();
        game.ToMenu();
        gMenuItem = row.from;
        game.Frame({row.key});
        EXPECT_EQ(gMenuItem, row.to) << row.from << " " << row.key;
        // Sound sample 1 at the default sound volume of 0.9.
        EXPECT_EQ(game.LastCalls("sound"), Calls{"sound 1 0 0.9"});
        EXPECT_EQ(game.LastDraws(), Concat(MENU_DRAWS, {row.cursor}));
        game.Frame({row.key});  // held: no second step, no sound
        EXPECT_EQ(gMenuItem, row.to);
        EXPECT_TRUE(game.LastCalls("sound").empty());
    }
}

TEST_F(GameTest, HoldingXWhilePressingDownSelectsNothing)
{
    // A new X turns the intro to page 2.
    game.Frame({KEY_X});
    // Releasing X makes the next X a new press.
    game.Frame();
    game.Frames(4, {KEY_X});  // into the menu with X held on
    game.Frame({KEY_X, KEY_DOWN});
    EXPECT_EQ(gMenuItem, 2);
    EXPECT_EQ(gScene, SCENE_MENU);
    game.Frame();
    game.Frame({KEY_X});
    EXPECT_EQ(gScene, SCENE_CREDITS);
}

TEST_F(GameTest, MenuLineIsKeptAcrossVisits)
{
    game.ToMenu();
    game.Frame({KEY_DOWN});
    game.Frame();
    game.Frame({KEY_X});
    ASSERT_EQ(gScene, SCENE_CREDITS);
    // LCtrl leaves the credits for the menu.
    game.Frame({KEY_LCTRL});
    EXPECT_EQ(gScene, SCENE_MENU);
    game.Frame();
    EXPECT_EQ(gMenuItem, 2);
    EXPECT_EQ(game.LastDraws().back(), "draw 30 30 170");
}

TEST_F(GameTest, TheMenusEndLineEndsTheProgram)
{
    game.ToMenu();
    gMenuItem = 3;
    EXPECT_FALSE(game.Frame({KEY_X}));
    EXPECT_EQ(game.LastCalls().back(), "end");
}

// ---- credits

TEST_F(GameTest, CreditsScrollWhileHeldBetweenTheirLimits)
{
    game.ToMenu();
    gMenuItem = 2;
    game.Frame({KEY_X});
    EXPECT_EQ(game.LastDraws().back(), "draw 79 0 0");
    // Each held Down frame moves the credits 1 up: three frames give -3. The frame is drawn before
    // its step, so the last draw is at -2.
    game.Frames(3, {KEY_DOWN});
    EXPECT_EQ(gCreditsY, -3);
    EXPECT_EQ(game.LastDraws(), Calls{"draw 79 0 -2"});  // drawn before the step
    // The lower limit is -1500. Starting from -1499, three frames stop there.
    gCreditsY = -1499;
    game.Frames(3, {KEY_DOWN});
    EXPECT_EQ(gCreditsY, -1500);
    // Starting from -1, five Up frames stop at 1, the upper limit.
    gCreditsY = -1;
    game.Frames(5, {KEY_UP});
    EXPECT_EQ(gCreditsY, 1);
    // In the leaving frame the credits are still drawn at 1, and afterwards the position reads 0.
    game.Frame({KEY_LCTRL, KEY_UP});
    EXPECT_EQ(gCreditsY, 0);
    EXPECT_EQ(gScene, SCENE_MENU);
    EXPECT_EQ(game.LastDraws(), Calls{"draw 79 0 1"});  // the menu shows from the next frame
}

// ---- pause

TEST_F(GameTest, PauseMenuOpensMovesAndResumes)
{
    game.ToMenu();
    game.MenuToGame();
    game.Frame({KEY_RETURN});
    EXPECT_EQ(gPaused, 1);
    EXPECT_EQ(OverHero(game.LastDraws()),
              (Calls{"draw 41 118 80", "draw 58 113 130", "draw 32 140 170", "draw 30 93 135", "draw 4 10 10"}));
    game.Frame({KEY_DOWN});
    EXPECT_EQ(gPauseOption, 2);
    EXPECT_TRUE(Contains(game.LastDraws(), "draw 30 120 175"));
    // LCtrl resumes the game. Only the lives display is left over the hero.
    game.Frame({KEY_LCTRL});
    EXPECT_EQ(gPaused, 0);
    EXPECT_EQ(OverHero(game.LastDraws()), Calls{"draw 4 10 10"});
    game.Frame({KEY_RETURN});  // the pause menu opens on the line it was left on
    EXPECT_TRUE(Contains(game.LastDraws(), "draw 30 120 175"));
    game.Frame({KEY_RETURN, KEY_LCTRL});  // resumed
    EXPECT_EQ(gPaused, 0);
    game.Frame({KEY_RETURN});  // Return still held: paused again
    EXPECT_EQ(gPaused, 1);
    game.Frame({KEY_LCTRL});
    game.Frame({KEY_RETURN, KEY_LCTRL});  // both in one frame while unpaused: stays unpaused
    EXPECT_EQ(gPaused, 0);
}

TEST_F(GameTest, PauseChoicesNeedANewX)
{
    game.ToMenu();
    game.MenuToGame();
    // One life, so a reset shows as 3 lives.
    gLives = 1;
    // X is held from before the pause.
    game.Frames(3, {KEY_X});
    game.Frame({KEY_X, KEY_RETURN});  // X held from before: the pause menu opens, nothing chosen
    EXPECT_EQ(gPaused, 1);
    EXPECT_EQ(gLives, 1);
    game.Frame();
    game.Frame({KEY_X});
    EXPECT_EQ(gPaused, 0);
    EXPECT_EQ(gLives, 3);
}

TEST_F(GameTest, ANewXWithReturnPausesAndResetsInOneFrame)
{
    game.ToMenu();
    game.MenuToGame();
    gLives = 1;
    game.Frame({KEY_X, KEY_RETURN});
    EXPECT_EQ(gPaused, 0);
    EXPECT_EQ(gLives, 3);
}

TEST_F(GameTest, PauseLineOneResetsAndLineTwoEnds)
{
    game.ToMenu();
    game.MenuToGame();
    game.Frame({KEY_RETURN});
    // Values the retry must change (lives, weapon, stage counter, block list) and one it must keep
    // (stage level).
    gLives = 1;
    gWeapon = 2;
    gStage2Counter = 300;
    gStageLevel = 3;
    gBlockList.Push(BlockRecord{});
    game.Frames(3, {KEY_X});  // one reset on the new press; held X does nothing more
    EXPECT_EQ(gPaused, 0);
    EXPECT_EQ(gLives, 3);
    EXPECT_EQ(gWeapon, 1);
    EXPECT_EQ(gStage2Counter, 2);  // 0 at the reset, then two unpaused frames of stage two
    // The retry form keeps the stage level.
    EXPECT_EQ(gStageLevel, 3);
    EXPECT_EQ(gBlockList.Bound(0), 0);
    EXPECT_EQ(gScene, SCENE_GAME);

    game.Frame({KEY_RETURN});
    game.Frame({KEY_DOWN});
    EXPECT_FALSE(game.Frame({KEY_X}));
    EXPECT_EQ(game.LastCalls().back(), "end");
    EXPECT_FALSE(Contains(game.LastDraws(), "draw 4 10 10"));  // nothing after the end
}

// ---- lives and game over

TEST_F(GameTest, LivesDisplay)
{
    struct Row {
        double lives;
        Calls draws;
        double scene;
        double livesAfter;
    };
    // Lives 3, 2 and 1 show images 4, 5 and 6. At 0, image 7 is shown and the game over screen
    // follows in the same frame. -1 is set to 0 with no display, and 4 draws nothing and is kept.
    const Row rows[] = {
        {3, {"draw 4 10 10"}, SCENE_GAME, 3},
        {2, {"draw 5 10 10"}, SCENE_GAME, 2},
        {1, {"draw 6 10 10"}, SCENE_GAME, 1},
        {0, {"draw 7 10 10", "draw 27 0 0", "draw 58 113 150", "draw 30 93 155"}, SCENE_GAME_OVER, 0},
        {-1, {}, SCENE_GAME, 0},
        {4, {}, SCENE_GAME, 4},
    };
    for (const Row& row : rows) {
        game.Start();
        game.ToMenu();
        game.MenuToGame();
        gLives = row.lives;
        game.Frame();
        EXPECT_EQ(OverHero(game.LastDraws()), row.draws) << row.lives;
        EXPECT_EQ(gScene, row.scene) << row.lives;
        EXPECT_EQ(gLives, row.livesAfter) << row.lives;
    }
    // -2 is also set to 0. Game over waits for the next frame.
    gLives = -2;
    game.Frame();
    EXPECT_EQ(gLives, 0);
    EXPECT_EQ(gScene, SCENE_GAME);
    game.Frame();  // the count set to 0 leads to the game over in the next frame
    EXPECT_EQ(gScene, SCENE_GAME_OVER);
}

TEST_F(GameTest, GameOverRetryAndBackToMenu)
{
    game.ToMenu();
    game.MenuToGame();
    gLives = 0;
    gStageLevel = 3;
    game.Frame();
    ASSERT_EQ(gScene, SCENE_GAME_OVER);
    // A new X retries: 3 lives, the stage level kept, and the music keeps playing.
    game.Frame({KEY_X});
    EXPECT_EQ(gScene, SCENE_GAME);
    EXPECT_EQ(gLives, 3);
    EXPECT_EQ(gStageLevel, 3);
    EXPECT_TRUE(game.LastCalls("stopmusic").empty());
    EXPECT_FALSE(Contains(game.LastDraws(), "draw 4 10 10"));  // the game block comes next frame

    gLives = 0;
    game.Frame();
    ASSERT_EQ(gScene, SCENE_GAME_OVER);
    // Return goes back to the menu, stops the music and sets the level back to 1.
    game.Frame({KEY_RETURN});
    EXPECT_EQ(game.LastCalls("stopmusic"), Calls{"stopmusic"});
    EXPECT_EQ(gScene, SCENE_MENU);
    EXPECT_EQ(gStageLevel, 1);
}

TEST_F(GameTest, NewXAndHeldReturnOnTheGameOverScreenEndInTheMenu)
{
    game.ToMenu();
    game.MenuToGame();
    gLives = 0;
    game.Frame({KEY_RETURN});  // Return pauses; the game over follows in this frame
    EXPECT_EQ(gScene, SCENE_MENU);  // and the held Return already went back to the menu
    EXPECT_EQ(gPaused, 1);           // back-to-menu leaves the pause as it was

    // Second case: reach the game over screen first, then press a new X and Return together.
    game.Start();
    game.ToMenu();
    game.MenuToGame();
    gLives = 0;
    game.Frame();
    game.Frame({KEY_X, KEY_RETURN});
    EXPECT_EQ(gScene, SCENE_MENU);
    // The music is stopped exactly once.
    EXPECT_EQ(game.LastCalls("stopmusic").size(), 1u);
}

TEST_F(GameTest, NewXInTheFrameThatLosesTheLastLifeRetriesAtOnce)
{
    game.ToMenu();
    game.MenuToGame();
    gLives = 0;
    // The new X is taken by the game over screen that opened in this frame, so the play restarts
    // with 3 lives.
    game.Frame({KEY_X});
    EXPECT_EQ(gScene, SCENE_GAME);
    EXPECT_EQ(gLives, 3);
}

// ---- the reset's three forms

TEST_F(GameTest, ResetFormsChangeTheirGlobalsAndListsAndKeepTheRest)
{
    struct Row {
        int form;
        double paused;
        double scene;
        double stageLevel;
        size_t stopMusic;
    };
    // A scene value that no row expects as a result. The pause form must leave it in place.
    const double SCENE_BEFORE = 7;
    // The retry form unpauses and goes to the game scene. The pause form unpauses and keeps the
    // scene. The to-menu form keeps the pause flag, sets the menu scene and level 1, and stops the
    // music once. Both retry and pause keep level 5.
    for (Row row : {Row{RESET_RETRY, 0, SCENE_GAME, 5, 0}, Row{RESET_PAUSE, 0, SCENE_BEFORE, 5, 0},
                    Row{RESET_TO_MENU, 1, SCENE_MENU, 1, 1}}) {
        SCOPED_TRACE(row.form);
        game.Start();
        // Every number gets a value of its own, every list an element.
        double v = 1000;
        for (const GameNumber& n : GameNumbers()) {
            for (int i = 0; i < n.count; ++i) n.value[i] = v++;
        }
        gPaused = 1;
        gScene = SCENE_BEFORE;
        gStageLevel = 5;
        for (const GameList& list : GameLists()) list.pushFresh();
        std::vector<double> before;
        // The snapshot is flattened in the same order that the check loop below walks, with k
        // indexing it.
        for (const GameNumber& n : GameNumbers()) before.insert(before.end(), n.value, n.value + n.count);

        ResetGameState(row.form);

        // Every form empties every list.
        for (const GameList& list : GameLists()) EXPECT_EQ(list.count(), 0) << list.name;
        // The only numbers a reset may change, with their expected values. Every other element
        // must still hold its value from before.
        const std::map<std::string, double> changed = {
            {"gLives", 3}, {"gStage1Counter", 0}, {"gStage2Counter", 0}, {"gStage3Counter", 0},
            {"gWeapon", 1}, {"gHeroX", 20}, {"gHeroY", 120}, {"gHeroAnimTimer", 0}, {"gBoss1BobHalf", 0},
            {"gBoss1SweepTimer", 0}, {"gBoss1Timer", 0}, {"gBoss2Timer", 0}, {"gBoss3Timer", 0},
            {"gBoss1Anim", 0}, {"gBoss1Mode", 0}, {"gBoss2Mode", 0}, {"gBoss3Mode", 0},
            {"gBackgroundFlags", 2}, {"gPaused", row.paused}, {"gScene", row.scene},
            {"gStageLevel", row.stageLevel}};
        size_t k = 0;
        for (const GameNumber& n : GameNumbers()) {
            for (int i = 0; i < n.count; ++i, ++k) {
                auto it = changed.find(n.name);
                double expected = it != changed.end() ? it->second : before[k];
                EXPECT_EQ(n.value[i], expected) << n.name << "[" << i << "]";
            }
        }
        // No frame has run, so the stop call is recorded under frame 0.
        EXPECT_EQ(game.CallsOf(0, "stopmusic").size(), row.stopMusic);
    }
}

TEST_F(GameTest, AResetEmptiesListsThatCanBeFilledAgain)
{
    gBoss3List.Push(EnemyRecord{});
    gBoss3List.Push(EnemyRecord{});
    ResetGameState(RESET_RETRY);
    // The reset leaves the list empty rather than removing it: pushing again works and keeps the
    // record.
    EXPECT_EQ(gBoss3List.Bound(0), 0);
    EnemyRecord boss{};
    boss.hitsNeeded = 40;
    gBoss3List.Push(boss);
    EXPECT_EQ(gBoss3List.Bound(0), 1);
    EXPECT_EQ(gBoss3List.At(0).hitsNeeded, 40);
}

}  // namespace
