// Texts for an attached debugger, each prefixed "TX"; nothing is sent without one.
#pragma once
#include "core/basic_string.h"

// Sends "TX" + text when a debugger is attached.
void DebugOutput(const BasicString& text);
