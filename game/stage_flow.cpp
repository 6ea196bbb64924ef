// Stage flow: the stage counters with their music and schedule lines, the boss timers, the
// defeat timers that lead through the interludes, and the title cards (sections 1-8 and 10).
#include "game/game.h"
#include "game/spawn_schedule.h"
#include "game/stage_frames.h"

namespace {

constexpr const char* kStageOneMusic = "Brasswind_-_03_-_Straw_Fields.mp3";
constexpr const char* kStageTwoMusic = "Quillfox1_-_01_-_Chiptuned.mp3";
constexpr const char* kStageThreeMusic = "bleepbloop.mp3";

// The volume is applied before every start, so a change to gMusicVolume takes effect at the next
// track.
void StartMusic(const char* file)
{
    rt::SetMusicVolume(gMusicVolume);
    rt::PlayMusic(file, 1);
}

// The four layers an interlude empties and the next stage re-arms; the storm layers stay.
void EmptyStageLayers()
{
    gBackdropLayer.Redim(0, 0, 0, 0);
    gBergeLayer.Redim(0, 0, 0, 0);
    gBuschLayer.Redim(0, 0, 0, 0);
    gDune1Layer.Redim(0, 0, 0, 0);
}

void RearmStageLayers()
{
    gBackgroundFlags[BG_BACKDROP] = 2;
    gBackgroundFlags[BG_BERGE] = 2;
    gBackgroundFlags[BG_BUSCH] = 2;
    gBackgroundFlags[BG_DUNE1] = 2;
}

void StepDefeatTimer(double& t)
{
    // A timer at 0 stays idle; once set positive elsewhere it gains one per unpaused frame, so a
    // timer set to 1 reads 2 on the next frame, the frame that stops the music below.
    if (t > 0 && gPaused == 0) t += 1;
}

}  // namespace

void StageOneCounterSection()
{
    // Each stage counter moves only on its own level (1, 3 or 5); levels 2 and 4 are the
    // interludes that DefeatTimersSection sets, where no counter runs.
    if (gStageLevel == 1 && gPaused == 0) gStage1Counter += 1;
    gSpawnFlags[18] = 0;  // gGegner1List; the other flags are cleared among the lines
    if (gStage1Counter == 1) StartMusic(kStageOneMusic);
}

void StageOneScheduleSection() { EvaluateScheduleLines(1); }

void FirstBossTimerSection()
{
    // The timer starts once the counter passes 3000, so its first tick comes at counter 3001.
    // Modes are set only on exact values, so each holds until the next: 1 up to 209, 2 from 210, 1
    // from 800, 3 from 1200, 1 from 1600, and 4 on every frame past 2000.
    if (gStage1Counter > STAGE_ONE_BOSS_FRAME && gPaused == 0) gBoss1Timer += 1;
    if (gBoss1Timer < 200) {
        gBoss1Mode = 1;
        gBoss1Anim = 1;
    }
    if (gBoss1Timer == 210) {
        gBoss1Mode = 2;
        gBoss1Anim = 2;
    }
    if (gBoss1Timer == 800) {
        gBoss1Mode = 1;
        gBoss1Anim = 1;
    }
    if (gBoss1Timer == 1200) {
        gBoss1Mode = 3;
        gBoss1Anim = 4;
    }
    if (gBoss1Timer == 1600) {
        gBoss1Mode = 1;
        gBoss1Anim = 1;
    }
    if (gBoss1Timer > 2000) {
        gBoss1Mode = 4;
        gBoss1Anim = 5;
    }
}

void StageTwoSection()
{
    if (gStageLevel == 3 && gPaused == 0) gStage2Counter += 1;
    if (gStage2Counter == 2) StartMusic(kStageTwoMusic);
    EvaluateScheduleLines(2);
}

void SecondBossTimerSection()
{
    if (gStage2Counter > STAGE_TWO_BOSS_FRAME && gPaused == 0) gBoss2Timer += 1;
    if (gBoss2Timer == 1) gBoss2Mode = 1;
    if (gBoss2Timer == 200) gBoss2Mode = 2;
    // The counter stays past its boss frame, so the next unpaused frame reads 1 and restores mode
    // 1, giving a 500-frame cycle.
    if (gBoss2Timer == 500) gBoss2Timer = 0;
}

void StageThreeSection()
{
    if (gStageLevel == 5 && gPaused == 0) gStage3Counter += 1;
    if (gStage3Counter == 2) StartMusic(kStageThreeMusic);
    EvaluateScheduleLines(3);
}

void LastBossTimerSection()
{
    if (gStage3Counter > STAGE_THREE_BOSS_FRAME && gPaused == 0) gBoss3Timer += 1;
    if (gBoss3Timer == 1) gBoss3Mode = 1;
    if (gBoss3Timer == 200) gBoss3Mode = 2;
    if (gBoss3Timer == 600) gBoss3Mode = 3;
    if (gBoss3Timer == 1100) gBoss3Mode = 4;
    if (gBoss3Timer == 1700) {
        gBoss3Mode = 1;
        // Restarting at 1 rather than 0 sets mode 1 here directly, so each cycle runs 1699 frames.
        gBoss3Timer = 1;
    }
}

void DefeatTimersSection()
{
    StepDefeatTimer(gBoss1DefeatTimer);
    if (gBoss1DefeatTimer == 2) rt::StopMusic();
    // At 200 the interlude begins: the counter reset to 0 hides the title card and stops the boss
    // timer, which only advances while the counter is past 3000.
    if (gBoss1DefeatTimer == DEFEAT_TIMER_INTERLUDE) {
        gStageLevel = 2;
        gStage1Counter = 0;
        EmptyStageLayers();
        gLives = 3;
    }
    // 100 frames later stage two starts; zeroing the timer leaves StepDefeatTimer idle until it is
    // set again.
    if (gBoss1DefeatTimer == 300) {
        gStageLevel = 3;
        RearmStageLayers();
        gBoss1DefeatTimer = 0;
    }

    StepDefeatTimer(gBoss2DefeatTimer);
    if (gBoss2DefeatTimer == 2) rt::StopMusic();
    if (gBoss2DefeatTimer == DEFEAT_TIMER_INTERLUDE) {
        gStageLevel = 4;
        gStage2Counter = 0;
        EmptyStageLayers();
        gLives = 3;
    }
    if (gBoss2DefeatTimer == 300) {
        gStageLevel = 5;
        RearmStageLayers();
        gBoss2DefeatTimer = 0;
    }

    // the last one is never reset: after 450 the game block no longer runs
    StepDefeatTimer(gBoss3DefeatTimer);
    if (gBoss3DefeatTimer == 2) rt::StopMusic();
    // Unlike the other two stages, gStage3Counter is not reset here.
    if (gBoss3DefeatTimer == DEFEAT_TIMER_INTERLUDE) {
        gStageLevel = 6;
        EmptyStageLayers();
        gLives = 3;
    }
    if (gBoss3DefeatTimer == 350) StartMusic(kStageTwoMusic);
    if (gBoss3DefeatTimer == 450) gScene = SCENE_ENDING;
}

void StageTitleCardsSection()
{
    // Cards draw for counter values 2 to 99; a counter at 0 between stages shows none.
    if (1 < gStage1Counter && gStage1Counter < 100) rt::DrawSprite(28, 0, 0);
    if (1 < gStage2Counter && gStage2Counter < 100) rt::DrawSprite(59, 0, 0);
    if (1 < gStage3Counter && gStage3Counter < 100) rt::DrawSprite(65, 0, 0);
}
