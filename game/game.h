// The shoot-'em-up Ruckus_ace: its project procedures, main procedure, scene blocks and the
// sections of the game block, over the globals of game_globals.h and the seam of game_runtime.h.
#pragma once
#include <cstdint>

#include "app/startup.h"
#include "core/basic_string.h"
#include "game/game_globals.h"
#include "game/game_runtime.h"

// ---- project procedures the runtime calls

// 640 x 480, windowed, 60 fps, title "Ruckus_ace".
void ApplyProjectSettings();
// Start-up, then the frame loop; never returns (the program ends through EndProgram).
void GameMain();
// The frame number (FrameCount after the ShowScreen) of the loop's first frame: 0 until the
// loop starts. Frames before it are start-up's own (the screen mode shows five).
uint64_t GameLoopFirstFrame();
// The shutdown procedure CloseAllChannels calls last: does nothing.
void ProjectShutdownHook();
// "Mmm dd yyyy-hh:mm:ss" of this build.
BasicString ProjectCompiledStamp();
// Eight fixed lower-case hexadecimal digits.
BasicString ProjectHostId();
// "000.001".
BasicString ProjectVersion();
// The procedures above as the runtime's entry takes them (no frame-start procedure).
ProgramProcedures GameProcedures();
// Returns 0; nothing calls it.
double ZeroResultFunction();

// ---- main procedure, split so that a test can drive it

// Initial values, working directory, screen mode, colour key, media, volumes.
void GameStartup();
// One pass of the frame loop without ShowScreen: frame head, then the scene blocks.
void GameFrame();

// ---- scene blocks

void MainMenuBlock();
void GameBlock();  // the sections below, in their fixed order
void GameOverBlock();
void CreditsBlock();
void EndingBlock();

// ---- the game block's sections, in frame order (also the drawing order, back to front)

void StageOneCounterSection();    // 1
void StageOneScheduleSection();   // 2
void FirstBossTimerSection();     // 3
void StageTwoSection();           // 4: counter, flag clear, music, schedule lines
void SecondBossTimerSection();    // 5
void StageThreeSection();         // 6: counter, flag clear, music, schedule lines
void LastBossTimerSection();      // 7
void DefeatTimersSection();       // 8
void BackgroundLayersSection();   // 9
void StageTitleCardsSection();    // 10
void HeroMovementSection();       // 11: movement and firing
void HeroShotsSection();          // 12
void StageOneEnemiesSection();    // 13
void FirstBossSection();          // 14
void BlocksAndPowerUpsSection();  // 15
void StageTwoEnemiesSection();    // 16
void SecondBossSection();         // 17
void StageThreeEnemiesSection();  // 18
void LastBossSection();           // 19
void HeroDrawingSection();        // 20
void StormOverlaySection();       // 21
void PauseSection();              // 22
void LivesSection();              // 23

inline constexpr int GAME_SECTION_COUNT = 23;
// The sections in frame order.
using GameSection = void (*)();
extern const GameSection kGameSections[GAME_SECTION_COUNT];

// ---- resets

inline constexpr int RESET_RETRY = 0;    // game over, new X
inline constexpr int RESET_PAUSE = 1;    // pause menu line 1, new X
inline constexpr int RESET_TO_MENU = 2;  // game over, Return
// Lives, counters, weapon, hero, the 42 lists and the layer flags; then the form's own steps.
void ResetGameState(int form);
