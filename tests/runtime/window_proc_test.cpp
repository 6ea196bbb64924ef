// The window procedure with scripted events: close ends the program, deactivation pauses
// with the title suffix and the callbacks, activation resumes, typed characters queue.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "runtime/callbacks.h"
#include "core/last_error.h"
#include "tests/render2d/window_test_support.h"
#include "platform/testing/fakes.h"

namespace {

// Callback names are recorded in call order.
std::vector<std::string> gCallbacks;

double OnPause()
{
    gCallbacks.push_back("PRX_ON_PAUSE");
    return 0;
}
double OnResume()
{
    gCallbacks.push_back("PRX_ON_RESUME");
    return 0;
}
// The table pairs each function with its name and ends with a null entry.
const CallbackEntry CALLBACKS[] = {{OnPause, "PRX_ON_PAUSE"}, {OnResume, "PRX_ON_RESUME"}, {nullptr, nullptr}};

class WindowProcTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        // The fake window system is installed before the renderer creates its window, so the
        // window and its title live in the fake.
        fake_ = &UseFakeWindowSystem();
        renderer_ = std::make_unique<OpenGLRainbows>();
        // CreateGLWindow returns 1 on success. Without a window the rest of the fixture cannot
        // run.
        ASSERT_EQ(renderer_->CreateGLWindow(0, 640, 480, 0, 60, 0), 1);
        gMainWindow = renderer_->hwnd;
        gWindowCaption = "Ruckus_ace";
        gAppPaused = 0;
        gAutoPause = 1;
        gDebugMode = 0;
        gCallbacks.clear();
        SetCallbackTable(CALLBACKS);
        queue_.Release();
        // Typed characters land in queue_ for Typed() to read.
        SetTypedCharQueue(&queue_);
    }
    void TearDown() override
    {
        // Table and queue are detached before the renderer goes, so no late message reaches this
        // fixture's callbacks or storage.
        SetCallbackTable(nullptr);
        SetTypedCharQueue(nullptr);
        gAppPaused = 0;
        renderer_.reset();
        WindowTestBase::TearDown();
    }
    // Each call queues one event for the next PumpMessages.
    void Script(SourceEvent::Kind kind, const std::string& text = "", int key = 0, bool ctrl = false,
                bool leftAlt = false)
    {
        SourceEvent e;
        e.kind = kind;
        e.text = text;
        e.key = key;
        e.ctrl = ctrl;
        e.leftAlt = leftAlt;
        PushScriptedEvent(e);
    }
    // The queue has no NUL and may have no storage after Release, so count bounds the copy.
    std::string Typed() const { return std::string(queue_.data ? queue_.data : "", queue_.count); }

    FakeWindowSystem* fake_ = nullptr;
    std::unique_ptr<OpenGLRainbows> renderer_;
    GrowArray<char> queue_;
};

TEST_F(WindowProcTest, DeactivationPausesAndActivationResumes)
{
    Script(SourceEvent::FocusLost);
    renderer_->PumpMessages(nullptr);
    EXPECT_EQ(gAppPaused, 1);
    // The suffix is added to gWindowCaption, not to the title the window had.
    EXPECT_EQ(fake_->title, "Ruckus_ace <pause>");
    Script(SourceEvent::FocusGained);
    renderer_->PumpMessages(nullptr);
    EXPECT_EQ(gAppPaused, 0);
    EXPECT_EQ(fake_->title, "Ruckus_ace");
    EXPECT_EQ(gCallbacks, (std::vector<std::string>{"PRX_ON_PAUSE", "PRX_ON_RESUME"}));
}

TEST_F(WindowProcTest, ActivationTable)
{
    struct Case {
        int debugMode, autoPause;
        uint64_t wParam;
        uint8_t paused;
        const char* title;
    } cases[] = {
        {0, 1, WA_INACTIVE, 1, "Ruckus_ace <pause>"},
        {0, 1, WA_INACTIVE | 0x10000, 1, "Ruckus_ace <pause>"},  // minimised flag ignored
        {1, 1, WA_INACTIVE, 0, "Pelorix"},                       // debug mode: nothing
        {0, 0, WA_INACTIVE, 0, "Pelorix"},                       // auto-pause off: nothing
        {0, 1, 7, 0, "Pelorix"},                                 // unknown state: nothing
    };
    // Deactivation pauses only with debug mode off and auto-pause on. Any other state leaves both
    // the flag and the title alone.
    for (const Case& c : cases) {
        gAppPaused = 0;
        gDebugMode = c.debugMode;
        gAutoPause = static_cast<uint8_t>(c.autoPause);
        fake_->title = "Pelorix";
        EXPECT_EQ(MainWindowProc(gMainWindow, WM_ACTIVATE, c.wParam, 0), 0);
        EXPECT_EQ(gAppPaused, c.paused) << c.wParam << " " << c.debugMode << c.autoPause;
        EXPECT_EQ(fake_->title, c.title) << c.wParam << " " << c.debugMode << c.autoPause;
    }
}

TEST_F(WindowProcTest, DeactivatingTwiceCallsPauseOnceButSetsTheTitleEachTime)
{
    MainWindowProc(gMainWindow, WM_ACTIVATE, WA_INACTIVE, 0);
    fake_->title = "other";
    // The second deactivation rewrites the title, but the pause callback does not run again
    // because the paused state did not change.
    MainWindowProc(gMainWindow, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(fake_->title, "Ruckus_ace <pause>");
    EXPECT_EQ(gCallbacks, std::vector<std::string>{"PRX_ON_PAUSE"});
    MainWindowProc(gMainWindow, WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_EQ(gAppPaused, 0);
    EXPECT_EQ(gCallbacks.back(), "PRX_ON_RESUME");
}

TEST_F(WindowProcTest, SetPausedRestoresTheFlagWhateverTheCallbackDid)
{
    static const CallbackEntry meddling[] = {{[] {
                                                   gCallbacks.push_back("PRX_ON_PAUSE");
                                                   gAppPaused = 0;
                                                   return 0.0;
                                               },
                                               "PRX_ON_PAUSE"},
                                              {nullptr, nullptr}};
    SetCallbackTable(meddling);
    // Any nonzero value is stored as 1 after the callback returns, overriding the callback's own
    // write. A second nonzero value counts as no change.
    SetPaused(5);
    EXPECT_EQ(gAppPaused, 1);
    SetPaused(7);  // no change: no callback
    EXPECT_EQ(gCallbacks.size(), 1u);
}

TEST_F(WindowProcTest, OtherMessagesGetTheirFixedAnswers)
{
    // Erasing the background answers 1. The screen-saver and monitor-power commands, another
    // system command and an unhandled message all answer 0.
    EXPECT_EQ(MainWindowProc(gMainWindow, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(MainWindowProc(gMainWindow, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(MainWindowProc(gMainWindow, WM_SYSCOMMAND, SC_MONITORPOWER | 0x2, 0), 0);
    EXPECT_EQ(MainWindowProc(gMainWindow, WM_SYSCOMMAND, 0xF020, 0), 0);
    EXPECT_EQ(MainWindowProc(gMainWindow, 0x0200, 0, 0), 0);
}

TEST_F(WindowProcTest, TypedCharactersKeepTheFirstSixteenAndDropNul)
{
    // Only the first 16 characters are kept. Characters 17 to 20 are dropped.
    for (int i = 0; i < 20; ++i) AppendTypedChar('a' + i);
    EXPECT_EQ(Typed(), "abcdefghijklmnop");
    queue_.Clear();
    // Only the low byte is kept, and a zero low byte is dropped.
    AppendTypedChar(0);
    AppendTypedChar(0x100);  // low byte 0
    AppendTypedChar(0x141);  // low byte 'A'
    EXPECT_EQ(Typed(), "A");
}

TEST_F(WindowProcTest, EscapeEndsProgramFlag)
{
    struct Case {
        double number;
        // Any nonzero number sets the flag, NaN and negatives included. Both zeros clear it. The
        // flag is set back to 1 at the end.
        int flag;
    } cases[] = {{0.5, 1}, {0.0, 0}, {-1.0, 1}, {std::nan(""), 1}, {-0.0, 0}};
    for (const Case& c : cases) {
        SetEscapeEndsProgram(c.number);
        EXPECT_EQ(GetEscapeEndsProgram(), c.flag) << c.number;
    }
    SetEscapeEndsProgram(1);
}

TEST_F(WindowProcTest, CharacterTranslationTable)
{
    struct Case {
        SourceEvent::Kind kind;
        std::string text;
        int key;
        bool ctrl, leftAlt;
        std::string typed;
    } cases[] = {
        {SourceEvent::KeyDown, "", KEY_RETURN, false, false, "\r"},
        {SourceEvent::KeyDown, "", KEY_BACKSPACE, false, false, "\b"},
        {SourceEvent::KeyDown, "", KEY_TAB, false, false, "\t"},
        {SourceEvent::KeyDown, "", KEY_ESCAPE, false, false, "\x1b"},
        {SourceEvent::KeyDown, "", 'C', true, false, "\x03"},
        {SourceEvent::KeyDown, "", 'C', false, false, ""},  // the letter itself comes as text
        {SourceEvent::Text, "\xC3\xA9", 0, false, false, "\xE9"},
        {SourceEvent::Text, "\xE2\x82\xAC", 0, false, false, "\x80"},
        {SourceEvent::Text, "a\xE2\x86\x92" "b", 0, false, false, "ab"},  // no 8-bit form: dropped
        {SourceEvent::KeyDown, "", KEY_LEFT, false, false, ""},
        {SourceEvent::KeyDown, "", KEY_RETURN, false, true, ""},  // left Alt: a system key
        {SourceEvent::Text, "x", 0, false, true, ""},
    };
    for (const Case& c : cases) {
        queue_.Clear();
        Script(c.kind, c.text, c.key, c.ctrl, c.leftAlt);
        renderer_->PumpMessages(nullptr);
        EXPECT_EQ(Typed(), c.typed) << c.text << " key " << c.key;
    }
}

TEST_F(WindowProcTest, HookSeesEachMessageBeforeItIsHandled)
{
    static int seen;
    seen = 0;
    Script(SourceEvent::Text, "hi");
    // The hook peeks without removing, so each of the two WM_CHAR messages from "hi" is still
    // handled after the hook has seen it.
    renderer_->PumpMessages([] {
        WindowMessage m;
        if (PeekWindowMessage(gMainWindow, &m, false) && m.message == WM_CHAR) ++seen;
    });
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(Typed(), "hi");
}

TEST_F(WindowProcTest, CloseWhileAnExitIsUnderWayAnswersZeroAndNothingElse)
{
    // With the exit step swapped for a no-op, both close routes answer 0, make no window-system
    // call and leave the window alive. The old step is restored before the checks.
    ExitStep old = SwapExitProgram([] {});
    fake_->calls.clear();
    EXPECT_EQ(MainWindowProc(gMainWindow, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(MainWindowProc(gMainWindow, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    SwapExitProgram(old);
    EXPECT_TRUE(fake_->calls.empty());
    EXPECT_TRUE(ActiveWindowSystem().IsWindow(gMainWindow));
    EXPECT_EQ(gAppPaused, 0);
}

using WindowProcDeathTest = WindowProcTest;

TEST_F(WindowProcDeathTest, ScriptedCloseEndsTheProgramWithCodeZero)
{
    // The threadsafe style re-runs the test, SetUp included, in a fresh child process. The exit
    // step is nulled there so the default one runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SwapExitProgram(nullptr);
            gExitIsFailure = false;
            Script(SourceEvent::Close);
            renderer_->PumpMessages(nullptr);
            std::_Exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "");
    // A quit event ends the program with code 0 just like a close.
    EXPECT_EXIT(
        {
            SwapExitProgram(nullptr);
            gExitIsFailure = false;
            Script(SourceEvent::Quit);  // SIGINT, SIGTERM or the window manager
            renderer_->PumpMessages(nullptr);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
