// Subroutines of the program called by name: the program's table and its search.
#pragma once
#include "core/basic_string.h"

// A subroutine of the program: no arguments, its number result is ignored.
using CallbackFunction = double (*)();

struct CallbackEntry {
    CallbackFunction function;  // null ends the table
    const char* name;
};

// The program's table in its own order, ended by an entry whose function is null.
// The game defines no callbacks, so by default it holds the terminator alone.
extern const CallbackEntry* gCallbackTable;

// Installs a program's table (null: the empty one) and forgets CallWin32MessageHook's
// lookup. Returns the table it replaces.
const CallbackEntry* SetCallbackTable(const CallbackEntry* table);

// The first entry whose name equals name exactly (case-sensitive); null when none does.
CallbackFunction FindCallback(const BasicString& name);
// The "CALLBYNAME" command: calls the subroutine and returns 1.0, or returns 0.0 when there
// is none (with a debugger text, except for "PRX_ON_QUIT" and "PRX_WIN32_MSG"). Sets no
// error code.
double CallByName(const BasicString& name);
// Calls "PRX_WIN32_MSG" when the program has one; looked up on the first call only.
void CallWin32MessageHook();

// The stand-in of a runtime hook that nobody installed.
void DoNothing();

// A program subroutine handed to the message pump (the "PRX_WIN32_MSG" callback), or null.
using MessageHook = void (*)();
extern MessageHook gWin32MessageHook;  // the "PRX_WIN32_MSG" subroutine, null when absent
extern int gWin32MessageHookState;     // -1 not looked up yet, 0 absent, 1 present
// Looks "PRX_WIN32_MSG" up on the first call of the run; later calls do nothing.
void LookUpWin32MessageHook();
// Forgets the lookup (a new callback table, or a test).
void ResetWin32MessageHook();
