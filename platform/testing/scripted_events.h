// The scripted event source of tests: events queued as if the device had sent them.
#pragma once
#include "platform/events.h"

inline void PushScriptedEvent(const SourceEvent& event) { QueueSourceEvent(event); }
