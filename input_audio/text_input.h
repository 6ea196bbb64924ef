// A line of text typed on screen while the program waits: the screen frozen into backdrop slot
// 3, redrawn each frame with the text so far and a blinking "_", until Enter.
#pragma once
#include "core/basic_string.h"

inline constexpr int TEXT_LINE_BACKDROP = 3;
inline constexpr int TEXT_LINE_CURSOR_PASSES = 20;  // idle passes after which the cursor flips

// The line draws through the renderer (a test may watch its steps through a seam) and
// shows each frame through RuntimeServices' showScreen; without one it refreshes the input and
// pumps the window's messages instead.

// Appends what is typed to text until Enter (10, or 13 from the queue); 8 drops the last
// character. Returns at once without the input object.
void InputText(BasicString& text, int x, int y, int proportional);
// A line typed into an empty text, converted like atoi / atof (no digits give 0).
void InputInt(int& value, int x, int y, int proportional);
void InputNumber(double& value, int x, int y, int proportional);
