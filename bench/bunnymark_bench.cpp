// Bunnymark: 5,000 textured 32 x 32 sprites on a 640 x 480 screen per frame, drawn through
// DrawSprite, through raw immediate-mode quads and through SDL2's own renderer; the ratios
// are printed after the runs. Frames end with a one-pixel read so the GPU work is counted.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "render2d/renderer.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render2d/render2d.h"

namespace {

constexpr int WIDTH = 640, HEIGHT = 480, SIDE = 32, BUNNIES = 5000, SPRITE = 1;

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
double gMsDrawSprite = 0, gMsRaw = 0, gMsSdl = 0;

// A bunny-ish picture: an opaque disc with a keyed (transparent) outside.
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

OpenGLRainbows* Renderer()
{
    static std::unique_ptr<OpenGLRainbows> r;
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

template <typename Frame>
double RunFrames(benchmark::State& state, Frame frame)
{
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        frame();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    double ms = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
    state.counters["ms_per_frame"] = ms;
    return ms;
}

void BM_DrawSprite(benchmark::State& state)
{
    OpenGLRainbows* r = Renderer();
    if (!r) return state.SkipWithError("no OpenGL window");
    gMsDrawSprite = RunFrames(state, [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        for (const Bunny& b : gBunnies) r->DrawSprite(SPRITE, b.x, b.y);
        EndFrame();
    });
}

void BM_RawImmediateQuads(benchmark::State& state)
{
    OpenGLRainbows* r = Renderer();
    if (!r) return state.SkipWithError("no OpenGL window");
    const SpriteSlot& s = r->sprites[SPRITE];
    gMsRaw = RunFrames(state, [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture));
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
        EndFrame();
    });
}

void BM_Sdl2Renderer(benchmark::State& state)
{
    if (!GetEnvVariable("SDL_VIDEODRIVER")) SetEnvVariable("SDL_VIDEODRIVER", "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return state.SkipWithError("no SDL video");
    SDL_Window* window = SDL_CreateWindow("bunnymark", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!renderer) renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        if (window) SDL_DestroyWindow(window);
        return state.SkipWithError("no SDL renderer");
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    state.SetLabel(info.name ? info.name : "?");
    std::vector<uint8_t> picture(SIDE * SIDE * 4);
    FillPicture(picture.data());
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, SIDE, SIDE);
    SDL_UpdateTexture(texture, nullptr, picture.data(), SIDE * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    gMsSdl = RunFrames(state, [&] {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const Bunny& b : gBunnies) {
            SDL_Rect dst{b.x, b.y, SIDE, SIDE};
            SDL_RenderCopy(renderer, texture, nullptr, &dst);
        }
        uint8_t px[4];
        SDL_Rect one{0, 0, 1, 1};
        SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ABGR8888, px, 4);
        benchmark::DoNotOptimize(px[0]);
    });
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

BENCHMARK(BM_DrawSprite)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RawImmediateQuads)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Sdl2Renderer)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gMsDrawSprite > 0 && gMsRaw > 0) {
        std::printf("DrawSprite / raw immediate quads: %.3f (target: 1.1 or less)\n", gMsDrawSprite / gMsRaw);
    }
    if (gMsDrawSprite > 0 && gMsSdl > 0) {
        std::printf("DrawSprite / SDL2 renderer:       %.3f (target: below 1)\n", gMsDrawSprite / gMsSdl);
    }
    benchmark::Shutdown();
    return 0;
}
