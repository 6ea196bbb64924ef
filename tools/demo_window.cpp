// A small program on the runtime: opens the window, draws a moving square each frame, and runs
// until Esc (or the window is closed).
#include "app/frame_loop.h"
#include "render2d/renderer.h"
#include "app/startup.h"
#include "runtime/clock.h"

void ApplyProjectSettings()
{
    gScreenWidth = 640;
    gScreenHeight = 480;
    gFrameRate = 60;
    AppTitleRef() = "Demo window";
}

void GameMain()
{
    for (int frame = 0;; ++frame) {
        int x = frame * 4 % (gScreenWidth - 64);
        gOpenGLRainbows->DrawFilledRect(x, 200, 64, 64, 0x00C0FF);  // orange: red in the low byte
        gOpenGLRainbows->DrawLine(0, 300, gScreenWidth - 1, 300, 0xFFFFFF);
        ShowScreen();  // Esc ends the program here
    }
}

int main(int argc, char** argv) { WinMain(argc, argv, 1, ProgramProcedures{ApplyProjectSettings, GameMain}); }
