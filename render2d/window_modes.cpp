// Window modes (hidden, windowed, fullscreen), the 2D viewport with its reset of the GL state,
// the clear colour, and the table of other windows' placements.
#include <string>

#include "files/error_log.h"
#include "render2d/renderer.h"
#include "core/saturate.h"
#include "platform/clock.h"

// Filled by SaveWindowPlacementProc and read by RestoreWindowPlacements; count is the number of
// valid entries and handles and never exceeds SAVED_PLACEMENT_LIMIT.
SavedPlacements gSavedPlacements = {};

namespace {

// Titles are cut to TITLE_LIMIT - 1 characters, so at most 511 are carried over to the fullscreen
// window.
constexpr int TITLE_LIMIT = 512;
constexpr int PLACEMENT_SETTLE_MS = 500;

}  // namespace

// ---- modes ----

int OpenGLRainbows::EnterFullscreen()
{
    WindowSystem& ws = ActiveWindowSystem();
    int desktopBits = ws.GetDesktopMode().bitsPerPixel;
    // A depth is requested only when bitsPerPixel is nonzero and differs from the desktop's. For
    // example, 32 on a 32-bit desktop gives 0, which is the same request as the retry below.
    int depth = bitsPerPixel != 0 && bitsPerPixel != desktopBits ? bitsPerPixel : 0;
    bool changed = ws.EnterDisplayMode(hwnd, screenWidth, screenHeight, depth);
    if (!changed) changed = ws.EnterDisplayMode(hwnd, screenWidth, screenHeight, 0);
    // With neither mode available, the window falls back to windowed mode and 0 is returned;
    // EnterWindowedMode leaves fullscreen at 0.
    if (!changed) {
        ws.Beep();
        AppendErrorLog("No Fullscreen Mode available\n");
        EnterWindowedMode();
        return 0;
    }
    // CreateGLWindow may put a new handle in hwnd, so the old one is kept in order to destroy it
    // once the title has been copied across.
    WindowId old = hwnd;
    std::string title = ws.GetWindowTitle(hwnd).substr(0, TITLE_LIMIT - 1);
    // A period of 1000/60 ms gives 59 here: the rate is truncated, not rounded.
    int framesPerSecond = SaturateToInt(1000.0 / framePeriod);
    // The window layer reconfigures the one window: the context stays and textures survive.
    if (!CreateGLWindow(instance, screenWidth, screenHeight, bitsPerPixel, framesPerSecond, multisampleRequest)) {
        return 0;
    }
    ws.SetWindowTitle(hwnd, title.c_str());
    if (old != hwnd) ws.DestroyWindow(old);
    // Zero sizes make SetViewport cover the whole screen and reset the 2D GL state for the new
    // size.
    SetViewport(0, 0, 0, 0);
    ws.SetWindowLook(hwnd, WindowLook::Fullscreen);
    ws.RestoreWindow(hwnd);
    ws.RaiseWindow(hwnd);
    ws.SetWindowPlace(hwnd, 0, 0, screenWidth, screenHeight);
    // EnterWindowedMode and HideWindow read this flag to know that the display mode must be left
    // first.
    fullscreen = 1;
    return 1;
}

int OpenGLRainbows::EnterWindowedMode()
{
    WindowSystem& ws = ActiveWindowSystem();
    if (fullscreen == 1) {
        // Only windows listed in gSavedPlacements are moved back. SaveWindowPlacements empties
        // that table, so only entries added by SaveWindowPlacementProc are restored.
        ws.LeaveDisplayMode(hwnd);
        RestoreWindowPlacementsTwice();
    }
    ws.SetWindowLook(hwnd, WindowLook::Windowed);
    // Centred on the work area's size; its origin is not added.
    WindowRect work = ws.GetUsableBounds();
    // A 640 x 480 window in a 1920 x 1080 work area lands at (640, 300); a window larger than the
    // work area gets a negative position.
    int x = (work.w - screenWidth) / 2;
    int y = (work.h - screenHeight) / 2;
    ws.SetWindowPlace(hwnd, x, y, screenWidth, screenHeight);
    ws.ShowWindow(hwnd);
    ws.RaiseWindow(hwnd);
    SetViewport(0, 0, 0, 0);
    fullscreen = 0;
    return 1;
}

// A zero width, height or depth keeps the current value, so ChangeMode(0, 0, 0, 1) re-enters
// fullscreen at the present size.
int OpenGLRainbows::ChangeMode(int width, int height, int bitsPerPixel_, int fullscreen_)
{
    if (width != 0) screenWidth = width;
    if (height != 0) screenHeight = height;
    if (bitsPerPixel_ != 0) bitsPerPixel = bitsPerPixel_;
    return fullscreen_ != 0 ? EnterFullscreen() : EnterWindowedMode();
}

int OpenGLRainbows::HideWindow()
{
    WindowSystem& ws = ActiveWindowSystem();
    if (fullscreen == 1) ws.LeaveDisplayMode(hwnd);  // placements are not restored here
    ws.SetWindowLook(hwnd, WindowLook::Hidden);
    // Cleared so that a later EnterWindowedMode does not leave the display mode a second time.
    fullscreen = 0;
    PumpMessages(nullptr);
    return 1;
}

// ---- viewport and clear colour ----

void OpenGLRainbows::SetViewport(int x, int y, int width, int height)
{
    bool rotated = screenRotated != 0 && currentScreen == -1;
    // Non-positive sizes mean the whole screen; SetViewport(0, 0, 0, 0) is the reset form used
    // after mode and size changes and by End3D.
    if (width <= 0 || height <= 0) {
        SpriteExtent whole = WholeScreenSize();
        width = whole.width;
        height = whole.height;
    }
    // Stored unrotated, because Begin3D reads these four values for its own viewport and aspect.
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    glMatrixMode(GL_PROJECTION);
    if (!rotated) {
        // y counts from the top of the drawing target (a framebuffer screen's own rows).
        glViewport(x, TargetHeight() - height - y, width, height);
        glLoadIdentity();
    } else {
        // Width and height swap in the GL viewport, and the origin is measured from the far screen
        // edges. QUARTER_TURN is the same turn as Begin3D's glRotatef(-90, 0, 0, 1).
        glViewport(screenWidth - y - height, screenHeight - width - x, height, width);
        static const GLfloat QUARTER_TURN[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glLoadMatrixf(QUARTER_TURN);
    }
    // With the top edge at 0 and the bottom at height, y grows downward in pixel units.
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // Undoes what Begin3D switches on (depth test, culling, smooth shading, dither, nicest hints),
    // so 2D drawing is flat and unsorted.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.05f);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_FOG);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_DITHER);
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_POLYGON_OFFSET_POINT);
    glDisable(GL_AUTO_NORMAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);

    smoothFiltering = 1;
    BindSpriteTextures(-1, -1, false, nullptr);
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    alphaLevel = 1.0f;
    glColor4f(1, 1, 1, 1);
}

void OpenGLRainbows::SetClearColour(PackedColour colour)
{
    if (colour == -1) {
        clearEachFrame = 0;  // the clear colour itself stays
        return;
    }
    clearEachFrame = 1;
    // Red is the low byte: 0x00FF8040 gives red 0x40/255 ≈ 0.25, green 0x80/255 ≈ 0.50 and blue
    // 1.0. The top byte is ignored and alpha is always 1.
    glClearColor((colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Only the stored size changes, not the window; the viewport is then reset to cover the new size.
void OpenGLRainbows::SetSize(int width, int height)
{
    screenWidth = width;
    screenHeight = height;
    SetViewport(0, 0, 0, 0);
}

// ---- placements of other windows ----

void SaveWindowPlacements()
{
    // This platform gives no access to other programs' windows: nothing is enumerated.
    gSavedPlacements.count = 0;
}

// Returns 1 for every window. Visible windows are recorded until SAVED_PLACEMENT_LIMIT is reached,
// and later ones are dropped.
int SaveWindowPlacementProc(WindowId window, intptr_t)
{
    WindowSystem& ws = ActiveWindowSystem();
    int& count = gSavedPlacements.count;
    if (count < SAVED_PLACEMENT_LIMIT && ws.IsWindowVisible(window)) {
        WindowPlacement& p = gSavedPlacements.entries[count];
        p = WindowPlacement{};
        p.length = sizeof(WindowPlacement);
        WindowRect r = ws.GetWindowPlace(window);
        p.left = r.x;
        p.top = r.y;
        // Stored as edges; RestoreWindowPlacements turns them back into width and height.
        p.right = r.x + r.w;
        p.bottom = r.y + r.h;
        gSavedPlacements.handles[count] = window;
        ++count;
    }
    return 1;
}

void RestoreWindowPlacements()
{
    WindowSystem& ws = ActiveWindowSystem();
    for (int i = 0; i < gSavedPlacements.count; ++i) {
        WindowId w = gSavedPlacements.handles[i];
        const WindowPlacement& p = gSavedPlacements.entries[i];
        if (ws.IsWindow(w)) ws.SetWindowPlace(w, p.left, p.top, p.right - p.left, p.bottom - p.top);
    }
}

void RestoreWindowPlacementsTwice()
{
    RestoreWindowPlacements();
    SleepMs(PLACEMENT_SETTLE_MS);
    RestoreWindowPlacements();
}
