// The process entry and runtime start-up: every singleton created in its fixed order, each
// step leaving its progress line in the error log.
#include "app/startup.h"

#include <cstdio>
#include <string>

#include "runtime/callbacks.h"
#include "runtime/clock.h"
#include "runtime/declarations.h"
#include "files/error_log.h"
#include "app/frame_loop.h"
#include "render2d/gl_extension_query.h"
#include "runtime/processes.h"
#include "core/runtime_services.h"
#include "runtime/system_info.h"
#include "render2d/renderer.h"
#include "runtime/window_proc.h"
#include "core/last_error.h"
#include "core/maths.h"
#include "core/saturate.h"
#include "files/data_archive.h"
#include "input_audio/input.h"
#include "input_audio/sound.h"
#include "net/session.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/system.h"
#include "render2d/graphics_commands.h"
#include "render2d/render2d.h"
#include "render3d/rainbows3d.h"

// Defaults that applyProjectSettings may overwrite before InitRuntime reads them.
int gScreenWidth = 640;
int gScreenHeight = 480;
int gFullscreen = 0;
int gHideMousePointer = 0;
int gFrameRate = 60;
int gMultisample = 0;

namespace {

ProgramProcedures gProgram{};
bool gFixedSeed = false;
std::string gExeFolderOverride;

// Quoted by the splitter's rules: backslashes before a quote (or the closing quote) doubled,
// a quote escaped.
std::string QuoteArgument(const char* arg)
{
    std::string a(arg ? arg : "");
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : a) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            out.append(slashes * 2 + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    return out + "\"";
}

// The layer gives no text of its own; say which stage refused.
const char* WindowFailureReason()
{
    // gWindowClassRegistered tells whether the video layer started, which separates the two
    // stages.
    if (!gWindowClassRegistered) return "the video system could not be started";
    return "the window or its OpenGL context was refused";
}

// A test's watchers in place of the start-up font commands; empty for the program.
void (*gWatchedLoadFont)(const BasicString& file, int slot) = nullptr;
void (*gWatchedSetCurrentFont)(int slot) = nullptr;

// The start-up fonts through the graphics commands, unless a test watches in their place.
void SelectFont(int slot) { (gWatchedSetCurrentFont ? gWatchedSetCurrentFont : SetCurrentFont)(slot); }

void LoadDefaultFont()
{
    char resolved[ARCHIVE_NAME_SIZE];
    // The PNG is tried before the BMP; the first found in the archive loads into slot 0. Slot 0 is
    // selected even when neither is found.
    for (const char* name : {"smalfont.png", "smalfont.bmp"}) {
        if (!ResolveArchivePath(gDataArchive, name, resolved, 1)) continue;
        (gWatchedLoadFont ? gWatchedLoadFont : LoadFont)(BasicString(resolved), 0);
        break;
    }
    SelectFont(0);
}

// ---- hooks for the parts below ----

void ClearPauseQuietly() { gAppPaused = 0; }
void RequestActivate() { gActivateRequest = 1; }
bool EscapeEndsProgramNow() { return gEscapeEndsProgram != 0; }
void MarkExitInProgress() { gExitInProgress = 1; }
// Without a renderer, this answers not fullscreen.
bool RendererIsFullscreen() { return gOpenGLRainbows && gOpenGLRainbows->fullscreen; }
void EnterWindowed()
{
    if (gOpenGLRainbows) gOpenGLRainbows->EnterWindowedMode();
}
void EnterFullscreenMode()
{
    if (gOpenGLRainbows) gOpenGLRainbows->EnterFullscreen();
}
void ActivateMainWindow()
{
    ActiveWindowSystem().ShowWindow(gMainWindow);
    ActiveWindowSystem().RaiseWindow(gMainWindow);
}
void HideMainWindow()
{
    if (gOpenGLRainbows) gOpenGLRainbows->HideWindow();
}
bool FullscreenSetting() { return gFullscreen != 0; }
// Returns to fullscreen at the stored width and height.
void RestoreFullscreenMode() { SetScreenMode(gScreenWidth, gScreenHeight, 1); }

}  // namespace

// ---- entry ----

BasicString JoinCommandLine(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        line += QuoteArgument(argv[i]);
    }
    return BasicString(line.c_str());
}

void RegisterProgramProcedures(const ProgramProcedures& program) { gProgram = program; }

const ProgramProcedures& Program() { return gProgram; }

void WinMain(int argc, char** argv, int showCommand, const ProgramProcedures& program)
{
    // Procedures are registered before applyProjectSettings runs, and the settings are stored
    // before InitRuntime reads them.
    RegisterProgramProcedures(program);
    SetCommandLineText(JoinCommandLine(argc, argv).c_str());
    if (gProgram.applyProjectSettings) gProgram.applyProjectSettings();
    if (!InitRuntime(0, showCommand, AppTitleRef().c_str())) {
        BasicString line = FormatText("Window or OpenGL context could not be created: %s\n", WindowFailureReason());
        AppendErrorLog(line.c_str());
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        gExitIsFailure = true;
        // A refused window takes the exit path with exit code 1.
        ExitProgram();
    }
    gLastErrorCode = 0;
    gCurrentLine = 0;
    gLastErrorLine = 0;
    if (gProgram.gameMain) gProgram.gameMain();
    ExitProgram();
    std::exit(gExitIsFailure ? 1 : 0);  // only when a test's exit step returned
}

int InitEntryNoMain(uintptr_t instance, uintptr_t, uintptr_t)
{
    if (gProgram.applyProjectSettings) gProgram.applyProjectSettings();
    // The result is ignored: this entry returns 1 even when the window could not be made.
    InitRuntime(instance, 1, AppTitleRef().c_str());
    gLastErrorCode = 0;
    gCurrentLine = 0;
    gLastErrorLine = 0;
    return 1;
}

void InstallRuntimeHooks()
{
    // Value-initialised, so any entry not set below stays null.
    RuntimeServices services{};
    services.exitProgram = ExitRuntime;
    services.projectShutdown = gProgram.projectShutdown;
    services.project = gProgram.project;
    services.showScreen = ShowScreen;
    services.glExtension = QueryGlExtension;
    services.debugBreak = {ReleaseInputMouse, ClearPauseQuietly, RefreshInput, RequestActivate};
    services.processWindow = {EscapeEndsProgramNow, ShutdownRuntime,   MarkExitInProgress, RendererIsFullscreen,
                              EnterWindowed,        EnterFullscreenMode, ActivateMainWindow, HideMainWindow,
                              FullscreenSetting,    RestoreFullscreenMode};
    RegisterRuntimeServices(services);
}

// ---- start-up ----

int InitRuntime(uintptr_t instance, int showCommand, const char* caption)
{
    // Hooks go in before anything else, so the exit path works even when start-up fails.
    InstallRuntimeHooks();
    RestartErrorLog();
    AppendErrorLog("debug works at all\n");
    gAutoPause = 1;
    AppendErrorLog("timer\n");
    InitClock();
    AppendErrorLog("rbow\n");
    gOpenGLRainbows = new OpenGLRainbows();
    AppendErrorLog("rbow init\n");
    OpenGLRainbows& r = *gOpenGLRainbows;
    // On failure, start-up stops here; the renderer object stays and nothing after it is created.
    if (!r.CreateGLWindow(instance, gScreenWidth, gScreenHeight, 0, gFrameRate, gMultisample)) return 0;

    gMainWindow = r.hwnd;
    ActiveWindowSystem().SetWindowTitle(gMainWindow, caption ? caption : "");
    AppendErrorLog("Cptn\n");
    gWindowCaption = caption;
    // The time since start is saturated to fit an int seed.
    RandomSeed(gFixedSeed ? TEST_MODE_SEED : SaturateToInt(MsSinceStart()));
    AppendErrorLog("Network\n");
    NetSessionCreate();
    // The 3D renderer is built on the 2D renderer it is given.
    gRainbows3D = new Rainbows3D(gOpenGLRainbows);
    AppendErrorLog("Input\n");
    gInput = new InputDevices();
    AppendErrorLog("Window mode\n");
    if (gFullscreen) {
        r.EnterFullscreen();
    } else {
        r.EnterWindowedMode();
    }
    AppendErrorLog("Create DXin\n");
    gInput->Init(gMainWindow, instance, gHideMousePointer != 0);
    AppendErrorLog("reptr\n");
    // Slot 0 is selected before any font is installed; LoadDefaultFont selects it again later.
    SelectFont(0);
    gInput->window = r.hwnd;

    AppendErrorLog("getexe\n");
    BasicString folder = ExecutableFolder();
    AppendErrorLog("cd\n");
    SetCurrentFolder(folder.c_str());
    AppendErrorLogFormat("exepath=curdir= %s\n", folder.c_str());
    CreateArchives();
    SetArchivePaths(folder, folder);

    gFrameStamp = gPrevFrameStamp = gStartStamp = ClockMs();
    // The first flip clears to black and pumps messages without a hook.
    r.FreeBackdrop(0);  // the backdrop colour command with black
    r.SetClearColour(0);
    r.Flip(nullptr);
    r.SetViewport(0, 0, 0, 0);
    r.InstallBuiltinFont(0);
    LoadDefaultFont();
    gAppPaused = 0;
    gFrameStamp = gPrevFrameStamp = gStartStamp = ClockMs();  // MsSinceStart counts from here

    // A show command of 0 hides the window in both the renderer and the window layer.
    if (showCommand == 0) {
        r.HideWindow();
        ActiveWindowSystem().HideWindow(gMainWindow);
    }
    // The system pointer is visible unless the project hides it.
    ShowSystemPointer(gHideMousePointer == 0 ? 1 : 0);
    ResolveAllDeclares();
    InitSoundSystem(gMainWindow);
    AppendErrorLog("Init Finalized\n");
    return 1;
}

WindowId MainWindowHandle() { return gMainWindow; }

BasicString ExecutableFolder()
{
    // A non-empty override wins; otherwise the platform reports the folder.
    if (!gExeFolderOverride.empty()) return BasicString(gExeFolderOverride.c_str());
    return BasicString(GetExecutableFolder().c_str());
}

void SetExecutableFolderOverride(const char* folder) { gExeFolderOverride = folder ? folder : ""; }

void SetFixedStartupSeed(bool on) { gFixedSeed = on; }

// A seam for tests only, declared in their support header: null entries are the graphics
// commands themselves.
void SetStartupFontSteps(void (*loadFont)(const BasicString& file, int slot), void (*setCurrentFont)(int slot))
{
    gWatchedLoadFont = loadFont;
    gWatchedSetCurrentFont = setCurrentFont;
}
