// The whole game once more on the real runtime in a fresh child process: offscreen OpenGL with the
// generated media, dummy audio, the fake clock and the autopilot's keys injected between frames.
// Each stage's picture is read back from the frame buffer; the program must end in the last
// ending frame with exit code 0 (a failed list index would exit 1).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/audio.h"
#include "platform/gl.h"
#include "platform/testing/fakes.h"
#include "tests/game/program_run.h"
#include "tests/game/autopilot.h"

namespace {

constexpr double LAST_ENDING_FRAME = 5741;
constexpr double LOOK_AT_COUNTER = 500;  // a stage frame with its layers and enemies up

FakeInputSystem* gKeys = nullptr;
Autopilot* gPilot = nullptr;
std::set<int> gHeld;
bool gStageLooked[3] = {false, false, false};
uint64_t gStagePicture[3] = {0, 0, 0};  // a hash of each stage's picture

// More than a blank screen: many lit pixels in several colours.
bool ScreenShowsAPicture(uint64_t& hash)
{
    int w = gOpenGLRainbows->screenWidth;
    int h = gOpenGLRainbows->screenHeight;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int lit = 0;
    std::set<uint32_t> colours;
    hash = 1469598103934665603ull;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        uint32_t rgb = pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16;
        if (rgb != 0) ++lit;
        if (colours.size() < 64) colours.insert(rgb);
        hash = (hash ^ rgb) * 1099511628211ull;
    }
    return w > 0 && h > 0 && lit > w * h / 2 && colours.size() >= 8;
}

void LookAtStage()
{
    if (gScene != SCENE_GAME) return;
    const double counters[3] = {gStage1Counter, gStage2Counter, gStage3Counter};
    for (int s = 0; s < 3; ++s) {
        if (gStageLevel == 2 * s + 1 && counters[s] == LOOK_AT_COUNTER && !gStageLooked[s]) {
            if (!ScreenShowsAPicture(gStagePicture[s])) std::_Exit(20 + s);
            gStageLooked[s] = true;
        }
    }
}

// Between frames: the last frame's picture is still in the back buffer.
void Between(uint64_t)
{
    LookAtStage();
    gLives = 3;
    std::set<int> keys = gPilot->Keys();
    for (int k : gHeld) {
        if (!keys.count(k)) gKeys->SetKey(k, false);
    }
    for (int k : keys) gKeys->SetKey(k, true);
    gHeld = keys;
}

void CheckTheRunAtExit()
{
    for (int s = 0; s < 3; ++s) {
        if (!gStageLooked[s]) std::_Exit(10 + s);
    }
    // Each stage shows a picture of its own.
    if (gStagePicture[0] == gStagePicture[1] || gStagePicture[1] == gStagePicture[2]) std::_Exit(13);
    if (gStageLevel != 6) std::_Exit(16);
    if (gEndingTimer != LAST_ENDING_FRAME) std::_Exit(17);
}

void PlayThrough()
{
    static Autopilot pilot;
    gPilot = &pilot;
    gKeys = static_cast<FakeInputSystem*>(&ActiveInputSystem());
    ProgramProcedures program = GameProcedures();
    program.frameStart = Between;
    std::atexit(CheckTheRunAtExit);
    char name[] = "ruckus_ace";
    char* argv[] = {name, nullptr};
    WinMain(1, argv, 0, program);
}

class PlayThroughRunTest : public ProgramRunTest {};

TEST_F(PlayThroughRunTest, TheWholeGameRunsToItsEndOnTheRealRuntime)
{
    SetExecutableFolderOverride(std::filesystem::path(RUCKUS_MEDIA_DIR).parent_path().c_str());
    EXPECT_EXIT(
        {
            RedirectStdout();
            UseSdlWindowSystem();
            UseFakeAudioDevice();
            PlayThrough();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Stdout(), "exit\n");
}

}  // namespace
