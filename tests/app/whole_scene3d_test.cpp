// The whole 3D command set in one scene, after a real start-up on the offscreen driver: the
// demo's scene drawn through the commands, its pixels read back before the flip, then the
// shutdown with objects, a bundle and a shader loaded; and the demo program run headless.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/data_archive.h"
#include "objects3d/object_store.h"
#include "platform/gl.h"
#include "render2d/renderer.h"
#include "render3d/object_commands.h"
#include "render3d/rainbows3d.h"
#include "core/runtime_services.h"
#include "tests/app/runtime_test_support.h"
#include "tests/files/archive_writer.h"
#include "tests/support/test_support.h"
#include "tools/demo_scene3d.h"

namespace {

struct Pixel {
    int r, g, b;
    int Sum() const { return r + g + b; }
};

std::ostream& operator<<(std::ostream& out, const Pixel& p)
{
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// The back buffer's pixel at a screen position (origin top left).
Pixel ScreenPixel(double x, double y)
{
    unsigned char rgba[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(static_cast<int>(x), gOpenGLRainbows->screenHeight - 1 - static_cast<int>(y), 1, 1, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

class WholeScene3DTest : public RuntimeTestBase {
protected:
    void SetUp() override
    {
        RuntimeTestBase::SetUp();
        UseSdlWindowSystem();
    }
    void TearDown() override
    {
        RuntimeTestBase::TearDown();
        RegisterRuntimeServices({});
    }

    // The bundle's files leave the disk for a data archive, which the loaders then read.
    void MoveBundleIntoArchive()
    {
        std::vector<ArchiveItem> items;
        for (const std::string& name : demo3d::BundleFiles()) {
            std::string bytes = ReadFile(dir_ / name);
            ASSERT_FALSE(bytes.empty()) << name;
            items.push_back({name, bytes});
            std::filesystem::remove(dir_ / name);
        }
        std::string archive = (dir_ / "scene.dat").string();
        WriteFileBytes(archive, BuildArchive(items));
        SetArchivePaths(archive.c_str(), archive.c_str());
    }
};

}  // namespace

TEST_F(WholeScene3DTest, OneFrameFromStart3DToShowScreenThenTheShutdown)
{
    ASSERT_EQ(InitRuntime(0, 1, "Scene"), 1);
    ASSERT_NE(gRainbows3D, nullptr);
    std::string folder = dir_.string();
    demo3d::PrepareScene(folder);
    MoveBundleIntoArchive();
    int shaderLoaded = demo3d::LoadScene(folder, "ship.ddw");
    EXPECT_EQ(shaderLoaded, gGlExtensions.glCreateShaderObjectARB ? 1 : 0);

    // What was loaded: the cube back from its file, the bundle from the archive.
    EXPECT_EQ(TriangleCount3D(demo3d::CUBE_LOADED), 12);
    EXPECT_EQ(TriangleCount3D(demo3d::CUBE_LOADED), TriangleCount3D(demo3d::CUBE));
    const ObjectRecord& ship = gRainbows3D->objects[demo3d::SHIP];
    EXPECT_EQ(ship.multiPart, 1);
    ASSERT_EQ(ship.parts.count, 1);
    EXPECT_EQ(TriangleCount3D(demo3d::SHIP), 8);
    ASSERT_EQ(ship.textureIds.count, 1);
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(ship.textureIds[0])));
    while (glGetError() != GL_NO_ERROR) {
    }

    // A frame without picking and without shadows finds where the cube is and how the ground
    // looks unshaded; the next one picks at the cube, with shadows.
    demo3d::SceneOutput first = demo3d::DrawScene({.shadows = false});
    EXPECT_EQ(first.picked, -1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Pixel unshadowed = ScreenPixel(first.shadowX, first.shadowY);
    Pixel openBefore = ScreenPixel(first.openX, first.openY);
    double cubeX = first.screenX[demo3d::CUBE_LOADED], cubeY = first.screenY[demo3d::CUBE_LOADED];
    ASSERT_GT(cubeX, 0);
    ASSERT_GT(cubeY, 0);
    demo3d::SceneOutput out = demo3d::DrawScene({.time = 0, .mouseX = cubeX, .mouseY = cubeY});
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_EQ(out.picked, demo3d::CUBE_LOADED);
    EXPECT_GT(out.pickDistance, 0);
    EXPECT_GE(out.pickFace, 0);
    EXPECT_LT(out.pickFace, 12);
    EXPECT_EQ(out.probeHitsBall, 1);
    for (int object : demo3d::PICKABLE) {
        EXPECT_GT(out.screenX[object], 0) << object;
        EXPECT_LT(out.screenX[object], 640) << object;
        EXPECT_GT(out.screenY[object], 0) << object;
        EXPECT_LT(out.screenY[object], 480) << object;
    }

    Pixel cube = ScreenPixel(cubeX, cubeY);
    Pixel ship3 = ScreenPixel(out.screenX[demo3d::SHIP], out.screenY[demo3d::SHIP]);
    Pixel ball = ScreenPixel(out.screenX[demo3d::BALL], out.screenY[demo3d::BALL]);
    Pixel gem = ScreenPixel(out.screenX[demo3d::GEM], out.screenY[demo3d::GEM]);
    Pixel sprite = ScreenPixel(out.spriteX, out.spriteY);
    Pixel open = ScreenPixel(out.openX, out.openY);
    Pixel shadow = ScreenPixel(out.shadowX, out.shadowY);
    Pixel sky = ScreenPixel(320, 2);
    ::testing::Message seen;
    seen << "cube " << cube << " ship " << ship3 << " ball " << ball << " gem " << gem << " sprite " << sprite
         << " open " << open << " shadow " << shadow << " unshadowed " << unshadowed << " sky " << sky;
    SCOPED_TRACE(seen);
    EXPECT_EQ(sky.Sum(), 0);
    // The picked cube wears the glow sprite (yellow), lit.
    EXPECT_GT(cube.r, cube.b + 40);
    EXPECT_GT(cube.g, cube.b + 20);
    // The bundle's hull texture is blue; the ball's palette orange.
    EXPECT_GT(ship3.b, ship3.r + 20);
    EXPECT_GT(ball.r, ball.b + 20);
    // The shader colours the gem green-turquoise, whatever the lights.
    if (shaderLoaded) {
        EXPECT_GT(gem.g, gem.r + 60);
        EXPECT_GT(gem.g, gem.b);
    }
    // The billboard is the glow sprite; the ground is green.
    EXPECT_GT(sprite.r, sprite.b + 60);
    EXPECT_GT(open.g, open.r);
    EXPECT_GT(open.g, open.b);
    // The cube's shadow halves the ground there (black at alpha 127 over it) and nowhere else.
    EXPECT_NEAR(shadow.r, unshadowed.r * 128 / 255, 2);
    EXPECT_NEAR(shadow.g, unshadowed.g * 128 / 255, 2);
    EXPECT_NEAR(shadow.b, unshadowed.b * 128 / 255, 2);
    EXPECT_GT(unshadowed.g, unshadowed.r);
    EXPECT_NEAR(open.Sum(), openBefore.Sum(), 3);

    // The picked object's name in white letters about its label point.
    ASSERT_GT(out.labelX, 20);
    ASSERT_GT(out.labelY, 20);
    int white = 0;
    for (int dy = -20; dy <= 20; ++dy) {
        for (int dx = -30; dx <= 30; ++dx) {
            Pixel p = ScreenPixel(out.labelX + dx, out.labelY + dy);
            if (p.r > 200 && p.g > 200 && p.b > 200) ++white;
        }
    }
    EXPECT_GT(white, 8);

    ShowScreen();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(gRainbows3D->shadowPassActive, 0);

    // The shutdown with objects, a bundle and a shader slot loaded.
    ShutdownRuntime();
    EXPECT_EQ(gRainbows3D, nullptr);
    EXPECT_EQ(gOpenGLRainbows, nullptr);
    EXPECT_NE(Log().find("prx is shut down\n"), std::string::npos);
}

// With every extension, and without multitexturing, buffer objects and shader objects (the
// special lights then draw plainly, the gem by the fixed pipeline).
TEST_F(WholeScene3DTest, TheDemoProgramRunsHeadlessUntilItsFrameLimit)
{
    for (std::string hidden : {"", "multitexture,shader"}) {
        SCOPED_TRACE(hidden);
        std::string out = (dir_ / "out.txt").string();
        std::string command = LeakCheckEnvironment(RUCKUS_LEAK_CHECK_PRELOAD) + "TEMP='" + dir_.string() + "' RUCKUS_GL_HIDE='" + hidden +
                              "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy RUCKUS_FRAME_LIMIT=5 '" RUCKUS_DEMO_3D
                              "' > '" + out + "' 2>&1";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << ReadFile(out);
        EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(out);
        EXPECT_NE(ReadFile(out).find("exit\n"), std::string::npos) << ReadFile(out);
        EXPECT_NE(Log().find("prx is shut down\n"), std::string::npos) << Log();
        // The files it wrote went with its folder.
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            EXPECT_EQ(entry.path().filename().string().rfind("ruckus_demo_3d", 0), std::string::npos) << entry.path();
        }
    }
}
