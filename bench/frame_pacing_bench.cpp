// Frame pacing on the real clock: the period between flips at 60 frames per second (median
// and 99th percentile) and the share of one CPU the limiter uses while it waits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "runtime/clock.h"
#include "render2d/renderer.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "platform/testing/fakes.h"

namespace {

constexpr int FRAMES = 90;  // 1.5 s at 60 frames per second

void BM_FramePacing60(benchmark::State& state)
{
    UseRealClock();
    FakeWindowSystem& ws = UseFakeWindowSystem();  // no drawing: the limiter alone
    auto* r = new OpenGLRainbows();
    r->hwnd = ws.CreateWindow("bench", 0, 0, 64, 64, 0);
    InitClock();
    r->SetFramePeriod(60);
    std::vector<double> periods;
    double cpuShare = 0;
    for (auto _ : state) {
        periods.clear();
        r->nextFrameTime = ClockMs();
        r->Flip(nullptr);
        std::clock_t cpu0 = std::clock();
        auto wall0 = std::chrono::steady_clock::now();
        double last = ClockMs();
        for (int i = 0; i < FRAMES; ++i) {
            r->Flip(nullptr);
            double now = ClockMs();
            periods.push_back(now - last);
            last = now;
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpuShare = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC / wall;
    }
    std::sort(periods.begin(), periods.end());
    state.counters["median_ms"] = periods[periods.size() / 2];
    state.counters["p99_ms"] = periods[std::min(periods.size() - 1, periods.size() * 99 / 100)];
    state.counters["cpu_share"] = cpuShare;
    delete r;
    UseSdlWindowSystem();
}
BENCHMARK(BM_FramePacing60)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
