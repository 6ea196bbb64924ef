// The game's executable: the runtime's entry with the game's procedures. RUCKUS_FRAME_LIMIT=n
// ends the program after n frames of the game's own loop (headless smoke runs); the frames
// start-up shows while it sets the screen mode do not count.
#include <cstdlib>

#include "app/startup.h"
#include "core/saturate.h"
#include "game/game.h"

namespace {

uint64_t gFrameLimit = 0;

void EndAtFrameLimit(uint64_t frame)
{
    uint64_t first = GameLoopFirstFrame();
    if (first != 0 && frame - first >= gFrameLimit) EndProgram();
}

}  // namespace

int main(int argc, char** argv)
{
    ProgramProcedures program = GameProcedures();
    if (const char* limit = std::getenv("RUCKUS_FRAME_LIMIT")) {
        int n = SaturateToInt(std::atof(limit));
        if (n > 0) {
            gFrameLimit = static_cast<uint64_t>(n);
            program.frameStart = EndAtFrameLimit;
        }
    }
    WinMain(argc, argv, 1, program);
}
