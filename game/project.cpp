// What the runtime asks of the project: its settings, its build constants and its empty
// shutdown procedure, handed to the runtime as one record of procedures.
#include "app/startup.h"
#include "runtime/clock.h"
#include "runtime/window_proc.h"
#include "game/game.h"

namespace {

constexpr const char* PROJECT_TITLE = "Ruckus_ace";
constexpr const char* PROJECT_HOST_ID = "5c1e0a47";
constexpr const char* PROJECT_VERSION = "000.001";

}  // namespace

void ApplyProjectSettings()
{
    gScreenWidth = 640;
    gScreenHeight = 480;
    gFullscreen = 0;
    gHideMousePointer = 0;
    gFrameRate = 60;
    gDebugMode = 0;
    gMultisample = 0;
    AppTitleRef() = PROJECT_TITLE;
}

ProgramProcedures GameProcedures()
{
    ProgramProcedures program{};
    program.applyProjectSettings = ApplyProjectSettings;
    program.gameMain = GameMain;
    program.project = {ProjectCompiledStamp, ProjectHostId, ProjectVersion};
    program.projectShutdown = ProjectShutdownHook;
    return program;
}

void ProjectShutdownHook() {}

// The compiler's date ("Mmm dd yyyy", a blank before a one-digit day) and time of this file.
BasicString ProjectCompiledStamp() { return BasicString(__DATE__ "-" __TIME__); }

BasicString ProjectHostId() { return BasicString(PROJECT_HOST_ID); }

BasicString ProjectVersion() { return BasicString(PROJECT_VERSION); }

double ZeroResultFunction() { return 0; }
