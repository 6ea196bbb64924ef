// The 3D renderer object's construction and destruction, and the frame loop's calls on it.
#include <gtest/gtest.h>

#include "platform/testing/fake_window.h"
#include "render2d/renderer.h"
#include "render3d/rainbows3d.h"

namespace {

// These record the handles passed to the stub entry points; the capture-free lambdas that become
// function pointers can reach only globals.
std::vector<GLhandleARB> gDeleted;
std::vector<GLhandleARB> gUsed;

class Rainbows3DTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gDeleted.clear();
        gUsed.clear();
        saved_ = gGlExtensions;
        // Other tests of this program share a window; these see none.
        gGlExtensions = GlExtensionPointers{};
        savedRenderer_ = gOpenGLRainbows;
        // The global is cleared while renderer_ is built and restored afterwards, so this renderer
        // stays separate from the shared one.
        gOpenGLRainbows = nullptr;
        renderer_ = new OpenGLRainbows();
    }
    void TearDown() override
    {
        delete renderer_;
        gGlExtensions = saved_;
        gOpenGLRainbows = savedRenderer_;
    }
    OpenGLRainbows* renderer_ = nullptr;
    GlExtensionPointers saved_{};
    OpenGLRainbows* savedRenderer_ = nullptr;
};

}  // namespace

TEST_F(Rainbows3DTest, ConstructionRegistersWithThe2DRenderer)
{
    auto* r3 = new Rainbows3D(renderer_);
    EXPECT_EQ(renderer_->renderer3D, r3);
    EXPECT_EQ(r3->objects.count, OBJECT_COUNT);
    // The table's capacity of 4224 is above its count; index 4095 is the last in-use slot checked.
    EXPECT_EQ(r3->objects.capacity, 4224);
    EXPECT_EQ(r3->objects[4095].inUse, 0);
    EXPECT_EQ(r3->currentShader, -1);
    EXPECT_EQ(r3->currentLevel, 0);
    EXPECT_EQ(r3->normalsMode, 2);
    EXPECT_EQ(r3->renderer2D, renderer_);
    EXPECT_EQ(r3->shaders[254].program, 0u);
    delete r3;
}

TEST_F(Rainbows3DTest, ShaderDeletesOnlyWithEntryPointAndContext)
{
    gGlExtensions.glDeleteObjectARB = [](GLhandleARB h) { gDeleted.push_back(h); };
    // The delete entry point is set but no context exists, so the destructor must delete nothing.
    ScopedFakeContext noContext(false);
    auto* r3 = new Rainbows3D(renderer_);
    r3->shaders[5] = ShaderSlot{7, 8, 9};
    delete r3;  // no window, no context: nothing deleted
    EXPECT_TRUE(gDeleted.empty());
}

TEST_F(Rainbows3DTest, UseShaderComparesTheSlotUnsigned)
{
    Rainbows3D r3(renderer_);
    r3.shaders[4].program = 44;
    r3.UseShader(4);  // without the entry point: nothing
    EXPECT_EQ(r3.currentShader, -1);
    gGlExtensions.glUseProgramObjectARB = [](GLhandleARB h) { gUsed.push_back(h); };
    struct Case {
        int slot, current;
        GLhandleARB used;
    };
    // Slot 4 uses program 44 and 254 is still a valid slot, with program 0; 255, -1 and -7 fail
    // the unsigned range check, leave currentShader at -1, and still pass handle 0.
    for (const Case& c : {Case{4, 4, 44}, Case{254, 254, 0}, Case{255, -1, 0}, Case{-1, -1, 0}, Case{-7, -1, 0}}) {
        gUsed.clear();
        r3.UseShader(c.slot);
        EXPECT_EQ(r3.currentShader, c.current) << c.slot;
        EXPECT_EQ(gUsed, std::vector<GLhandleARB>{c.used}) << c.slot;
    }
}

TEST_F(Rainbows3DTest, ShadowPassChangesOnlyOnADifferentState)
{
    Rainbows3D r3(renderer_);
    r3.SetShadowPass(0);
    EXPECT_EQ(r3.shadowPassActive, 0);
    // Any nonzero argument stores 1.
    r3.SetShadowPass(5);
    EXPECT_EQ(r3.shadowPassActive, 1);
    r3.SetShadowPass(0);
    EXPECT_EQ(r3.shadowPassActive, 0);
    SetMipFlag3D(3);
    EXPECT_EQ(g3DMipFlag, 3);
    // The mip flag is a shared global, so it is put back to 0.
    SetMipFlag3D(0);
}

TEST_F(Rainbows3DTest, ShaderDeletesGoThroughTheSharedSeamWithAContext)
{
    gGlExtensions.glDeleteObjectARB = [](GLhandleARB h) { gDeleted.push_back(h); };
    ScopedFakeContext context;
    OpenGLRainbows* saved = gOpenGLRainbows;
    // The destructor deletes through the shared renderer pointer, so it is swapped in for the
    // delete and then restored.
    gOpenGLRainbows = renderer_;
    auto* r3 = new Rainbows3D(renderer_);
    r3->shaders[5] = ShaderSlot{7, 0, 9};
    r3->shaders[0] = ShaderSlot{0, 3, 0};
    delete r3;
    gOpenGLRainbows = saved;
    // Zero handles are skipped, and slot 0's handle is deleted before slot 5's two.
    EXPECT_EQ(gDeleted, (std::vector<GLhandleARB>{3, 7, 9}));
}
