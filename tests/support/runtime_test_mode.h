// Test mode of whole-runtime tests: the fake clock, the scripted input device and a fixed
// random seed at start-up; and scripted device events timed on the runtime's clock, with a
// count of the main window's message pumps.
#pragma once
#include <cstdint>

#include "platform/events.h"
#include "platform/testing/fakes.h"

// On: the fake clock, the fake input layer and the fixed start-up seed. Off: the real clock
// and input layer again.
void SetTestMode(bool on);
bool TestModeOn();

// A scripted device event delivered by the first message pump at or after clockMs (ClockMs
// time), e.g. a focus change in the middle of a pause.
void ScheduleTestEvent(double clockMs, const SourceEvent& event);
void ClearTestEvents();
// Message pumps of the main window so far.
uint64_t PumpCount();
