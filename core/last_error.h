// The process-wide last-error state (code and line), its text form, and the program's
// way out: ExitProgram through the services record, and the one fatal-error call.
#pragma once
#include "core/basic_string.h"

inline constexpr int RTERR_SUCCESS = 0;
inline constexpr int RTERR_NO_SUCH_FILE = 3;
inline constexpr int RTERR_OUT_OF_MEMORY = 7;
inline constexpr int RTERR_BAD_ARRAY_OP = 8;
inline constexpr int RTERR_OUT_OF_BOUNDS = 9;
inline constexpr int RTERR_OUT_OF_DATA = 20;
inline constexpr int RTERR_ASSERTION = 21;

extern int gLastErrorCode;  // code of the last reporting command
extern int gLastErrorLine;  // gCurrentLine when that code was set
extern int gCurrentLine;    // source line of the translated program, as far as known

// gLastErrorLine = gCurrentLine, then gLastErrorCode = code.
void SetLastErrorCode(int code);
// gLastErrorCode = 0; the line stays.
void ClearLastErrorCode();
// "%.4d %s" of the code and its text ("unknown error" for codes without one).
BasicString LastErrorText();

// Ends the program through the registered RuntimeServices' exitProgram, else the minimal
// ending ("exit", then the process ends). That step normally does not return; when it does (an
// exit already under way, or a test double), the caller carries on and must leave its data
// sound.
void ExitProgram();
// Fatal runtime error, after the caller's diagnostic: sets the code, marks the exit as a
// failure (exit code 1) and calls ExitProgram.
void FailProgram(int code);
// Set by FailProgram; the exit code is 1 while it is set. Tests clear it.
extern bool gExitIsFailure;
