// Reaching outside the program: opening documents, starting programs (waiting or as the
// last act), the console streams and the open and save file dialogs.
#pragma once
#include <cstdio>

#include "core/basic_string.h"
#include "platform/clock.h"  // SleepMs: the pause of the calling thread; ms <= 0 sleeps nothing

// Hands path to the desktop's opener without waiting. While the escape switch is set (its
// start value) the runtime is shut down first and the program ends afterwards.
void OpenDocument(const BasicString& path);
// Starts the command line (split into arguments, no shell; the buffer grown to 1024 bytes and
// measured again). exitCode becomes 0, or the child's code when wait is set and it started.
// The window is windowed meanwhile and fullscreen restored. 1 started, 0 not started.
double RunProgram(BasicString& command, double wait, double show, double& exitCode);
// Shuts the runtime down, starts the command without waiting, then ends the process: exit
// code 0 when it started, 1 when it could not.
[[noreturn]] void RunProgramAndEnd(const BasicString& command);

// The standard streams are the console already; nothing to do.
void OpenConsole();
// Writes the text unchanged; the characters written (negative on an output error).
int ConsolePrint(const BasicString& text);
int ConsolePrintError(const BasicString& text);
// One line of at most 4094 characters without its "\n" (or "\r\n"); a longer line takes several
// calls; "" at the end of input.
BasicString ConsoleReadLine();
// Test seam: the console's input, output and error streams; null puts the standard one back.
void SetConsoleStreams(FILE* in, FILE* out, FILE* err);

// An open (open != 0) or save dialog over the filter "Description|patterns|..." (the first
// pair selected, cut at 1022 characters). The chosen path with '\' as '/', or "NO_FILE" for
// a cancel, a failure, a headless run or a path of 1024 bytes or more. The current directory
// is the same afterwards.
BasicString ShowFileDialog(int open, const BasicString& filter);

// The window steps these commands take part in come from the registered RuntimeServices.
