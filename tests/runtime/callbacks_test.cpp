// Callbacks by name over tables that stand in for a program's.
#include "runtime/callbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/last_error.h"
#include "platform/debugger.h"

namespace {

// Holds, in order, the callbacks that ran; SetUp clears it before each test.
std::vector<std::string> gCalls;

double OnPause() { gCalls.push_back("pause"); return 5.0; }
double OnResume() { gCalls.push_back("resume"); return 0.0; }
double FirstTwin() { gCalls.push_back("first twin"); return 0.0; }
double SecondTwin() { gCalls.push_back("second twin"); return 0.0; }
double Hook() { gCalls.push_back("hook"); return 0.0; }

// The null function entry ends the table. The two TWIN entries show which of two equal names wins.
const CallbackEntry PROGRAM_TABLE[] = {
    {OnPause, "PRX_ON_PAUSE"},
    {OnResume, "PRX_ON_RESUME"},
    {FirstTwin, "TWIN"},
    {SecondTwin, "TWIN"},
    {nullptr, nullptr},
};

class CallbacksTest : public ::testing::Test {
protected:
    void SetUp() override { gCalls.clear(); }
    void TearDown() override
    {
        // Restoring the table and the debugger flag keeps one test's setup from reaching the next.
        SetCallbackTable(nullptr);
        ForceDebuggerAttached(false);
    }
};

TEST_F(CallbacksTest, CallsASubroutineByName)
{
    SetCallbackTable(PROGRAM_TABLE);
    // OnPause returns 5.0, but CallByName reports 1.0, so it answers only whether something was
    // found and called.
    EXPECT_EQ(CallByName(BasicString("PRX_ON_PAUSE")), 1.0);
    EXPECT_EQ(gCalls, std::vector<std::string>{"pause"});
}

TEST_F(CallbacksTest, TheGamesTableHoldsOnlyTheTerminator)
{
    // This test installs no table, so it sees whatever SetCallbackTable(nullptr) left: a table
    // whose first entry is the terminator, so every name fails and CallByName gives 0.0.
    ASSERT_NE(gCallbackTable, nullptr);
    EXPECT_EQ(gCallbackTable[0].function, nullptr);
    for (const char* name : {"PRX_ON_QUIT", "PRX_ON_PAUSE", "PRX_ON_RESUME", "PRX_WIN32_MSG", "", "X"}) {
        EXPECT_EQ(FindCallback(BasicString(name)), nullptr) << name;
        EXPECT_EQ(CallByName(BasicString(name)), 0.0) << name;
    }
}

TEST_F(CallbacksTest, TerminatorFirstMeansNoComparison)
{
    // The name of a terminator is never read, so any text there is harmless.
    const CallbackEntry table[] = {{nullptr, "PRX_ON_PAUSE"}, {OnPause, "PRX_ON_PAUSE"}};
    SetCallbackTable(table);
    // The search stops at the first null function, so the real entry after it is never reached.
    EXPECT_EQ(FindCallback(BasicString("PRX_ON_PAUSE")), nullptr);
}

TEST_F(CallbacksTest, SearchByTable)
{
    SetCallbackTable(PROGRAM_TABLE);
    struct Case {
        const char* name;
        CallbackFunction expected;
    };
    const Case cases[] = {
        {"PRX_ON_PAUSE", OnPause},
        {"PRX_ON_RESUME", OnResume},
        {"prx_on_pause", nullptr},    // letter case matters
        {"PRX_ON_PAUSE ", nullptr},   // so does every byte
        {"PRX_ON_PAUS", nullptr},
        {"TWIN", FirstTwin},          // the first of two equal names
        {"", nullptr},
        {"PRX_ON_QUIT", nullptr},
    };
    // Names must match byte for byte, and the search returns the first match.
    for (const Case& c : cases) EXPECT_EQ(FindCallback(BasicString(c.name)), c.expected) << '"' << c.name << '"';
}

TEST_F(CallbacksTest, CallByNameCallsTheFirstTwinOnly)
{
    SetCallbackTable(PROGRAM_TABLE);
    EXPECT_EQ(CallByName(BasicString("TWIN")), 1.0);
    EXPECT_EQ(gCalls, std::vector<std::string>{"first twin"});
}

TEST_F(CallbacksTest, AnEntryWithoutANameMatchesNothing)
{
    const CallbackEntry table[] = {{OnPause, nullptr}, {OnResume, "PRX_ON_RESUME"}, {nullptr, nullptr}};
    SetCallbackTable(table);
    // A null name is skipped rather than ending the search, because only a null function marks the
    // end.
    EXPECT_EQ(FindCallback(BasicString("")), nullptr);
    EXPECT_EQ(FindCallback(BasicString("PRX_ON_RESUME")), OnResume);
}

TEST_F(CallbacksTest, DebuggerTextsForMissingNames)
{
    struct Case {
        const char* name;
        bool attached;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"PRX_ON_PAUSE", true, {"TXCALLBYNAME \"PRX_ON_PAUSE\" *** failed ***\n"}},
        {"PRX_ON_RESUME", true, {"TXCALLBYNAME \"PRX_ON_RESUME\" *** failed ***\n"}},
        {"prx_on_quit", true, {"TXCALLBYNAME \"prx_on_quit\" *** failed ***\n"}},
        {"", true, {"TXCALLBYNAME \"\" *** failed ***\n"}},
        {"PRX_ON_QUIT", true, {}},
        {"PRX_WIN32_MSG", true, {}},
        {"PRX_ON_PAUSE", false, {}},
    };
    for (const Case& c : cases) {
        ForceDebuggerAttached(c.attached);
        // A real tracer cannot be forced away, so the detached case is skipped when one is
        // present.
        if (!c.attached && IsDebuggerAttached()) GTEST_SKIP() << "a tracer is attached";
        EXPECT_EQ(CallByName(BasicString(c.name)), 0.0);
        // Misses report "TX" plus the quoted name, while PRX_ON_QUIT and PRX_WIN32_MSG miss
        // silently even with a debugger attached.
        EXPECT_EQ(CapturedDebuggerTexts(), c.texts) << c.name << (c.attached ? " attached" : " detached");
        ForceDebuggerAttached(false);
    }
}

TEST_F(CallbacksTest, WithoutADebuggerNothingIsWritten)
{
    if (IsDebuggerAttached()) GTEST_SKIP() << "a tracer is attached";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(CallByName(BasicString("NO_SUCH_SUB")), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(CallbacksTest, LeavesTheErrorCodeAlone)
{
    SetCallbackTable(PROGRAM_TABLE);
    ForceDebuggerAttached(true);
    gLastErrorCode = RTERR_NO_SUCH_FILE;
    EXPECT_EQ(CallByName(BasicString("PRX_ON_RESUME")), 1.0);
    // A found name writes no debugger text.
    EXPECT_TRUE(CapturedDebuggerTexts().empty());  // found: no text either
    EXPECT_EQ(CallByName(BasicString("MISSING")), 0.0);
    // A miss neither sets nor clears the last error code.
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    gLastErrorCode = 0;
}

TEST_F(CallbacksTest, MessageHookIsLookedUpOnce)
{
    const CallbackEntry withHook[] = {{Hook, "PRX_WIN32_MSG"}, {nullptr, nullptr}};
    const CallbackEntry* installed = withHook;
    SetCallbackTable(installed);
    // The first call looks the hook up and keeps it, and the second call reuses it.
    CallWin32MessageHook();
    CallWin32MessageHook();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"hook", "hook"}));

    // Changing the table behind the hook's back does not change what it calls...
    gCallbackTable = PROGRAM_TABLE;
    // Writing gCallbackTable directly skips SetCallbackTable, so the kept lookup stays and Hook is
    // not called again.
    CallWin32MessageHook();
    EXPECT_EQ(gCalls.size(), 3u);

    // ...and a program without the hook, once looked up, is never searched again.
    SetCallbackTable(PROGRAM_TABLE);
    // SetCallbackTable drops the kept lookup; had it not, Hook would run here and the count would
    // be 4. The new search finds no hook.
    CallWin32MessageHook();
    gCallbackTable = withHook;
    CallWin32MessageHook();
    // The absence found above is kept as well, so the hook in withHook is ignored.
    EXPECT_EQ(gCalls.size(), 3u);
}

}  // namespace
