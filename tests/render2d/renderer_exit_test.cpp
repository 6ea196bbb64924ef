// A renderer that outlives the window layer: a program keeping its renderers in statics until
// exit (the layer is released at exit before them) ends with status 0: its teardown neither
// crashes nor calls an extension entry point with no context current.
#include <gtest/gtest.h>

#include "platform/process.h"

TEST(RendererExit, RenderersKeptUntilExitEndCleanly)
{
    const int pid = StartProcess({RUCKUS_RENDERER_KEPT_UNTIL_EXIT});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitProcess(pid), 0);
}
