// A line of text typed on screen while the program waits: the screen frozen into backdrop slot
// 3, redrawn each frame with the text so far and a blinking "_", until Enter.
#pragma once
#include "core/basic_string.h"

inline constexpr int TEXT_LINE_BACKDROP = 3;
inline constexpr int TEXT_LINE_CURSOR_PASSES = 20;  // idle passes after which the cursor flips

// What the line needs of the renderer and the frame loop. Start-up installs the real ones;
// an unset entry does nothing, except showScreen, which then refreshes the input and pumps
// the window's messages.
struct TextLineServices {
    void (*grabScreen)(int slot);
    void (*drawBackdrop)(int slot);
    // The current font at depth 0; proportional 0 is fixed spacing.
    void (*drawText)(const char* text, int x, int y, int proportional);
    void (*freeBackdrop)(int slot);
    void (*showScreen)();
};
void SetTextLineServices(const TextLineServices& services);

// Appends what is typed to text until Enter (10, or 13 from the queue); 8 drops the last
// character. Returns at once without the input object.
void InputText(BasicString& text, int x, int y, int proportional);
// A line typed into an empty text, converted like atoi / atof (no digits give 0).
void InputInt(int& value, int x, int y, int proportional);
void InputNumber(double& value, int x, int y, int proportional);
