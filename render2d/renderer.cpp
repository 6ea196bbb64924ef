// The renderer object's construction and destruction: defaults, progress lines, and the
// order in which screens, window, context and tables are released.
#include <cstring>

#include "files/error_log.h"
#include "render2d/image_prefetch.h"
#include "render2d/render2d.h"
#include "render2d/renderer.h"

OpenGLRainbows* gOpenGLRainbows = nullptr;

OpenGLRainbows::OpenGLRainbows()
{
    for (auto& font : glyphs) {
        for (FontGlyph& g : font) g = FontGlyph{0, 0, 0.0f, 0.0f};
    }
    std::memset(screens, 0, sizeof screens);
    std::memset(backdrops, 0, sizeof backdrops);
    AppendErrorLog("c'tor\n");
    screenRotated = 0;
    transparentColour = DEFAULT_TRANSPARENT_COLOUR;
    fontTransparentColour = 0;
    sprites = new SpriteSlot[SPRITE_COUNT]();
    glContext = 0;
    AppendErrorLog("sprpix\n");
    for (uint8_t*& cache : alphaCache) cache = nullptr;
    AppendErrorLog("done\n");
    smoothFiltering = 1;
    AppendErrorLog("ok\n");
    hwnd = 0;
    AppendErrorLog("about fine\n");
    alphaLevel = 0.0f;
    currentScreen = -1;
    renderer3D = nullptr;
    clearEachFrame = 1;
    depthDirty = 1;
    hasBgra = 0;
}

OpenGLRainbows::~OpenGLRainbows()
{
    StopSpritePrefetch();  // its textures were sized for this context
    // A window but no context current: the window layer was released under this renderer (one
    // kept until exit outlives it). The GL names are then only forgotten: the GL table is the
    // layer's harmless defaults, and the entry points looked up for the gone context are dropped.
    if (hwnd && ActiveWindowSystem().CurrentGlContext() == 0) {
        gGlExtensions = GlExtensionPointers{};
        gFramebufferExtensions = FramebufferExtensionPointers{};
    }
    LeaveScreen();
    for (RenderScreen& screen : screens) screen.Destroy();
    DestroyGLWindow();
    if (glContext) {
        ActiveWindowSystem().DeleteGlContext(glContext);
        glContext = 0;
    }
    delete[] sprites;
    sprites = nullptr;
}
