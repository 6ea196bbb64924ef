// Program entry, runtime start-up and shutdown, and the one way out of the program.
#pragma once
#include <cstdint>

#include "core/basic_string.h"
#include "core/runtime_services.h"
#include "platform/window.h"

// Project settings, written by the program's ApplyProjectSettings before start-up.
extern int gScreenWidth;
extern int gScreenHeight;
extern int gFullscreen;
extern int gHideMousePointer;
extern int gFrameRate;
extern int gMultisample;

extern int gShutdownDone;        // 1 once ShutdownRuntime has run the quit callback
extern uint8_t gExitInProgress;  // 1 from the first entry into the exit path on

// The program's own procedures, the only calls the runtime makes into the program: WinMain
// registers them (a program that starts through InitEntryNoMain registers them first), and
// start-up hands the shutdown procedure and project answers to the parts below through
// RuntimeServices. Every entry may be null: the runtime then does without it.
struct ProgramProcedures {
    void (*applyProjectSettings)() = nullptr;  // stores the project settings before start-up
    void (*gameMain)() = nullptr;              // runs the frame loop; normally never returns
    ProjectInfo project{};                     // "COMPILED", "HOSTID", "VERSION" ("NO_DATA" when null)
    void (*projectShutdown)() = nullptr;       // called last when shutdown closes the file channels
    // At the start of each ShowScreen, before the keyboard is read, with the number of
    // ShowScreen calls so far: where a run is ended after a number of frames, or tests inject
    // key states.
    void (*frameStart)(uint64_t frame) = nullptr;
};

// Replaces the registered procedures (an empty record clears them).
void RegisterProgramProcedures(const ProgramProcedures& program);
// The procedures as registered.
const ProgramProcedures& Program();

// The process entry, run by the program's main: the program's procedures registered, command
// line, settings, start-up, the program, then the exit path. Never returns. A window or
// context that cannot be made ends the process with exit code 1 (logged and written to
// standard error). show 0 starts hidden.
[[noreturn]] void WinMain(int argc, char** argv, int showCommand, const ProgramProcedures& program);
// The arguments joined by blanks, each one holding a blank, tab or double quote (or empty)
// quoted so that the command-line splitter reads it back the same.
BasicString JoinCommandLine(int argc, const char* const* argv);

// Start-up in its fixed order. 1 when complete; 0 when the window or its context could not be
// made (start-up stops there, only the renderer object exists).
int InitRuntime(uintptr_t instance, int showCommand, const char* caption);
// Start-up without the program: the registered procedures' settings, InitRuntime(show 1),
// error state cleared. 1.
int InitEntryNoMain(uintptr_t instance, uintptr_t unused1, uintptr_t unused2);
// Releases every singleton in its fixed order; safe to call more than once.
void ShutdownRuntime();
// The exit path behind ExitProgram: once only (a second entry returns at once), debug lines,
// shutdown, "exit" on standard output, exit code 1 after a fatal error, else 0.
void ExitRuntime();
// The END statement: error code 0, error line = current line, then ExitProgram.
void EndProgram();
WindowId MainWindowHandle();

// Registers the one RuntimeServices record for the parts below: the exit path, the registered
// program's shutdown procedure and project answers, frame end, debugger break, process window
// steps, GL extension query. Start-up does it; tests that skip start-up may call it.
void InstallRuntimeHooks();

// The executable's folder as start-up and shutdown use it (the real binary's folder, symbolic
// links resolved). Tests may substitute a folder; null or "" goes back to the real one.
BasicString ExecutableFolder();
void SetExecutableFolderOverride(const char* folder);

// With the switch on, start-up seeds the random generator with TEST_MODE_SEED instead of the
// time (whole-runtime tests; the program never sets it).
inline constexpr int TEST_MODE_SEED = 20110710;
void SetFixedStartupSeed(bool on);
