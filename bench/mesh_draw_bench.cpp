// Mesh drawing: 1,000 objects of 1,000 triangles per frame on a 640 x 480 screen, drawn by the
// 3D commands through the static vertex buffer, through client memory (buffer entry points
// nulled) and with a blended (copied and streamed) frame; beside them a raw OpenGL loop over the
// same vertex buffers (per object: the model matrix, its buffer bound, the pointers set,
// glDrawArrays). Before timing, one frame of the static-buffer path and one of the raw loop are
// read back whole and must light the same pixels. The variants' runs are interleaved; the
// medians and their ratios to the raw loop are printed after the runs. Frames end with a
// one-pixel read so the GPU work is counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "frame_timing.h"
#include "objects3d/object_store.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render2d/renderer.h"
#include "render3d/commands3d.h"
#include "render3d/rainbows3d.h"

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;
constexpr int OBJECTS = 1000, COLUMNS = 40, ROWS = 25;
constexpr int CELLS_X = 25, CELLS_Y = 20;  // two triangles a cell: 1,000 triangles
constexpr int REPETITIONS = 5, FRAMES = 5;

std::vector<double> gMsStatic, gMsClient, gMsBlended, gMsRaw;
std::vector<Matrix4> gModels;  // the model matrix of each object, as the commands make it

// One part of two frames: a grid of CELLS_X x CELLS_Y cells in a unit square, 16 colours; the
// second frame is the first pushed out along z at its centre.
void FillGridPart(MeshObjectX& part)
{
    for (int f = 0; f < 2; ++f) {
        part.frames.Append(MeshFrame());
        GrowArray<MeshVertex>& source = part.frames[f].source;
        MeshVertex marker;
        marker.colour = GROUP_TRIANGLES;
        ColourToRgba(marker.colour, marker.rgba);
        source.Append(marker);
        auto corner = [&](int i, int j) {
            MeshVertex v;
            v.position[0] = static_cast<float>(i) / CELLS_X - 0.5f;
            v.position[1] = static_cast<float>(j) / CELLS_Y - 0.5f;
            float dx = v.position[0], dy = v.position[1];
            v.position[2] = f == 0 ? 0.0f : 0.2f * (0.5f - (dx * dx + dy * dy));
            v.normal[2] = 1;
            v.u = static_cast<float>(i) / CELLS_X;
            v.v = static_cast<float>(j) / CELLS_Y;
            v.colour = 0x204000u + static_cast<uint32_t>((i + j) % 16) * 0x10u;
            ColourToRgba(v.colour, v.rgba);
            source.Append(v);
        };
        for (int j = 0; j < CELLS_Y; ++j) {
            for (int i = 0; i < CELLS_X; ++i) {
                corner(i, j);
                corner(i + 1, j);
                corner(i + 1, j + 1);
                corner(i, j);
                corner(i + 1, j + 1);
                corner(i, j + 1);
            }
        }
    }
    part.BuildPalette();
    part.BuildTriangleLists();
    part.ComputeBounds();
}

// Made on first use; main ends them before the window layer goes at exit.
std::unique_ptr<OpenGLRainbows> gRenderer;
std::unique_ptr<Rainbows3D> gRenderer3D;

void EndRenderers()
{
    gRainbows3D = nullptr;
    gRenderer3D.reset();
    gOpenGLRainbows = nullptr;
    gRenderer.reset();
}

OpenGLRainbows* Renderer()
{
    std::unique_ptr<OpenGLRainbows>& r = gRenderer;
    std::unique_ptr<Rainbows3D>& r3 = gRenderer3D;
    if (!r) {
        if (!GetEnvVariable("SDL_VIDEODRIVER")) SetEnvVariable("SDL_VIDEODRIVER", "offscreen");
        UseSdlWindowSystem();
        auto made = std::make_unique<OpenGLRainbows>();
        if (!made->CreateGLWindow(0, WIDTH, HEIGHT, 0, 60, 0)) return nullptr;
        r = std::move(made);
        gOpenGLRainbows = r.get();
        r->alphaLevel = 1.0f;
        r3 = std::make_unique<Rainbows3D>(r.get());
        gRainbows3D = r3.get();
        for (int n = 0; n < OBJECTS; ++n) {
            ObjectRecord& record = r3->objects[n];
            record.parts.Append(MeshObjectX());
            FillGridPart(record.parts[0]);
            record.inUse = 1;
        }
    }
    ActiveWindowSystem().MakeGlCurrent(r->hwnd, r->glContext);
    return r.get();
}

float ObjectX(int n) { return (static_cast<float>(n % COLUMNS) - (COLUMNS - 1) * 0.5f) * 1.1f; }
float ObjectY(int n) { return (static_cast<float>(n / COLUMNS) - (ROWS - 1) * 0.5f) * 1.1f; }

void StartFrame()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Start3D(1, 1000, 45);
    SetCamera3D(0, 0, 40, 0, 0, 0);
}

void EndFrame()
{
    uint8_t px[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    benchmark::DoNotOptimize(px[0]);
}

// The program's way: move, then draw frame 0 or a blend of frames 0 and 1.
void CommandFrame(bool blended)
{
    StartFrame();
    for (int n = 0; n < OBJECTS; ++n) {
        Move3D(ObjectX(n), ObjectY(n), 0);
        if (blended) {
            DrawObjectAnimated3D(n, 0, 1, 0.5, 1);
        } else {
            DrawObject3D(n, 0);
        }
    }
}

void ClientMemoryFrame()
{
    GlExtensionPointers saved = gGlExtensions;
    gGlExtensions.glBindBufferARB = nullptr;
    gGlExtensions.glGenBuffersARB = nullptr;
    gGlExtensions.glBufferDataARB = nullptr;
    CommandFrame(false);
    gGlExtensions = saved;
}

// Raw OpenGL over the same buffers with the state the commands leave for these meshes.
void RawFrame()
{
    StartFrame();
    const GlExtensionPointers& p = gGlExtensions;
    glEnable(GL_COLOR_MATERIAL);
    glColor4f(1, 1, 1, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (int n = 0; n < OBJECTS; ++n) {
        const MeshObjectX& part = gRainbows3D->objects[n].parts[0];
        glPushMatrix();
        glMultMatrixf(gModels[static_cast<size_t>(n)].m);
        p.glBindBufferARB(GL_ARRAY_BUFFER, part.staticBuffer);
        glVertexPointer(3, GL_FLOAT, MESH_VERTEX_STRIDE, nullptr);
        glColorPointer(4, GL_FLOAT, MESH_VERTEX_STRIDE, reinterpret_cast<const void*>(76));
        glDrawArrays(GL_TRIANGLES, 0, part.frame0Triangles.count);
        glPopMatrix();
    }
    p.glBindBufferARB(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisable(GL_COLOR_MATERIAL);
}

std::vector<uint8_t> FrameRgba()
{
    std::vector<uint8_t> rgba(static_cast<size_t>(WIDTH) * HEIGHT * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// One frame of the commands (which makes the static buffers) and one of the raw loop: the
// same pixels lit the same. The model matrices for the raw loop are taken on the way.
bool SamePixels()
{
    if (!Renderer()) {
        std::printf("pixel check: no OpenGL window\n");
        return false;
    }
    if (!gGlExtensions.glBindBufferARB) {
        std::printf("pixel check: no buffer objects\n");
        return false;
    }
    StartFrame();
    gModels.clear();
    for (int n = 0; n < OBJECTS; ++n) {
        Move3D(ObjectX(n), ObjectY(n), 0);
        gModels.push_back(gRainbows3D->ComputeModelMatrix());
        DrawObject3D(n, 0);
    }
    std::vector<uint8_t> commands = FrameRgba();
    RawFrame();
    std::vector<uint8_t> raw = FrameRgba();
    size_t lit = 0, differing = 0;
    for (size_t i = 0; i < commands.size(); i += 4) {
        lit += (commands[i] | commands[i + 1] | commands[i + 2]) ? 1 : 0;
        differing += std::memcmp(&commands[i], &raw[i], 3) != 0;
    }
    std::printf("pixel check: %zu pixels lit; differing between the commands and the raw loop: %zu\n", lit,
                differing);
    return lit > 0 && differing == 0;
}

template <typename Frame>
void RunFrames(benchmark::State& state, std::vector<double>& samples, Frame frame)
{
    if (!Renderer()) return state.SkipWithError("no OpenGL window");
    frame_timing::RunFrames(state, samples, [&] {
        frame();
        EndFrame();
    });
}

void BM_StaticBuffer(benchmark::State& state) { RunFrames(state, gMsStatic, [] { CommandFrame(false); }); }
void BM_ClientMemory(benchmark::State& state) { RunFrames(state, gMsClient, [] { ClientMemoryFrame(); }); }
void BM_BlendedFrame(benchmark::State& state) { RunFrames(state, gMsBlended, [] { CommandFrame(true); }); }
void BM_RawLoop(benchmark::State& state) { RunFrames(state, gMsRaw, [] { RawFrame(); }); }

BENCHMARK(BM_StaticBuffer)->Unit(benchmark::kMillisecond)->Iterations(FRAMES)->Repetitions(REPETITIONS);
BENCHMARK(BM_ClientMemory)->Unit(benchmark::kMillisecond)->Iterations(FRAMES)->Repetitions(REPETITIONS);
BENCHMARK(BM_BlendedFrame)->Unit(benchmark::kMillisecond)->Iterations(FRAMES)->Repetitions(REPETITIONS);
BENCHMARK(BM_RawLoop)->Unit(benchmark::kMillisecond)->Iterations(FRAMES)->Repetitions(REPETITIONS);

}  // namespace

int main(int argc, char** argv)
{
    frame_timing::InitializeInterleaved(argc, argv);
    if (!SamePixels()) {
        std::printf("the commands and the raw loop do not draw the same pixels: no timing\n");
        EndRenderers();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    using frame_timing::Median;
    double st = Median(gMsStatic), cm = Median(gMsClient), bl = Median(gMsBlended), raw = Median(gMsRaw);
    std::printf("medians, ms per frame: static buffer %.3f, client memory %.3f, blended frame %.3f, raw loop %.3f\n",
                st, cm, bl, raw);
    if (raw > 0) {
        std::printf("static buffer / raw loop: %.3f (target: 1.5 or less)\n", st / raw);
        std::printf("client memory / raw loop: %.3f\n", cm / raw);
        std::printf("blended frame / raw loop: %.3f\n", bl / raw);
    }
    benchmark::Shutdown();
    EndRenderers();
    return 0;
}
