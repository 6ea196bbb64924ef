// The one record of calls that go up from the runtime's layers to those above them and to the
// program: the end of the program, the program's shutdown step and project answers, the frame
// end, the debugger break's steps in the input object and the frame loop, the window steps the
// process commands take part in, and the GL extension query of the current window. Start-up
// registers it once, from its own parts and the program's procedures; a test that runs without
// start-up registers its own. Every entry may be null: then the caller does without it, as
// each entry says.
#pragma once
#include "core/basic_string.h"

// The steps of a debugger break that belong to the input object and the frame loop.
// An unset entry does nothing.
struct DebugBreakHooks {
    void (*releaseMouse)() = nullptr;     // the input object's mouse, if any, let go for the debugger
    void (*clearPause)() = nullptr;       // gAppPaused = 0, without the resume callback
    void (*refreshInput)() = nullptr;     // the input object, if any: poll the keyboard, mark the mouse stale
    void (*requestActivate)() = nullptr;  // gActivateRequest = 1
};

// The window and start-up steps the process commands take part in. An unset entry does
// nothing, except escapeEndsProgram, which answers true (the switch's start value), and the
// other questions, which answer false.
struct ProcessWindowHooks {
    bool (*escapeEndsProgram)() = nullptr;   // the escape-ends-program switch
    void (*shutdownRuntime)() = nullptr;     // the orderly shutdown
    void (*markExitInProgress)() = nullptr;  // the exit path's re-entry guard, set before the process's own exit
    bool (*rendererFullscreen)() = nullptr;  // the renderer is in fullscreen (false without one)
    void (*enterWindowedMode)() = nullptr;
    void (*enterFullscreen)() = nullptr;
    void (*activateMainWindow)() = nullptr;     // raise the main window and give it the keyboard focus
    void (*hideWindow)() = nullptr;             // leave fullscreen and hide the window
    bool (*fullscreenSetting)() = nullptr;      // the program's fullscreen setting
    void (*restoreFullscreenMode)() = nullptr;  // the screen-mode steps at the set size, fullscreen, five frames
};

// The project's own answers to the platform queries "COMPILED", "HOSTID" and "VERSION". An
// unset entry answers "NO_DATA".
struct ProjectInfo {
    BasicString (*compiledStamp)() = nullptr;
    BasicString (*hostId)() = nullptr;
    BasicString (*version)() = nullptr;
};

struct RuntimeServices {
    // The end of the program (ExitProgram): start-up's orderly exit path. Unset: "exit" on
    // standard output, then the process ends (exit code 1 after a fatal error, else 0).
    void (*exitProgram)();
    // The program's shutdown procedure, called last when shutdown closes the file channels.
    // Unset: nothing.
    void (*projectShutdown)();
    ProjectInfo project;
    // The frame end (ShowScreen): the backdrop cross-fade and the text input line show their
    // frames through it. Unset: the cross-fade shows nothing, the text line only refreshes the
    // input and pumps the window's messages.
    void (*showScreen)();
    // "GLEXT:": 1 when the name is an extension or entry point the current window has. Unset: 0.
    int (*glExtension)(const char* name);
    DebugBreakHooks debugBreak;
    ProcessWindowHooks processWindow;
};

// Replaces the whole record (an empty record clears it).
void RegisterRuntimeServices(const RuntimeServices& services);
// The record as registered.
const RuntimeServices& Services();
