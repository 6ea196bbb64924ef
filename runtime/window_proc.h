// The main window's procedure: closing ends the program, deactivation pauses it and
// activation resumes it; typed characters are queued for the input object.
#pragma once
#include <cstdint>

#include "core/basic_string.h"
#include "core/grow_array.h"
#include "platform/window.h"

inline constexpr int TYPED_CHAR_QUEUE_MAX = 16;

extern uint8_t gAppPaused;          // the frame loop waits while set
extern uint8_t gAutoPause;          // deactivation pauses the program
extern uint8_t gEscapeEndsProgram;  // Esc ends the program in the frame loop
extern int gDebugMode;              // project setting: no automatic pause
extern BasicString gWindowCaption;  // the title set at start-up
extern WindowId gMainWindow;        // the main window, as start-up last copied it

// Answers one message of the main window (result as the message asks; 0 by default).
int64_t MainWindowProc(WindowId window, uint32_t message, uint64_t wParam, int64_t lParam);
// Pauses (not 0) or resumes (0); the pause and resume callbacks run only on a change.
void SetPaused(int paused);
// Queues the low byte; 0 and characters beyond the 16th are dropped.
void AppendTypedChar(int character);
int GetEscapeEndsProgram();
// Any number but 0 (NaN included) sets the flag.
void SetEscapeEndsProgram(double number);
void SetAutoPause(int flag);

// The input object's character queue; until one is installed, characters are dropped.
void SetTypedCharQueue(GrowArray<char>* queue);
GrowArray<char>* TypedCharQueue();
