// Start-up to the first shown frame on a real window (run with SDL_VIDEODRIVER=offscreen):
// the game from process start to the flip of the first frame of its own loop, against a bare
// window with an OpenGL context showing one cleared frame. Each sample is a fresh forked process,
// so the video system, the GL driver and the game's media load cold; the two variants alternate
// and the medians are compared. The game's figure holds the frames its screen-mode change shows
// before the loop (five, each paced by the frame limiter); their time is printed beside the
// ratio, and the ratio without them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "app/frame_loop.h"
#include "app/startup.h"
#include "game/game.h"
#include "platform/gl.h"
#include "platform/window.h"
#include "render2d/renderer.h"
#include "runtime/clock.h"

namespace {

constexpr int SAMPLES = 7;
int gReadyFd = -1;

// Tells the parent the first frame is shown, with the milliseconds of the set-up frames before
// it, and leaves without shutting anything down.
[[noreturn]] void Ready(double setupMs)
{
    char message[1 + sizeof setupMs] = {1};
    std::memcpy(message + 1, &setupMs, sizeof setupMs);
    ssize_t ignored = write(gReadyFd, message, sizeof message);
    (void)ignored;
    _exit(0);
}

double gSetupStart = -1;  // ClockMs at the start of the first frame shown before the loop

// The hook runs at the start of each ShowScreen. Frames before the loop's first are set-up
// frames: they run from the first one's start to the end of the last one's flip, which its
// frame limiter holds until that frame's deadline (the renderer's next deadline less one period).
// The loop's first frame is drawn when its ShowScreen starts: it is shown as ShowScreen would
// show it (messages pumped, then the flip's swap), without the limiter's wait after the swap.
void ReadyAtFirstLoopFrame(uint64_t frame)
{
    const uint64_t first = GameLoopFirstFrame();
    if (first == 0) {
        if (gSetupStart < 0) gSetupStart = ClockMs();
        return;
    }
    if (frame != first || !gOpenGLRainbows) return;
    OpenGLRainbows& r = *gOpenGLRainbows;
    const double setupMs = gSetupStart < 0 ? 0 : r.nextFrameTime - r.framePeriod - gSetupStart;
    r.PumpMessages(nullptr);
    r.LeaveScreen();
    ActiveWindowSystem().SwapWindow(r.hwnd);
    Ready(setupMs);
}

[[noreturn]] void RunGame()
{
    SetExecutableFolderOverride(std::filesystem::path(RUCKUS_MEDIA_DIR).parent_path().c_str());
    ProgramProcedures program = GameProcedures();
    program.frameStart = ReadyAtFirstLoopFrame;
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
    Ready(0);
}

struct Sample {
    double ms = -1;       // from fork to the child's first frame; negative when the child failed
    double setupMs = 0;   // of that, the set-up frames before the game's loop
};

Sample TimeChild(void (*run)())
{
    int fds[2];
    if (pipe(fds) != 0) return {};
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
    Sample s;
    double setupMs = 0;
    if (got == 1 && read(fds[0], &setupMs, sizeof setupMs) == static_cast<ssize_t>(sizeof setupMs)) {
        s.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        s.setupMs = setupMs;
    }
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return s;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_StartUpToFirstFrame(benchmark::State& state)
{
    std::vector<double> game, bare, setup, gameWithoutSetup;
    for (auto _ : state) {
        for (int i = 0; i < SAMPLES; ++i) {
            // Alternate, starting with each in turn, so drift touches both alike.
            bool gameFirst = i % 2 == 0;
            Sample a = TimeChild(gameFirst ? RunGame : RunBareWindow);
            Sample b = TimeChild(gameFirst ? RunBareWindow : RunGame);
            const Sample& g = gameFirst ? a : b;
            const Sample& w = gameFirst ? b : a;
            if (g.ms < 0 || w.ms < 0) {
                state.SkipWithError("a child did not reach its first frame");
                return;
            }
            game.push_back(g.ms);
            bare.push_back(w.ms);
            setup.push_back(g.setupMs);
            gameWithoutSetup.push_back(g.ms - g.setupMs);
        }
    }
    const double g = Median(game), w = Median(bare), s = Median(setup), gs = Median(gameWithoutSetup);
    state.counters["game_ms"] = g;
    state.counters["bare_window_ms"] = w;
    state.counters["ratio"] = w > 0 ? g / w : 0;
    state.counters["setup_frames_ms"] = s;
    state.counters["ratio_without_setup_frames"] = w > 0 ? gs / w : 0;
    std::printf("start-up to first frame (median of %zu): game %.1f ms, bare window %.1f ms, ratio %.2f; "
                "of the game's, the screen-mode set-up frames %.1f ms; without them game %.1f ms, ratio %.2f\n",
                game.size(), g, w, w > 0 ? g / w : 0, s, gs, w > 0 ? gs / w : 0);
}
BENCHMARK(BM_StartUpToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
