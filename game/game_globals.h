// The game's whole state: global numbers (every one a double, flags and key codes too) and
// the 42 record lists, with their initial values and one registry of each for the resets.
#pragma once
#include <span>

#include "core/dim_array.h"
#include "game/records.h"

// ---- scenes (values of gScene)

inline constexpr double SCENE_GAME_OVER = 0;
inline constexpr double SCENE_GAME = 1;
inline constexpr double SCENE_MENU = 2;
inline constexpr double SCENE_CREDITS = 3;
inline constexpr double SCENE_ENDING = 4;
inline constexpr double SCENE_INTRO = 10;

// ---- sizes and indices of the element globals (all indices are constants)

inline constexpr int SPAWN_FLAG_COUNT = 19;
inline constexpr int SPAWN_Y_COUNT = 20;
inline constexpr int BACKGROUND_LAYER_COUNT = 6;
// gBackgroundFlags entries, one per layer list.
inline constexpr int BG_STURM2 = 0;
inline constexpr int BG_STURM1 = 1;
inline constexpr int BG_DUNE1 = 2;
inline constexpr int BG_BUSCH = 3;
inline constexpr int BG_BERGE = 4;
inline constexpr int BG_BACKDROP = 5;

// ---- key codes (keyboard scan codes), assigned at start and never changed

extern double gKeyEsc, gKeyX, gKeyReturn, gKeyLeftCtrl, gKeyLeftShift;
extern double gKeyUp, gKeyDown, gKeyLeft, gKeyRight, gKeyPageUp, gKeyPageDown;

// ---- scenes, menus and screens

extern double gScene;
extern double gIntroPage;
extern double gFireHeldFrames;   // frames X has been held; a new press while below 2
extern double gArrowHeldFrames;  // frames any arrow key has been held
extern double gMusicVolume;
extern double gSoundVolume;
extern double gMenuItem;
extern double gPaused;
extern double gPauseOption;
extern double gCreditsY;
extern double gLives;

// ---- ending

extern double gEndingTimer, gEndingAnimTimer, gEndingAnimFrame;
extern double gConfettiY1, gConfettiY2;

// ---- stage flow and spawning

extern double gStageLevel;  // 1, 3, 5 the stages; 2, 4, 6 the interludes after them
extern double gStage1Counter, gStage2Counter, gStage3Counter;
extern double gBoss1Timer, gBoss2Timer, gBoss3Timer;
extern double gBoss1Mode, gBoss2Mode, gBoss3Mode;
extern double gBoss1DefeatTimer, gBoss2DefeatTimer, gBoss3DefeatTimer;
extern double gSpawnFlags[SPAWN_FLAG_COUNT];
extern double gSpawnY[SPAWN_Y_COUNT];  // [13] is never used
extern double gBackgroundFlags[BACKGROUND_LAYER_COUNT];

// ---- hero

extern double gHeroX, gHeroY, gHeroSpeed;
extern double gWeapon;        // 1 single shot, 2 spread shot
extern double gNextShotTime;  // ms before which the hero cannot fire again
extern double gHeroAnimTimer, gHeroFrame;

// ---- bosses and launchers

extern double gBoss1Anim, gBoss1SweepTimer, gBoss1BobStep, gBoss1BobHalf, gBoss1CoinTimer;
extern double gBulletEnemyTimer, gStarTimer;
extern double gBoss2FireTimer, gBoss2MoveTimer, gBoss2Direction;
extern double gBoss3ThrowTimer;

// ---- the 42 lists

extern DimArray<BackgroundPiece> gBackdropLayer, gBergeLayer, gBuschLayer, gSturm1Layer, gDune1Layer, gSturm2Layer;
extern DimArray<ShotRecord> gSingleShotList;
extern DimArray<SpreadShotRecord> gSpreadShotList;
extern DimArray<EnemyRecord> gGegner1List, gGegner1n2List, gGegner2List, gGegner3List, gBulletEnemyList,
    gGegner1n3List, gGegner3n3List, gStarList;
extern DimArray<ShotRecord> gFireballList, gGegner3n3ShotList;
extern DimArray<EnemyRecord> gBoss1List;
extern DimArray<ShotRecord> gBoss1CoinList;
extern DimArray<BlockRecord> gBlockList;
extern DimArray<PowerUpRecord> gPowerUpList;
extern DimArray<EnemyRecord> gSoldier1List, gSoldier2List, gSoldier4List, gMachineAList, gMachineBList, gRpgAList,
    gRpgBList;
extern DimArray<ShotRecord> gMachineABulletList, gMachineBBulletList, gRpgARocketList, gRpgBRocketList;
extern DimArray<EnemyRecord> gBoss2List;
extern DimArray<ShotRecord> gBoss2RocketList;
extern DimArray<EnemyRecord> gAgegner1List, gAgegner2List, gAgegner3List, gAgegner4List;
extern DimArray<ShotRecord> gShoot3List;
extern DimArray<EnemyRecord> gBoss3List;
extern DimArray<ShotRecord> gBossLetterList;

// ---- registries

// One global list, reached without knowing its element type.
struct GameList {
    const char* name;
    int (*count)();       // Bound(0)
    void (*empty)();      // Redim to size 0: count 0, storage kept
    void (*release)();    // frees the storage
    void (*pushFresh)();  // appends a default element
};
inline constexpr int GAME_LIST_COUNT = 42;
// Every list, in the order of the list table (also the order the resets empty them in).
std::span<const GameList> GameLists();

// One global number or array of numbers, by name.
struct GameNumber {
    const char* name;
    double* value;
    int count;  // 1 for a scalar
};
// Every game number, the key codes included.
std::span<const GameNumber> GameNumbers();

// ---- lifecycle

// The initial values: every listed global, the key codes and the spawn flags.
void InitGameGlobals();
// The same values once more, all but the two volumes and the spawn flags (start-up's step 5).
void AssignInitialValuesAgain();
// construct 1: every list gets an empty header (no storage); construct 0: every list's storage
// is freed. Construction runs before main, destruction at process exit.
void GameGlobalsInitDestroy(int construct);
void GameGlobalsConstruct();
void GameGlobalsDestruct();
