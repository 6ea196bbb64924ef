// Last-error state, its texts, and the exit hook with its built-in minimal ending.
#include "core/last_error.h"

#include <cstdio>
#include <cstdlib>

int gLastErrorCode = 0;
int gLastErrorLine = 0;
int gCurrentLine = 0;
bool gExitIsFailure = false;

namespace {

// Until start-up installs the full shutdown: print "exit", then end with the right code.
void MinimalExit()
{
    static bool exitUnderWay = false;
    if (exitUnderWay) return;
    exitUnderWay = true;
    std::fputs("exit\n", stdout);
    std::fflush(stdout);
    std::exit(gExitIsFailure ? 1 : 0);
}

ExitHook gExitHook = MinimalExit;

const char* CodeText(int code)
{
    // The range test is unsigned, so negative codes read "unknown error" as well.
    switch (static_cast<unsigned>(code)) {
        case RTERR_SUCCESS: return "success";
        case RTERR_NO_SUCH_FILE: return "no such file";
        case RTERR_OUT_OF_MEMORY: return "out of memory";
        case RTERR_OUT_OF_BOUNDS: return "out of bounds";
        case RTERR_OUT_OF_DATA: return "out of data";
        default: return "unknown error";
    }
}

}  // namespace

void SetLastErrorCode(int code)
{
    gLastErrorLine = gCurrentLine;
    gLastErrorCode = code;
}

void ClearLastErrorCode() { gLastErrorCode = 0; }

BasicString LastErrorText()
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4d %s", gLastErrorCode, CodeText(gLastErrorCode));
    return BasicString(text);
}

ExitHook SetExitHook(ExitHook hook)
{
    ExitHook old = gExitHook;
    gExitHook = hook ? hook : MinimalExit;
    return old;
}

void ExitProgram() { gExitHook(); }

void FailProgram(int code)
{
    SetLastErrorCode(code);
    gExitIsFailure = true;
    ExitProgram();
}
