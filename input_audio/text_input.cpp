// The text input line: one pass per frame takes at most one typed character.
#include "input_audio/text_input.h"

#include "render2d/renderer.h"
#include "input_audio/input.h"

namespace {

void NoSlot(int) {}
void NoText(const char*, int, int, int) {}

// Without the frame loop: the input step and the message pump that fills the queue.
void PumpOnly()
{
    RefreshInput();
    if (gOpenGLRainbows) gOpenGLRainbows->PumpMessages(nullptr);
}

TextLineServices gServices{NoSlot, NoSlot, NoText, NoSlot, PumpOnly};

}  // namespace

void SetTextLineServices(const TextLineServices& s)
{
    gServices.grabScreen = s.grabScreen ? s.grabScreen : NoSlot;
    gServices.drawBackdrop = s.drawBackdrop ? s.drawBackdrop : NoSlot;
    gServices.drawText = s.drawText ? s.drawText : NoText;
    gServices.freeBackdrop = s.freeBackdrop ? s.freeBackdrop : NoSlot;
    gServices.showScreen = s.showScreen ? s.showScreen : PumpOnly;
}

void InputText(BasicString& text, int x, int y, int proportional)
{
    if (!gInput) return;  // no queue: nothing could end the line
    const TextLineServices& s = gServices;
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
