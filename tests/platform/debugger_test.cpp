// Debugger detection and the switch that stands in for a debugger.
#include "platform/debugger.h"

#include <gtest/gtest.h>

namespace {

TEST(DebuggerTest, ForcedDebuggerCapturesTexts)
{
    ForceDebuggerAttached(true);
    EXPECT_TRUE(IsDebuggerAttached());
    WriteDebuggerText("TXhello");
    WriteDebuggerText(nullptr);
    ASSERT_EQ(CapturedDebuggerTexts().size(), 2u);
    EXPECT_EQ(CapturedDebuggerTexts()[0], "TXhello");
    EXPECT_EQ(CapturedDebuggerTexts()[1], "");
    ForceDebuggerAttached(false);
    EXPECT_TRUE(CapturedDebuggerTexts().empty());
}

TEST(DebuggerTest, NoTracerUnderTheTestRunner)
{
    // Skipped when someone runs the tests under a debugger on purpose.
    if (IsDebuggerAttached()) GTEST_SKIP() << "a tracer is attached";
    EXPECT_FALSE(IsDebuggerAttached());
}

TEST(DebuggerTest, RealSinkIsStandardError)
{
    ForceDebuggerAttached(false);
    testing::internal::CaptureStderr();
    WriteDebuggerText("TXto stderr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "TXto stderr");
    EXPECT_TRUE(CapturedDebuggerTexts().empty());
}

}  // namespace
