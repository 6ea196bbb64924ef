// The game on the real runtime: whole-program runs in fresh child processes (test mode: fake clock,
// scripted keys, fixed seed), start-up on the offscreen renderer with the generated media, and
// a headless run of the game's executable.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/game.h"
#include "game/media_table.h"
#include "input_audio/sound.h"
#include "platform/audio.h"
#include "platform/testing/fakes.h"
#include "tests/game/program_run.h"
#include "tests/support/test_support.h"

namespace {

using ::testing::ExitedWithCode;

// ShowScreen's frame numbers: start-up's screen-mode change shows 5 frames, so game frame n
// reads the keys set at ShowScreen call 5 + n.
constexpr uint64_t MODE_FRAMES = 5;

FakeInputSystem* gKeys = nullptr;

void Press(int code, bool down) { gKeys->SetKey(code, down); }

// Two X presses through the intro, Down in the menu, then Esc; a wrong state ends with code 3.
void MenuScript(uint64_t frame)
{
    switch (frame - MODE_FRAMES) {
    case 1: Press(45, true); break;
    case 2: Press(45, false); break;
    case 3: Press(45, true); break;
    case 4: Press(45, false); break;
    case 5:
        if (gScene != SCENE_MENU) std::_Exit(3);
        Press(208, true);
        break;
    case 6: Press(208, false); break;
    case 7:
        if (gMenuItem != 2) std::_Exit(4);
        Press(1, true);
        break;
    case 20: std::_Exit(5);  // Esc did not end the program
    default: break;
    }
}

void RunGame()
{
    gKeys = static_cast<FakeInputSystem*>(&ActiveInputSystem());
    ProgramProcedures program = GameProcedures();
    program.frameStart = MenuScript;
    char name[] = "ruckus_ace";
    char* argv[] = {name, nullptr};
    WinMain(1, argv, 0, program);
}

class GameRunTest : public ProgramRunTest {};

TEST_F(GameRunTest, WithoutMediaTheGameStartsAndAnswersKeys)
{
    ASSERT_FALSE(std::filesystem::exists(dir_ / "media"));
    EXPECT_EXIT(
        {
            RedirectStdout();
            RunGame();
        },
        ExitedWithCode(0), "");
    EXPECT_NE(Log().find("Init Finalized\n"), std::string::npos);
    EXPECT_EQ(Stdout(), "exit\n");
}

TEST_F(GameRunTest, EscEndsTheProgramInTheGamesOwnFrameHead)
{
    EXPECT_EXIT(
        {
            RedirectStdout();
            gEscapeEndsProgram = 0;  // the frame loop leaves Esc to the game
            RunGame();
        },
        ExitedWithCode(0), "");
    EXPECT_EQ(Stdout(), "exit\n");
}

// Start-up on the offscreen renderer with the build's media: every loaded slot holds its image at
// the generated size with its cells, and both sounds load.
int CheckLoadedMedia()
{
    for (const MediaImage& m : GetMediaImages()) {
        const SpriteSlot& s = gOpenGLRainbows->sprites[m.slot];
        if (s.width != m.width || s.height != m.height) return 10;
        if (IsAnimationImage(m) && (s.cellWidth != m.cellWidth || s.cellHeight != m.cellHeight)) return 11;
        if (IsAnimationImage(m) && s.width / s.cellWidth < m.cellCount) return 12;
    }
    if (gOpenGLRainbows->sprites[3].width != 0 || gOpenGLRainbows->sprites[99].width != 0) return 13;
    for (const MediaSound& sound : GetMediaSounds()) {
        if (gSoundSlots[sound.slot].bufferCount != sound.buffers) return 14;
    }
    return 0;
}

void StartUpAndCheck()
{
    GameStartup();
    std::_Exit(CheckLoadedMedia());
}

void RunStartUpCheck()
{
    char name[] = "ruckus_ace";
    char* argv[] = {name, nullptr};
    ProgramProcedures program = GameProcedures();
    program.gameMain = StartUpAndCheck;
    WinMain(1, argv, 0, program);
}

TEST_F(GameRunTest, StartUpLoadsEveryGeneratedPictureAndSound)
{
    SetExecutableFolderOverride(std::filesystem::path(RUCKUS_MEDIA_DIR).parent_path().c_str());
    EXPECT_EXIT(
        {
            RedirectStdout();
            UseSdlWindowSystem();
            UseFakeAudioDevice();
            RunStartUpCheck();
        },
        ExitedWithCode(0), "");
}

TEST_F(GameRunTest, TheExecutableRunsHeadlessUntilItsFrameLimit)
{
    std::string out = (dir_ / "out.txt").string();
    std::string command = "cd '" + std::filesystem::path(RUCKUS_GAME_EXE).parent_path().string() + "' && TEMP='" +
                          dir_.string() + "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy RUCKUS_FRAME_LIMIT=40 " +
                          LeakCheckEnvironment(RUCKUS_LEAK_CHECK_PRELOAD) + "'" + RUCKUS_GAME_EXE + "' > '" + out + "' 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << ReadFile(out);
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(out);
    std::string log = Log();
    EXPECT_NE(log.find("Init Finalized\n"), std::string::npos) << log;
    EXPECT_NE(log.find("prx is shut down\n"), std::string::npos) << log;
    EXPECT_NE(ReadFile(out).find("exit\n"), std::string::npos);
}

}  // namespace
