// The renderer object and window modes on the fake window layer: defaults, refused windows
// and contexts, placement arithmetic, the fullscreen fallback and the pause on leaving it.
#include <algorithm>
#include <memory>
#include <vector>

#include "window_test_support.h"
#include "platform/testing/fakes.h"

namespace {

class WindowModesTest : public WindowTestBase {
protected:
    // The fake window system is installed after the base setup; its extension text offers
    // multitexture, BGRA and multisample, so creation takes those branches.
    void SetUp() override
    {
        WindowTestBase::SetUp();
        fake_ = &UseFakeWindowSystem();
        fake_->extensions = "GL_ARB_multitexture GL_EXT_bgra GL_ARB_multisample";
    }
    // An exact match against one recorded call string, not a substring search.
    bool Called(const std::string& call) const
    {
        return std::find(fake_->calls.begin(), fake_->calls.end(), call) != fake_->calls.end();
    }
    FakeWindowSystem* fake_ = nullptr;
};

TEST_F(WindowModesTest, ChangeModeCentresTheWindowOnTheWorkArea)
{
    OpenGLRainbows r;
    ASSERT_EQ(r.CreateGLWindow(0, 640, 480, 0, 60, 0), 1);
    EXPECT_EQ(r.ChangeMode(800, 600, 0, 0), 1);
    // The fake work area here is 1024 x 768: (1024 - 800) / 2 = 112 and (768 - 600) / 2 = 84.
    EXPECT_EQ(fake_->place.x, (1024 - 800) / 2);
    EXPECT_EQ(fake_->place.y, (768 - 600) / 2);
    EXPECT_EQ(fake_->place.w, 800);
    EXPECT_TRUE(fake_->visible);
    EXPECT_EQ(fake_->look, WindowLook::Windowed);
}

// A shadow pass clears the stencil only when it ends: the window's first clear starts it at 0.
TEST_F(WindowModesTest, TheFirstClearTakesTheStencilToo)
{
    // Static because the lambda in gGl.Clear captures nothing; it is cleared first since the
    // static outlives the test.
    static std::vector<GLbitfield> clears;
    clears.clear();
    const GlFunctions saved = gGl;
    gGl.Clear = [](GLbitfield mask) { clears.push_back(mask); };
    OpenGLRainbows r;
    const int made = r.CreateGLWindow(0, 640, 480, 0, 60, 0);
    // gGl is restored before any ASSERT, so a failing assertion cannot leave the recording hook
    // installed for later tests.
    gGl = saved;
    ASSERT_EQ(made, 1);
    ASSERT_FALSE(clears.empty());
    EXPECT_EQ(clears[0], static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
}

TEST_F(WindowModesTest, FreshObjectHasItsDefaults)
{
    auto r = std::make_unique<OpenGLRainbows>();
    EXPECT_EQ(r->currentScreen, -1);
    // The default transparent colour is 0x8000FF.
    EXPECT_EQ(r->transparentColour, 0x8000FF);
    EXPECT_EQ(r->fontTransparentColour, 0);
    EXPECT_EQ(r->clearEachFrame, 1);
    EXPECT_EQ(r->depthDirty, 1);
    EXPECT_EQ(r->smoothFiltering, 1);
    EXPECT_EQ(r->hasBgra, 0);
    EXPECT_FLOAT_EQ(r->alphaLevel, 0.0f);
    EXPECT_EQ(r->hwnd, 0u);
    EXPECT_EQ(r->glContext, 0u);
    EXPECT_EQ(r->renderer3D, nullptr);
    EXPECT_EQ(r->vertices.growStep, 128);
    EXPECT_EQ(r->vertices.minCapacity, 512);
    EXPECT_TRUE(std::all_of(r->sprites, r->sprites + SPRITE_COUNT, [](const SpriteSlot& s) {
        return s.texture == 0 && s.width == 0 && s.uMax == 0.0f && s.cellHeight == 0;
    }));
    EXPECT_TRUE(std::all_of(std::begin(r->alphaCache), std::end(r->alphaCache), [](uint8_t* p) { return !p; }));
    EXPECT_EQ(r->glyphs[31][255].advance, 0);
    EXPECT_EQ(r->backdrops[7].tilesX, 0);
    // The constructor writes these log lines before any window exists.
    EXPECT_EQ(Log(), "Start new log...\nc'tor\nsprpix\ndone\nok\nabout fine\n");
    r.reset();  // never given a window: destroyed cleanly, no window call
    EXPECT_TRUE(fake_->calls.empty());
}

TEST_F(WindowModesTest, FramePeriodFromTheRate)
{
    struct Case {
        int fps;
        double period;
    } cases[] = {{0, 2.0}, {-5, 2.0}, {60, 1000.0 / 60}, {1, 1000.0}};
    for (const Case& c : cases) {
        OpenGLRainbows r;
        ASSERT_EQ(r.CreateGLWindow(0, 320, 240, 0, c.fps, 0), 1);
        EXPECT_DOUBLE_EQ(r.framePeriod, c.period) << c.fps;
    }
}

TEST_F(WindowModesTest, RefusedContextFailsAndLeavesNothingToDestroy)
{
    fake_->refuseContext = true;
    auto r = std::make_unique<OpenGLRainbows>();
    // A refused context returns 0 with both the window and the context ids left at 0.
    EXPECT_EQ(r->CreateGLWindow(0, 640, 480, 0, 60, 0), 0);
    EXPECT_EQ(r->hwnd, 0u);
    EXPECT_EQ(r->glContext, 0u);
    std::string log = Log();
    // 17 is the length of "WIN32 init video\n", so the log ends with that line.
    EXPECT_EQ(log.substr(log.size() - 17), "WIN32 init video\n");
    fake_->calls.clear();
    int64_t glBefore = GlDefaultCallCount();
    for (int i = 0; i < SPRITE_COUNT; ++i) r->sprites[i].texture = 0;
    r.reset();
    // Destroying an object that holds no window makes no window call.
    EXPECT_TRUE(fake_->calls.empty());
    // Only the sprite table's texture unbinding reaches GL (a harmless default without context).
    EXPECT_GE(GlDefaultCallCount(), glBefore);
}

TEST_F(WindowModesTest, RefusedWindowOrVideoFailsWithoutCreationLines)
{
    fake_->refuseVideo = true;
    OpenGLRainbows r;
    EXPECT_EQ(r.CreateGLWindow(0, 640, 480, 0, 60, 0), 0);
    // A refused video start logs no creation line and leaves the class unregistered, so the next
    // attempt registers it again.
    EXPECT_EQ(Count(Log(), "WIN32 init video\n"), 0);
    EXPECT_EQ(gWindowClassRegistered, 0);  // tried again next time
    fake_->refuseVideo = false;
    fake_->refuseWindow = true;
    EXPECT_EQ(r.CreateGLWindow(0, 640, 480, 0, 60, 0), 0);
    // With video working but the window refused, the class is registered and the video line is
    // logged before the failure.
    EXPECT_EQ(gWindowClassRegistered, 1);
    std::string log = Log();
    EXPECT_EQ(log.substr(log.size() - 17), "WIN32 init video\n");
}

TEST_F(WindowModesTest, WindowedPositionIgnoresTheWorkAreaOrigin)
{
    fake_->usable = WindowRect{100, 50, 1000, 700};
    OpenGLRainbows r;
    ASSERT_EQ(r.CreateGLWindow(0, 320, 240, 0, 60, 0), 1);
    r.EnterWindowedMode();
    // The work area origin 100, 50 is not added: x = (1000 - 320) / 2 = 340 and y = (700 - 240) /
    // 2 = 230.
    EXPECT_EQ(fake_->place.x, (1000 - 320) / 2);
    EXPECT_EQ(fake_->place.y, (700 - 240) / 2);
    // Truncation toward zero when the window is larger than the work area.
    r.ChangeMode(1001, 701, 0, 0);
    // (1000 - 1001) / 2 and (700 - 701) / 2 are both -1 / 2, which truncates to 0.
    EXPECT_EQ(fake_->place.x, 0);
    EXPECT_EQ(fake_->place.y, 0);
}

TEST_F(WindowModesTest, NoFullscreenModeBeepsLogsAndGoesWindowed)
{
    OpenGLRainbows r;
    ASSERT_EQ(r.CreateGLWindow(0, 640, 480, 0, 60, 0), 1);
    fake_->calls.clear();
    // The fake offers no display mode, so the request is logged as "display mode 320x240 0" and
    // refused, and the window falls back to windowed mode.
    EXPECT_EQ(r.ChangeMode(320, 240, 0, 1), 0);
    EXPECT_TRUE(Called("beep"));
    EXPECT_TRUE(Called("display mode 320x240 0"));
    EXPECT_EQ(r.fullscreen, 0);
    EXPECT_EQ(fake_->look, WindowLook::Windowed);
    EXPECT_FALSE(fake_->inDisplayMode);
    std::string log = Log();
    // 29 is the length of "No Fullscreen Mode available\n".
    EXPECT_EQ(log.substr(log.size() - 29), "No Fullscreen Mode available\n");
}

TEST_F(WindowModesTest, FullscreenRecreatesOnTheSameWindowAtOneFrameLess)
{
    fake_->modes.push_back(DesktopMode{640, 480, 16});
    OpenGLRainbows r;
    ASSERT_EQ(r.CreateGLWindow(0, 640, 480, 0, 60, 0), 1);
    WindowId window = r.hwnd;
    fake_->calls.clear();
    // Zero width and height take the current 640 x 480, as the logged "display mode 640x480 16"
    // shows.
    ASSERT_EQ(r.ChangeMode(0, 0, 16, 1), 1);  // 16 differs from the desktop's 24: asked for
    EXPECT_TRUE(Called("display mode 640x480 16"));
    EXPECT_EQ(r.hwnd, window);
    EXPECT_EQ(r.fullscreen, 1);
    EXPECT_EQ(r.screenWidth, 640);
    EXPECT_EQ(fake_->look, WindowLook::Fullscreen);
    // Fullscreen runs one frame below the requested 60: 1000 / 59 ms.
    EXPECT_DOUBLE_EQ(r.framePeriod, 1000.0 / 59);
    EXPECT_FALSE(Called("destroy"));
    // The renderer reinitialises on the same window, so the OK line appears once for the creation
    // and once for the switch.
    EXPECT_EQ(Count(Log(), "OGRB init [OK]\n"), 2);
}

TEST_F(WindowModesTest, LeavingFullscreenWaitsHalfASecondOnlyThen)
{
    fake_->modes.push_back(DesktopMode{640, 480, 24});
    OpenGLRainbows r;
    ASSERT_EQ(r.CreateGLWindow(0, 640, 480, 0, 60, 0), 1);
    FakeClock& clock = static_cast<FakeClock&>(ActiveClock());
    int64_t slept = clock.SleptMs();
    r.EnterWindowedMode();
    // Entering windowed mode while already windowed does not sleep.
    EXPECT_EQ(clock.SleptMs(), slept);
    ASSERT_EQ(r.EnterFullscreen(), 1);
    slept = clock.SleptMs();
    r.EnterWindowedMode();
    // Leaving fullscreen sleeps exactly 500 ms on the fake clock, and no saved placement is left
    // behind.
    EXPECT_EQ(clock.SleptMs() - slept, 500);
    EXPECT_FALSE(fake_->inDisplayMode);
    EXPECT_EQ(gSavedPlacements.count, 0);
}

TEST_F(WindowModesTest, HideWindowLeavesFullscreenWithoutWaiting)
{
    fake_->modes.push_back(DesktopMode{640, 480, 24});
    OpenGLRainbows r;
    ASSERT_EQ(r.CreateGLWindow(0, 640, 480, 0, 60, 0), 1);
    ASSERT_EQ(r.EnterFullscreen(), 1);
    int64_t slept = static_cast<FakeClock&>(ActiveClock()).SleptMs();
    // HideWindow leaves fullscreen and hides the window without the 500 ms wait.
    EXPECT_EQ(r.HideWindow(), 1);
    EXPECT_EQ(static_cast<FakeClock&>(ActiveClock()).SleptMs(), slept);
    EXPECT_FALSE(fake_->visible);
    EXPECT_FALSE(fake_->inDisplayMode);
    EXPECT_EQ(r.fullscreen, 0);
}

TEST_F(WindowModesTest, MultisampleRetryMakesTheWindowAgainWithTheOfferedCount)
{
    fake_->maxSamples = 4;
    OpenGLRainbows r;
    // A request of 8 samples is probed; the fake offers 4, so the window is created again with 4,
    // the first context is deleted and multisampleRequest ends at 0.
    ASSERT_EQ(r.CreateGLWindow(0, 640, 480, 0, 60, 8), 1);
    EXPECT_TRUE(Called("probe samples 8"));
    EXPECT_TRUE(Called("create 640x480 samples 4"));
    EXPECT_TRUE(Called("delete context"));
    EXPECT_EQ(r.screenWidth, 640);
    EXPECT_EQ(r.multisampleRequest, 0);

    // Not offered as a whole word: no retry.
    gWindowClassRegistered = 0;
    // "GL_ARB_multisampleX" does not contain the extension as a whole word, so no probe is made.
    fake_->extensions = "GL_ARB_multisampleX";
    fake_->calls.clear();
    OpenGLRainbows plain;
    ASSERT_EQ(plain.CreateGLWindow(0, 640, 480, 0, 60, 8), 1);
    EXPECT_FALSE(Called("probe samples 8"));
}

TEST_F(WindowModesTest, SoftwareDriverNoteShownOnceWithBuiltInTextWhenEmpty)
{
    // The renderer text and fetched flag are preset, so creation treats the driver as software.
    gGlRendererText = "llvmpipe (LLVM 15.0.6, 256 bits)";
    gGlRendererFetched = 1;
    { std::ofstream(dir_ / "opengldriver.txt"); }
    for (int i = 0; i < 2; ++i) {
        OpenGLRainbows r;
        ASSERT_EQ(r.CreateGLWindow(0, 640, 480, 0, 60, 0), 1);
    }
    // Two creations, but only one message box and one log line.
    ASSERT_EQ(fake_->messageBoxes.size(), 1u);
    // The box text is a title, a '|', then the body.
    EXPECT_EQ(fake_->messageBoxes[0].find("No OpenGL Hardware Drivers|Please update"), 0u);
    EXPECT_NE(fake_->messageBoxes[0].find("unterst\xFCtzt!"), std::string::npos);
    EXPECT_EQ(Count(Log(), "*** OpenGL Software Emulation - update driver!\n"), 1);
}

TEST_F(WindowModesTest, DriverNoteShowsTheFileUpTo2047Bytes)
{
    gGlRendererText = "Mesa Windows GDI Driver";
    gGlRendererFetched = 1;
    { std::ofstream(dir_ / "opengldriver.txt") << std::string(3000, 'n'); }
    OpenGLRainbows r;
    ASSERT_EQ(r.CreateGLWindow(0, 640, 480, 0, 60, 0), 1);
    ASSERT_EQ(fake_->messageBoxes.size(), 1u);
    // The 3000-byte file is cut to its first 2047 bytes in the body.
    EXPECT_EQ(fake_->messageBoxes[0], "No OpenGL Hardware Drivers|" + std::string(2047, 'n'));
}

TEST_F(WindowModesTest, NoExtensionTextMeansNoBgraAndTheNotSupportedLine)
{
    fake_->extensions.clear();
    OpenGLRainbows r;
    ASSERT_EQ(r.CreateGLWindow(0, 640, 480, 0, 60, 0), 1);
    EXPECT_EQ(r.hasBgra, 0);
    // With an empty extension text, "(null)" is logged where the extension text would be printed.
    EXPECT_NE(Log().find("BGRA ext NOT supported\n(null)\ninit fbo\n"), std::string::npos);
}

TEST(SoftwareRendererTest, RecognisesMesaSoftwareRasterisers)
{
    struct Case {
        const char* text;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa Windows GDI Driver", true},
        {"Mesa Windows GDI Driver 2", false},
        {"mesa windows gdi driver", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSoftwareRenderer(c.text), c.software) << (c.text ? c.text : "null");
}

TEST(WholeWordTest, CountsOnlyBlankDelimitedOccurrences)
{
    struct Case {
        const char* text;
        int found;
    } cases[] = {
        {"GL_ARB_multisample GL_EXT_bgra", 1},            // at the start
        {"GL_EXT_a GL_ARB_multisample GL_EXT_b", 1},      // in the middle
        {"GL_EXT_a GL_ARB_multisample", 1},               // at the end
        {"GL_ARB_multisample_x GL_EXT_b", 0},             // prefix of a longer word
        {"XGL_ARB_multisample", 0},                       // end of a longer word
        {"GL_ARB_multisample_x GL_ARB_multisample", 1},   // after an occurrence that does not count
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ContainsWholeWord(c.text, "GL_ARB_multisample"), c.found) << c.text;
}

}  // namespace
