// The end of every frame (ShowScreen), the waits (Hibernate, WaitForKey, WaitForMouseButton),
// and the screen-mode command.
#pragma once
#include <cstdint>

#include "render2d/renderer.h"
#include "core/basic_string.h"

extern int gActivateRequest;               // set by a debugger break; ShowScreen raises the window

// Presents the frame and prepares the next: stamps, pause wait, keyboard, Esc and Alt+F4,
// music, messages, flip through the limiter, 2D state reset.
void ShowScreen();
// Waits up to 15 passes (about 75 ms) for input activity, and as long as the program is paused.
void Hibernate();
// Waits until a character is typed (only keys that make characters count). At once without input.
void WaitForKey();
// Waits for a whole click of any mouse button. At once without input.
void WaitForMouseButton();
// Stores the settings, changes the mode, re-binds input, pointer and sound, shows five frames.
void SetScreenMode(int width, int height, int fullscreen);

// Restarts looping music whose deadline has passed.
void KeepMusicLooping();

// ShowScreen calls so far.
uint64_t FrameCount();
