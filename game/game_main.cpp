// The main procedure: start-up, the frame head shared by every scene, and the scene machine.
#include <vector>

#include "app/frame_loop.h"
#include "game/game.h"
#include "game/media_table.h"

namespace {

// Esc, music volume, the two volume keys, the held-frame counters and the intro pages.
// False when the program ended in it.
bool FrameHead()
{
    if (rt::KeyDown(gKeyEsc)) {
        rt::EndProgram();
        return false;
    }
    rt::SetMusicVolume(gMusicVolume);
    if (rt::KeyDown(gKeyPageUp)) {
        gMusicVolume = gMusicVolume + 0.001;
        gSoundVolume = gSoundVolume + 0.001;
    }
    if (rt::KeyDown(gKeyPageDown)) {
        gMusicVolume = gMusicVolume - 0.001;
        gSoundVolume = gSoundVolume - 0.001;
    }
    if (rt::KeyDown(gKeyX)) {
        gFireHeldFrames = gFireHeldFrames + 1;
    } else {
        gFireHeldFrames = 0;
    }
    // One counter for all four arrows; each is read, as the dialect's Or reads both sides.
    bool up = rt::KeyDown(gKeyUp);
    bool down = rt::KeyDown(gKeyDown);
    bool left = rt::KeyDown(gKeyLeft);
    bool right = rt::KeyDown(gKeyRight);
    if (up || down || left || right) {
        gArrowHeldFrames = gArrowHeldFrames + 1;
    } else {
        gArrowHeldFrames = 0;
    }
    // Not tied to the scene: after the intro the page stays at 3.
    if (rt::KeyDown(gKeyX) && gFireHeldFrames < 2 && gIntroPage < 3) gIntroPage = gIntroPage + 1;
    if (gScene == SCENE_INTRO && gIntroPage == 1) rt::DrawSprite(74, 0, 0);
    if (gScene == SCENE_INTRO && gIntroPage == 2) rt::DrawSprite(75, 0, 0);
    if (gScene == SCENE_INTRO && gIntroPage == 3) {
        gFireHeldFrames = 20;  // the press that left the intro selects no menu line
        gScene = SCENE_MENU;
    }
    return true;
}

// The pictures' files are read on worker threads while the screen-mode frames run; the
// loads below then only upload what the workers prepared.
void PrefetchMedia()
{
    std::vector<const char*> files;
    for (const MediaImage& image : GetMediaImages()) files.push_back(image.file);
    rt::PrefetchSprites(files.data(), static_cast<int>(files.size()), MEDIA_KEY_COLOUR);
}

void LoadMedia()
{
    for (const MediaImage& image : GetMediaImages()) {
        if (IsAnimationImage(image)) {
            rt::LoadAnimation(image.file, image.slot, image.cellWidth, image.cellHeight);
        } else {
            rt::LoadSprite(image.file, image.slot);
        }
    }
    for (const MediaSound& sound : GetMediaSounds()) rt::LoadSound(sound.file, sound.slot, sound.buffers);
}

}  // namespace

const GameSection kGameSections[GAME_SECTION_COUNT] = {
    StageOneCounterSection, StageOneScheduleSection, FirstBossTimerSection,  StageTwoSection,
    SecondBossTimerSection, StageThreeSection,       LastBossTimerSection,   DefeatTimersSection,
    BackgroundLayersSection, StageTitleCardsSection, HeroMovementSection,    HeroShotsSection,
    StageOneEnemiesSection, FirstBossSection,        BlocksAndPowerUpsSection, StageTwoEnemiesSection,
    SecondBossSection,      StageThreeEnemiesSection, LastBossSection,       HeroDrawingSection,
    StormOverlaySection,    PauseSection,            LivesSection,
};

void GameStartup()
{
    InitGameGlobals();
    rt::SetWorkingDirectory(MEDIA_FOLDER);  // a missing folder leaves every slot empty
    PrefetchMedia();
    rt::SetScreenMode(320, 240, 0);
    rt::SetTransparentColour(MEDIA_KEY_COLOUR);
    AssignInitialValuesAgain();
    LoadMedia();
    gMusicVolume = 0.06;
    gSoundVolume = 0.9;
    rt::SetMusicVolume(0.06);
}

void GameFrame()
{
    if (!FrameHead()) return;
    // Separate tests: a block that moves the scene on lets a later block run in this frame.
    if (gScene == SCENE_MENU) MainMenuBlock();
    if (gScene == SCENE_GAME) GameBlock();
    if (gScene == SCENE_GAME_OVER) GameOverBlock();
    if (gScene == SCENE_CREDITS) CreditsBlock();
    if (gScene == SCENE_ENDING) EndingBlock();
}

void GameBlock()
{
    // A pause skips nothing: each section tests gPaused itself.
    for (GameSection section : kGameSections) section();
}

namespace {
uint64_t gLoopFirstFrame = 0;
}  // namespace

uint64_t GameLoopFirstFrame() { return gLoopFirstFrame; }

void GameMain()
{
    GameStartup();
    gLoopFirstFrame = FrameCount() + 1;
    for (;;) {
        GameFrame();
        ShowScreen();
    }
}
