// The runtime's millisecond clock and frame stamps, the debugging aids (assertion,
// breakpoint notice, source position) and the command line and title strings.
#pragma once
#include "core/basic_string.h"

extern int gClockUsesCounter;     // 1: high-resolution counter; 0: millisecond ticks
extern double gClockFrequency;    // counter counts per second
extern double gClockBase;         // clock at the first reading; 0.0 = not yet taken
extern double gStartStamp;        // ClockMs at the end of start-up
extern double gFrameStamp;        // ClockMs at the start of the current frame
extern double gPrevFrameStamp;    // gFrameStamp of the previous frame
extern int gDebugTag;             // first value given to SetDebugPosition

// Chooses the clock source; nonzero when the counter is used.
int InitClock();
// Milliseconds since the first reading (which gives 0).
double ClockMs();
// ClockMs - gStartStamp.
double MsSinceStart();
// Length of the last frame; 1.0 when that is not above 0.
double FrameTime();

// value 0: debugger text, last-error code 21, then the fatal exit. Otherwise nothing.
void CheckAssertion(int value);
// With a debugger attached: "BP" + the value in hex, then the program resumes from a pause.
void DebugBreakpoint(int value);
// Stores the tag and the current source line.
void SetDebugPosition(int tag, int line);

// The break's steps in the input object and the frame loop come from the registered
// RuntimeServices; unset ones are skipped.

// The process command line and the application title, built empty on first use and
// destroyed at process exit.
BasicString& CommandLineRef();
BasicString& AppTitleRef();
// Replaces the command line's text.
void SetCommandLineText(const char* text);
// A copy of the command line.
BasicString GetCommandLineText();
// Back to the empty text, buffer released (the at-exit destructors).
void DestroyCommandLine();
void DestroyAppTitle();
