// Last-error state, its texts, and the program's end with its minimal form for before start-up.
#include "core/last_error.h"

#include <cstdio>
#include <cstdlib>

#include "core/runtime_services.h"

int gLastErrorCode = 0;
int gLastErrorLine = 0;
int gCurrentLine = 0;
bool gExitIsFailure = false;

namespace {

// Until start-up registers the full shutdown: print "exit", then end with the right code.
void MinimalExit()
{
    static bool exitUnderWay = false;
    if (exitUnderWay) return;
    exitUnderWay = true;
    std::fputs("exit\n", stdout);
    std::fflush(stdout);
    std::exit(gExitIsFailure ? 1 : 0);
}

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

void ExitProgram() { (Services().exitProgram ? Services().exitProgram : MinimalExit)(); }

void FailProgram(int code)
{
    SetLastErrorCode(code);
    gExitIsFailure = true;
    ExitProgram();
}
