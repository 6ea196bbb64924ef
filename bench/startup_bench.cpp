// Start-up to the first shown frame on a real window (run with SDL_VIDEODRIVER=offscreen):
// the game from process start to the first frame of its own loop, against a bare window with
// an OpenGL context showing one cleared frame. Each sample is a fresh forked process, so the
// video system, the GL driver and the game's media load cold; the two variants alternate and
// the medians are compared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "app/frame_loop.h"
#include "app/startup.h"
#include "game/game.h"
#include "platform/gl.h"
#include "platform/window.h"

namespace {

constexpr int SAMPLES = 7;
int gReadyFd = -1;

// Tells the parent the first frame is shown and leaves without shutting anything down.
[[noreturn]] void Ready()
{
    char byte = 1;
    ssize_t ignored = write(gReadyFd, &byte, 1);
    (void)ignored;
    _exit(0);
}

// The hook runs at the start of each ShowScreen: once the frame after the loop's first one
// begins, that first frame has been drawn and flipped.
void ReadyAfterFirstLoopFrame(uint64_t frame)
{
    uint64_t first = GameLoopFirstFrame();
    if (first != 0 && frame > first) Ready();
}

[[noreturn]] void RunGame()
{
    SetExecutableFolderOverride(std::filesystem::path(RUCKUS_MEDIA_DIR).parent_path().c_str());
    ProgramProcedures program = GameProcedures();
    program.frameStart = ReadyAfterFirstLoopFrame;
    char name[] = "ruckus_ace";
    char* argv[] = {name, nullptr};
    WinMain(1, argv, 1, program);
}

// The platform's floor: window, context, one cleared frame shown.
[[noreturn]] void RunBareWindow()
{
    WindowSystem& ws = ActiveWindowSystem();
    if (!ws.InitVideo()) _exit(2);
    WindowId window = ws.CreateWindow("bare", 0, 0, 640, 480, 0);
    GlContextId context = window ? ws.CreateGlContext(window) : 0;
    if (!context || !ws.MakeGlCurrent(window, context)) _exit(3);
    ws.ShowWindow(window);
    void (*clearColor)(GLclampf, GLclampf, GLclampf, GLclampf) = nullptr;
    void (*clear)(GLbitfield) = nullptr;
    LookUpGlEntry(clearColor, "glClearColor");
    LookUpGlEntry(clear, "glClear");
    if (!clearColor || !clear) _exit(4);
    clearColor(0, 0, 0, 1);
    clear(0x4000 /* colour buffer */);
    ws.SwapWindow(window);
    ws.PumpEvents();
    Ready();
}

// Milliseconds from fork to the child's first frame; negative when the child failed.
double TimeChild(void (*run)())
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::fflush(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        gReadyFd = fds[1];
        // The game writes its own lines to standard output; keep the report readable.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(5);
        run();
    }
    close(fds[1]);
    char byte = 0;
    ssize_t got = pid > 0 ? read(fds[0], &byte, 1) : -1;
    auto t1 = std::chrono::steady_clock::now();
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (got != 1) return -1;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_StartUpToFirstFrame(benchmark::State& state)
{
    std::vector<double> game, bare;
    for (auto _ : state) {
        for (int i = 0; i < SAMPLES; ++i) {
            // Alternate, starting with each in turn, so drift touches both alike.
            bool gameFirst = i % 2 == 0;
            double a = TimeChild(gameFirst ? RunGame : RunBareWindow);
            double b = TimeChild(gameFirst ? RunBareWindow : RunGame);
            double g = gameFirst ? a : b, w = gameFirst ? b : a;
            if (g < 0 || w < 0) {
                state.SkipWithError("a child did not reach its first frame");
                return;
            }
            game.push_back(g);
            bare.push_back(w);
        }
    }
    double g = Median(game), w = Median(bare);
    state.counters["game_ms"] = g;
    state.counters["bare_window_ms"] = w;
    state.counters["ratio"] = w > 0 ? g / w : 0;
    std::printf("start-up to first frame (median of %zu): game %.1f ms, bare window %.1f ms, ratio %.2f\n",
                game.size(), g, w, w > 0 ? g / w : 0);
}
BENCHMARK(BM_StartUpToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
