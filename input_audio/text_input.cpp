// The text input line: one pass per frame takes at most one typed character.
#include "input_audio/text_input.h"

#include "render2d/renderer.h"
#include "input_audio/input.h"
#include "render2d/graphics_commands.h"
#include "core/runtime_services.h"

namespace {

// The renderer's own steps, what the line draws with unless a test watches in their place.
void GrabScreen(int slot)
{
    if (gOpenGLRainbows) gOpenGLRainbows->GrabScreenToBackdrop(slot);
}

void DrawBackdrop(int slot)
{
    if (gOpenGLRainbows) gOpenGLRainbows->DrawBackdrop(slot);
}

void DrawLineText(const char* text, int x, int y, int proportional)
{
    if (gOpenGLRainbows) gOpenGLRainbows->DrawText(gCurrentFont, text, x, y, 0.0f, proportional != 0);
}

void FreeBackdrop(int slot)
{
    if (gOpenGLRainbows) gOpenGLRainbows->FreeBackdrop(slot);
}

// Without the frame loop: the input step and the message pump that fills the queue.
void PumpOnly()
{
    RefreshInput();
    if (gOpenGLRainbows) gOpenGLRainbows->PumpMessages(nullptr);
}

struct LineSteps {
    void (*grabScreen)(int);
    void (*drawBackdrop)(int);
    void (*drawText)(const char*, int, int, int);
    void (*freeBackdrop)(int);
    void (*showScreen)();
};

// A test's watchers in place of the drawing steps; empty for the program.
LineSteps gWatchers{};

LineSteps Steps()
{
    const RuntimeServices& s = Services();
    const LineSteps& t = gWatchers;
    return {t.grabScreen ? t.grabScreen : GrabScreen, t.drawBackdrop ? t.drawBackdrop : DrawBackdrop,
            t.drawText ? t.drawText : DrawLineText, t.freeBackdrop ? t.freeBackdrop : FreeBackdrop,
            s.showScreen ? s.showScreen : PumpOnly};
}

}  // namespace

// A seam for tests only, declared in their support header: null entries draw as the program does.
void SetTextLineSteps(void (*grabScreen)(int), void (*drawBackdrop)(int), void (*drawText)(const char*, int, int, int),
                      void (*freeBackdrop)(int))
{
    gWatchers = {grabScreen, drawBackdrop, drawText, freeBackdrop, nullptr};
}

void InputText(BasicString& text, int x, int y, int proportional)
{
    if (!gInput) return;  // no queue: nothing could end the line
    const LineSteps s = Steps();
    s.grabScreen(TEXT_LINE_BACKDROP);
    s.drawBackdrop(TEXT_LINE_BACKDROP);
    s.drawText(text.c_str(), x, y, 0);  // the first frame is drawn with fixed spacing
    s.showScreen();
    int idle = 0;
    bool cursor = false;
    while (gInput) {
        gInput->PollKeyboard();
        int c = gInput->PopTypedChar();
        if (c == 10) break;
        if (c == 8) {
            if (text.len > 0) text.Truncate(static_cast<int>(text.len) - 1);
        } else if (c != 0) {
            char one[2] = {static_cast<char>(c), 0};  // control characters are kept
            text += one;
        } else if (++idle > TEXT_LINE_CURSOR_PASSES) {
            cursor = !cursor;  // typing does not reset the count
            idle = 0;
        }
        s.drawBackdrop(TEXT_LINE_BACKDROP);
        BasicString shown(text);
        if (cursor) shown += "_";
        s.drawText(shown.c_str(), x, y, proportional);
        s.showScreen();
    }
    s.freeBackdrop(TEXT_LINE_BACKDROP);
}

void InputInt(int& value, int x, int y, int proportional)
{
    BasicString text;
    InputText(text, x, y, proportional);
    value = TextToInt(text);
}

void InputNumber(double& value, int x, int y, int proportional)
{
    BasicString text;
    InputText(text, x, y, proportional);
    value = TextToNumber(text);
}
