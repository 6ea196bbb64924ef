// The main window's procedure, pause and resume, and the typed-character queue's entry.
#include "runtime/window_proc.h"

#include "runtime/callbacks.h"
#include "core/last_error.h"
#include "platform/events.h"

uint8_t gAppPaused = 0;
uint8_t gAutoPause = 1;
uint8_t gEscapeEndsProgram = 1;
int gDebugMode = 0;
BasicString gWindowCaption;
WindowId gMainWindow = 0;

namespace {

GrowArray<char>* gTypedQueue = nullptr;

int64_t HandleClose()
{
    // Returns only while an exit is already under way; that shutdown destroys the window.
    ExitProgram();
    return 0;
}

void HandleActivate(uint64_t wParam)
{
    if (gDebugMode || !gAutoPause) return;
    uint64_t state = wParam & 0xFFFF;  // the minimised flag in the high word is ignored
    WindowSystem& ws = ActiveWindowSystem();
    if (state == WA_INACTIVE) {
        ws.SetWindowTitle(gMainWindow, Concat(gWindowCaption, " <pause>").c_str());
        SetPaused(1);
    } else if (state == WA_ACTIVE || state == WA_CLICKACTIVE) {
        ws.SetWindowTitle(gMainWindow, gWindowCaption.c_str());
        SetPaused(0);
    }
}

}  // namespace

int64_t MainWindowProc(WindowId, uint32_t message, uint64_t wParam, int64_t)
{
    switch (message) {
    case WM_CLOSE:
        return HandleClose();
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
            return 0;  // neither screen saver nor power saving while the window is active
        case SC_CLOSE:
            return HandleClose();
        default:
            return 0;
        }
    case WM_ERASEBKGND:
        return 1;
    case WM_ACTIVATE:
        HandleActivate(wParam);
        return 0;
    default:
        return 0;
    }
}

void SetPaused(int paused)
{
    uint8_t flag = paused != 0 ? 1 : 0;
    if (flag != gAppPaused) {
        gAppPaused = flag;
        CallByName(BasicString(flag ? "PRX_ON_PAUSE" : "PRX_ON_RESUME"));
    }
    gAppPaused = flag;  // whatever the callback did
}

void AppendTypedChar(int character)
{
    char c = static_cast<char>(character & 0xFF);
    if (c == 0 || !gTypedQueue || gTypedQueue->count >= TYPED_CHAR_QUEUE_MAX) return;
    gTypedQueue->Append(c);
}

int GetEscapeEndsProgram() { return gEscapeEndsProgram ? 1 : 0; }

void SetEscapeEndsProgram(double number) { gEscapeEndsProgram = number != 0 ? 1 : 0; }

void SetAutoPause(int flag) { gAutoPause = flag != 0 ? 1 : 0; }

void SetTypedCharQueue(GrowArray<char>* queue) { gTypedQueue = queue; }

GrowArray<char>* TypedCharQueue() { return gTypedQueue; }
