// Renderer operations the window side calls whose owners are the frame loop, the sprite
// table and the render screens: the message pump and flip in full, the others in the least
// form the window side needs, completed in place by their owners.
#include <cstdlib>
#include <cstring>

#include "app/clock.h"
#include "app/renderer.h"
#include "app/window_proc.h"
#include "platform/clock.h"
#include "platform/events.h"

// Stays -1 until the first BindSpriteTextures call.
int gBoundSprite = -1;

namespace {

void HandleMessage(const WindowMessage& m)
{
    // A character's low byte is queued as a signed char, so codes above 127 become negative. Every
    // message, translated or not, then reaches the main window procedure.
    if (m.message == WM_CHAR) AppendTypedChar(static_cast<signed char>(m.wParam & 0xFF));
    if (m.message == WM_KEYDOWN) TranslateKeyMessage(m);  // WM_SYSKEYDOWN gives no characters
    MainWindowProc(m.window, m.message, m.wParam, m.lParam);
}

}  // namespace

// ---- frame loop ----

int OpenGLRainbows::PumpMessages(MessageHook hook)
{
    WindowMessage m;
    // Without a hook, each message is removed as it is read. With a hook, each one is peeked, the
    // hook runs, and only then is that message removed and handled.
    if (!hook) {
        while (PeekWindowMessage(hwnd, &m, true)) HandleMessage(m);
        return 1;
    }
    while (PeekWindowMessage(hwnd, &m, false)) {
        hook();  // the message is still queued: the hook may look at it
        PeekWindowMessage(hwnd, &m, true);
        HandleMessage(m);
    }
    return 1;
}

int OpenGLRainbows::Flip(MessageHook hook)
{
    // Leaving any render screen first makes the swap and clear act on the window.
    LeaveScreen();
    ActiveWindowSystem().SwapWindow(hwnd);
    // The clear follows the swap, so the new back buffer starts blank. Depth is cleared only once
    // after it is marked dirty.
    GLbitfield mask = clearEachFrame ? GL_COLOR_BUFFER_BIT : 0;
    if (depthDirty) {
        mask |= GL_DEPTH_BUFFER_BIT;
        depthDirty = 0;
    }
    if (mask) glClear(mask);
    PumpMessages(hook);
    double now;
    // Limiter: with more than 7 ms left it sleeps all but 3 ms; with 1 to 7 ms left it keeps
    // pumping messages; at 1 ms or less it stops. For example, 20 ms left sleeps 17 ms, then spins
    // until 1 ms remains.
    for (;;) {
        now = ClockMs();
        double left = nextFrameTime - now;
        if (left > 7.0) {
            SleepMs(static_cast<int>(left - 3.0));
        } else if (left <= 1.0) {
            break;
        }
        PumpMessages(hook);
    }
    // The deadline moves one period, one more if already behind, and restarts from now if still
    // behind. With period 16.67, deadline 100 and now 140: 116.67, then 133.33, then 156.67. A
    // period of 0 leaves the deadline untouched.
    if (framePeriod > 0) {
        nextFrameTime += framePeriod;
        if (now > nextFrameTime) nextFrameTime += framePeriod;
        if (now > nextFrameTime) nextFrameTime = now + framePeriod;
    }
    return 1;
}

// ---- sprites ----

void OpenGLRainbows::FreeSprite(int sprite)
{
    // Ignores calls before the sprite table exists and any index outside 0..65535.
    if (!sprites || sprite < 0 || sprite >= SPRITE_COUNT) return;
    std::free(alphaCache[sprite]);
    alphaCache[sprite] = nullptr;
    // Textures are unbound before their names are deleted.
    BindSpriteTextures(-1, -1, false, nullptr);
    SpriteSlot& s = sprites[sprite];
    GLuint names[2] = {static_cast<GLuint>(s.texture), static_cast<GLuint>(s.mipTexture)};
    if (names[0]) glDeleteTextures(1, &names[0]);
    if (names[1]) glDeleteTextures(1, &names[1]);
    s.texture = 0;
    s.mipTexture = 0;
    // A width of 0 marks the slot free again; texture sizes become -1.
    s.texWidth = -1;
    s.texHeight = -1;
    s.width = 0;
    s.height = 0;
    s.uMax = 1.0f;
    s.vMax = 1.0f;
}

// first -1 disables texturing. With multitexture, unit 1 takes first only when both sprites are
// given, and unit 0 takes second, or first when second is -1. A table, when given, supplies the
// texture names instead of the sprite slots.
void OpenGLRainbows::BindSpriteTextures(int first, int second, bool mipmapped, const int* table)
{
    gBoundSprite = first;
    boundSprite = first;
    boundSprite2 = second;
    boundMipmapped = mipmapped ? 1 : 0;
    auto bind = [&](int s) {
        GLuint name = static_cast<GLuint>(table ? table[s] : mipmapped ? sprites[s].mipTexture : sprites[s].texture);
        glBindTexture(GL_TEXTURE_2D, name);
        glEnable(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    };
    if (!gGlExtensions.glActiveTextureARB) {
        // With a single texture unit, only first is used; unbinding turns colour material on.
        if (first < 0) {
            glDisable(GL_TEXTURE_2D);
            glEnable(GL_COLOR_MATERIAL);
        } else {
            bind(first);
        }
        return;
    }
    gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
    if (first >= 0 && second >= 0) {
        bind(first);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
    if (first < 0) {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    bind(second < 0 ? first : second);
}

// ---- render screens ----

void OpenGLRainbows::LeaveScreen() { currentScreen = -1; }

// Zeroing leaves width 0, which marks the screen absent.
void RenderScreen::Destroy() { std::memset(this, 0, sizeof *this); }

void LoadFramebufferExtension() {}
