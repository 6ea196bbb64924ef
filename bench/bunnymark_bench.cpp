// Bunnymark: 5,000 textured 32 x 32 sprites on a 640 x 480 screen per frame, drawn through
// DrawSprite, through raw immediate-mode quads and through SDL2's own renderer. All three draw
// the same picture the same way (alpha blending, nearest filtering, whole-pixel positions); before
// timing, one frame of each is read back whole and the three must light the same pixels. The
// variants run interleaved in random order, several times each; the medians and their ratios are
// printed after the runs. Frames end with a one-pixel read so the GPU work is counted.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame_timing.h"
#include "render2d/renderer.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render2d/graphics_commands.h"
#include "render2d/render2d.h"

namespace {

constexpr int WIDTH = 640, HEIGHT = 480, SIDE = 32, BUNNIES = 5000, SPRITE = 1;
constexpr int REPETITIONS = 9, FRAMES = 30;  // runs of each variant, frames per run

struct Bunny {
    int x, y;
};

std::vector<Bunny> MakeBunnies()
{
    std::vector<Bunny> b(BUNNIES);
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (Bunny& bunny : b) bunny = {static_cast<int>(next() % (WIDTH - SIDE)), static_cast<int>(next() % (HEIGHT - SIDE))};
    return b;
}

const std::vector<Bunny> gBunnies = MakeBunnies();
std::vector<double> gMsDrawSprite, gMsRaw, gMsSdl;  // ms per frame, one per repetition

// A bunny-ish picture: an opaque disc with a transparent outside (alpha only 0 or 255).
void FillPicture(uint8_t* rgba)
{
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            uint8_t* p = rgba + (y * SIDE + x) * 4;
            int dx = x - 16, dy = y - 16;
            bool inside = dx * dx + dy * dy < 15 * 15;
            p[0] = static_cast<uint8_t>(200 + x);
            p[1] = static_cast<uint8_t>(100 + y * 3);
            p[2] = 180;
            p[3] = inside ? 255 : 0;
        }
    }
}

// Made on first use; main ends it before the window layer goes at exit.
std::unique_ptr<OpenGLRainbows> gRenderer;

void EndRenderer()
{
    if (gRenderer) ActiveWindowSystem().MakeGlCurrent(gRenderer->hwnd, gRenderer->glContext);
    gOpenGLRainbows = nullptr;
    gRenderer.reset();
}

OpenGLRainbows* Renderer()
{
    std::unique_ptr<OpenGLRainbows>& r = gRenderer;
    if (!r) {
        if (!GetEnvVariable("SDL_VIDEODRIVER")) SetEnvVariable("SDL_VIDEODRIVER", "offscreen");
        auto made = std::make_unique<OpenGLRainbows>();
        if (!made->CreateGLWindow(0, WIDTH, HEIGHT, 0, 60, 0)) return nullptr;
        RgbaImage image;
        image.Resize(SIDE, SIDE);
        FillPicture(image.pixels);
        made->SpriteFromImage(SPRITE, image, false);
        r = std::move(made);
        gOpenGLRainbows = r.get();
    }
    ActiveWindowSystem().MakeGlCurrent(r->hwnd, r->glContext);
    r->SetViewport(0, 0, 0, 0);
    return r.get();
}

void EndFrame()
{
    uint8_t px[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    benchmark::DoNotOptimize(px[0]);
}

// The drawing state of every variant: blend by source alpha, no alpha test, nearest texels.
void ProjectFrame(OpenGLRainbows& r)
{
    SetAlphaMode(-1.0);  // blending with the source alpha at full level; switches the alpha test off
    r.SetSmoothFiltering(0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (const Bunny& b : gBunnies) r.DrawSprite(SPRITE, b.x, b.y);
}

void RawFrame(OpenGLRainbows& r)
{
    const SpriteSlot& s = r.sprites[SPRITE];
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    for (const Bunny& b : gBunnies) {
        glBegin(GL_QUADS);
        glTexCoord2f(s.uMax, s.vMax);
        glVertex2i(b.x + SIDE, b.y);
        glTexCoord2f(0, s.vMax);
        glVertex2i(b.x, b.y);
        glTexCoord2f(0, 0);
        glVertex2i(b.x, b.y + SIDE);
        glTexCoord2f(s.uMax, 0);
        glVertex2i(b.x + SIDE, b.y + SIDE);
        glEnd();
    }
}

// SDL2's renderer in a window of its own, kept for the whole run.
struct SdlTarget {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::string name;
};

SdlTarget* Sdl()
{
    static SdlTarget target;
    static bool tried = false;
    if (tried) return target.texture ? &target : nullptr;
    tried = true;
    if (!GetEnvVariable("SDL_VIDEODRIVER")) SetEnvVariable("SDL_VIDEODRIVER", "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    target.window = SDL_CreateWindow("bunnymark", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_HIDDEN);
    if (!target.window) return nullptr;
    target.renderer = SDL_CreateRenderer(target.window, -1, SDL_RENDERER_ACCELERATED);
    if (!target.renderer) target.renderer = SDL_CreateRenderer(target.window, -1, 0);
    if (!target.renderer) return nullptr;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(target.renderer, &info);
    target.name = info.name ? info.name : "?";
    std::vector<uint8_t> picture(SIDE * SIDE * 4);
    FillPicture(picture.data());
    target.texture = SDL_CreateTexture(target.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, SIDE, SIDE);
    if (!target.texture) return nullptr;
    SDL_UpdateTexture(target.texture, nullptr, picture.data(), SIDE * 4);
    SDL_SetTextureBlendMode(target.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(target.texture, SDL_ScaleModeNearest);
    return &target;
}

void SdlFrame(SdlTarget& t)
{
    SDL_SetRenderDrawColor(t.renderer, 0, 0, 0, 255);
    SDL_RenderClear(t.renderer);
    for (const Bunny& b : gBunnies) {
        SDL_Rect dst{b.x, b.y, SIDE, SIDE};
        SDL_RenderCopy(t.renderer, t.texture, nullptr, &dst);
    }
}

void SdlEndFrame(SdlTarget& t)
{
    uint8_t px[4];
    SDL_Rect one{0, 0, 1, 1};
    SDL_RenderReadPixels(t.renderer, &one, SDL_PIXELFORMAT_ABGR8888, px, 4);
    benchmark::DoNotOptimize(px[0]);
}

// One whole frame as red, green, blue per pixel, rows top-down.
std::vector<uint8_t> GlFrameRgb()
{
    std::vector<uint8_t> rgba(static_cast<size_t>(WIDTH) * HEIGHT * 4), rgb;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (int row = HEIGHT - 1; row >= 0; --row)
        for (int x = 0; x < WIDTH; ++x) rgb.insert(rgb.end(), &rgba[(static_cast<size_t>(row) * WIDTH + x) * 4], &rgba[(static_cast<size_t>(row) * WIDTH + x) * 4 + 3]);
    return rgb;
}

std::vector<uint8_t> SdlFrameRgb(SdlTarget& t)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(WIDTH) * HEIGHT * 4), rgb;
    SDL_RenderReadPixels(t.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(), WIDTH * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
    return rgb;
}

size_t DifferentPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3) n += std::memcmp(&a[i], &b[i], 3) != 0;
    return n;
}

// One frame of each variant read back whole: they must light exactly the same pixels.
bool SamePixels()
{
    SdlTarget* sdl = Sdl();       // first: making SDL's renderer may switch contexts ...
    OpenGLRainbows* r = Renderer();  // ... and this makes the project's current again
    if (!r || !sdl) {
        std::printf("pixel check: no OpenGL window or no SDL renderer\n");
        return false;
    }
    ProjectFrame(*r);
    std::vector<uint8_t> project = GlFrameRgb();
    RawFrame(*r);
    std::vector<uint8_t> raw = GlFrameRgb();
    SdlFrame(*sdl);
    std::vector<uint8_t> sdlPixels = SdlFrameRgb(*sdl);
    size_t lit = 0;
    for (size_t i = 0; i < project.size(); i += 3) lit += project[i] | project[i + 1] | project[i + 2] ? 1 : 0;
    size_t rawDiff = DifferentPixels(project, raw), sdlDiff = DifferentPixels(project, sdlPixels);
    std::printf("pixel check: %zu pixels lit; differing from DrawSprite: raw GL %zu, SDL2 renderer (%s) %zu\n", lit,
                rawDiff, sdl->name.c_str(), sdlDiff);
    return lit > 0 && rawDiff == 0 && sdlDiff == 0;
}

using frame_timing::Median;
using frame_timing::RunFrames;

void BM_DrawSprite(benchmark::State& state)
{
    OpenGLRainbows* r = Renderer();
    if (!r) return state.SkipWithError("no OpenGL window");
    RunFrames(state, gMsDrawSprite, [&] {
        ProjectFrame(*r);
        EndFrame();
    });
}

void BM_RawImmediateQuads(benchmark::State& state)
{
    OpenGLRainbows* r = Renderer();
    if (!r) return state.SkipWithError("no OpenGL window");
    RunFrames(state, gMsRaw, [&] {
        RawFrame(*r);
        EndFrame();
    });
}

void BM_Sdl2Renderer(benchmark::State& state)
{
    SdlTarget* t = Sdl();
    if (!t) return state.SkipWithError("no SDL renderer");
    state.SetLabel(t->name);
    RunFrames(state, gMsSdl, [&] {
        SdlFrame(*t);
        SdlEndFrame(*t);
    });
}

BENCHMARK(BM_DrawSprite)->Unit(benchmark::kMillisecond)->Iterations(FRAMES)->Repetitions(REPETITIONS);
BENCHMARK(BM_RawImmediateQuads)->Unit(benchmark::kMillisecond)->Iterations(FRAMES)->Repetitions(REPETITIONS);
BENCHMARK(BM_Sdl2Renderer)->Unit(benchmark::kMillisecond)->Iterations(FRAMES)->Repetitions(REPETITIONS);

}  // namespace

int main(int argc, char** argv)
{
    frame_timing::InitializeInterleaved(argc, argv);
    if (!SamePixels()) {
        std::printf("the variants do not draw the same pixels: no timing\n");
        EndRenderer();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    double sprite = Median(gMsDrawSprite), raw = Median(gMsRaw), sdl = Median(gMsSdl);
    std::printf("medians over %zu/%zu/%zu runs, ms per frame: DrawSprite %.3f, raw immediate quads %.3f, SDL2 renderer %.3f\n",
                gMsDrawSprite.size(), gMsRaw.size(), gMsSdl.size(), sprite, raw, sdl);
    if (sprite > 0 && raw > 0) std::printf("DrawSprite / raw immediate quads: %.3f (target: 1.1 or less)\n", sprite / raw);
    if (sprite > 0 && sdl > 0) std::printf("DrawSprite / SDL2 renderer:       %.3f (target: below 1)\n", sprite / sdl);
    benchmark::Shutdown();
    EndRenderer();
    return 0;
}
