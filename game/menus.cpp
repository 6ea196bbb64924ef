// The screens around the play: main menu, credits, pause menu, lives display, game over, and
// the reset behind retry, the pause menu's try-again line and back-to-menu.
#include "game/game.h"

namespace {

constexpr double CREDITS_LOWEST_Y = -1500;  // the picture's bottom meets the screen's
constexpr double CREDITS_HIGHEST_Y = 1;
constexpr double STEP_SOUND = 1;  // the kick

bool NewFirePress() { return rt::KeyDown(gKeyX) && gFireHeldFrames < 2; }
bool NewArrowPress(double key) { return rt::KeyDown(key) && gArrowHeldFrames < 2; }

}  // namespace

void MainMenuBlock()
{
    rt::DrawSprite(23, 0, 0);
    rt::DrawSprite(26, 40, 40);
    rt::DrawSprite(31, 50, 140);
    rt::DrawSprite(32, 50, 190);
    rt::DrawSprite(78, 50, 165);
    if (NewArrowPress(gKeyUp)) {
        gMenuItem = gMenuItem - 1;
        rt::PlaySound(STEP_SOUND, 0, gSoundVolume);
    }
    if (NewArrowPress(gKeyDown)) {
        gMenuItem = gMenuItem + 1;
        rt::PlaySound(STEP_SOUND, 0, gSoundVolume);
    }
    if (gMenuItem < 1) gMenuItem = 1;
    if (gMenuItem > 3) gMenuItem = 3;
    // A choice leaves gMenuItem as it is, so one frame makes at most one.
    if (gMenuItem == 1) {
        rt::DrawSprite(30, 30, 145);
        if (NewFirePress()) gScene = SCENE_GAME;
    }
    if (gMenuItem == 2) {
        rt::DrawSprite(30, 30, 170);
        if (NewFirePress()) gScene = SCENE_CREDITS;
    }
    if (gMenuItem == 3) {
        rt::DrawSprite(30, 30, 195);
        if (NewFirePress()) rt::EndProgram();
    }
}

void CreditsBlock()
{
    rt::DrawSprite(79, 0, gCreditsY);
    // The arrows act in every held frame here.
    if (rt::KeyDown(gKeyDown) && gCreditsY > CREDITS_LOWEST_Y) gCreditsY = gCreditsY - 1;
    if (rt::KeyDown(gKeyUp) && gCreditsY < CREDITS_HIGHEST_Y) gCreditsY = gCreditsY + 1;
    if (rt::KeyDown(gKeyLeftCtrl)) {
        gCreditsY = 0;
        gScene = SCENE_MENU;
    }
}

void PauseSection()
{
    // Return is read whenever it is down: held on after a resume, it pauses again.
    if (rt::KeyDown(gKeyReturn) && gPaused == 0) gPaused = 1;
    if (gPaused == 1 && rt::KeyDown(gKeyLeftCtrl)) gPaused = 0;
    if (gPaused != 1) return;
    rt::DrawSprite(41, 118, 80);
    rt::DrawSprite(58, 113, 130);
    rt::DrawSprite(32, 140, 170);
    if (rt::KeyDown(gKeyDown) && gPauseOption < 2) gPauseOption = gPauseOption + 1;
    if (rt::KeyDown(gKeyUp) && gPauseOption > 1) gPauseOption = gPauseOption - 1;
    if (gPauseOption == 1) rt::DrawSprite(30, 93, 135);
    if (gPauseOption == 2) rt::DrawSprite(30, 120, 175);
    if (rt::KeyDown(gKeyX) && gPauseOption == 1 && gFireHeldFrames < 2) ResetGameState(RESET_PAUSE);
    if (rt::KeyDown(gKeyX) && gPauseOption == 2 && gFireHeldFrames < 2) rt::EndProgram();
}

void LivesSection()
{
    if (gLives == 3) rt::DrawSprite(4, 10, 10);
    if (gLives == 2) rt::DrawSprite(5, 10, 10);
    if (gLives == 1) rt::DrawSprite(6, 10, 10);
    if (gLives == 0) {
        rt::DrawSprite(7, 10, 10);
        gScene = SCENE_GAME_OVER;  // its block follows in this frame
    }
    if (gLives < 0) gLives = 0;  // no picture this frame; the game over comes in the next
}

void GameOverBlock()
{
    rt::DrawSprite(27, 0, 0);
    rt::DrawSprite(58, 113, 150);
    rt::DrawSprite(30, 93, 155);
    if (gFireHeldFrames < 2 && rt::KeyDown(gKeyX)) ResetGameState(RESET_RETRY);
    // Also after a retry in this frame: a held Return still leads to the menu.
    if (rt::KeyDown(gKeyReturn)) ResetGameState(RESET_TO_MENU);
}

void ResetGameState(int form)
{
    gLives = 3;
    gStage1Counter = 0;
    gStage2Counter = 0;
    gStage3Counter = 0;
    gWeapon = 1;
    gHeroX = 20;
    gHeroY = 120;
    gHeroAnimTimer = 0;
    gBoss1BobHalf = 0;
    gBoss1SweepTimer = 0;
    for (const GameList& list : GameLists()) list.empty();
    gBoss1Timer = gBoss2Timer = gBoss3Timer = 0;
    gBoss1Anim = 0;
    gBoss1Mode = gBoss2Mode = gBoss3Mode = 0;
    for (double& flag : gBackgroundFlags) flag = 2;  // every layer rebuilds in the next frame
    switch (form) {
    case RESET_RETRY: gPaused = 0, gScene = SCENE_GAME; break;
    case RESET_PAUSE: gPaused = 0; break;
    case RESET_TO_MENU:
        gStageLevel = 1;
        rt::StopMusic();  // after the lists, as the reset's own order has it
        gScene = SCENE_MENU;
        break;
    default: break;
    }
}
