// Real-GL test harness of the 2D renderer: one hidden 640 x 480 window made through
// OpenGLRainbows::CreateGLWindow (offscreen driver) per test binary, read-back helpers in
// screen coordinates, and the switches that hide extensions or shrink the texture limit.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "render2d/renderer.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render2d/render2d.h"

namespace gltest {

inline constexpr int SCREEN_WIDTH = 640;
inline constexpr int SCREEN_HEIGHT = 480;

struct Rgba {
    int r, g, b, a;
};

inline std::unique_ptr<OpenGLRainbows>& SharedRenderer()
{
    static std::unique_ptr<OpenGLRainbows> renderer;
    return renderer;
}

// Destroys the shared window before the process ends (not from a static destructor).
class GlEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (SharedRenderer()) {
            SharedRenderer().reset();
            gOpenGLRainbows = nullptr;
        }
    }
};
inline ::testing::Environment* const gGlEnvironment = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

// The shared renderer, made on first use through the real creation path; null on failure.
inline OpenGLRainbows* Renderer()
{
    auto& r = SharedRenderer();
    if (!r) {
        if (!GetEnvVariable("SDL_VIDEODRIVER")) SetEnvVariable("SDL_VIDEODRIVER", "offscreen");
        UseSdlWindowSystem();
        auto made = std::make_unique<OpenGLRainbows>();
        if (!made->CreateGLWindow(0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 60, 0)) return nullptr;
        r = std::move(made);
        gOpenGLRainbows = r.get();
    }
    return r.get();
}

inline void SetPackState()
{
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// The rectangle (x, y, w, h) in screen coordinates as top-down RGBA rows.
inline std::vector<uint8_t> ReadScreen(int x, int y, int w, int h)
{
    SetPackState();
    std::vector<uint8_t> bottomUp(static_cast<size_t>(w) * h * 4);
    int screenHeight = Renderer() ? Renderer()->screenHeight : SCREEN_HEIGHT;
    glReadBuffer(GL_BACK);
    glReadPixels(x, screenHeight - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    for (int row = 0; row < h; ++row) {
        std::copy_n(bottomUp.begin() + static_cast<ptrdiff_t>(h - 1 - row) * w * 4, w * 4,
                    topDown.begin() + static_cast<ptrdiff_t>(row) * w * 4);
    }
    return topDown;
}

inline Rgba PixelAt(int x, int y)
{
    std::vector<uint8_t> p = ReadScreen(x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

// Red, green and blue of screen pixel (x, y) within tolerance of the packed colour rgb.
inline ::testing::AssertionResult PixelNear(int x, int y, uint32_t rgb, int tolerance = 0)
{
    Rgba p = PixelAt(x, y);
    int want[3] = {static_cast<int>(rgb & 0xFF), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb >> 16 & 0xFF)};
    int got[3] = {p.r, p.g, p.b};
    for (int k = 0; k < 3; ++k) {
        if (std::abs(want[k] - got[k]) > tolerance) {
            char text[160];
            std::snprintf(text, sizeof text, "pixel (%d, %d) is %02X %02X %02X, expected %02X %02X %02X (tolerance %d)", x,
                          y, got[0], got[1], got[2], want[0], want[1], want[2], tolerance);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// Width and height of every level a texture holds, level 0 first.
inline std::vector<std::pair<int, int>> TextureLevels(GLuint name)
{
    std::vector<std::pair<int, int>> levels;
    glBindTexture(GL_TEXTURE_2D, name);
    for (int level = 0; level < 32; ++level) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        if (w <= 0 || h <= 0) break;
        levels.emplace_back(w, h);
    }
    return levels;
}

// The RGBA texels of one level as stored (row 0 = texture row 0, the image's bottom).
inline std::vector<uint8_t> ReadTextureLevel(GLuint name, int level, int* width = nullptr, int* height = nullptr)
{
    SetPackState();
    glBindTexture(GL_TEXTURE_2D, name);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    if (width) *width = w;
    if (height) *height = h;
    std::vector<uint8_t> texels(static_cast<size_t>(w > 0 ? w : 0) * (h > 0 ? h : 0) * 4);
    if (!texels.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

inline GLint TexParameter(GLuint name, GLenum parameter)
{
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &v);
    return v;
}

// Hides extension groups (GL_HIDE_*) and runs the window creation's look-ups again: the
// multitexture and buffer-object entry points, the shader objects, hasBgra and the
// framebuffer-object entry points.
inline void HideGlExtensions(unsigned groups)
{
    SetHiddenGlExtensions(groups);
    OpenGLRainbows* r = Renderer();
    if (!r) return;
    WindowSystem& ws = ActiveWindowSystem();
    std::string ext = ws.GetGlExtensions();
    GlExtensionPointers& p = gGlExtensions;
    // Hidden groups' entry points look up as null, so both groups are simply looked up again.
    LookUpMultitexture(p);
    LookUpShaderObjects(p);
    r->hasBgra = ext.find("_texture_format_BGRA8888") != std::string::npos || ext.find("GL_EXT_bgra") != std::string::npos;
    LoadFramebufferExtension();
}

// Base of the real-GL tests: the shared window, reset to the 2D state before and after
// each test, the sprites it loaded freed, the switches put back.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process has one window. A window test of the same binary (WindowTestBase) makes
        // its own renderer on it and destroys it at its end, which leaves the shared renderer
        // with no window to make its context current on: it is then made again.
        UseSdlWindowSystem();
        if (SharedRenderer() && !ActiveWindowSystem().IsWindow(SharedRenderer()->hwnd)) {
            SharedRenderer().reset();
            gOpenGLRainbows = nullptr;
        }
        r_ = Renderer();
        ASSERT_NE(r_, nullptr) << "no OpenGL window (offscreen video driver)";
        // Other tests of the binary may have made and dropped contexts of their own.
        ASSERT_TRUE(ActiveWindowSystem().MakeGlCurrent(r_->hwnd, r_->glContext));
        ASSERT_NE(glGetString(GL_VERSION), nullptr) << "the shared context is not current";
        gOpenGLRainbows = r_;
        HideGlExtensions(0);
        Reset();
    }

    void TearDown() override
    {
        if (!r_) return;
        for (int id = 0; id < SPRITE_COUNT; ++id) {
            if (r_->sprites[id].texture || r_->sprites[id].width || r_->sprites[id].cellWidth ||
                r_->sprites[id].cellHeight || r_->alphaCache[id]) {
                r_->FreeSprite(id);
                r_->sprites[id] = SpriteSlot{};
            }
        }
        SetMaxTextureSizeOverride(0);
        if (HiddenGlExtensions()) HideGlExtensions(0);
        Reset();
    }

    void Reset()
    {
        r_->screenRotated = 0;
        r_->SetViewport(0, 0, 0, 0);
        r_->SetTransparentColour(DEFAULT_TRANSPARENT_COLOUR);
        r_->fontTransparentColour = 0;
        r_->smoothFiltering = 1;
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    OpenGLRainbows* r_ = nullptr;
};

}  // namespace gltest
