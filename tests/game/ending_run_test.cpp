// The ending on the real runtime (test mode, fake windows) in a fresh child process: the program ends
// in ending frame 5741 through the orderly shutdown with exit code 0.
#include <cstdlib>
#include <string>

#include "game/game.h"
#include "platform/testing/fakes.h"
#include "tests/game/program_run.h"

namespace {

constexpr double LAST_ENDING_FRAME = 5741;

void CheckEndedInTheLastEndingFrame()
{
    if (gEndingTimer != LAST_ENDING_FRAME) std::_Exit(7);
}

void EndingMain()
{
    GameStartup();
    gScene = SCENE_ENDING;
    std::atexit(CheckEndedInTheLastEndingFrame);
    for (;;) {
        GameFrame();
        ShowScreen();
        if (gEndingTimer > LAST_ENDING_FRAME) std::_Exit(6);
    }
}

void RunEnding()
{
    char name[] = "ruckus_ace";
    char* argv[] = {name, nullptr};
    ProgramProcedures program = GameProcedures();
    program.gameMain = EndingMain;
    WinMain(1, argv, 0, program);
}

class EndingRunTest : public ProgramRunTest {};

TEST_F(EndingRunTest, TheEndingEndsTheProgramWithExitCodeZero)
{
    EXPECT_EXIT(
        {
            RedirectStdout();
            RunEnding();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Stdout(), "exit\n");
    EXPECT_NE(Log().find("Init Finalized\n"), std::string::npos);
}

}  // namespace
