// Movies in real time through the player: the real clock, a real (offscreen) 640 x 480 window
// and the real audio device (SDL's dummy driver unless another is chosen), H.264 + AAC clips in
// MP4 whose pictures move and carry their number. Counters: pictures shown against pictures
// stamped, and the number of the first picture shown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include "core/basic_string.h"
#include "bench/movie_encode.h"
#include "input_audio/movie.h"
#include "input_audio/sound.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render2d/renderer.h"
#include "runtime/clock.h"
#include "runtime/window_proc.h"

namespace {

constexpr int SOUND_RATE = 48000;

// Picture i's number as a colour: 216 colours, 40 apart in each channel.
void IndexColour(int i, int rgb[3])
{
    rgb[0] = 20 + 40 * (i % 6);
    rgb[1] = 20 + 40 * (i / 6 % 6);
    rgb[2] = 20 + 40 * (i / 36 % 6);
}

int ColourIndex(const uint8_t px[4])
{
    auto level = [](int v) { return std::clamp(v / 40, 0, 5); };
    return level(px[0]) + 6 * level(px[1]) + 36 * level(px[2]);
}

// The picture: the left half its number's colour, the right half a pattern that moves by a few
// pixels a picture, with some noise, as camera pictures keep an encoder and a decoder busy.
void FillPicture(AVFrame* f, int i)
{
    int rgb[3];
    IndexColour(i, rgb);
    const int y = static_cast<int>(16 + 219.0 / 255 * (0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]) + 0.5);
    const int u = static_cast<int>(128.5 + 224.0 / 255 * (-0.168736 * rgb[0] - 0.331264 * rgb[1] + 0.5 * rgb[2]));
    const int v = static_cast<int>(128.5 + 224.0 / 255 * (0.5 * rgb[0] - 0.418688 * rgb[1] - 0.081312 * rgb[2]));
    const int half = f->width / 2;
    uint32_t noise = 12345u + static_cast<uint32_t>(i) * 2654435761u;
    for (int row = 0; row < f->height; ++row) {
        uint8_t* line = f->data[0] + static_cast<ptrdiff_t>(row) * f->linesize[0];
        std::memset(line, y, static_cast<size_t>(half));
        for (int x = half; x < f->width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            line[x] = static_cast<uint8_t>(64 + ((x + row + 4 * i) & 127) + (noise >> 29));
        }
    }
    for (int row = 0; row < f->height / 2; ++row) {
        uint8_t* cb = f->data[1] + static_cast<ptrdiff_t>(row) * f->linesize[1];
        uint8_t* cr = f->data[2] + static_cast<ptrdiff_t>(row) * f->linesize[2];
        std::memset(cb, u, static_cast<size_t>(half / 2));
        std::memset(cr, v, static_cast<size_t>(half / 2));
        for (int x = half / 2; x < f->width / 2; ++x) {
            cb[x] = static_cast<uint8_t>(128 + ((x - row + i) & 31) - 16);
            cr[x] = static_cast<uint8_t>(128 + ((x + 2 * row) & 31) - 16);
        }
    }
}

// Writes the clip (H.264 at libx264's "veryfast", AAC at 48 kHz with a 440 Hz tone); false when
// an encoder or the muxer refuses.
bool WriteClip(const std::string& path, int width, int height, int fps, int seconds)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str()) < 0) return false;
    const AVCodec* h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* vc = h264 ? avcodec_alloc_context3(h264) : nullptr;
    AVCodecContext* ac = aac ? avcodec_alloc_context3(aac) : nullptr;
    AVStream* vs = avformat_new_stream(out, nullptr);
    AVStream* as = avformat_new_stream(out, nullptr);
    bool ok = vc && ac && vs && as;
    if (ok) {
        vc->width = width;
        vc->height = height;
        vc->pix_fmt = AV_PIX_FMT_YUV420P;
        vc->time_base = AVRational{1, fps};
        vc->max_b_frames = 3;
        vc->gop_size = 2 * fps;
        vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        vs->time_base = vc->time_base;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", "veryfast", 0);
        ok = avcodec_open2(vc, h264, &options) >= 0 && avcodec_parameters_from_context(vs->codecpar, vc) >= 0;
        av_dict_free(&options);
    }
    if (ok) {
        ac->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ac->sample_rate = SOUND_RATE;
        ac->bit_rate = 128000;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&ac->ch_layout, &stereo);
        ac->time_base = AVRational{1, SOUND_RATE};
        ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        as->time_base = ac->time_base;
        ok = avcodec_open2(ac, aac, nullptr) >= 0 && avcodec_parameters_from_context(as->codecpar, ac) >= 0;
    }
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVFrame* picture = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    int64_t soundAt = 0;
    const int pictures = fps * seconds;
    for (int i = 0; ok && i < pictures; ++i) {
        if (!picture->data[0]) {
            picture->format = vc->pix_fmt;
            picture->width = width;
            picture->height = height;
            ok = av_frame_get_buffer(picture, 0) >= 0;
        }
        ok = ok && av_frame_make_writable(picture) >= 0;
        if (!ok) break;
        FillPicture(picture, i);
        picture->pts = i;
        ok = movie_bench::Encode(out, vc, vs, picture);
        // The sound up to the end of this picture, in the encoder's frames.
        const int64_t until = int64_t{i + 1} * SOUND_RATE / fps;
        while (ok && soundAt + ac->frame_size <= until) {
            sound->format = ac->sample_fmt;
            sound->sample_rate = SOUND_RATE;
            sound->nb_samples = ac->frame_size;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            av_channel_layout_copy(&sound->ch_layout, &stereo);
            ok = av_frame_get_buffer(sound, 0) >= 0;
            for (int k = 0; ok && k < ac->frame_size; ++k) {
                const float s = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440 * (soundAt + k) / SOUND_RATE));
                reinterpret_cast<float*>(sound->data[0])[k] = s;
                reinterpret_cast<float*>(sound->data[1])[k] = s;
            }
            sound->pts = soundAt;
            soundAt += ac->frame_size;
            ok = ok && movie_bench::Encode(out, ac, as, sound);
            av_frame_unref(sound);
        }
    }
    return movie_bench::FinishClip(ok, out, vc, vs, ac, as, picture, sound);
}

OpenGLRainbows* Renderer()
{
    static std::unique_ptr<OpenGLRainbows> r;
    if (!r) {
        if (!GetEnvVariable("SDL_VIDEODRIVER")) SetEnvVariable("SDL_VIDEODRIVER", "offscreen");
        if (!GetEnvVariable("SDL_AUDIODRIVER")) SetEnvVariable("SDL_AUDIODRIVER", "dummy");
        UseRealClock();
        InitClock();
        auto made = std::make_unique<OpenGLRainbows>();
        if (!made->CreateGLWindow(0, 640, 480, 0, 60, 0)) return nullptr;
        r = std::move(made);
        gOpenGLRainbows = r.get();
        gMainWindow = r->hwnd;
        UseRealAudioDevice();
        InitSoundSystem(gMainWindow);
    }
    ActiveWindowSystem().MakeGlCurrent(r->hwnd, r->glContext);
    return r.get();
}

// What the player drew, seen from its pass observer.
int gShown = 0;
int gFirstShown = -1;

void ObservePass(bool pictureDrawn)
{
    if (!pictureDrawn) return;
    // The first picture only is read back: a read each picture would hold up the renderer.
    if (gShown++ == 0) {
        uint8_t px[4] = {};
        glReadPixels(160, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        gFirstShown = ColourIndex(px);
    }
}

// Arguments: width, height, pictures a second, seconds.
void BM_MoviePicturesShown(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int fps = static_cast<int>(state.range(2));
    const int seconds = static_cast<int>(state.range(3));
    OpenGLRainbows* r = Renderer();
    if (!r) {
        state.SkipWithError("no window");
        return;
    }
    // Clips are kept between runs: a 4K one takes a while to encode.
    const std::string clip = (std::filesystem::temp_directory_path() /
                              ("ruckus_movie_bench_" + std::to_string(width) + "x" + std::to_string(height) + "_" +
                               std::to_string(fps) + "_" + std::to_string(seconds) + ".mp4"))
                                 .string();
    if (!std::filesystem::exists(clip)) {
        av_log_set_level(AV_LOG_QUIET);
        if (!WriteClip(clip + ".part", width, height, fps, seconds)) {
            state.SkipWithError("no H.264 or AAC encoder");
            return;
        }
        std::filesystem::rename(clip + ".part", clip);
    }
    SetMoviePassObserver(ObservePass);
    for (auto _ : state) {
        gShown = 0;
        gFirstShown = -1;
        PlayMovie(BasicString(clip.c_str()));
    }
    SetMoviePassObserver(nullptr);
    const int stamped = fps * seconds;
    state.counters["stamped"] = stamped;
    state.counters["shown"] = gShown;
    state.counters["shown_pct"] = 100.0 * gShown / stamped;
    state.counters["first_shown"] = gFirstShown;
}

}  // namespace

// The high-definition pair first, then the rows of 10 s clips from 640 x 480 up.
BENCHMARK(BM_MoviePicturesShown)
    ->Args({1920, 1080, 60, 5})
    ->Args({3840, 2160, 30, 5})
    ->Args({640, 480, 60, 10})
    ->Args({1920, 1080, 30, 10})
    ->Args({1920, 1080, 60, 10})
    ->Args({3840, 2160, 30, 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
