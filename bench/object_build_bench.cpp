// Building one large object from code through AddVertex3D against pushing the same vertices into
// a std::vector, in the same run (the ratio is printed at the end).
#include <benchmark/benchmark.h>

#include <vector>

#include "objects3d/objects3d.h"
#include "ratio_report.h"
#include "render3d/object_commands.h"
#include "render3d/rainbows3d.h"

namespace {

// A terrain of 224 strips of 450 corners: 100,800 vertices.
constexpr int STRIPS = 224;
constexpr int CORNERS = 450;
constexpr int OBJECT = 7;

// (s * 3 + c) % 64 is at most 63, so each byte (up to 63, 126, 189) stays below 256 and never
// carries into the next channel; for s = 1, c = 2 the value is 5 × 0x030201 = 0x0F0A05.
uint32_t CornerColour(int s, int c) { return static_cast<uint32_t>((s * 3 + c) % 64) * 0x030201u; }

void BM_AddVertex3D(benchmark::State& state)
{
    // The free build functions are driven through gRainbows3D, so this local renderer is installed
    // before the loop and the pointer is cleared after it, leaving nothing that points at it once
    // it is gone.
    Rainbows3D renderer(nullptr);
    gRainbows3D = &renderer;
    for (auto _ : state) {
        // Emptying the object is not timed, so each timed build pays for growing its storage from
        // nothing.
        state.PauseTiming();
        renderer.objects[OBJECT].Empty();  // every build starts without storage
        state.ResumeTiming();
        StartObject3D(OBJECT);
        for (int s = 0; s < STRIPS; ++s) {
            // A strip break comes only between strips (223 of them), matching the GROUP_STRIP
            // markers of the vector version.
            if (s > 0) NewStrip3D();
            for (int c = 0; c < CORNERS; ++c)
                AddVertex3D(c / 2, (c * 7 + s) % 11 * 0.05, s + c % 2, c, s, static_cast<int>(CornerColour(s, c)));
        }
        // Reading the built source data keeps the builds from being optimised away.
        benchmark::DoNotOptimize(renderer.objects[OBJECT].parts[0].frames[0].source.data);
    }
    // The build state is set back to -1 so no later code keeps building into this renderer.
    gBuildObject = -1;
    gRainbows3D = nullptr;
    // 224 × 450 = 100,800 vertices per iteration.
    state.SetItemsProcessed(state.iterations() * STRIPS * CORNERS);
}
BENCHMARK(BM_AddVertex3D)->Unit(benchmark::kMillisecond);

void BM_VectorOfVertices(benchmark::State& state)
{
    for (auto _ : state) {
        // A new vector without reserve each time, so its growth is timed as the object's growth
        // is.
        std::vector<MeshVertex> source;
        for (int s = 0; s < STRIPS; ++s) {
            if (s > 0) {
                MeshVertex marker;
                marker.colour = GROUP_STRIP;
                marker.rgba[0] = marker.rgba[1] = marker.rgba[2] = marker.rgba[3] = 1.0f;
                source.push_back(marker);
            }
            for (int c = 0; c < CORNERS; ++c) {
                MeshVertex v;
                v.position[0] = static_cast<float>(c / 2);
                v.position[1] = static_cast<float>((c * 7 + s) % 11 * 0.05);
                v.position[2] = static_cast<float>(s + c % 2);
                v.u = static_cast<float>(c);
                v.v = -static_cast<float>(s);
                v.colour = CornerColour(s, c);
                // The colour's low byte is red, then green, then blue: 0x0F0A05 gives 5/255,
                // 10/255, 15/255.
                v.rgba[0] = static_cast<float>(v.colour & 0xFF) / 255.0f;
                v.rgba[1] = static_cast<float>(v.colour >> 8 & 0xFF) / 255.0f;
                v.rgba[2] = static_cast<float>(v.colour >> 16 & 0xFF) / 255.0f;
                v.rgba[3] = 1.0f;
                source.push_back(v);
            }
        }
        benchmark::DoNotOptimize(source.data());
    }
    state.SetItemsProcessed(state.iterations() * STRIPS * CORNERS);
}
BENCHMARK(BM_VectorOfVertices)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Runs both benchmarks and reports the first against the second.
    return ratio_report::Main(argc, argv, {{"BM_AddVertex3D", "BM_VectorOfVertices", 50}});
}
