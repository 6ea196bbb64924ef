// Frame pacing on the real clock and a real (offscreen) window: the period between flips at
// 60 frames per second (median and the 99th percentile of its deviation from 1000/60 ms) and
// the CPU the waiting thread uses, for the renderer's flip with its frame limiter and for a
// plain loop that swaps, pumps and sleeps to an absolute deadline (the anchor).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render2d/renderer.h"
#include "runtime/clock.h"

namespace {

constexpr int FRAMES = 600;  // 10 s at 60 frames per second
constexpr int RATE = 60;
constexpr double PERIOD_MS = 1000.0 / RATE;

OpenGLRainbows* Renderer()
{
    static std::unique_ptr<OpenGLRainbows> r;
    if (!r) {
        if (!GetEnvVariable("SDL_VIDEODRIVER")) SetEnvVariable("SDL_VIDEODRIVER", "offscreen");
        UseRealClock();
        InitClock();
        auto made = std::make_unique<OpenGLRainbows>();
        if (!made->CreateGLWindow(0, 64, 64, 0, RATE, 0)) return nullptr;
        r = std::move(made);
        gOpenGLRainbows = r.get();
    }
    ActiveWindowSystem().MakeGlCurrent(r->hwnd, r->glContext);
    r->SetFramePeriod(RATE);
    return r.get();
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

// Runs one frame FRAMES times after a first one that sets the pace, then reports the period's
// median, the 99th percentile of |period - 1000/60|, the share of periods within 1 ms of it
// (a loaded machine's late wake-ups show here), and the CPU shares of the waiting thread
// and of the whole process (the latter includes the offscreen driver's own threads).
template <typename Frame>
void MeasureFrames(benchmark::State& state, Frame frame)
{
    std::vector<double> periods;
    double threadShare = 0, processShare = 0;
    for (auto _ : state) {
        periods.clear();
        frame();
        double thread0 = ThreadCpuSeconds(), process0 = ProcessCpuSeconds();
        auto wall0 = std::chrono::steady_clock::now();
        double last = ClockMs();
        for (int i = 0; i < FRAMES; ++i) {
            frame();
            double now = ClockMs();
            periods.push_back(now - last);
            last = now;
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        threadShare = (ThreadCpuSeconds() - thread0) / wall;
        processShare = (ProcessCpuSeconds() - process0) / wall;
    }
    std::vector<double> deviation;
    int withinOneMs = 0;
    for (double p : periods) {
        deviation.push_back(std::fabs(p - PERIOD_MS));
        if (deviation.back() <= 1.0) ++withinOneMs;
    }
    std::sort(periods.begin(), periods.end());
    std::sort(deviation.begin(), deviation.end());
    state.counters["median_ms"] = periods[periods.size() / 2];
    state.counters["p99_dev_ms"] = deviation[std::min(deviation.size() - 1, deviation.size() * 99 / 100)];
    state.counters["within_1ms_pct"] = 100.0 * withinOneMs / static_cast<double>(periods.size());
    state.counters["thread_cpu_pct"] = threadShare * 100.0;
    state.counters["process_cpu_pct"] = processShare * 100.0;
}

void BM_FlipLimiter60(benchmark::State& state)
{
    OpenGLRainbows* r = Renderer();
    if (!r) {
        state.SkipWithError("no window");
        return;
    }
    r->nextFrameTime = ClockMs();
    MeasureFrames(state, [r] { r->Flip(nullptr); });
}

// The anchor: the same swap and pump, then one sleep to an absolute deadline.
void BM_PlainSleepLoop60(benchmark::State& state)
{
    OpenGLRainbows* r = Renderer();
    if (!r) {
        state.SkipWithError("no window");
        return;
    }
    auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(PERIOD_MS));
    auto deadline = std::chrono::steady_clock::now();
    MeasureFrames(state, [&] {
        ActiveWindowSystem().SwapWindow(r->hwnd);
        r->PumpMessages(nullptr);
        deadline += period;
        std::this_thread::sleep_until(deadline);
    });
}

}  // namespace

BENCHMARK(BM_FlipLimiter60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSleepLoop60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
