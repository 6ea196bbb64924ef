// Debugger output: "TX" + text, and only while a debugger is attached.
#include "core/debug_output.h"

#include <gtest/gtest.h>

#include "platform/debugger.h"

namespace {

// Each test may force the debugger state; TearDown puts it back to not attached so that later
// tests start from the real state.
class DebugOutputTest : public ::testing::Test {
protected:
    void TearDown() override { ForceDebuggerAttached(false); }
};

TEST_F(DebugOutputTest, SendsTxAndTheText)
{
    ForceDebuggerAttached(true);
    DebugOutput(BasicString("index 5 out of bounds\n"));
    ASSERT_EQ(CapturedDebuggerTexts().size(), 1u);
    EXPECT_EQ(CapturedDebuggerTexts()[0], "TXindex 5 out of bounds\n");
}

TEST_F(DebugOutputTest, EmptyTextSendsTxAlone)
{
    ForceDebuggerAttached(true);
    DebugOutput(BasicString());
    ASSERT_EQ(CapturedDebuggerTexts().size(), 1u);
    EXPECT_EQ(CapturedDebuggerTexts()[0], "TX");
}

TEST_F(DebugOutputTest, NothingWithoutADebugger)
{
    ForceDebuggerAttached(false);
    // Forcing false cannot hide a tracer really attached to the process, so the test skips rather
    // than fails in that case.
    if (IsDebuggerAttached()) GTEST_SKIP() << "a tracer is attached";
    // Stderr is captured to show that the unattached call writes nothing there either.
    testing::internal::CaptureStderr();
    DebugOutput(BasicString("unseen"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
