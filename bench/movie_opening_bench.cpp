// A movie file's opening, and its first picture, through the movie decoder: files of each
// container a movie comes in, alone and followed by gigabytes of zeros (a sparse file, as a file
// allocated ahead of its content is: a recorder's, a download's). Counters: ms to open, ms to the
// first picture decoded (both from the call to open), and 1 where the opening was given up after
// a minute.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include "bench/movie_encode.h"
#include "input_audio/movie.h"
#include "platform/clock.h"
#include "runtime/clock.h"

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int FPS = 25;
constexpr int SOUND_RATE = 44100;
// An opening still going after this long is given up.
constexpr double GIVE_UP_MS = 60 * 1000.0;

// One clip to write: name is both the file name in the temporary folder and part of the
// benchmark's name, format is the muxer's short name, and seconds is the clip's length.
struct FileSpec {
    const char* name;
    const char* format;
    const char* picture;  // encoder name; null: none
    const char* sound;    // encoder name; null: none
    double seconds;
};

// Finds the encoder by name, adds a stream for it and allocates its context. It returns null when
// the encoder is unknown or the stream cannot be added. The context is not opened here; FinishClip
// frees it. The global-header flag is set when the container wants codec headers kept out of the
// packets.
AVCodecContext* AddEncoder(AVFormatContext* out, const char* name, AVStream** stream)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) return nullptr;
    *stream = avformat_new_stream(out, nullptr);
    AVCodecContext* c = *stream ? avcodec_alloc_context3(codec) : nullptr;
    if (c && (out->oformat->flags & AVFMT_GLOBALHEADER)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return c;
}

// Writes the file: moving grey pictures and a 440 Hz tone.
bool WriteFile(const std::string& path, const FileSpec& spec)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, spec.format, path.c_str()) < 0) return false;
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    AVCodecContext* vc = spec.picture ? AddEncoder(out, spec.picture, &vs) : nullptr;
    AVCodecContext* ac = spec.sound ? AddEncoder(out, spec.sound, &as) : nullptr;
    // A spec without a picture or sound encoder is fine; a named encoder that could not be made
    // fails the whole file.
    bool ok = (vc || !spec.picture) && (ac || !spec.sound);
    if (ok && vc) {
        vc->width = WIDTH;
        vc->height = HEIGHT;
        // MJPEG takes full-range 4:2:0; the other encoders take ordinary 4:2:0.
        vc->pix_fmt = vc->codec_id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        vc->time_base = AVRational{1, FPS};
        vc->gop_size = FPS;
        vc->bit_rate = 800000;
        vs->time_base = vc->time_base;
        AVDictionary* options = nullptr;
        // Encoders without a "preset" option leave it unused in the dictionary, which is freed
        // after the open either way.
        av_dict_set(&options, "preset", "veryfast", 0);
        ok = avcodec_open2(vc, vc->codec, &options) >= 0 && avcodec_parameters_from_context(vs->codecpar, vc) >= 0;
        av_dict_free(&options);
    }
    if (ok && ac) {
        // The first sample format the encoder lists, or 16-bit when it lists none.
        ac->sample_fmt = ac->codec->sample_fmts ? ac->codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        ac->sample_rate = SOUND_RATE;
        ac->bit_rate = 128000;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&ac->ch_layout, &stereo);
        ac->time_base = AVRational{1, SOUND_RATE};
        as->time_base = ac->time_base;
        ok = avcodec_open2(ac, ac->codec, nullptr) >= 0 && avcodec_parameters_from_context(as->codecpar, ac) >= 0;
    }
    // The header goes out only after every stream's parameters are set from its opened encoder.
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVFrame* picture = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    const int pictures = static_cast<int>(std::lround(spec.seconds * FPS));
    const int64_t soundEnd = static_cast<int64_t>(std::lround(spec.seconds * SOUND_RATE));
    // A frame size of 0 means the encoder takes any count of samples, PCM for example; 1024 is
    // used then.
    const int soundFrame = ac && ac->frame_size > 0 ? ac->frame_size : 1024;
    int64_t soundAt = 0;
    // The loop counts pictures but keeps going while sound remains. With no picture encoder, a
    // single pass writes all the sound, because until is then soundEnd.
    for (int i = 0; ok && (i < pictures || (ac && soundAt < soundEnd)); ++i) {
        if (vc && i < pictures) {
            picture->format = vc->pix_fmt;
            picture->width = WIDTH;
            picture->height = HEIGHT;
            ok = av_frame_get_buffer(picture, 0) >= 0;
            // Three planes: luma at full height, the two chroma planes at half height. Each row is
            // filled across its whole linesize, padding included. The luma pattern shifts by 4 a
            // picture, so pictures differ.
            for (int plane = 0; ok && plane < 3; ++plane) {
                const int rows = plane == 0 ? HEIGHT : HEIGHT / 2;
                for (int row = 0; row < rows; ++row) {
                    uint8_t* line = picture->data[plane] + static_cast<ptrdiff_t>(row) * picture->linesize[plane];
                    for (int x = 0; x < picture->linesize[plane]; ++x) {
                        line[x] = static_cast<uint8_t>(plane == 0 ? 64 + ((x + row + 4 * i) & 127) : 128);
                    }
                }
            }
            picture->pts = i;
            ok = ok && movie_bench::Encode(out, vc, vs, picture);
            av_frame_unref(picture);
        }
        // Sound is kept up to the end of picture i. For i = 0 that is 44100 / 25 = 1764 samples,
        // so two frames of 1024 go in and soundAt reaches 2048. Whole frames only, so soundAt can
        // pass until, and the last frame can pass soundEnd.
        const int64_t until = vc ? std::min<int64_t>(soundEnd, int64_t{i + 1} * SOUND_RATE / FPS) : soundEnd;
        while (ok && ac && soundAt < until) {
            sound->format = ac->sample_fmt;
            sound->sample_rate = SOUND_RATE;
            sound->nb_samples = soundFrame;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            av_channel_layout_copy(&sound->ch_layout, &stereo);
            ok = av_frame_get_buffer(sound, 0) >= 0;
            // Planar formats hold one plane per channel, indexed by k; packed formats interleave
            // the channels at 2k + ch.
            const bool planar = av_sample_fmt_is_planar(ac->sample_fmt);
            for (int k = 0; ok && k < soundFrame; ++k) {
                const double s = 0.25 * std::sin(2 * M_PI * 440 * static_cast<double>(soundAt + k) / SOUND_RATE);
                for (int ch = 0; ch < 2; ++ch) {
                    const int at = planar ? k : 2 * k + ch;
                    uint8_t* data = sound->data[planar ? ch : 0];
                    // Float and 32-bit formats get their own scaling; every other format is
                    // written as 16-bit samples.
                    switch (ac->sample_fmt) {
                        case AV_SAMPLE_FMT_FLT:
                        case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(data)[at] = static_cast<float>(s); break;
                        case AV_SAMPLE_FMT_S32:
                        case AV_SAMPLE_FMT_S32P: reinterpret_cast<int32_t*>(data)[at] = static_cast<int32_t>(s * 2e9); break;
                        default: reinterpret_cast<int16_t*>(data)[at] = static_cast<int16_t>(s * 32000); break;
                    }
                }
            }
            sound->pts = soundAt;
            soundAt += soundFrame;
            ok = ok && movie_bench::Encode(out, ac, as, sound);
            av_frame_unref(sound);
        }
    }
    // Runs on failure too, so the muxer, encoders and frames are always freed.
    return movie_bench::FinishClip(ok, out, vc, vs, ac, as, picture, sound);
}

// Deadline in ClockMs for the decoder's interrupt hook, set before each Open; GiveUp turns true
// once the clock reaches it.
double gGiveUpAt = 0;
bool GiveUp() { return ClockMs() >= gGiveUpAt; }

// Opens the file (followed by tailGiB of zeros) and decodes to its first picture (or sound).
void BM_Opening(benchmark::State& state, FileSpec spec, int tailGiB)
{
    av_log_set_level(AV_LOG_QUIET);
    // The real clock is chosen and started before the first ClockMs call.
    UseRealClock();
    InitClock();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "movie_opening_bench";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / spec.name).string();
    if (!WriteFile(path, spec)) {
        state.SkipWithError("the file could not be written");
        return;
    }
    // This sets the file's total size, clip included, to tailGiB GiB: 4 gives 4,294,967,296 bytes.
    // The added bytes read as zeros.
    if (tailGiB > 0) std::filesystem::resize_file(path, uintmax_t(tailGiB) << 30);
    double openMs = 0, firstMs = 0, givenUp = 0;
    // A fresh decoder each iteration; the counters keep the last iteration's values.
    for (auto _ : state) {
        MovieDecoder d;
        d.SetInterruptHook(GiveUp);
        const double start = ClockMs();
        gGiveUpAt = start + GIVE_UP_MS;
        const bool opened = d.Open(path.c_str());
        openMs = ClockMs() - start;
        givenUp = d.Interrupted() ? 1 : 0;
        std::vector<int16_t> sound;
        // Decodes in steps with a deadline 20 ms ahead until a picture or some sound comes out,
        // the decoder finishes, or a minute has passed since the open began.
        while (opened && d.Pictures().empty() && sound.empty() && !d.Finished() && ClockMs() - start < GIVE_UP_MS) {
            d.DecodeAhead(sound, 4096, true, 64, ClockMs() + 20);
        }
        // Counted from before the open, so it includes the open time; 0 when the open failed.
        firstMs = opened ? ClockMs() - start : 0;
    }
    state.counters["open_ms"] = openMs;
    state.counters["first_ms"] = firstMs;
    state.counters["given_up"] = givenUp;
    std::filesystem::remove(path);
}

const FileSpec H264_PS{"h264.mpg", "mpeg", "libx264", "mp2", 10};
const FileSpec MPEG2_PS{"mpeg2.mpg", "mpeg", "mpeg2video", "mp2", 5};
const FileSpec SHORT_TS{"short.ts", "mpegts", "libx264", "aac", 0.4};
const FileSpec WAV{"sound.wav", "wav", nullptr, "pcm_s16le", 5};
const FileSpec OTHERS[] = {
    {"clip.mkv", "matroska", "libx264", "aac", 5}, {"clip.ogv", "ogg", "libtheora", "libvorbis", 5},
    {"clip.flv", "flv", "flv", "libmp3lame", 5},   {"clip.asf", "asf", "wmv2", "wmav2", 5},
    {"clip.avi", "avi", "mjpeg", "pcm_s16le", 5},  {"clip.webm", "webm", "libvpx", "libvorbis", 5},
    {"clip.mp4", "mp4", "libx264", "aac", 5},
};

// Registers 23 benchmarks named like "BM_Opening/h264.mpg/4GiB": the H.264 program stream with 0,
// 4 and 8 GiB tails, and every other spec with 0 and 4. Each runs once in wall-clock time.
void Register()
{
    auto add = [](const FileSpec& spec, int tailGiB) {
        const std::string name = std::string("BM_Opening/") + spec.name + "/" + std::to_string(tailGiB) + "GiB";
        benchmark::RegisterBenchmark(name.c_str(), BM_Opening, spec, tailGiB)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    for (int tail : {0, 4, 8}) add(H264_PS, tail);
    for (const FileSpec* spec : {&MPEG2_PS, &SHORT_TS, &WAV}) {
        add(*spec, 0);
        add(*spec, 4);
    }
    for (const FileSpec& spec : OTHERS) {
        add(spec, 0);
        add(spec, 4);
    }
}

// The comma expression calls Register while the file's statics are initialised, so the benchmarks
// exist before any run starts.
const int gRegistered = (Register(), 0);

}  // namespace
