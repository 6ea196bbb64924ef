// The game's global numbers and lists, their initial values, and the two registries that let
// the resets and the tests reach every one of them.
#include "game/game_globals.h"

#include <algorithm>

// ---- numbers (all 0 until InitGameGlobals)

double gKeyEsc, gKeyX, gKeyReturn, gKeyLeftCtrl, gKeyLeftShift;
double gKeyUp, gKeyDown, gKeyLeft, gKeyRight, gKeyPageUp, gKeyPageDown;

double gScene;
double gIntroPage;
double gFireHeldFrames;
double gArrowHeldFrames;
double gMusicVolume;
double gSoundVolume;
double gMenuItem;
double gPaused;
double gPauseOption;
double gCreditsY;
double gLives;

double gEndingTimer, gEndingAnimTimer, gEndingAnimFrame;
double gConfettiY1, gConfettiY2;

double gStageLevel;
double gStage1Counter, gStage2Counter, gStage3Counter;
double gBoss1Timer, gBoss2Timer, gBoss3Timer;
double gBoss1Mode, gBoss2Mode, gBoss3Mode;
double gBoss1DefeatTimer, gBoss2DefeatTimer, gBoss3DefeatTimer;
// Only InitGameGlobals zeroes these flags; AssignInitialValuesAgain leaves them as they are.
double gSpawnFlags[SPAWN_FLAG_COUNT];
// Neither InitGameGlobals nor AssignInitialValuesAgain assigns these, so this file leaves them at
// their static zero.
double gSpawnY[SPAWN_Y_COUNT];
// Each entry is set to 2.0 by AssignSharedInitialValues, on the first start and on a repeated one
// alike.
double gBackgroundFlags[BACKGROUND_LAYER_COUNT];

double gHeroX, gHeroY, gHeroSpeed;
double gWeapon;
double gNextShotTime;
double gHeroAnimTimer, gHeroFrame;

double gBoss1Anim, gBoss1SweepTimer, gBoss1BobStep, gBoss1BobHalf, gBoss1CoinTimer;
double gBulletEnemyTimer, gStarTimer;
double gBoss2FireTimer, gBoss2MoveTimer, gBoss2Direction;
double gBoss3ThrowTimer;

// ---- lists (empty headers until the first Push)

DimArray<BackgroundPiece> gBackdropLayer, gBergeLayer, gBuschLayer, gSturm1Layer, gDune1Layer, gSturm2Layer;
DimArray<ShotRecord> gSingleShotList;
DimArray<SpreadShotRecord> gSpreadShotList;
DimArray<EnemyRecord> gGegner1List, gGegner1n2List, gGegner2List, gGegner3List, gBulletEnemyList, gGegner1n3List,
    gGegner3n3List, gStarList;
DimArray<ShotRecord> gFireballList, gGegner3n3ShotList;
DimArray<EnemyRecord> gBoss1List;
DimArray<ShotRecord> gBoss1CoinList;
DimArray<BlockRecord> gBlockList;
DimArray<PowerUpRecord> gPowerUpList;
DimArray<EnemyRecord> gSoldier1List, gSoldier2List, gSoldier4List, gMachineAList, gMachineBList, gRpgAList, gRpgBList;
DimArray<ShotRecord> gMachineABulletList, gMachineBBulletList, gRpgARocketList, gRpgBRocketList;
DimArray<EnemyRecord> gBoss2List;
DimArray<ShotRecord> gBoss2RocketList;
DimArray<EnemyRecord> gAgegner1List, gAgegner2List, gAgegner3List, gAgegner4List;
DimArray<ShotRecord> gShoot3List;
DimArray<EnemyRecord> gBoss3List;
DimArray<ShotRecord> gBossLetterList;

namespace {

// Element type of a list, for its default element.
template <typename T>
T FreshElement(const DimArray<T>&)
{
    // T is deduced from the list passed in, so the list macro can build a value-initialized
    // element without spelling out the element type.
    return T{};
}

// Each lambda captures nothing and names the global directly, so it converts to the plain function
// pointer that GameList holds. #list becomes the name string. count reads Bound(0), empty calls
// Redim and release calls Dim, both with all-zero bounds, and pushFresh appends a FreshElement.
#define GAME_LIST(list)                                                                               \
    GameList{#list, [] { return list.Bound(0); }, [] { list.Redim(0, 0, 0, 0); }, [] { list.Dim(0, 0, 0, 0); }, \
             [] { list.Push(FreshElement(list)); }}

// The array size is fixed by GAME_LIST_COUNT, so a 43rd entry fails to compile, while a missing
// entry would leave trailing members null. Its order is the order in which GameGlobalsInitDestroy
// visits the lists.
const GameList kLists[GAME_LIST_COUNT] = {
    GAME_LIST(gBackdropLayer),      GAME_LIST(gBergeLayer),         GAME_LIST(gBuschLayer),
    GAME_LIST(gSturm1Layer),        GAME_LIST(gDune1Layer),         GAME_LIST(gSturm2Layer),
    GAME_LIST(gSingleShotList),     GAME_LIST(gSpreadShotList),     GAME_LIST(gGegner1List),
    GAME_LIST(gGegner1n2List),      GAME_LIST(gGegner2List),        GAME_LIST(gGegner3List),
    GAME_LIST(gBulletEnemyList),    GAME_LIST(gGegner1n3List),      GAME_LIST(gGegner3n3List),
    GAME_LIST(gStarList),           GAME_LIST(gFireballList),       GAME_LIST(gGegner3n3ShotList),
    GAME_LIST(gBoss1List),          GAME_LIST(gBoss1CoinList),      GAME_LIST(gBlockList),
    GAME_LIST(gPowerUpList),        GAME_LIST(gSoldier1List),       GAME_LIST(gSoldier2List),
    GAME_LIST(gSoldier4List),       GAME_LIST(gMachineAList),       GAME_LIST(gMachineBList),
    GAME_LIST(gRpgAList),           GAME_LIST(gRpgBList),           GAME_LIST(gMachineABulletList),
    GAME_LIST(gMachineBBulletList), GAME_LIST(gRpgARocketList),     GAME_LIST(gRpgBRocketList),
    GAME_LIST(gBoss2List),          GAME_LIST(gBoss2RocketList),    GAME_LIST(gAgegner1List),
    GAME_LIST(gAgegner2List),       GAME_LIST(gAgegner3List),       GAME_LIST(gAgegner4List),
    GAME_LIST(gShoot3List),         GAME_LIST(gBoss3List),          GAME_LIST(gBossLetterList),
};

#undef GAME_LIST

// A scalar is registered by its address with count 1. An array decays to a pointer to its first
// element and takes its length from std::size, so gSpawnFlags gives count 19 (SPAWN_FLAG_COUNT).
#define GAME_NUMBER(n) GameNumber{#n, &n, 1}
#define GAME_NUMBERS(n) GameNumber{#n, n, static_cast<int>(std::size(n))}

// The size comes from the initializer, so no count constant guards it. A global left out of this
// table cannot be reached through GameNumbers.
const GameNumber kNumbers[] = {
    GAME_NUMBER(gKeyEsc), GAME_NUMBER(gKeyX), GAME_NUMBER(gKeyReturn), GAME_NUMBER(gKeyLeftCtrl),
    GAME_NUMBER(gKeyLeftShift), GAME_NUMBER(gKeyUp), GAME_NUMBER(gKeyDown), GAME_NUMBER(gKeyLeft),
    GAME_NUMBER(gKeyRight), GAME_NUMBER(gKeyPageUp), GAME_NUMBER(gKeyPageDown),
    GAME_NUMBER(gScene), GAME_NUMBER(gIntroPage), GAME_NUMBER(gFireHeldFrames), GAME_NUMBER(gArrowHeldFrames),
    GAME_NUMBER(gMusicVolume), GAME_NUMBER(gSoundVolume), GAME_NUMBER(gMenuItem), GAME_NUMBER(gPaused),
    GAME_NUMBER(gPauseOption), GAME_NUMBER(gCreditsY), GAME_NUMBER(gLives),
    GAME_NUMBER(gEndingTimer), GAME_NUMBER(gEndingAnimTimer), GAME_NUMBER(gEndingAnimFrame),
    GAME_NUMBER(gConfettiY1), GAME_NUMBER(gConfettiY2),
    GAME_NUMBER(gStageLevel), GAME_NUMBER(gStage1Counter), GAME_NUMBER(gStage2Counter), GAME_NUMBER(gStage3Counter),
    GAME_NUMBER(gBoss1Timer), GAME_NUMBER(gBoss2Timer), GAME_NUMBER(gBoss3Timer),
    GAME_NUMBER(gBoss1Mode), GAME_NUMBER(gBoss2Mode), GAME_NUMBER(gBoss3Mode),
    GAME_NUMBER(gBoss1DefeatTimer), GAME_NUMBER(gBoss2DefeatTimer), GAME_NUMBER(gBoss3DefeatTimer),
    GAME_NUMBERS(gSpawnFlags), GAME_NUMBERS(gSpawnY), GAME_NUMBERS(gBackgroundFlags),
    GAME_NUMBER(gHeroX), GAME_NUMBER(gHeroY), GAME_NUMBER(gHeroSpeed), GAME_NUMBER(gWeapon),
    GAME_NUMBER(gNextShotTime), GAME_NUMBER(gHeroAnimTimer), GAME_NUMBER(gHeroFrame),
    GAME_NUMBER(gBoss1Anim), GAME_NUMBER(gBoss1SweepTimer), GAME_NUMBER(gBoss1BobStep), GAME_NUMBER(gBoss1BobHalf),
    GAME_NUMBER(gBoss1CoinTimer), GAME_NUMBER(gBulletEnemyTimer), GAME_NUMBER(gStarTimer),
    GAME_NUMBER(gBoss2FireTimer), GAME_NUMBER(gBoss2MoveTimer), GAME_NUMBER(gBoss2Direction),
    GAME_NUMBER(gBoss3ThrowTimer),
};

#undef GAME_NUMBER
#undef GAME_NUMBERS

// Both start-up paths call this, so a repeated initialization restores every key code as well.
void AssignKeyCodes()
{
    gKeyEsc = 1;
    gKeyX = 45;
    gKeyReturn = 28;
    gKeyLeftCtrl = 29;
    gKeyLeftShift = 42;
    gKeyUp = 200;
    gKeyDown = 208;
    gKeyLeft = 203;
    gKeyRight = 205;
    gKeyPageUp = 201;
    gKeyPageDown = 209;
}

// Every listed value except the two volumes and the spawn flags.
void AssignSharedInitialValues()
{
    // The scene starts at the intro, and gIntroPage starts at 1.
    gScene = SCENE_INTRO;
    gIntroPage = 1;
    gFireHeldFrames = 0;
    gArrowHeldFrames = 0;
    gMenuItem = 1;
    gPaused = 0;
    gPauseOption = 1;
    gCreditsY = 0;
    gLives = 3;
    gEndingTimer = 0;
    gEndingAnimTimer = 0;
    gEndingAnimFrame = 0;
    gConfettiY1 = -320;
    gConfettiY2 = -320;
    gStageLevel = 1;
    // The chained assignment runs right to left, so all three counters end at 0. The same holds
    // for the chains below.
    gStage1Counter = gStage2Counter = gStage3Counter = 0;
    gBoss1Timer = gBoss2Timer = gBoss3Timer = 0;
    gBoss1Mode = gBoss2Mode = gBoss3Mode = 0;
    gBoss1DefeatTimer = gBoss2DefeatTimer = gBoss3DefeatTimer = 0;
    // The fill runs over the whole array, so all BACKGROUND_LAYER_COUNT (6) entries become 2.0.
    std::fill(std::begin(gBackgroundFlags), std::end(gBackgroundFlags), 2.0);
    gHeroX = 20;
    gHeroY = 120;
    gHeroSpeed = 2;
    gWeapon = 1;
    gNextShotTime = 0;
    gHeroAnimTimer = 0;
    gHeroFrame = 0;
    gBoss1Anim = gBoss1SweepTimer = gBoss1BobStep = gBoss1BobHalf = gBoss1CoinTimer = 0;
    gBulletEnemyTimer = gStarTimer = 0;
    gBoss2FireTimer = gBoss2MoveTimer = gBoss2Direction = 0;
    gBoss3ThrowTimer = 0;
}

// The lists are freed at process exit, before their own destructors run (declared after them).
struct GlobalsLifetime {
    GlobalsLifetime() { GameGlobalsConstruct(); }
    ~GlobalsLifetime() { GameGlobalsDestruct(); }
};
// This is the single instance; defining it is what ties GameGlobalsConstruct and
// GameGlobalsDestruct to program start and exit.
GlobalsLifetime gGlobalsLifetime;

}  // namespace

// The span views the static table, so it stays valid for the whole run and always has 42 entries.
std::span<const GameList> GameLists() { return kLists; }

// Its length is however many entries kNumbers was initialized with, and arrays count as one entry
// each.
std::span<const GameNumber> GameNumbers() { return kNumbers; }

// Beyond the shared values, this sets the two volumes (0.06 and 0.9) and zeroes every spawn flag.
// These are the values AssignInitialValuesAgain leaves untouched.
void InitGameGlobals()
{
    AssignKeyCodes();
    AssignSharedInitialValues();
    gMusicVolume = 0.06;
    gSoundVolume = 0.9;
    std::fill(std::begin(gSpawnFlags), std::end(gSpawnFlags), 0.0);
}

// The volumes and spawn flags keep whatever values they had before this call.
void AssignInitialValuesAgain()
{
    AssignKeyCodes();
    AssignSharedInitialValues();
}

// Any nonzero construct takes the empty path and zero takes the release path. The lists are
// handled one by one in table order.
void GameGlobalsInitDestroy(int construct)
{
    for (const GameList& list : kLists) {
        if (construct) {
            list.empty();  // a header that never held storage stays without any
        } else {
            list.release();
        }
    }
}

// Runs from GlobalsLifetime's constructor before main.
void GameGlobalsConstruct() { GameGlobalsInitDestroy(1); }

// Runs from GlobalsLifetime's destructor at exit.
void GameGlobalsDestruct() { GameGlobalsInitDestroy(0); }
