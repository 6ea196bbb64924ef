// Every fake device of the test support: clock, window layer, input, audio and scripted events.
#pragma once
#include "platform/testing/fake_audio.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_input.h"
#include "platform/testing/fake_window.h"
#include "platform/testing/scripted_events.h"
