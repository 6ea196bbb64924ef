// The main window on the real window layer (offscreen driver, Mesa): creation, the visual,
// clear colour and viewport read back from GL, extensions with and without hiding, modes.
#include <memory>

#include "window_test_support.h"
#include "platform/testing/fakes.h"

namespace {

class WindowTest : public WindowTestBase {
protected:
    // A renderer with a 640 x 480 window; null when the window could not be made.
    std::unique_ptr<OpenGLRainbows> Open(int multisample = 0, int fps = 60)
    {
        auto r = std::make_unique<OpenGLRainbows>();
        // Returns null when creation fails, so each test can simply ASSERT_TRUE on the result.
        if (!r->CreateGLWindow(0, 640, 480, 0, fps, multisample)) return nullptr;
        return r;
    }

    static GLint Integer(GLenum name)
    {
        // Preset to -1 so a query that writes nothing shows up as -1.
        GLint v = -1;
        glGetIntegerv(name, &v);
        return v;
    }

    static uint32_t PixelAt(int x, int y)
    {
        GLubyte px[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        // Alpha is dropped and red goes to the low byte, the same layout SetClearColour takes, so
        // 0x0000FF is pure red.
        return px[0] | px[1] << 8 | px[2] << 16;
    }
};

TEST_F(WindowTest, CreatesHiddenWindowWithCurrentContext)
{
    auto r = Open();
    ASSERT_TRUE(r);
    EXPECT_TRUE(ActiveWindowSystem().IsWindow(r->hwnd));
    // The window is created hidden; the bit depth comes from the desktop mode.
    EXPECT_FALSE(ActiveWindowSystem().IsWindowVisible(r->hwnd));
    EXPECT_NE(r->glContext, 0u);
    EXPECT_EQ(r->screenWidth, 640);
    EXPECT_EQ(r->screenHeight, 480);
    EXPECT_EQ(r->bitsPerPixel, ActiveWindowSystem().GetDesktopMode().bitsPerPixel);
    EXPECT_EQ(ActiveWindowSystem().GetWindowTitle(r->hwnd), "Pelorix");
    EXPECT_NE(glGetString(GL_RENDERER), nullptr);
}

TEST_F(WindowTest, LogsConstructorAndCreationLinesInOrder)
{
    auto r = Open();
    ASSERT_TRUE(r);
    std::string expected = "Start new log...\nc'tor\nsprpix\ndone\nok\nabout fine\nWIN32 init video\n";
    // Mesa's llvmpipe counts as a software renderer.
    if (IsSoftwareRenderer(gGlRendererText.c_str())) expected += "*** OpenGL Software Emulation - update driver!\n";
    expected += "get accurate timer - 1st call\nflip - 1st call\nBGRA ext supported\ninit fbo\n2D VP\nOGRB init [OK]\n";
    EXPECT_EQ(Log(), expected);
}

TEST_F(WindowTest, VisualHasDepthStencilAndNoAlphaUnlessAsked)
{
    {
        // This renderer is destroyed at the end of the block, before the alpha request changes the
        // next visual.
        auto r = Open();
        ASSERT_TRUE(r);
        EXPECT_EQ(Integer(GL_DEPTH_BITS), 24);
        EXPECT_EQ(Integer(GL_STENCIL_BITS), 8);
        EXPECT_EQ(Integer(GL_ALPHA_BITS), 0);
    }
    // Must be set before Open so the next window's visual includes 8 alpha bits.
    SetRequestAlphaBits(true);
    auto r = Open();
    ASSERT_TRUE(r);
    EXPECT_EQ(Integer(GL_ALPHA_BITS), 8);
}

TEST_F(WindowTest, ClearColourClearsAtOnceAndMinusOneStopsClearing)
{
    auto r = Open();
    ASSERT_TRUE(r);
    // The colour is cleared at once, without waiting for a Flip.
    r->SetClearColour(0x0000FF);
    EXPECT_EQ(PixelAt(5, 5), 0x0000FFu);  // red in the low byte
    EXPECT_EQ(r->clearEachFrame, 1);
    r->nextFrameTime = 0;  // the frame is due: the limiter does not wait on the fake clock
    r->Flip(nullptr);
    EXPECT_EQ(PixelAt(100, 100), 0x0000FFu);

    r->SetClearColour(-1);
    EXPECT_EQ(r->clearEachFrame, 0);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // 0x0000FF gives 1.0 red; -1 only turns off the per-frame clear and leaves the GL clear colour
    // as it was.
    EXPECT_FLOAT_EQ(clear[0], 1.0f);  // the colour itself stays

    r->SetClearColour(0xFF0000);
    EXPECT_EQ(r->clearEachFrame, 1);
    // 0xFF0000 has blue in the high byte, and PixelAt packs it back to 0xFF0000.
    EXPECT_EQ(PixelAt(5, 5), 0xFF0000u);
}

TEST_F(WindowTest, ViewportCountsFromTheTopAndResetsState)
{
    auto r = Open();
    ASSERT_TRUE(r);
    struct Case {
        int x, y, w, h;
        int field[4];
        GLint gl[4];
    } cases[] = {
        {10, 20, 0, 100, {10, 20, 640, 480}, {10, -20, 640, 480}},  // either size <= 0: both replaced
        {0, 0, 320, 200, {0, 0, 320, 200}, {0, 280, 320, 200}},
        {0, 0, 320, -1, {0, 0, 640, 480}, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        // Enabled before every call to show that SetViewport switches them off again.
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        r->SetViewport(c.x, c.y, c.w, c.h);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(r->viewport[i], c.field[i]) << c.x << "," << c.y << "," << c.w << "," << c.h;
            EXPECT_EQ(vp[i], c.gl[i]) << c.x << "," << c.y << "," << c.w << "," << c.h;
        }
    }
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_DITHER));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(Integer(GL_ALPHA_TEST_FUNC), GL_GREATER);
    EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_FLAT);
    EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CCW);
    GLfloat ref = 0;
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    EXPECT_NEAR(ref, 0.05f, 1e-3);
    EXPECT_FLOAT_EQ(r->alphaLevel, 1.0f);
    EXPECT_EQ(r->boundSprite, -1);
    // The projection maps (0, 0) to the top-left corner: y downwards.
    GLfloat proj[16];
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    // This is an orthographic projection with top 0 and bottom 480: m[5] = 2 / (0 - 480) and m[13]
    // = -(0 + 480) / (0 - 480) = 1, so y = 0 maps to the top edge.
    EXPECT_FLOAT_EQ(proj[5], -2.0f / 480);
    EXPECT_FLOAT_EQ(proj[13], 1.0f);
}

TEST_F(WindowTest, ExtensionsFoundWithoutHidingAndNullWhenHidden)
{
    {
        auto r = Open();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->hasBgra, 1);
        EXPECT_NE(gGlExtensions.glActiveTextureARB, nullptr);
        EXPECT_NE(gGlExtensions.glGetBufferParameterivARB, nullptr);
        EXPECT_NE(gGlExtensions.glCreateProgramObjectARB, nullptr);
        EXPECT_NE(gGlExtensions.glVertexAttrib1fARB, nullptr);
        EXPECT_EQ(HasGLExtension("GL_ARB_multitexture"), 1);
        EXPECT_NE(ActiveWindowSystem().GetGlProcAddress("glGenFramebuffersEXT"), nullptr);
    }
    // Pointers and the log are cleared so the second creation starts with nothing loaded.
    gGlExtensions = GlExtensionPointers{};
    RestartErrorLog();
    SetHiddenGlExtensions(GL_HIDE_FRAMEBUFFER_OBJECTS | GL_HIDE_MULTITEXTURE | GL_HIDE_BGRA | GL_HIDE_SHADER_OBJECTS);
    auto r = Open();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hasBgra, 0);
    EXPECT_EQ(gGlExtensions.glActiveTextureARB, nullptr);
    EXPECT_EQ(gGlExtensions.glCreateProgramObjectARB, nullptr);
    EXPECT_EQ(HasGLExtension("GL_ARB_multitexture"), 0);
    EXPECT_EQ(ActiveWindowSystem().GetGlProcAddress("glGenFramebuffersEXT"), nullptr);
    std::string log = Log();
    std::string text = ActiveWindowSystem().GetGlExtensions();
    EXPECT_EQ(text.find("GL_EXT_bgra"), std::string::npos);
    // The logged extension text is the hidden one, and GL_EXT_bgra has been removed from it.
    EXPECT_NE(log.find("BGRA ext NOT supported\n" + text + "\ninit fbo\n"), std::string::npos);
}

TEST_F(WindowTest, LaterCreationMissingAGroupKeepsItsPointers)
{
    {
        auto r = Open();
        ASSERT_TRUE(r);
    }
    auto kept = gGlExtensions.glActiveTextureARB;
    ASSERT_NE(kept, nullptr);
    SetHiddenGlExtensions(GL_HIDE_MULTITEXTURE);
    auto r = Open();
    ASSERT_TRUE(r);
    // A creation where the group is hidden leaves the pointer loaded earlier unchanged.
    EXPECT_EQ(gGlExtensions.glActiveTextureARB, kept);
}

TEST_F(WindowTest, MultisampleRequestOfEightEndsWithWhatTheDriverOffers)
{
    auto r = Open(8);
    ASSERT_TRUE(r);
    int offered = ActiveWindowSystem().ProbeSampleCount(8);
    EXPECT_EQ(Integer(GL_SAMPLES), offered);  // 4 on offscreen llvmpipe
    EXPECT_EQ(r->multisampleRequest, 0);
    EXPECT_EQ(r->screenWidth, 640);
    // The retry at the offered sample count does not log a second video line or a second OK line.
    EXPECT_EQ(Count(Log(), "WIN32 init video\n"), 1);
    EXPECT_EQ(Count(Log(), "OGRB init [OK]\n"), 1);
}

TEST_F(WindowTest, FullscreenWithoutSuchModeFallsBackToWindowed)
{
    auto r = Open();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ChangeMode(320, 240, 0, 1), 0);
    EXPECT_EQ(r->fullscreen, 0);
    // The fallback shows the window again.
    EXPECT_TRUE(ActiveWindowSystem().IsWindowVisible(r->hwnd));
    std::string log = Log();
    EXPECT_EQ(log.substr(log.size() - 29), "No Fullscreen Mode available\n");
}

TEST_F(WindowTest, FullscreenAtTheDesktopSizeKeepsWindowAndContext)
{
    auto r = Open();
    ASSERT_TRUE(r);
    DesktopMode desktop = ActiveWindowSystem().GetDesktopMode();
    WindowId window = r->hwnd;
    GlContextId context = r->glContext;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    ActiveWindowSystem().SetWindowTitle(window, "Caption");
    ASSERT_EQ(r->ChangeMode(desktop.w, desktop.h, 0, 1), 1);
    EXPECT_EQ(r->fullscreen, 1);
    EXPECT_EQ(r->hwnd, window);
    EXPECT_EQ(r->glContext, context);
    // The context survives the switch, so a texture made before it still exists and the caption is
    // kept.
    EXPECT_TRUE(glIsTexture(texture));
    EXPECT_DOUBLE_EQ(r->framePeriod, 1000.0 / 59);
    EXPECT_EQ(ActiveWindowSystem().GetWindowTitle(window), "Caption");
    EXPECT_EQ(Count(Log(), "OGRB init [OK]\n"), 2);

    int64_t slept = static_cast<FakeClock&>(ActiveClock()).SleptMs();
    EXPECT_EQ(r->EnterWindowedMode(), 1);
    // Leaving fullscreen waits 500 ms on the fake clock, even on the real window layer.
    EXPECT_EQ(static_cast<FakeClock&>(ActiveClock()).SleptMs() - slept, 500);
    EXPECT_EQ(r->fullscreen, 0);
}

TEST_F(WindowTest, SoftwareWarningOnceAcrossCreations)
{
    { std::ofstream(dir_ / "opengldriver.txt") << "see the manual"; }
    for (int i = 0; i < 2; ++i) {
        auto r = Open();
        ASSERT_TRUE(r);
    }
    // Checked after the creations, so the warning path is only asserted on a software driver.
    if (!IsSoftwareRenderer(gGlRendererText.c_str())) GTEST_SKIP() << "hardware driver";
    EXPECT_EQ(gSoftwareGlWarned, 1);
    EXPECT_EQ(Count(Log(), "*** OpenGL Software Emulation - update driver!\n"), 1);
}

TEST_F(WindowTest, DestroyingReleasesWindowKeepsNothingCurrent)
{
    auto r = Open();
    ASSERT_TRUE(r);
    WindowId window = r->hwnd;
    r->DestroyGLWindow();
    EXPECT_EQ(r->hwnd, 0u);
    // Destroying zeroes both the window id and the screen width.
    EXPECT_EQ(r->screenWidth, 0);
    EXPECT_FALSE(ActiveWindowSystem().IsWindow(window));
    // Destroying an id that is already dead does nothing.
    ActiveWindowSystem().DestroyWindow(window);  // a dead id: nothing happens
    r.reset();
}

}  // namespace
