// Debugger output of the runtime; the platform decides whether a debugger listens.
#include "core/debug_output.h"

#include "platform/debugger.h"

void DebugOutput(const BasicString& text)
{
    BasicString message = Concat("TX", text);
    if (IsDebuggerAttached()) WriteDebuggerText(message.c_str());
}
