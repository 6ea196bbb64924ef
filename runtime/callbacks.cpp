// Callbacks by name: a linear search of the program's table, in table order.
#include "runtime/callbacks.h"

#include <cstring>

#include "core/debug_output.h"

namespace {

const CallbackEntry EMPTY_CALLBACK_TABLE[] = {{nullptr, nullptr}};

// CallWin32MessageHook's own lookup, kept for the run.
bool gHookLookedUp = false;
CallbackFunction gHook = nullptr;

CallbackFunction gWin32Callback = nullptr;

// The pump hands the program's subroutine over as a plain procedure.
void CallWin32Callback()
{
    if (gWin32Callback) gWin32Callback();
}

}  // namespace

MessageHook gWin32MessageHook = nullptr;
int gWin32MessageHookState = -1;

const CallbackEntry* gCallbackTable = EMPTY_CALLBACK_TABLE;

const CallbackEntry* SetCallbackTable(const CallbackEntry* table)
{
    const CallbackEntry* old = gCallbackTable;
    gCallbackTable = table ? table : EMPTY_CALLBACK_TABLE;
    gHookLookedUp = false;
    gHook = nullptr;
    return old;
}

CallbackFunction FindCallback(const BasicString& name)
{
    const CallbackEntry* table = gCallbackTable;
    if (!table) return nullptr;
    for (const CallbackEntry* e = table; e->function; ++e) {
        // An entry without a name matches nothing.
        if (e->name && std::strcmp(e->name, name.c_str()) == 0) return e->function;
    }
    return nullptr;
}

double CallByName(const BasicString& name)
{
    CallbackFunction function = FindCallback(name);
    if (function) {
        function();
        return 1.0;
    }
    // The runtime asks for these two whether or not the program has them.
    if (std::strcmp(name.c_str(), "PRX_ON_QUIT") != 0 && std::strcmp(name.c_str(), "PRX_WIN32_MSG") != 0) {
        BasicString text = Concat(Concat("CALLBYNAME \"", name), "\" *** failed ***\n");
        DebugOutput(text);
    }
    return 0.0;
}

void CallWin32MessageHook()
{
    if (!gHookLookedUp) {
        gHook = FindCallback(BasicString("PRX_WIN32_MSG"));
        gHookLookedUp = true;
    }
    if (gHook) gHook();
}

void LookUpWin32MessageHook()
{
    if (gWin32MessageHookState != -1) return;
    gWin32Callback = FindCallback(BasicString("PRX_WIN32_MSG"));
    gWin32MessageHookState = gWin32Callback ? 1 : 0;
    gWin32MessageHook = gWin32Callback ? CallWin32Callback : nullptr;
}

void ResetWin32MessageHook()
{
    gWin32MessageHookState = -1;
    gWin32Callback = nullptr;
    gWin32MessageHook = nullptr;
}

void DoNothing() {}
