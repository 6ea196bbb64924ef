// The game's data model: initial values, the registries of numbers and lists, checked element
// access, and the project procedures the runtime calls.
#include "game/game_globals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "app/startup.h"
#include "runtime/system_info.h"
#include "runtime/window_proc.h"
#include "runtime/clock.h"
#include "files/file_channels.h"
#include "game/game.h"

namespace {

// The table of initial values; everything else starts at 0.
const std::map<std::string, double> INITIAL = {
    {"gKeyEsc", 1}, {"gKeyX", 45}, {"gKeyReturn", 28}, {"gKeyLeftCtrl", 29}, {"gKeyLeftShift", 42},
    {"gKeyUp", 200}, {"gKeyDown", 208}, {"gKeyLeft", 203}, {"gKeyRight", 205}, {"gKeyPageUp", 201},
    {"gKeyPageDown", 209}, {"gScene", 10}, {"gIntroPage", 1}, {"gMusicVolume", 0.06}, {"gSoundVolume", 0.9},
    {"gMenuItem", 1}, {"gPauseOption", 1}, {"gLives", 3}, {"gConfettiY1", -320}, {"gConfettiY2", -320},
    {"gStageLevel", 1}, {"gBackgroundFlags", 2}, {"gHeroX", 20}, {"gHeroY", 120}, {"gHeroSpeed", 2},
    {"gWeapon", 1},
};

// Looks the name up in the initial-value table and gives 0 for any name absent from it, so every
// element of an array number shares one initial value.
double Initial(const std::string& name)
{
    auto it = INITIAL.find(name);
    return it == INITIAL.end() ? 0.0 : it->second;
}

// 0 when every number holds its initial value, else 1 (for a child process).
int CheckInitialValues()
{
    // Walks every element of every registered number, so one stray element in an array such as
    // gSpawnFlags is enough to give 1.
    for (const GameNumber& n : GameNumbers()) {
        for (int i = 0; i < n.count; ++i) {
            if (n.value[i] != Initial(n.name)) return 1;
        }
    }
    // Lists have no initial values; any element left in one counts as a failure.
    for (const GameList& list : GameLists()) {
        if (list.count() != 0) return 1;
    }
    return 0;
}

TEST(GameGlobals, InitialValues)
{
    // Filling every element with 77 first means a number that InitGameGlobals does not assign
    // keeps 77 instead of passing as 0 by chance.
    for (const GameNumber& n : GameNumbers()) {
        for (int i = 0; i < n.count; ++i) n.value[i] = 77;
    }
    InitGameGlobals();
    for (const GameNumber& n : GameNumbers()) {
        for (int i = 0; i < n.count; ++i) {
            if (std::string(n.name) == "gSpawnY") continue;  // not assigned: 0 from the start
            EXPECT_EQ(n.value[i], Initial(n.name)) << n.name << "[" << i << "]";
        }
    }
    // gScene starts at 10, which these constants show to be SCENE_INTRO.
    EXPECT_EQ(SCENE_GAME_OVER, 0);
    EXPECT_EQ(SCENE_GAME, 1);
    EXPECT_EQ(SCENE_MENU, 2);
    EXPECT_EQ(SCENE_CREDITS, 3);
    EXPECT_EQ(SCENE_ENDING, 4);
    EXPECT_EQ(SCENE_INTRO, 10);
}

TEST(GameGlobals, EveryNumberIsZeroUntilTheInitialValuesAndEveryListEmpty)
{
    // A fresh process: nothing of the other tests has touched the globals yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, and the "threadsafe" style re-executes the test binary,
    // so the globals are as at process start. Exit code 2 means a number was already nonzero
    // before InitGameGlobals, and 1 means a value after it differs from the table.
    EXPECT_EXIT(
        {
            for (const GameNumber& n : GameNumbers()) {
                for (int i = 0; i < n.count; ++i) {
                    if (n.value[i] != 0) std::_Exit(2);
                }
            }
            InitGameGlobals();
            std::_Exit(CheckInitialValues());
        },
        ::testing::ExitedWithCode(0), "");
    // Restored so later death tests in this process use the fast style again.
    GTEST_FLAG_SET(death_test_style, "fast");
}

TEST(GameGlobals, StartUpsSecondAssignmentKeepsVolumesAndSpawnFlags)
{
    // Known initial values first, so the changes below are the only differences.
    InitGameGlobals();
    gMusicVolume = 0.5;
    gSoundVolume = 0.25;
    gSpawnFlags[4] = 1;
    gLives = 1;
    gKeyX = 0;
    // The second assignment restores lives and keys, such as gLives 1 back to 3 and gKeyX 0 back
    // to 45, but leaves both volumes and gSpawnFlags as the player or game set them.
    AssignInitialValuesAgain();
    EXPECT_EQ(gMusicVolume, 0.5);
    EXPECT_EQ(gSoundVolume, 0.25);
    EXPECT_EQ(gSpawnFlags[4], 1);
    EXPECT_EQ(gLives, 3);
    EXPECT_EQ(gKeyX, 45);
    // Cleared so later tests in this process do not see the flag.
    gSpawnFlags[4] = 0;
}

TEST(GameGlobals, RegistriesHoldEveryListAndNumberOnce)
{
    // The registry's size must match GAME_LIST_COUNT, and the name set below checks that all 42
    // names are distinct.
    ASSERT_EQ(GameLists().size(), static_cast<size_t>(GAME_LIST_COUNT));
    std::set<std::string> names;
    for (const GameList& list : GameLists()) names.insert(list.name);
    EXPECT_EQ(names.size(), 42u);
    EXPECT_EQ(std::string(GameLists().front().name), "gBackdropLayer");
    EXPECT_EQ(std::string(GameLists().back().name), "gBossLetterList");
    std::set<std::string> numbers;
    for (const GameNumber& n : GameNumbers()) numbers.insert(n.name);
    // Equal sizes mean no number name is registered twice.
    EXPECT_EQ(numbers.size(), GameNumbers().size());
    std::map<std::string, int> counts;
    for (const GameNumber& n : GameNumbers()) counts[n.name] = n.count;
    // count is the element count of an array number, for example 19 flags against 20 spawn
    // heights.
    EXPECT_EQ(counts["gSpawnFlags"], 19);
    EXPECT_EQ(counts["gSpawnY"], 20);
    EXPECT_EQ(counts["gBackgroundFlags"], 6);
}

TEST(GameGlobals, AnEmptiedListCountsZeroAndTakesAPush)
{
    GameGlobalsDestruct();  // whatever earlier tests in this process left in the lists
    for (const GameList& list : GameLists()) {
        // Each list must track pushes, empty() and release() alike, ending at 0 after either of
        // the last two.
        list.pushFresh();
        list.pushFresh();
        EXPECT_EQ(list.count(), 2) << list.name;
        list.empty();
        EXPECT_EQ(list.count(), 0) << list.name;
        list.pushFresh();
        EXPECT_EQ(list.count(), 1) << list.name;
        list.release();
        EXPECT_EQ(list.count(), 0) << list.name;
    }
    EnemyRecord soldier{};
    soldier.phase = 50;
    gSoldier1List.Push(soldier);
    // Redim with zeros empties the list, so the element pushed next must not inherit the old phase
    // 50.
    gSoldier1List.Redim(0, 0, 0, 0);
    gSoldier1List.Push(EnemyRecord{});
    EXPECT_EQ(gSoldier1List.At(0).phase, 0);  // a new element starts from zeros
    GameGlobalsDestruct();
    for (const GameList& list : GameLists()) EXPECT_EQ(list.count(), 0);
}

TEST(GameGlobals, ReadingElementZeroOfANeverPushedListEndsWithCodeOne)
{
    GameGlobalsDestruct();
    // Reading element 0 of a list that never had a push ends the process with code 1. The printf
    // keeps the read from being dropped, and exit code 5 is reached only if the read returned.
    EXPECT_EXIT(
        {
            double x = gBossLetterList.At(0).x;
            std::printf("%g\n", x);
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(1), "");
    // After one push only index 0 exists, so At(1) must also end with code 1.
    EXPECT_EXIT(
        {
            gStarList.Push(EnemyRecord{});
            double y = gStarList.At(1).y;
            std::printf("%g\n", y);
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(1), "");
}

// ---- project procedures

TEST(Project, SettingsAndAnswers)
{
    ApplyProjectSettings();
    EXPECT_EQ(gScreenWidth, 640);
    EXPECT_EQ(gScreenHeight, 480);
    EXPECT_EQ(gFullscreen, 0);
    EXPECT_EQ(gHideMousePointer, 0);
    EXPECT_EQ(gFrameRate, 60);
    EXPECT_EQ(gDebugMode, 0);
    EXPECT_EQ(gMultisample, 0);
    EXPECT_STREQ(AppTitleRef().c_str(), "Ruckus_ace");

    // The runtime reaches the project's answers through the procedures start-up registers.
    ProgramProcedures program = GameProcedures();
    // frameStart stays null for the game; GameRunTest sets it to script keys.
    EXPECT_EQ(program.applyProjectSettings, &ApplyProjectSettings);
    EXPECT_EQ(program.gameMain, &GameMain);
    EXPECT_EQ(program.projectShutdown, &ProjectShutdownHook);
    EXPECT_EQ(program.frameStart, nullptr);
    RegisterProgramProcedures(program);
    // Only after registering and installing the hooks does QuerySystemInfo reach the project's
    // answers.
    InstallRuntimeHooks();
    BasicString key("compiled");
    std::string stamp = QuerySystemInfo(key).c_str();
    // The stamp has a three-letter month, a space-padded day, a four-digit year, and then the time
    // joined to the year by a dash.
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"([A-Z][a-z]{2} [ 0-3][0-9] [0-9]{4}-[0-2][0-9]:[0-5][0-9]:[0-6][0-9])")))
        << stamp;
    EXPECT_EQ(stamp, ProjectCompiledStamp().c_str());
    key = "HOSTID";
    std::string host = QuerySystemInfo(key).c_str();
    // The host id is eight lowercase hex digits.
    EXPECT_TRUE(std::regex_match(host, std::regex("[0-9a-f]{8}"))) << host;
    EXPECT_EQ(host, ProjectHostId().c_str());
    key = "VERSION";
    EXPECT_STREQ(QuerySystemInfo(key).c_str(), "000.001");
    EXPECT_STREQ(ProjectVersion().c_str(), "000.001");
    EXPECT_EQ(ZeroResultFunction(), 0);
    CloseAllChannels();  // ends with the project's shutdown procedure, which does nothing
    ProjectShutdownHook();
    // Empty registrations unbind the project so later tests do not call into it.
    RegisterRuntimeServices({});
    RegisterProgramProcedures({});
}

}  // namespace
