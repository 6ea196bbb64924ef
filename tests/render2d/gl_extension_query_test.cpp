// The "GLEXT:" query on the real window layer: looked-up entry points, extension words, the
// hide switch, and no window at all.
#include "render2d/gl_extension_query.h"

#include <memory>

#include "window_test_support.h"

namespace {

class GlExtensionQueryTest : public WindowTestBase {
protected:
    void TearDown() override
    {
        gOpenGLRainbows = nullptr;
        WindowTestBase::TearDown();
    }
    // The renderer of a new 320 x 240 window becomes the runtime's; false when none could be made.
    bool Open()
    {
        renderer_ = std::make_unique<OpenGLRainbows>();
        if (!renderer_->CreateGLWindow(0, 320, 240, 0, 60, 0)) return false;
        gOpenGLRainbows = renderer_.get();
        return true;
    }
    std::unique_ptr<OpenGLRainbows> renderer_;
};

TEST_F(GlExtensionQueryTest, EntryPointsAndExtensionWords)
{
    ASSERT_TRUE(Open());
    EXPECT_EQ(QueryGlExtension("glActiveTextureARB"), 1);
    EXPECT_EQ(QueryGlExtension("GL_ARB_multitexture"), 1);
    EXPECT_EQ(QueryGlExtension("GL_ARB_multi"), 0);              // a prefix is no word
    EXPECT_EQ(QueryGlExtension("glNoSuchEntryPoint"), 0);        // Mesa would resolve it
    EXPECT_EQ(QueryGlExtension(""), 0);
}

TEST_F(GlExtensionQueryTest, HiddenGroupAnswersZero)
{
    SetHiddenGlExtensions(GL_HIDE_MULTITEXTURE);
    ASSERT_TRUE(Open());
    EXPECT_EQ(QueryGlExtension("glActiveTextureARB"), 0);
    EXPECT_EQ(QueryGlExtension("GL_ARB_multitexture"), 0);
}

TEST_F(GlExtensionQueryTest, NoWindowAnswersZero)
{
    gOpenGLRainbows = nullptr;
    EXPECT_EQ(QueryGlExtension("GL_ARB_multitexture"), 0);
    OpenGLRainbows windowless;
    gOpenGLRainbows = &windowless;
    EXPECT_EQ(QueryGlExtension("glActiveTextureARB"), 0);
}

}  // namespace
