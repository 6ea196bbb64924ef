// The one way out of the program and the runtime's teardown, in its fixed order.
#include <cstdio>
#include <cstdlib>

#include "runtime/callbacks.h"
#include "runtime/clock.h"
#include "files/error_log.h"
#include "render2d/renderer.h"
#include "app/startup.h"
#include "runtime/window_proc.h"
#include "core/last_error.h"
#include "files/data_archive.h"
#include "files/file_channels.h"
#include "input_audio/input.h"
#include "input_audio/music.h"
#include "input_audio/sound.h"
#include "net/session.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render3d/rainbows3d.h"

int gShutdownDone = 0;
uint8_t gExitInProgress = 0;

void ShutdownRuntime()
{
    if (!gShutdownDone) {
        gShutdownDone = 1;
        CallByName(BasicString("PRX_ON_QUIT"));
    }
    if (!gOpenGLRainbows) return;
    AppendErrorLog("Shut down PRX\n");
    StopMusic();
    SetCurrentFolder(ExecutableFolder().c_str());
    CloseAllChannels();
    NetSessionDestroy();
    delete gInput;
    gInput = nullptr;
    ShutdownSoundSystem();
    // The renderer releases its GL objects while its context is still current, then the
    // window; the 3D renderer, deleted after it, then finds no context and skips its deletes.
    delete gOpenGLRainbows;
    gOpenGLRainbows = nullptr;
    delete gRainbows3D;
    gRainbows3D = nullptr;
    DestroyArchives();
    if (gMainWindow) {
        ActiveWindowSystem().DestroyWindow(gMainWindow);  // already gone: the layer ignores it
        gMainWindow = 0;
    }
    AppendErrorLog("prx is shut down\n");
}

void ExitRuntime()
{
    if (gExitInProgress) return;
    gExitInProgress = 1;
    if (gDebugMode) {
        AppendErrorLog("-End On Line\n");
        AppendErrorLogFormat("%d\n", gLastErrorCode);
        AppendErrorLogFormat("%d\n", gLastErrorLine - 1);
        AppendErrorLogFormat("%d\n", gCurrentLine);
        AppendErrorLogFormat("%d\n", gDebugTag);
    }
    ShutdownRuntime();
    std::fputs("exit\n", stdout);
    std::fflush(stdout);
    std::exit(gExitIsFailure ? 1 : 0);
}

void EndProgram()
{
    gLastErrorCode = 0;
    gLastErrorLine = gCurrentLine;
    ExitProgram();
}
