// The 3D demo: a lit, fogged scene with shadows, a cel-shaded ball, a shader slot, a bundle
// and picking by mouse (the object under the pointer is highlighted and named), until Esc.
// Holding S hides the shadows. RUCKUS_FRAME_LIMIT=n ends it after n frames, so it can run headless.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/frame_loop.h"
#include "app/startup.h"
#include "core/saturate.h"
#include "input_audio/input.h"
#include "platform/system.h"
#include "runtime/clock.h"
#include "tools/demo_scene3d.h"

namespace {

int64_t gFrameLimit = 0;  // 0: until Esc
constexpr int KEY_S = 31;

std::filesystem::path gSceneFolder;

void RemoveSceneFolder()
{
    std::error_code ignored;
    if (!gSceneFolder.empty()) std::filesystem::remove_all(gSceneFolder, ignored);
}

// A new folder of the demo's own under the temporary folder (never one that was there before),
// for the files the scene writes; removed when the program ends.
std::string SceneFolder()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "ruckus_demo_3d-%08x", static_cast<unsigned>(random()));
        std::filesystem::path folder = std::filesystem::path(GetTempFolder()) / name;
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
            gSceneFolder = folder;
            std::atexit(RemoveSceneFolder);
            return folder.string();
        }
    }
    return "";
}

}  // namespace

void ApplyProjectSettings()
{
    gScreenWidth = 640;
    gScreenHeight = 480;
    gFrameRate = 60;
    AppTitleRef() = "Demo 3D";
}

void GameMain()
{
    std::string folder = SceneFolder();
    if (folder.empty()) EndProgram();  // nowhere to write the scene's files
    demo3d::PrepareScene(folder);
    demo3d::LoadScene(folder, folder + "/" + demo3d::BundleFiles()[0]);
    for (int64_t frame = 0;; ++frame) {
        if (gFrameLimit > 0 && frame >= gFrameLimit) EndProgram();
        demo3d::SceneInput input;
        input.time = static_cast<double>(frame) / 60;
        double b1 = 0, b2 = 0;
        GetMouseStateNumber(input.mouseX, input.mouseY, b1, b2);
        input.shadows = KeyDown(KEY_S) == 0;  // S held: no shadows
        demo3d::DrawScene(input);
        ShowScreen();  // Esc ends the program here
    }
}

int main(int argc, char** argv)
{
    if (const char* limit = std::getenv("RUCKUS_FRAME_LIMIT")) gFrameLimit = SaturateToInt(std::atof(limit));
    WinMain(argc, argv, 1, ProgramProcedures{ApplyProjectSettings, GameMain});
}
