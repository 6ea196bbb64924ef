// The debugger attached to the process, if any, and the sink for texts meant for it.
// A test switch pretends a debugger is attached and keeps the texts instead.
#pragma once
#include <string>
#include <vector>

// true when a tracer is attached (or the test switch says so).
bool IsDebuggerAttached();
// Sends a text to the debugger: standard error, or the capture while the switch is on.
// Callers check IsDebuggerAttached first.
void WriteDebuggerText(const char* text);

// Test switch: on, the debugger counts as attached and its texts are captured.
// Turning it on or off empties the capture.
void ForceDebuggerAttached(bool on);
// The texts captured since the switch was turned on, one entry per call.
const std::vector<std::string>& CapturedDebuggerTexts();
