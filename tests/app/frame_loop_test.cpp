// The frame loop on the fake clock: the limiter's schedule, the pump, pause and resume through
// ShowScreen, the waits and the screen-mode command.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render3d/rainbows3d.h"
#include "tests/app/runtime_test_support.h"

namespace {

constexpr double PERIOD = 1000.0 / 60;

// Starts the runtime visibly as "Frames" on top of the base set-up and captures standard output
// for the whole test, so that the pause and activation prints can be checked. TearDown reads and
// drops that capture when the test did not take it, so each capture begun in SetUp is ended
// exactly once.
class FrameLoopTest : public RuntimeTestBase {
protected:
    void SetUp() override
    {
        RuntimeTestBase::SetUp();
        ASSERT_EQ(InitRuntime(0, 1, "Frames"), 1);
        r_ = gOpenGLRainbows;
        testing::internal::CaptureStdout();
        captured_ = true;
    }
    void TearDown() override
    {
        if (captured_) testing::internal::GetCapturedStdout();
        RuntimeTestBase::TearDown();
    }
    std::string TakeStdout()
    {
        // Cleared first so that TearDown does not read the capture a second time.
        captured_ = false;
        return testing::internal::GetCapturedStdout();
    }
    // The text after "title " of each fake window call, in call order; "title Frames <pause>"
    // gives "Frames <pause>".
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const std::string& call : window_->calls) {
            if (call.rfind("title ", 0) == 0) titles.push_back(call.substr(6));
        }
        return titles;
    }

    OpenGLRainbows* r_ = nullptr;
    bool captured_ = false;
};

// Counters of the callbacks below; each test that uses them zeroes them first.
int gPauses = 0;
int gResumes = 0;
int gHookCalls = 0;
double OnPause() { return ++gPauses; }
double OnResume() { return ++gResumes; }
// A message hook that pumps again from inside the pump, to check that the nested pump does not
// deliver the same character twice.
double PumpingHook()
{
    ++gHookCalls;
    gOpenGLRainbows->PumpMessages(nullptr);  // a runtime command that pumps
    return 0;
}
// Callback tables end with a {nullptr, nullptr} entry and are found by name: SetPaused asks for
// "PRX_ON_PAUSE" and "PRX_ON_RESUME", and the hook lookup asks for "PRX_WIN32_MSG".
const CallbackEntry PAUSE_TABLE[] = {{OnPause, "PRX_ON_PAUSE"}, {OnResume, "PRX_ON_RESUME"}, {nullptr, nullptr}};
const CallbackEntry PUMPING_TABLE[] = {{PumpingHook, "PRX_WIN32_MSG"}, {nullptr, nullptr}};

}  // namespace

// One frame counts once, stamps the clock as it was before the call, and leaves the next deadline
// at most one period plus 1 ms ahead. Alpha is back at 1, and the empty table leaves the hook
// state at 0.
TEST_F(FrameLoopTest, ShowScreenPresentsAndPacesOneFrame)
{
    uint64_t frames = FrameCount();
    double before = ClockMs();
    ShowScreen();
    EXPECT_EQ(FrameCount(), frames + 1);
    EXPECT_EQ(gFrameStamp, before);
    EXPECT_LE(r_->nextFrameTime - ClockMs(), PERIOD + 1.0);
    EXPECT_EQ(r_->alphaLevel, 1.0f);
    EXPECT_EQ(gWin32MessageHookState, 0);
}

// Each case puts the deadline c.left ms from now and flips once. 10 ms left sleeps 7 ms. Exactly 7
// ms or 1 ms left sleeps nothing but pumps 13 times and once. A deadline missed by half a period
// moves on by one period and one missed by 1.5 periods by two. At 3 periods late it restarts one
// period from the end. Rate 0 gives a 2 ms step, and an hour ahead sleeps only 13 ms.
TEST_F(FrameLoopTest, LimiterScheduleByTable)
{
    struct Case {
        const char* name;
        int fps;
        double left;          // deadline - clock when the flip starts (negative: late)
        int64_t slept;        // ms asked of Sleep
        uint64_t pumps;       // message pumps inside the flip
        double nextFromNow;   // new deadline - clock at the end (NAN: check deadlineFromOld)
        double nextFromOld;   // new deadline - old deadline
    };
    for (const Case& c : {
             Case{"on time, 10 ms left", 60, 10.0, 7, 1 + 1 + 4, NAN, PERIOD},
             Case{"exactly 7 ms: spins", 60, 7.0, 0, 1 + 12, NAN, PERIOD},
             Case{"exactly 1 ms: stops", 60, 1.0, 0, 1, NAN, PERIOD},
             Case{"late by half a period", 60, -0.5 * PERIOD, 0, 1, NAN, PERIOD},
             Case{"late by 1.5 periods", 60, -1.5 * PERIOD, 0, 1, NAN, 2 * PERIOD},
             Case{"late by 3 periods", 60, -3 * PERIOD, 0, 1, PERIOD, NAN},
             Case{"rate 0: 2 ms period", 0, 0.5, 0, 1, NAN, 2.0},
             Case{"an hour ahead", 60, 3600000.0, 13, 1 + 1 + 6, NAN, NAN},
         }) {
        r_->SetFramePeriod(c.fps);
        clock_->Reset();  // sleeps counted from here
        double start = ClockMs();
        // old keeps the deadline from before the flip so the advance can be measured against it.
        r_->nextFrameTime = start + c.left;
        double old = r_->nextFrameTime;
        uint64_t pumps = PumpCount();
        r_->Flip(nullptr);
        double end = ClockMs();
        EXPECT_EQ(clock_->SleptMs(), c.slept) << c.name;
        EXPECT_EQ(PumpCount() - pumps, c.pumps) << c.name;
        if (!std::isnan(c.nextFromNow)) {
            EXPECT_NEAR(r_->nextFrameTime - end, c.nextFromNow, 1e-9) << c.name;
        }
        if (!std::isnan(c.nextFromOld)) {
            EXPECT_NEAR(r_->nextFrameTime - old, c.nextFromOld, 1e-9) << c.name;
        }
        // The flip may take no longer than the time left, clipped to 0..PERIOD. 10 ms left allows
        // 10 ms, an hour ahead allows about 16.67 ms, and any late start allows 0, so a late flip
        // advances the fake clock not at all.
        EXPECT_LE(end - start, std::max(c.left, 0.0) > PERIOD ? PERIOD : std::max(c.left, 0.0)) << c.name;
    }
}

// The counter counts nanoseconds here, so 3600 × 10^9 moves it back one hour. The limiter must
// then neither wait out the hour nor keep a deadline an hour away.
TEST_F(FrameLoopTest, ClockJumpInsideAFrameNeverSleepsPastOnePeriod)
{
    r_->SetFramePeriod(60);
    double start = ClockMs();
    r_->nextFrameTime = start + PERIOD;
    // The clock goes back an hour while the frame is drawn: the deadline lies an hour ahead.
    clock_->SetCounter(clock_->Counter() - 3600LL * 1000000000LL);
    double jumped = ClockMs();
    r_->Flip(nullptr);
    EXPECT_LE(ClockMs() - jumped, PERIOD);
    EXPECT_LE(r_->nextFrameTime - ClockMs(), PERIOD + 1.0);
    (void)start;
}

// With about 0.01 ms spent per frame, each of the 600 deadlines must land one period after the one
// before, to within 1e-6 ms, so the schedule neither drifts nor restarts. ASSERT stops at the
// first frame index that fails.
TEST_F(FrameLoopTest, SixHundredQuickFramesKeepDeadlinesOnePeriodApart)
{
    r_->SetFramePeriod(60);
    r_->nextFrameTime = ClockMs() + PERIOD;
    double previous = r_->nextFrameTime;
    for (int i = 0; i < 600; ++i) {
        clock_->Advance(0.01);  // near-zero drawing time
        r_->Flip(nullptr);
        ASSERT_NEAR(r_->nextFrameTime - previous, PERIOD, 1e-6) << i;
        previous = r_->nextFrameTime;
    }
}

// A found hook sets the state to 1. The typed-character queue is drained first so that only the
// scripted "a" can come out. The hook pumps again itself, yet it runs once and the character is
// queued once, with 0 after it.
TEST_F(FrameLoopTest, HookThatPumpsSeesOneScriptedCharacterOnce)
{
    SetCallbackTable(PUMPING_TABLE);
    ResetWin32MessageHook();
    LookUpWin32MessageHook();
    ASSERT_EQ(gWin32MessageHookState, 1);
    while (gInput->ConsumeTypedChar()) {
    }
    gHookCalls = 0;
    SourceEvent text{SourceEvent::Text};
    text.text = "a";
    QueueSourceEvent(text);
    r_->PumpMessages(gWin32MessageHook);
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_EQ(gInput->PopTypedChar(), 'a');
    EXPECT_EQ(gInput->PopTypedChar(), 0);
}

// The first ShowScreen looks the hook up in the empty table and records it as absent. A table
// installed later is not consulted again: its counting hook never runs although a text event is
// pending. A lambda with no captures converts to the table's function pointer.
TEST_F(FrameLoopTest, MessageHookIsLookedUpOnceInTheRun)
{
    ShowScreen();  // the empty table: looked up, absent
    ASSERT_EQ(gWin32MessageHookState, 0);
    static const CallbackEntry counting[] = {{[] { return double(++gHookCalls); }, "PRX_WIN32_MSG"},
                                             {nullptr, nullptr}};
    SetCallbackTable(counting);
    gHookCalls = 0;
    SourceEvent text{SourceEvent::Text};
    text.text = "b";
    QueueSourceEvent(text);
    ShowScreen();
    EXPECT_EQ(gHookCalls, 0);
    EXPECT_EQ(gWin32MessageHookState, 0);
}

// Losing focus pauses at once and sets the "<pause>" title. Focus comes back 650 ms later, so
// ShowScreen must stay in its pause loop at least that long. Afterwards each callback has run
// once, the plain title is restored and the loop's two lines are printed.
TEST_F(FrameLoopTest, PauseAndResumeThroughShowScreen)
{
    SetCallbackTable(PAUSE_TABLE);
    gPauses = gResumes = 0;
    window_->calls.clear();
    QueueSourceEvent(SourceEvent{SourceEvent::FocusLost});
    r_->PumpMessages(nullptr);  // focus lost at 0 ms
    ASSERT_EQ(gAppPaused, 1);
    double start = ClockMs();
    ScheduleTestEvent(start + 650, SourceEvent{SourceEvent::FocusGained});
    clock_->Reset();
    int64_t sleptBefore = clock_->SleptMs();
    ShowScreen();
    double waited = ClockMs() - start;
    EXPECT_GE(waited, 650.0);
    EXPECT_EQ(gAppPaused, 0);
    EXPECT_EQ(gPauses, 1);
    EXPECT_EQ(gResumes, 1);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Frames <pause>", "Frames"}));
    EXPECT_EQ(TakeStdout(), "pause loop in showscreen/hibernate\npause loop ended\n");
    // The pause loop sleeps 200 ms a pass: 0, 200, 400, 600 find no focus, 800 does.
    EXPECT_GE(clock_->SleptMs() - sleptBefore, 5 * 200);
}

// With no key held, Hibernate makes 15 passes of 5 ms, 75 ms in all. With key 30 held it returns
// without sleeping. The key is released again afterwards.
TEST_F(FrameLoopTest, HibernateEndsOnAKeyOrAfterFifteenPasses)
{
    int64_t slept = clock_->SleptMs();
    Hibernate();
    EXPECT_EQ(clock_->SleptMs() - slept, 15 * 5);
    input_->SetKey(30, true);
    slept = clock_->SleptMs();
    Hibernate();
    EXPECT_EQ(clock_->SleptMs() - slept, 0);
    input_->SetKey(30, false);
}

// The text event is scheduled 40 ms ahead, so the wait sleeps at least 40 ms. It consumes the
// character, so the queue is empty afterwards.
TEST_F(FrameLoopTest, WaitForKeyEndsOnATypedCharacterOnly)
{
    SourceEvent text{SourceEvent::Text};
    text.text = "z";
    ScheduleTestEvent(ClockMs() + 40, text);
    WaitForKey();
    EXPECT_GE(clock_->SleptMs(), 40);
    EXPECT_EQ(gInput->PopTypedChar(), 0);  // drained
}

// Changing the mode shows exactly five frames, each one a swap. The new size reaches both the
// globals and the renderer, and the input object and the main-window id follow the renderer's
// window.
TEST_F(FrameLoopTest, SetScreenModeShowsFiveFramesThroughTheLimiter)
{
    uint64_t frames = FrameCount();
    window_->calls.clear();
    SetScreenMode(800, 600, 0);
    EXPECT_EQ(FrameCount() - frames, 5u);
    int swaps = 0;
    for (const std::string& call : window_->calls) swaps += call == "swap";
    EXPECT_EQ(swaps, 5);
    EXPECT_EQ(gScreenWidth, 800);
    EXPECT_EQ(gScreenHeight, 600);
    EXPECT_EQ(r_->screenWidth, 800);
    EXPECT_EQ(gInput->window, r_->hwnd);
    EXPECT_EQ(gMainWindow, r_->hwnd);
}

// ShowScreen answers a pending activation request by clearing it and printing "activate" and then
// "ok".
TEST_F(FrameLoopTest, ActivationRequestShowsTheWindowAndPrints)
{
    gActivateRequest = 1;
    ShowScreen();
    EXPECT_EQ(gActivateRequest, 0);
    EXPECT_EQ(TakeStdout(), "activate\nok\n");
}

// The fake window layer has no GL, so the shader call is stubbed with a no-op and cleared again at
// the end. The frame end must clear the shadow pass and the mip flag and set the current shader to
// -1.
TEST_F(FrameLoopTest, FrameEndResetsShaderMipFlagAndShadowPass)
{
    gRainbows3D->shadowPassActive = 1;
    SetMipFlag3D(1);
    gRainbows3D->currentShader = 3;
    gGlExtensions.glUseProgramObjectARB = [](GLhandleARB) {};
    ShowScreen();
    EXPECT_EQ(gRainbows3D->shadowPassActive, 0);
    EXPECT_EQ(g3DMipFlag, 0);
    EXPECT_EQ(gRainbows3D->currentShader, -1);
    gGlExtensions.glUseProgramObjectARB = nullptr;
}

// Built directly, without the runtime. A positive rate gives 1000/fps ms (1 gives 1000); 0 or less
// gives 2 ms.
TEST(FramePeriod, ZeroOrFewerFramesGiveTwoMilliseconds)
{
    OpenGLRainbows* r = new OpenGLRainbows();
    for (auto [fps, period] : {std::pair{60, 1000.0 / 60}, std::pair{0, 2.0}, std::pair{-5, 2.0}, std::pair{1, 1000.0}}) {
        r->SetFramePeriod(fps);
        EXPECT_EQ(r->framePeriod, period) << fps;
    }
    delete r;
}
