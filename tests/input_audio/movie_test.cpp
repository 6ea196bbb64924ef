// Movies played headless: clips made here with libavcodec's own encoders (MJPEG pictures, PCM
// sound in AVI), drawn into an offscreen window and read back, their sound pulled from the mixer.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "tests/render2d/window_test_support.h"
#include "runtime/callbacks.h"
#include "runtime/clock.h"
#include "app/frame_loop.h"
#include "audio_fixture.h"
#include "core/last_error.h"
#include "input_audio/input.h"
#include "input_audio/mixer.h"
#include "input_audio/movie.h"
#include "input_audio/movie_decode_thread_internal.h"
#include "input_audio/movie_file_input_internal.h"
#include "input_audio/music.h"
#include "input_audio/sound.h"
#include "platform/audio.h"
#include "platform/events.h"
#include "platform/gl.h"
#include "platform/input.h"
#include "platform/testing/fakes.h"
#include "render2d/render2d.h"

namespace {

struct Rgb {
    int r, g, b;
};

// What a clip holds: one solid colour per picture at fps, and optionally a stereo sound of
// constant samples as long as the pictures.
struct ClipSpec {
    int width = 160;
    int height = 120;
    int fps = 10;
    std::vector<Rgb> pictures;
    bool sound = false;
    // PCM by default; other encoders get the sound in frames of their own size and format.
    AVCodecID soundCodec = AV_CODEC_ID_PCM_S16LE;
    int soundPictures = -1;  // the sound lasts this many pictures; -1: all of them
    int soundAfterPictures = 0;  // ... and this many pictures' spans more after the last picture
    // The sound of spans from soundShiftFrom on is stamped soundShift samples later (a hole, or a
    // late start when from 0); odd spans are stamped soundJitter samples late. PCM only.
    int64_t soundShift = 0;
    int soundShiftFrom = 0;
    int soundJitter = 0;
    int16_t left = 8000;
    int16_t right = -4000;
    // The sound's rate; the shifts and jitter count its samples.
    int soundRate = AUDIO_RATE;
    // Sound that tells its place: a 440 Hz tone on the left, continuous by the stamps, and on the
    // right a 30 ms beep at 1 kHz where the stamps reach each of these pictures, silence else.
    bool toneAndBeeps = false;
    std::vector<int> beeps;
    bool variableBitRate = false;  // MP3 encoded at a quality, not a bitrate
    const char* format = "avi";
    // MJPEG (full range) by default; MPEG-4 pictures are stored in video range. AV_CODEC_ID_NONE:
    // no picture stream (and no pictures: the sound comes of soundAfterPictures).
    AVCodecID codec = AV_CODEC_ID_MJPEG;
    int bFrames = 0;       // B-pictures between reference pictures
    int keyEvery = 0;      // pictures from one key picture to the next; 0: the encoder's choice
    int leadPictures = 0;  // the first picture is stamped this many pictures after the start
    // A still: the pictures from stillFrom on are stamped stillSpans pictures later, while the
    // sound goes on through the spans between. A hole in the sound: the spans from soundGapFrom
    // (by their stamps) have no sound for soundGapSpans, while the pictures go on.
    int stillFrom = -1;
    int stillSpans = 0;
    int soundGapFrom = -1;
    int soundGapSpans = 0;
    bool soundFromStart = false;  // the sound starts at 0, before the first picture
    // Each picture's span of sound has its own left sample: 1000 x (span + 1), spans counted
    // from 0 ms in pictures.
    bool soundNamesItsSpan = false;
    const char* muxerOptions = "";  // e.g. "use_editlist=0"
    const char* pictureEncoderOptions = "";  // e.g. "preset=veryfast"
    bool pictureDurations = false;  // each picture's packet states its duration
    // A subtitle at this time with this duration (ms) after the pictures when the time is >= 0.
    int64_t subtitleMs = -1;
    int64_t subtitleDurationMs = 0;
    // When positive, the picture's colour fills only a centred square of this side on grey, so
    // that the pictures change little (and compress as most films do).
    int patch = 0;
    int64_t bitRate = 0;  // the pictures' bitrate; 0: the encoder's default
};

constexpr Rgb GREY{128, 128, 128};

// Sends one frame (null: flush) and writes every packet that comes out; packets the encoder
// leaves without a duration get this one (in the encoder's time base), 0: none.
bool Encode(AVFormatContext* out, AVCodecContext* c, AVStream* s, const AVFrame* f, int64_t duration = 0)
{
    if (avcodec_send_frame(c, f) < 0) return false;
    AVPacket* p = av_packet_alloc();
    int r;
    while ((r = avcodec_receive_packet(c, p)) >= 0) {
        if (p->duration <= 0) p->duration = duration;
        av_packet_rescale_ts(p, c->time_base, s->time_base);
        p->stream_index = s->index;
        if (av_interleaved_write_frame(out, p) < 0) r = -1;
        if (r < 0) break;
    }
    av_packet_free(&p);
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

// Sets the frame's first count stereo values from interleaved 16-bit ones, in its own format.
void FillSound(AVFrame* f, const int16_t* stereo, int count)
{
    for (int k = 0; k < count; ++k) {
        for (int ch = 0; ch < 2; ++ch) {
            const int16_t v = stereo[2 * k + ch];
            switch (f->format) {
                case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(f->data[0])[2 * k + ch] = v; break;
                case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(f->data[ch])[k] = v; break;
                case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(f->data[0])[2 * k + ch] = v / 32768.0f; break;
                case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(f->data[ch])[k] = v / 32768.0f; break;
                default: break;
            }
        }
    }
}

// The first of the formats FillSound writes that the encoder takes, 16-bit first; else its first.
AVSampleFormat SoundFormat(const AVCodec* codec)
{
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
    for (AVSampleFormat wanted : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP}) {
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
            if (*f == wanted) return *f;
        }
    }
    return codec->sample_fmts[0];
}

AVCodecContext* AddEncoder(AVFormatContext* out, AVCodecID id, AVStream** stream)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return nullptr;
    *stream = avformat_new_stream(out, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    return c;
}

// Writes the clip (AVI unless the spec names another container); false when an encoder or the
// muxer refuses.
bool WriteClip(const std::string& path, const ClipSpec& spec)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, spec.format, path.c_str()) < 0) return false;
    AVStream* vs = nullptr;
    AVCodecContext* vc = spec.codec != AV_CODEC_ID_NONE ? AddEncoder(out, spec.codec, &vs) : nullptr;
    const bool fullRange = spec.codec == AV_CODEC_ID_MJPEG;
    const AVPixelFormat pictureFormat = fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    AVStream* as = nullptr;
    AVCodecContext* ac = spec.sound ? AddEncoder(out, spec.soundCodec, &as) : nullptr;
    bool ok = (vc || spec.codec == AV_CODEC_ID_NONE) && (!spec.sound || ac);
    if (ok && vc) {
        vc->width = spec.width;
        vc->height = spec.height;
        vc->pix_fmt = pictureFormat;
        vc->time_base = AVRational{1, spec.fps};
        vc->max_b_frames = spec.bFrames;
        if (spec.bitRate > 0) vc->bit_rate = spec.bitRate;
        if (spec.keyEvery > 0) vc->gop_size = spec.keyEvery;
        if (out->oformat->flags & AVFMT_GLOBALHEADER) vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        vs->time_base = vc->time_base;
        AVDictionary* encoderOptions = nullptr;
        av_dict_parse_string(&encoderOptions, spec.pictureEncoderOptions, "=", ":", 0);
        ok = avcodec_open2(vc, vc->codec, &encoderOptions) >= 0 && avcodec_parameters_from_context(vs->codecpar, vc) >= 0;
        av_dict_free(&encoderOptions);
    }
    if (ok && ac) {
        ac->sample_fmt = SoundFormat(ac->codec);
        ac->sample_rate = spec.soundRate;
        if (spec.variableBitRate) {
            ac->flags |= AV_CODEC_FLAG_QSCALE;
            ac->global_quality = FF_QP2LAMBDA * 4;
        }
        if (out->oformat->flags & AVFMT_GLOBALHEADER) ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&ac->ch_layout, &stereo);
        ac->time_base = AVRational{1, spec.soundRate};
        as->time_base = ac->time_base;
        ok = avcodec_open2(ac, ac->codec, nullptr) >= 0 && avcodec_parameters_from_context(as->codecpar, ac) >= 0;
    }
    AVStream* ts = spec.subtitleMs >= 0 ? avformat_new_stream(out, nullptr) : nullptr;
    if (ts) {
        ts->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        ts->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
        ts->time_base = AVRational{1, 1000};
    }
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, spec.muxerOptions, "=", ":", 0);
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, &options) >= 0;
    av_dict_free(&options);
    AVFrame* f = av_frame_alloc();
    AVFrame* picture = av_frame_alloc();
    const int perPicture = spec.soundRate / spec.fps;
    // Sound not yet sent: interleaved stereo from pendingPts on. It goes to the encoder in frames
    // of the encoder's size, or a span at a time when it takes any size.
    std::vector<int16_t> pending;
    int64_t pendingPts = 0;
    const bool fixedFrames = ac && ac->frame_size > 0 && !(ac->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    auto sendSound = [&](int count) {
        f->format = ac->sample_fmt;
        f->sample_rate = spec.soundRate;
        const bool padded = fixedFrames && !(ac->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
        f->nb_samples = padded ? ac->frame_size : count;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&f->ch_layout, &stereo);
        if (av_frame_get_buffer(f, 0) < 0) return false;
        pending.resize(std::max(pending.size(), static_cast<size_t>(f->nb_samples) * 2), 0);
        FillSound(f, pending.data(), f->nb_samples);
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(f->nb_samples) * 2);
        f->pts = pendingPts;
        pendingPts += count;
        bool written = Encode(out, ac, as, f);
        av_frame_unref(f);
        return written;
    };
    // The sound of one picture's span.
    auto writeSound = [&](int64_t span) {
        const int64_t pts = span * perPicture + (span >= spec.soundShiftFrom ? spec.soundShift : 0) +
                            (span % 2 == 1 ? spec.soundJitter : 0);
        // Before a jump in the stamps the sound waiting is sent, made up to a whole frame.
        if (!pending.empty() && pts != pendingPts + static_cast<int64_t>(pending.size() / 2)) {
            if (fixedFrames) pending.resize(static_cast<size_t>(ac->frame_size) * 2, 0);
            if (!sendSound(static_cast<int>(pending.size() / 2))) return false;
        }
        if (pending.empty()) pendingPts = pts;
        const int16_t left = spec.soundNamesItsSpan ? static_cast<int16_t>(1000 * (span + 1)) : spec.left;
        for (int k = 0; k < perPicture; ++k) {
            if (spec.toneAndBeeps) {
                const int64_t at = pts + k;  // by the stamps
                const int64_t picture = at / perPicture;
                const double t = static_cast<double>(at) / spec.soundRate;
                const bool beep = at % perPicture < spec.soundRate * 30 / 1000 &&
                                  std::find(spec.beeps.begin(), spec.beeps.end(), picture) != spec.beeps.end();
                pending.push_back(static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 440 * t))));
                pending.push_back(beep ? static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000 * t))) : 0);
                continue;
            }
            pending.push_back(left);
            pending.push_back(spec.right);
        }
        const int chunk = fixedFrames ? ac->frame_size : static_cast<int>(pending.size() / 2);
        bool written = true;
        while (written && pending.size() / 2 >= static_cast<size_t>(chunk)) written = sendSound(chunk);
        return written;
    };
    for (int span = 0; ok && ac && spec.soundFromStart && span < spec.leadPictures; ++span) ok = writeSound(span);
    for (size_t i = 0; ok && vc && i < spec.pictures.size(); ++i) {
        const Rgb& c = spec.pictures[i];
        // One picture buffer for all: the encoder keeps a reference only to a picture it still needs.
        if (!picture->data[0]) {
            picture->format = pictureFormat;
            picture->width = spec.width;
            picture->height = spec.height;
            ok = av_frame_get_buffer(picture, 0) >= 0;
        }
        ok = ok && av_frame_make_writable(picture) >= 0;
        if (!ok) break;
        // BT.601: full range as JPEG stores it, else video range (luma 16-235, chroma 16-240).
        const double luma = fullRange ? 1.0 : 219.0 / 255.0;
        const double chroma = fullRange ? 1.0 : 224.0 / 255.0;
        // Fills the rectangle (even corners, in luma pixels) with the colour; memset, so that
        // high-definition pictures fill quickly in the sanitizer's build too.
        auto fill = [&](Rgb colour, int left, int top, int width, int height) {
            const int y = static_cast<int>((fullRange ? 0 : 16) +
                                           luma * (0.299 * colour.r + 0.587 * colour.g + 0.114 * colour.b) + 0.5);
            const int u = static_cast<int>(128.5 + chroma * (-0.168736 * colour.r - 0.331264 * colour.g + 0.5 * colour.b));
            const int v = static_cast<int>(128.5 + chroma * (0.5 * colour.r - 0.418688 * colour.g - 0.081312 * colour.b));
            for (int row = top; row < top + height; ++row) {
                std::memset(picture->data[0] + row * picture->linesize[0] + left, y, static_cast<size_t>(width));
            }
            // Odd sizes round the halved chroma planes up.
            const size_t half = static_cast<size_t>(width + 1) / 2;
            for (int row = top / 2; row < (top + height + 1) / 2; ++row) {
                std::memset(picture->data[1] + row * picture->linesize[1] + left / 2, std::clamp(u, 0, 255), half);
                std::memset(picture->data[2] + row * picture->linesize[2] + left / 2, std::clamp(v, 0, 255), half);
            }
        };
        if (spec.patch > 0) {
            fill(GREY, 0, 0, spec.width, spec.height);
            fill(c, (spec.width - spec.patch) / 2 & ~1, (spec.height - spec.patch) / 2 & ~1, spec.patch, spec.patch);
        } else {
            fill(c, 0, 0, spec.width, spec.height);
        }
        const bool stillBefore = spec.stillFrom >= 0 && static_cast<int>(i) >= spec.stillFrom;
        const int64_t span = static_cast<int64_t>(i) + spec.leadPictures + (stillBefore ? spec.stillSpans : 0);
        // The still's sound, in the file before the picture after it.
        for (int k = 0; ok && ac && static_cast<int>(i) == spec.stillFrom && k < spec.stillSpans; ++k) {
            ok = writeSound(span - spec.stillSpans + k);
        }
        picture->pts = span;
        ok = ok && Encode(out, vc, vs, picture, spec.pictureDurations ? 1 : 0);
        if (!ok || !ac || (spec.soundPictures >= 0 && static_cast<int>(i) >= spec.soundPictures)) continue;
        if (span >= spec.soundGapFrom && span < spec.soundGapFrom + spec.soundGapSpans) continue;
        ok = writeSound(span);
    }
    for (int span = 0; ok && ac && span < spec.soundAfterPictures; ++span) {
        ok = writeSound(static_cast<int64_t>(spec.pictures.size()) + spec.leadPictures + span);
    }
    if (ok && !pending.empty()) ok = sendSound(static_cast<int>(pending.size() / 2));
    av_frame_free(&f);
    av_frame_free(&picture);
    if (ok) {
        ok = (!vc || Encode(out, vc, vs, nullptr, spec.pictureDurations ? 1 : 0)) && (!ac || Encode(out, ac, as, nullptr));
    }
    if (ok && ts) {
        AVPacket* p = av_packet_alloc();
        ok = av_new_packet(p, 2) >= 0;
        if (ok) {
            std::memcpy(p->data, "hi", 2);
            p->pts = p->dts = av_rescale_q(spec.subtitleMs, AVRational{1, 1000}, ts->time_base);
            p->duration = av_rescale_q(spec.subtitleDurationMs, AVRational{1, 1000}, ts->time_base);
            p->stream_index = ts->index;
            ok = av_interleaved_write_frame(out, p) >= 0;
        }
        av_packet_free(&p);
    }
    if (ok) ok = av_write_trailer(out) >= 0;
    if (out->pb) avio_closep(&out->pb);
    avcodec_free_context(&vc);
    avcodec_free_context(&ac);
    avformat_free_context(out);
    return ok;
}

SourceEvent Event(SourceEvent::Kind kind, int key = 0, const char* text = "")
{
    SourceEvent e;
    e.kind = kind;
    e.key = key;
    e.text = text;
    return e;
}

// What the movie loop showed and played, seen from its pass observer.
struct PassLog {
    FakeAudioDevice* device = nullptr;
    int pullFrames = 0;          // stereo frames pulled from the mixer per pass
    int pullEvery = 1;           // ... every this many passes
    int passes = 0;
    int pictures = 0;
    std::vector<uint32_t> centres;     // the window's centre at each picture
    std::vector<uint32_t> bandPixels;  // a pixel near the top edge at each picture
    std::vector<double> drawnAt;       // ClockMs at each picture
    std::vector<int16_t> soundAtPicture;  // the first left sample pulled after each picture
    int16_t maxLeft = 0;
    int16_t minRight = 0;
    // At pass eventAt, this input arrives.
    int eventAt = -1;
    SourceEvent event;
    uint32_t buttonsAt = 0;
    bool useButtons = false;
    // Once this many pictures are drawn, a letter arrives; at that many, afterPictures runs.
    int letterAfterPictures = -1;
    int actAfterPictures = -1;
    std::function<void()> afterPictures;
    // The device pulls in real time: each pass, the frames due by ClockMs since the first pass.
    // The beeps heard (see BeepOnsets) are noted with the index of the picture shown then (see
    // IndexColour).
    bool realTime = false;
    double startMs = 0;
    int64_t pulled = 0;
    int shownIndex = -1;
    int64_t quietFrames = 0;
    std::vector<int> beepOverPicture;
    std::vector<double> beepMs;  // ... and when, in ms of sound pulled since the first pass
    // ClockMs at the last pass, and the longest time between two passes.
    double lastPassMs = -1;
    double longestPassMs = 0;
    int64_t soundFrames = 0;  // frames pulled in real time whose left sample is not 0
};

PassLog gLog;

uint32_t ReadPixel(int x, int y)
{
    GLubyte px[4] = {};
    glReadPixels(x, 480 - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return px[0] | px[1] << 8 | px[2] << 16;
}

// Beeps on the right: a sample of at least BEEP_LEVEL after BEEP_QUIET frames below it.
constexpr int BEEP_LEVEL = 2000;
constexpr int64_t BEEP_QUIET = AUDIO_RATE / 20;

// Picture i of a clip whose pictures tell their index: 216 colours, 40 apart in each channel.
Rgb IndexColour(int i) { return Rgb{20 + 40 * (i % 6), 20 + 40 * (i / 6 % 6), 20 + 40 * (i / 36 % 6)}; }
// The index (modulo 216) of the picture of this colour.
int ColourIndex(uint32_t pixel)
{
    auto level = [](int v) { return std::clamp(v / 40, 0, 5); };
    return level(pixel & 0xFF) + 6 * level(pixel >> 8 & 0xFF) + 36 * level(pixel >> 16 & 0xFF);
}

void PullInRealTime()
{
    if (gLog.passes == 1) gLog.startMs = ClockMs();
    const int64_t due = static_cast<int64_t>((ClockMs() - gLog.startMs) * AUDIO_RATE / 1000);
    if (due <= gLog.pulled) return;
    std::vector<int16_t> out(static_cast<size_t>(due - gLog.pulled) * 2);
    gLog.device->Pull(out.data(), static_cast<int>(due - gLog.pulled));
    const int64_t from = gLog.pulled;
    gLog.pulled = due;
    for (size_t i = 0; i < out.size(); i += 2) {
        gLog.soundFrames += out[i] != 0;
        if (std::abs(out[i + 1]) < BEEP_LEVEL) {
            ++gLog.quietFrames;
            continue;
        }
        if (gLog.quietFrames >= BEEP_QUIET) {
            gLog.beepOverPicture.push_back(gLog.shownIndex);
            gLog.beepMs.push_back(static_cast<double>(from + static_cast<int64_t>(i / 2)) * 1000.0 / AUDIO_RATE);
        }
        gLog.quietFrames = 0;
    }
}

void ObservePass(bool pictureDrawn)
{
    ++gLog.passes;
    if (gLog.lastPassMs >= 0) gLog.longestPassMs = std::max(gLog.longestPassMs, ClockMs() - gLog.lastPassMs);
    gLog.lastPassMs = ClockMs();
    if (pictureDrawn) {
        ++gLog.pictures;
        gLog.centres.push_back(ReadPixel(320, 240));
        gLog.bandPixels.push_back(ReadPixel(320, 20));
        gLog.drawnAt.push_back(ClockMs());
        gLog.shownIndex = ColourIndex(gLog.centres.back());
    }
    if (gLog.device && gLog.realTime) PullInRealTime();
    if (gLog.device && gLog.pullFrames > 0 && gLog.passes % gLog.pullEvery == 0) {
        std::vector<int16_t> out(static_cast<size_t>(gLog.pullFrames) * 2);
        gLog.device->Pull(out.data(), gLog.pullFrames);
        for (size_t i = 0; i < out.size(); i += 2) {
            gLog.maxLeft = std::max(gLog.maxLeft, out[i]);
            gLog.minRight = std::min(gLog.minRight, out[i + 1]);
        }
        if (pictureDrawn) gLog.soundAtPicture.push_back(out[0]);
    }
    if (pictureDrawn && gLog.pictures == gLog.actAfterPictures && gLog.afterPictures) gLog.afterPictures();
    if (pictureDrawn && gLog.pictures == gLog.letterAfterPictures) {
        PushScriptedEvent(Event(SourceEvent::Text, 0, "x"));
    }
    if (gLog.passes == gLog.eventAt) {
        if (gLog.useButtons) {
            static_cast<FakeInputSystem&>(ActiveInputSystem()).buttons = 1;
        } else {
            PushScriptedEvent(gLog.event);
        }
    }
}

// Plays the clip with the device pulling in real time (see PullInRealTime); PlayMovie's result.
int PlayInRealTime(const std::string& clip, FakeAudioDevice* device)
{
    gLog = PassLog{};
    gLog.device = device;
    gLog.realTime = true;
    gLog.quietFrames = BEEP_QUIET;  // a beep at the start counts
    return PlayMovie(BasicString(clip.c_str()));
}

// Roughly the colour: each channel within tolerance (JPEG and filtering move them a little).
bool Near(uint32_t pixel, Rgb c, int tolerance = 24)
{
    int r = pixel & 0xFF, g = pixel >> 8 & 0xFF, b = pixel >> 16 & 0xFF;
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

constexpr Rgb RED{220, 20, 20};
constexpr Rgb GREEN{20, 220, 20};
constexpr Rgb BLUE{20, 20, 220};
constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb YELLOW{220, 220, 20};
constexpr Rgb CYAN{20, 220, 220};
constexpr Rgb MAGENTA{220, 20, 220};
// Six pictures, each named by its colour.
const std::vector<Rgb> SIX_COLOURS = {RED, GREEN, BLUE, YELLOW, CYAN, MAGENTA};

// The window's centre at each picture drawn, seen as the colours expected, in order.
void ExpectPicturesShown(const std::vector<Rgb>& expected, const std::string& name)
{
    ASSERT_GE(gLog.centres.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(Near(gLog.centres[i], expected[i])) << name << ": picture " << i << " shows " << std::hex
                                                        << gLog.centres[i];
    }
}

class MovieTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        input_ = &UseFakeInputSystem();
        renderer_ = std::make_unique<OpenGLRainbows>();
        ASSERT_EQ(renderer_->CreateGLWindow(0, 640, 480, 0, 60, 0), 1);
        gOpenGLRainbows = renderer_.get();
        gMainWindow = renderer_->hwnd;
        gInput = new InputDevices();
        gInput->Init(gMainWindow, 0, false);
        audio_ = &UseFakeAudioDevice();
        InitSoundSystem(gMainWindow);
        gLog = PassLog{};
        gLog.device = audio_;
        SetMoviePassObserver(ObservePass);
    }

    void TearDown() override
    {
        SetMoviePassObserver(nullptr);
        ShutdownSoundSystem();
        UseRealAudioDevice();
        delete gInput;
        gInput = nullptr;
        gOpenGLRainbows = nullptr;
        renderer_.reset();
        gMainWindow = 0;
        UseSdlInputSystem();
        WindowTestBase::TearDown();
    }

    std::string Clip(const std::string& name, const ClipSpec& spec)
    {
        std::string path = (dir_ / name).string();
        EXPECT_TRUE(WriteClip(path, spec)) << name;
        return path;
    }

    // Writes the bytes to a file of the test's folder; its path.
    std::string WriteBytes(const std::string& name, const Bytes8& bytes)
    {
        std::string path = (dir_ / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << name;
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }

    static ClipSpec Solid(Rgb colour, int pictures, bool sound = false)
    {
        ClipSpec spec;
        spec.pictures.assign(static_cast<size_t>(pictures), colour);
        spec.sound = sound;
        return spec;
    }

    FakeInputSystem* input_ = nullptr;
    FakeAudioDevice* audio_ = nullptr;
    std::unique_ptr<OpenGLRainbows> renderer_;
};

TEST_F(MovieTest, PlaysPicturesIntoTheWindowAndSoundIntoTheMixer)
{
    ClipSpec spec;
    spec.pictures = {RED, RED, GREEN, GREEN, BLUE, BLUE};
    spec.sound = true;
    std::string clip = Clip("clip.avi", spec);
    gLog.pullFrames = AUDIO_RATE / 30;  // the mixer takes a thirtieth of a second per pass

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    ASSERT_GE(gLog.pictures, 3);
    auto seen = [](Rgb c) {
        return std::any_of(gLog.centres.begin(), gLog.centres.end(), [c](uint32_t p) { return Near(p, c); });
    };
    EXPECT_TRUE(seen(RED));
    EXPECT_TRUE(seen(GREEN));
    EXPECT_TRUE(seen(BLUE));
    EXPECT_TRUE(Near(gLog.centres.front(), RED));
    EXPECT_TRUE(Near(gLog.centres.back(), BLUE));
    // The sound reached the mixer at 0 dB, each side as encoded.
    EXPECT_EQ(gLog.maxLeft, 8000);
    EXPECT_EQ(gLog.minRight, -4000);
    // The renderer's 2D state is back: the whole window.
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 640);
    EXPECT_EQ(vp[3], 480);
}

TEST_F(MovieTest, DestinationIsScaledToFitAndCentred)
{
    struct Case {
        double w, h;
        MovieRect dest;
    };
    // Shown sizes of fractions (a container's 16:9 on 320 x 240 pixels; 720 x 480 pixels of 8:9)
    // are rounded once, after the fit.
    const MovieSize wide = MovieDisplaySize(320, 240, 4, 3, 0);
    const MovieSize narrow = MovieDisplaySize(720, 480, 8, 9, 0);
    const Case cases[] = {
        {320, 240, {0, 0, 640, 480}},
        {1280, 720, {0, 60, 640, 420}},
        {240, 320, {140, 0, 500, 480}},
        {640, 480, {0, 0, 640, 480}},
        {0, 0, {0, 0, 0, 0}},
        {wide.width, wide.height, {0, 60, 640, 420}},
        {narrow.width, narrow.height, {0, 0, 640, 480}},
        {720, 480, {0, 26, 640, 453}},  // 426.67 rows
    };
    for (const Case& c : cases) {
        MovieRect d = MovieDestRect(c.w, c.h, 640, 480);
        EXPECT_EQ(d.left, c.dest.left) << c.w << "x" << c.h;
        EXPECT_EQ(d.top, c.dest.top) << c.w << "x" << c.h;
        EXPECT_EQ(d.right, c.dest.right) << c.w << "x" << c.h;
        EXPECT_EQ(d.bottom, c.dest.bottom) << c.w << "x" << c.h;
    }
}

TEST_F(MovieTest, AWidePictureIsLetterboxedInBlack)
{
    ClipSpec spec = Solid(WHITE, 3);
    spec.width = 128;  // 16:9 in 640 x 480: 640 x 360 from row 60
    spec.height = 72;
    std::string clip = Clip("wide.avi", spec);
    glClearColor(0.5f, 0.5f, 0.5f, 1);  // the renderer's own clear colour survives the movie

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    ASSERT_GE(gLog.pictures, 1);
    EXPECT_TRUE(Near(gLog.centres[0], WHITE, 8));
    EXPECT_TRUE(Near(gLog.bandPixels[0], BLACK, 0));
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.5f);
}

TEST_F(MovieTest, SoundOnlyFilePlaysItsLengthAndDrawsNothing)
{
    std::vector<int16_t> samples;
    for (int i = 0; i < AUDIO_RATE / 4; ++i) samples.insert(samples.end(), {3000, -3000});
    Bytes8 wav = Riff({Chunk("fmt ", FmtFields(1, 2, AUDIO_RATE, 4, 16)), Chunk("data", Samples16(samples))});
    std::string file = (dir_ / "sound.wav").string();
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(wav.data(), 1, wav.size(), f);
    std::fclose(f);
    gLog.pullFrames = 1000;

    EXPECT_EQ(PlayMovie(BasicString(file.c_str())), MOVIE_PLAYED);

    EXPECT_EQ(gLog.pictures, 0);
    EXPECT_EQ(gLog.maxLeft, 3000);
    EXPECT_EQ(gLog.minRight, -3000);
    // A quarter second of sound takes at least six passes of 1000 frames.
    EXPECT_GE(gLog.passes, AUDIO_RATE / 4 / 1000);
}

TEST_F(MovieTest, MissingOrBrokenFilesGiveThreeAndLeaveTheErrorCode)
{
    std::string junk = (dir_ / "junk.avi").string();
    FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not a movie at all, just some text that no demuxer takes", f);
    std::fclose(f);
    std::string empty = (dir_ / "empty.avi").string();
    std::fclose(std::fopen(empty.c_str(), "wb"));
    for (const std::string& name : {std::string("no_such_movie.avi"), junk, empty}) {
        gLastErrorCode = 42;
        EXPECT_EQ(PlayMovie(BasicString(name.c_str())), MOVIE_NOT_OPENED) << name;
        EXPECT_EQ(PlayMovieLooped(BasicString(name.c_str())), MOVIE_NOT_OPENED) << name;
        EXPECT_EQ(gLastErrorCode, 42);
    }
    EXPECT_EQ(gLog.passes, 0);
}

TEST_F(MovieTest, WithoutAWindowAMovieIsNotPlayed)
{
    std::string clip = Clip("clip.avi", Solid(RED, 2));
    gOpenGLRainbows = nullptr;
    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_NOT_OPENED);
    gOpenGLRainbows = renderer_.get();
}

// Multiplies every length field of an AVI's headers (main header frames, stream lengths).
void StretchAviHeader(const std::string& path, uint32_t factor)
{
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> head(4096);
    head.resize(std::fread(head.data(), 1, head.size(), f));
    auto scale = [&](size_t at) {
        uint32_t v = head[at] | head[at + 1] << 8 | head[at + 2] << 16 | static_cast<uint32_t>(head[at + 3]) << 24;
        v *= factor;
        for (int i = 0; i < 4; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    for (size_t i = 0; i + 48 < head.size(); ++i) {
        if (std::equal(head.begin() + i, head.begin() + i + 4, "avih")) scale(i + 8 + 16);  // total frames
        if (std::equal(head.begin() + i, head.begin() + i + 4, "strh")) scale(i + 8 + 32);  // length
    }
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(head.data(), 1, head.size(), f);
    std::fclose(f);
}

TEST_F(MovieTest, AClipWhoseHeaderClaimsMoreEndsWithItsStreams)
{
    std::string clip = Clip("claims.avi", Solid(GREEN, 10, true));
    StretchAviHeader(clip, 10);
    MovieDecoder d;
    ASSERT_TRUE(d.Open(clip.c_str()));
    EXPECT_GE(d.LengthMs(), 10000);
    gLog.pullFrames = AUDIO_RATE / 30;

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    EXPECT_GE(gLog.pictures, 2);
    EXPECT_LE(gLog.pictures, 10);
    EXPECT_LT(gLog.passes, 10 * 30);  // far fewer passes than ten seconds of sound take
}

TEST_F(MovieTest, AFileThatListsOtherFilesIsNotAMovie)
{
    std::string clip = Clip("clip.avi", Solid(RED, 3));
    ASSERT_TRUE(MovieDecoder().Open(clip.c_str()));
    const std::pair<const char*, const char*> lists[] = {
        {"list.ffconcat", "ffconcat version 1.0\nfile 'clip.avi'\n"},
        {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nclip.avi\n#EXT-X-ENDLIST\n"},
    };
    for (const auto& [name, text] : lists) {
        std::string path = (dir_ / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
        EXPECT_FALSE(MovieDecoder().Open(path.c_str())) << name;
        EXPECT_EQ(PlayMovie(BasicString(path.c_str())), MOVIE_NOT_OPENED) << name;
    }
    EXPECT_EQ(gLog.passes, 0);
}

// Sets a Matroska file's stated duration (in its timecode scale's units, ms as written here).
void StateMatroskaDuration(const std::string& path, double ms)
{
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> head(4096);
    head.resize(std::fread(head.data(), 1, head.size(), f));
    const uint8_t id[] = {0x44, 0x89, 0x88};
    auto at = std::search(head.begin(), head.end(), std::begin(id), std::end(id));
    ASSERT_NE(at, head.end());
    uint64_t bits = 0;
    std::memcpy(&bits, &ms, sizeof bits);
    for (int i = 0; i < 8; ++i) at[3 + i] = static_cast<uint8_t>(bits >> (8 * (7 - i)));
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(head.data(), 1, head.size(), f);
    std::fclose(f);
}

// Makes a Matroska file's stated duration 0 (unknown), so its length comes from the stamps.
void ForgetMatroskaDuration(const std::string& path) { StateMatroskaDuration(path, 0); }

TEST_F(MovieTest, StampsAtTheEndOfTimeDoNotOverflow)
{
    // A subtitle far out in time that states to last nearly the largest time there is.
    ClipSpec spec = Solid(GREEN, 3);
    spec.format = "matroska";
    spec.subtitleMs = int64_t{1} << 60;
    spec.subtitleDurationMs = INT64_MAX - 50;
    std::string clip = Clip("late.mkv", spec);
    ASSERT_NO_FATAL_FAILURE(ForgetMatroskaDuration(clip));
    MovieDecoder d;
    if (d.Open(clip.c_str())) {
        EXPECT_GE(d.LengthMs(), 0);
    }
    gLog.eventAt = 2000;  // a letter ends it, whatever its length says
    gLog.event = Event(SourceEvent::Text, 0, "x");
    int played = PlayMovie(BasicString(clip.c_str()));
    EXPECT_TRUE(played == MOVIE_PLAYED || played == MOVIE_NOT_OPENED);
}

TEST_F(MovieTest, ThePictureQueueIsBoundedByBytes)
{
    // 4 MB pictures: the count bound alone would queue 128 MB of them.
    ClipSpec spec = Solid(RED, 40, true);
    spec.width = 1024;
    spec.height = 1024;
    std::string clip = Clip("large.avi", spec);
    MovieDecoder d;
    ASSERT_TRUE(d.Open(clip.c_str()));
    std::vector<int16_t> sound;
    d.DecodeAhead(sound, SIZE_MAX, true, 1000);  // sound wanted without end: reads until the queue is full
    EXPECT_TRUE(d.PicturesFull());
    size_t bytes = 0;
    for (const MoviePicture& p : d.Pictures()) bytes += p.rgba.size();
    EXPECT_GE(d.Pictures().size(), 2u);
    EXPECT_LE(bytes, MOVIE_PICTURE_BYTES_QUEUED_MAX);
}

TEST_F(MovieTest, ATruncatedClipEnds)
{
    std::string clip = Clip("cut.avi", Solid(GREEN, 40, true));
    std::filesystem::resize_file(clip, std::filesystem::file_size(clip) / 3);
    gLog.pullFrames = AUDIO_RATE / 30;

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    EXPECT_GE(gLog.pictures, 1);
    EXPECT_LT(gLog.pictures, 40);
    EXPECT_LT(gLog.passes, 4 * 30);
}

TEST_F(MovieTest, PicturesOutlastingTheSoundFollowTheMillisecondClock)
{
    // Half a second of sound under six seconds of pictures: far more than the decoder queues.
    ClipSpec spec = Solid(GREEN, 60, true);
    spec.soundPictures = 5;
    spec.pictures.back() = BLUE;
    std::string clip = Clip("short_sound.avi", spec);
    gLog.pullFrames = AUDIO_RATE / 30;
    gLog.eventAt = 20000;  // a letter ends it should the pictures stand still
    gLog.event = Event(SourceEvent::Text, 0, "x");
    double start = ClockMs();

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    EXPECT_LT(gLog.passes, gLog.eventAt);  // it ended by itself
    EXPECT_EQ(gLog.pictures, 60);
    ASSERT_FALSE(gLog.centres.empty());
    EXPECT_TRUE(Near(gLog.centres.back(), BLUE));
    EXPECT_EQ(gLog.maxLeft, 8000);
    EXPECT_GE(ClockMs() - start, 5500.0);
}

TEST_F(MovieTest, ASilentClipRunsOnTheMillisecondClock)
{
    std::string clip = Clip("silent.avi", Solid(BLUE, 5));
    double start = ClockMs();

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    EXPECT_EQ(gLog.pictures, 5);
    EXPECT_GE(ClockMs() - start, 400.0);  // the fake clock moved by the passes' sleeps
}

TEST_F(MovieTest, WithoutASoundDeviceTheClipRunsOnTheMillisecondClock)
{
    ShutdownSoundSystem();  // the mixer is closed: nobody would take the sound
    std::string clip = Clip("nodevice.avi", Solid(RED, 4, true));
    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);
    EXPECT_EQ(gLog.pictures, 4);
    InitSoundSystem(gMainWindow);
}

TEST_F(MovieTest, LoopingMusicIsKeptGoingDuringAMovie)
{
    std::string tune = (dir_ / "tune.mp3").string();
    FILE* f = std::fopen(tune.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("no decoder takes this", f);
    std::fclose(f);
    PlayMusic(BasicString(tune.c_str()), 1);  // no player: the deadline re-arms every 500 ms
    double first = gMusicLoopDeadline;
    ASSERT_GT(first, 0);
    std::string clip = Clip("music.avi", Solid(BLUE, 10));

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    EXPECT_GE(gMusicLoopDeadline, first + 500);
    StopMusic();
}

int gHookCalls = 0;

TEST_F(MovieTest, TheProgramsMessageHookSeesMessagesDuringAMovie)
{
    static const CallbackEntry table[] = {{[] { return static_cast<double>(++gHookCalls); }, "PRX_WIN32_MSG"},
                                          {nullptr, nullptr}};
    const CallbackEntry* old = SetCallbackTable(table);
    ResetWin32MessageHook();
    gHookCalls = 0;
    std::string clip = Clip("hook.avi", Solid(RED, 3));
    gLog.eventAt = 2;
    gLog.event = Event(SourceEvent::KeyDown, KEY_LEFT);

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    EXPECT_GE(gHookCalls, 1);
    SetCallbackTable(old);
    ResetWin32MessageHook();
}

// A looping movie runs until input ends it; a key without a character does not.
TEST_F(MovieTest, TypedCharactersAndButtonsEndALoopingMovieAndArrowsDoNot)
{
    std::string clip = Clip("loop.avi", Solid(RED, 3));
    struct Case {
        const char* name;
        SourceEvent event;
        bool buttons;
        bool ends;
    };
    SourceEvent letter = Event(SourceEvent::Text, 0, "x");
    SourceEvent escape = Event(SourceEvent::KeyDown, KEY_ESCAPE);
    SourceEvent arrow = Event(SourceEvent::KeyDown, KEY_LEFT);
    const Case cases[] = {
        {"letter", letter, false, true},
        {"escape", escape, false, true},
        {"button", {}, true, true},
        {"arrow", arrow, false, false},
    };
    for (const Case& c : cases) {
        gLog = PassLog{};
        input_->buttons = 0;
        gLog.eventAt = 150;  // past the first loop of 300 ms at 5 ms per idle pass
        gLog.event = c.event;
        gLog.useButtons = c.buttons;
        if (!c.ends) {
            // The arrow first, then a letter much later, which does end it.
            PushScriptedEvent(c.event);
            gLog.event = letter;
            gLog.eventAt = 400;
        }
        EXPECT_EQ(PlayMovieLooped(BasicString(clip.c_str())), MOVIE_PLAYED) << c.name;
        EXPECT_GE(gLog.passes, gLog.eventAt) << c.name;  // the pass after the pump at most
        EXPECT_LE(gLog.passes, gLog.eventAt + 1) << c.name;
        EXPECT_GT(gLog.pictures, 3) << c.name;  // it looped
        input_->buttons = 0;
    }
}

TEST_F(MovieTest, InputWaitingBeforeTheMovieIsFlushed)
{
    std::string clip = Clip("short.avi", Solid(RED, 2));
    PushScriptedEvent(Event(SourceEvent::Text, 0, "q"));
    gOpenGLRainbows->PumpMessages(nullptr);  // the character is queued
    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);
    EXPECT_EQ(gLog.pictures, 2);  // played to the end
}

// Everything the decoder makes of a file, read to its end.
struct Decoded {
    bool opened = false;
    std::vector<MoviePicture> pictures;
    std::vector<int16_t> sound;
};

// Reads an open movie on to its end.
Decoded DecodeRest(MovieDecoder& d)
{
    Decoded out;
    out.opened = true;
    for (int pass = 0; pass < 100000 && !d.Finished(); ++pass) {
        d.DecodeAhead(out.sound, SIZE_MAX, d.HasSound(), 64);
        for (MoviePicture& p : d.Pictures()) out.pictures.push_back(std::move(p));
        d.Pictures().clear();
    }
    return out;
}

Decoded DecodeWhole(const std::string& path)
{
    MovieDecoder d;
    return d.Open(path.c_str()) ? DecodeRest(d) : Decoded{};
}

// Six pictures of 100 ms, from files that state no picture durations, start late, or decode
// pictures before the first one shown: each picture shows once, in order, and the length is the
// pictures' 600 ms, counted from the first picture, as the movie's time is (where the file states
// none, measured as it is read).
TEST_F(MovieTest, EveryPictureShowsOnceAndTheLengthIsThePicturesTime)
{
    struct Case {
        const char* name;
        const char* format;
        AVCodecID codec;
        int bFrames;
        int leadPictures;
        bool pictureDurations;
        bool statedLength;  // false: the file states no duration, its packets give the length
        int lengthMs;       // -1: as the file states it
    };
    const Case cases[] = {
        // Packets without durations: the last one lasts a picture too.
        {"matroska_measured", "matroska", AV_CODEC_ID_MJPEG, 0, 0, false, false, 600},
        // Its stated length ends where the last picture starts: that picture still shows.
        {"matroska_stated", "matroska", AV_CODEC_ID_MJPEG, 0, 0, false, true, -1},
        // The container's duration counts the empty lead-in before the first picture.
        {"mp4_two_late", "mp4", AV_CODEC_ID_MJPEG, 0, 2, true, true, 600},
        {"mov_one_late", "mov", AV_CODEC_ID_MJPEG, 0, 1, true, true, 600},
        {"mp4_b_pictures", "mp4", AV_CODEC_ID_MPEG4, 1, 0, true, true, 600},
    };
    for (const Case& c : cases) {
        ClipSpec spec;
        spec.pictures = SIX_COLOURS;
        spec.format = c.format;
        spec.codec = c.codec;
        spec.bFrames = c.bFrames;
        spec.keyEvery = 3;
        spec.leadPictures = c.leadPictures;
        spec.pictureDurations = c.pictureDurations;
        spec.muxerOptions = c.bFrames > 0 ? "use_editlist=0" : "";
        std::string clip = Clip(std::string(c.name) + "." + c.format, spec);
        if (!c.statedLength) {
            ASSERT_NO_FATAL_FAILURE(ForgetMatroskaDuration(clip));
        }
        MovieDecoder d;
        ASSERT_TRUE(d.Open(clip.c_str())) << c.name;
        // A length the file does not state is measured as it is read: known once read through.
        if (!c.statedLength) DecodeRest(d);
        if (c.lengthMs >= 0) {
            EXPECT_EQ(d.LengthMs(), c.lengthMs) << c.name;
        }
        gLog = PassLog{};
        double start = ClockMs();

        EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED) << c.name;

        EXPECT_EQ(gLog.pictures, 6) << c.name;
        ExpectPicturesShown(SIX_COLOURS, c.name);
        if (c.lengthMs < 0) continue;
        // Played on the millisecond clock, which the passes' sleeps of at most 5 ms move.
        EXPECT_GE(ClockMs() - start, c.lengthMs) << c.name;
        EXPECT_LE(ClockMs() - start, c.lengthMs + 5) << c.name;
    }
}

// The sound's clock moves in steps of 120 ms, taken by the mixer after the pass looked for the
// pictures due: the last picture comes due as the clock passes the end, and still shows.
TEST_F(MovieTest, APictureThatComesDueAsTheClockPassesTheEndShows)
{
    ClipSpec spec;
    spec.pictures = SIX_COLOURS;
    spec.sound = true;
    std::string clip = Clip("steps.avi", spec);
    gLog.pullFrames = AUDIO_RATE * 120 / 1000;

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    EXPECT_EQ(gLog.pictures, 6);
    ExpectPicturesShown(SIX_COLOURS, "steps");
}

// The device takes two blocks of sound at once every other pass: the clock steps by 23 ms while
// the pictures are 16.7 ms apart, so two come due at one step now and then. Neither is skipped:
// the earlier shows, the later one a pass after.
TEST_F(MovieTest, TwoBlocksTakenAtOnceSkipNoPicture)
{
    ClipSpec spec;
    for (int i = 0; i < 30; ++i) spec.pictures.push_back(IndexColour(i));
    spec.fps = 60;
    spec.sound = true;
    const std::string clip = Clip("steps60.avi", spec);
    gLog.pullFrames = 2 * AUDIO_BLOCK_FRAMES;
    gLog.pullEvery = 2;

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    std::vector<Rgb> all;
    for (int i = 0; i < 30; ++i) all.push_back(IndexColour(i));
    EXPECT_EQ(gLog.pictures, 30);
    ExpectPicturesShown(all, "steps60");
}

// An MP4 without an edit list whose B-pictures put the first picture shown after the first one
// decoded: every pass of the loop starts again from the first picture.
TEST_F(MovieTest, ALoopedMovieShowsEveryPictureOnEachPass)
{
    ClipSpec spec;
    spec.pictures = SIX_COLOURS;
    spec.format = "mp4";
    spec.codec = AV_CODEC_ID_MPEG4;
    spec.bFrames = 1;
    spec.keyEvery = 3;
    spec.pictureDurations = true;
    spec.muxerOptions = "use_editlist=0";
    std::string clip = Clip("b_pictures.mp4", spec);
    gLog.letterAfterPictures = 12;  // two passes

    EXPECT_EQ(PlayMovieLooped(BasicString(clip.c_str())), MOVIE_PLAYED);

    std::vector<Rgb> twice = SIX_COLOURS;
    twice.insert(twice.end(), SIX_COLOURS.begin(), SIX_COLOURS.end());
    ExpectPicturesShown(twice, "looped");
    // The letter ends it in the next pass, which may show the third pass's first picture.
    EXPECT_LE(gLog.pictures, 13);
    // A pass lasts the pictures' 600 ms (the passes' sleeps of at most 5 ms move the clock).
    ASSERT_GE(gLog.drawnAt.size(), 7u);
    EXPECT_GE(gLog.drawnAt[6] - gLog.drawnAt[0], 600);
    EXPECT_LE(gLog.drawnAt[6] - gLog.drawnAt[0], 605);
}

// A looped movie that cannot go back to its start, its file removed or replaced by a movie of
// another picture size during the second pass, ends after that pass as an unlooped movie does,
// with or without sound, instead of restarting on every pass.
TEST_F(MovieTest, ALoopedMovieWhoseFileIsGoneOrChangedEnds)
{
    struct Case {
        const char* name;
        bool sound;
        bool replace;  // else removed
    };
    const Case cases[] = {
        {"removed.avi", false, false},
        {"removed_sound.avi", true, false},
        {"replaced_sound.avi", true, true},
        {"replaced.mkv", false, true},
    };
    for (const Case& c : cases) {
        const std::string clip = Clip(c.name, Solid(RED, 3, c.sound));
        ClipSpec other = Solid(GREEN, 3, c.sound);
        other.width = 80;
        other.height = 60;
        gLog = PassLog{};
        gLog.device = audio_;
        gLog.pullFrames = AUDIO_RATE / 30;
        gLog.actAfterPictures = 4;  // the second pass's first picture
        gLog.afterPictures = [&] {
            if (c.replace) {
                // A new file in its place, as a copy or a download puts it.
                ASSERT_TRUE(WriteClip(clip + ".new", other));
                std::filesystem::rename(clip + ".new", clip);
            } else {
                std::filesystem::remove(clip);
            }
        };
        gLog.eventAt = 3000;  // a letter ends it should it go on
        gLog.event = Event(SourceEvent::Text, 0, "x");

        EXPECT_EQ(PlayMovieLooped(BasicString(clip.c_str())), MOVIE_PLAYED) << c.name;

        EXPECT_LT(gLog.passes, gLog.eventAt) << c.name;  // it ended by itself
        EXPECT_EQ(gLog.pictures, 6) << c.name;
        ExpectPicturesShown(std::vector<Rgb>(6, RED), c.name);
    }
}

// A clip of the six colours (repeated to the count of pictures) from leadPictures pictures after
// the start, with sound from 0 ms whose left sample names its picture's span.
ClipSpec SoundBeforePictures(const char* format, AVCodecID codec, int bFrames, int leadPictures, size_t pictures = 6)
{
    ClipSpec spec;
    for (size_t i = 0; i < pictures; ++i) spec.pictures.push_back(SIX_COLOURS[i % SIX_COLOURS.size()]);
    spec.format = format;
    spec.codec = codec;
    spec.bFrames = bFrames;
    spec.keyEvery = 3;
    spec.leadPictures = leadPictures;
    spec.pictureDurations = true;
    spec.muxerOptions = bFrames > 0 && std::strcmp(format, "mov") == 0 ? "use_editlist=0" : "";
    spec.sound = true;
    spec.soundFromStart = true;
    spec.soundNamesItsSpan = true;
    return spec;
}

// Files whose sound starts before their pictures, or with them, in every container: each pass
// after a rewind decodes the same pictures at the same times and the same sound, lead-in
// included, as the first.
TEST_F(MovieTest, ARewoundMovieDecodesAsItsFirstPass)
{
    struct Case {
        const char* name;
        const char* format;
        AVCodecID codec;
        int bFrames;
        int leadPictures;
        AVCodecID sound = AV_CODEC_ID_PCM_S16LE;
        int keyEvery = 3;
        size_t pictures = 6;
        int fps = 10;
        int soundRate = AUDIO_RATE;
        int width = 160;
        int height = 120;
    };
    const Case cases[] = {
        {"lead300.mkv", "matroska", AV_CODEC_ID_MJPEG, 0, 3},
        {"lead300_b.mkv", "matroska", AV_CODEC_ID_MPEG4, 1, 3},
        {"lead600.mkv", "matroska", AV_CODEC_ID_MJPEG, 0, 6},
        {"lead300.mov", "mov", AV_CODEC_ID_MJPEG, 0, 3},
        {"lead300.avi", "avi", AV_CODEC_ID_MJPEG, 0, 3},
        {"lead0.mkv", "matroska", AV_CODEC_ID_MJPEG, 0, 0},
        // Without an edit list the first picture shown is decoded after another.
        {"lead0_b.mov", "mov", AV_CODEC_ID_MPEG4, 1, 0},
        // Vorbis stamps its first sound before 0, so the sound's first page follows the pictures'
        // first packets.
        {"key5.ogg", "ogg", AV_CODEC_ID_THEORA, 0, 0, AV_CODEC_ID_VORBIS, 5, 20},
        {"lead400_key5.ogg", "ogg", AV_CODEC_ID_THEORA, 0, 4, AV_CODEC_ID_VORBIS, 5, 20},
        {"key25.ogg", "ogg", AV_CODEC_ID_THEORA, 0, 0, AV_CODEC_ID_VORBIS, 25, 20},
        {"lead400_key25.ogg", "ogg", AV_CODEC_ID_THEORA, 0, 4, AV_CODEC_ID_VORBIS, 25, 20},
        {"lead300.webm", "webm", AV_CODEC_ID_VP8, 0, 3, AV_CODEC_ID_VORBIS, 5, 20},
        {"lead300.mp4", "mp4", AV_CODEC_ID_MPEG4, 0, 3, AV_CODEC_ID_AAC, 5, 20},
        {"lead300.ts", "mpegts", AV_CODEC_ID_MPEG2VIDEO, 0, 3, AV_CODEC_ID_MP2, 5, 20},
        {"lead300.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, 0, 3, AV_CODEC_ID_MP2, 5, 20},
        {"lead300.flv", "flv", AV_CODEC_ID_FLV1, 0, 3, AV_CODEC_ID_PCM_S16LE, 5, 20},
        {"lead300.asf", "asf", AV_CODEC_ID_WMV2, 0, 3, AV_CODEC_ID_WMAV2, 5, 20},
        // Large enough pictures to decode on frame threads, with B-pictures.
        {"lead300_720p.mp4", "mp4", AV_CODEC_ID_H264, 2, 3, AV_CODEC_ID_AAC, 5, 10, 10, AUDIO_RATE, 1280, 720},
        // Short Ogg Vorbis clips at 44.1 kHz, whose first page a search stamps otherwise.
        {"three.ogg", "ogg", AV_CODEC_ID_THEORA, 0, 0, AV_CODEC_ID_VORBIS, 5, 3, 25, 44100},
        {"short.ogg", "ogg", AV_CODEC_ID_THEORA, 0, 0, AV_CODEC_ID_VORBIS, 5, 7, 10, 44100},
    };
    for (const Case& c : cases) {
        ClipSpec spec = SoundBeforePictures(c.format, c.codec, c.bFrames, c.leadPictures, c.pictures);
        spec.soundCodec = c.sound;
        spec.keyEvery = c.keyEvery;
        spec.fps = c.fps;
        spec.soundRate = c.soundRate;
        spec.width = c.width;
        spec.height = c.height;
        spec.pictureEncoderOptions = c.codec == AV_CODEC_ID_H264 ? "preset=ultrafast" : "";
        std::string clip = Clip(c.name, spec);
        MovieDecoder d;
        ASSERT_TRUE(d.Open(clip.c_str())) << c.name;
        Decoded first = DecodeRest(d);

        // The first pass holds every picture and, uncompressed, all of the sound.
        ASSERT_EQ(first.pictures.size(), c.pictures) << c.name;
        const size_t spans = c.pictures + static_cast<size_t>(c.leadPictures);
        const size_t span = static_cast<size_t>(AUDIO_RATE / c.fps);
        if (c.sound == AV_CODEC_ID_PCM_S16LE) {
            EXPECT_EQ(first.sound.size(), spans * span * 2) << c.name;
        }
        EXPECT_GT(first.sound.size(), (spans - 1) * span * 2) << c.name;
        for (int pass = 2; pass <= 3; ++pass) {
            ASSERT_TRUE(d.SeekToStart()) << c.name;
            Decoded again = DecodeRest(d);
            EXPECT_EQ(again.pictures.size(), first.pictures.size()) << c.name << ": pass " << pass;
            for (size_t i = 0; i < std::min(first.pictures.size(), again.pictures.size()); ++i) {
                EXPECT_EQ(again.pictures[i].timeMs, first.pictures[i].timeMs) << c.name << ": picture " << i;
                EXPECT_TRUE(again.pictures[i].rgba == first.pictures[i].rgba) << c.name << ": picture " << i;
            }
            EXPECT_EQ(again.sound.size(), first.sound.size()) << c.name << ": pass " << pass;
            EXPECT_TRUE(again.sound == first.sound) << c.name << ": pass " << pass;
        }
    }
    // A file replaced by one without sound, or removed, does not rewind: the movie stays finished.
    const std::string clip = Clip("replaced.mkv", SoundBeforePictures("matroska", AV_CODEC_ID_MJPEG, 0, 0));
    MovieDecoder d;
    ASSERT_TRUE(d.Open(clip.c_str()));
    DecodeRest(d);
    Clip("replaced.mkv", Solid(RED, 6));
    EXPECT_FALSE(d.SeekToStart());
    EXPECT_TRUE(d.Finished());
    std::filesystem::remove(clip);
    EXPECT_FALSE(d.SeekToStart());
    EXPECT_TRUE(d.Finished());
}

// The sound goes on the movie's time line at its stamps: a late start or a hole in its stamps is
// silence, stamp jitter of a few ms changes nothing, and a leap of an hour is an hour of silence,
// given out a piece at a time as it is asked for. Each span's left sample names it, so its first
// sample shows where it landed.
TEST_F(MovieTest, SoundIsPlacedByItsStamps)
{
    constexpr int64_t span = AUDIO_RATE / 10;
    constexpr int spans = 30;
    struct Case {
        const char* name;
        const char* format;
        int64_t shift;   // samples
        int shiftFrom;   // span
        int jitter;      // samples, on odd spans
        int64_t placed;  // where the shifted spans land beyond their place without the shift
        AVCodecID sound = AV_CODEC_ID_PCM_S16LE;
    };
    const Case cases[] = {
        {"plain.mkv", "matroska", 0, 0, 0, 0},
        {"late2s.mkv", "matroska", 2 * AUDIO_RATE, 0, 0, 2 * AUDIO_RATE},
        {"hole.mkv", "matroska", AUDIO_RATE / 4, 10, 0, AUDIO_RATE / 4},
        {"jitter.mkv", "matroska", 0, 0, AUDIO_RATE * 3 / 1000, 0},
        {"leap.mkv", "matroska", int64_t{3600} * AUDIO_RATE, 10, 0, int64_t{3600} * AUDIO_RATE},
        {"late2s.mov", "mov", 2 * AUDIO_RATE, 0, 0, 2 * AUDIO_RATE},
        // AAC gives the spans' levels back within a few percent.
        {"late2s.mp4", "mp4", 2 * AUDIO_RATE, 0, 0, 2 * AUDIO_RATE, AV_CODEC_ID_AAC},
        {"hole.mp4", "mp4", AUDIO_RATE / 4, 10, 0, AUDIO_RATE / 4, AV_CODEC_ID_AAC},
    };
    for (const Case& c : cases) {
        ClipSpec spec;
        spec.pictures.assign(spans, RED);
        spec.format = c.format;
        spec.sound = true;
        spec.soundCodec = c.sound;
        spec.soundNamesItsSpan = true;
        spec.soundShift = c.shift;
        spec.soundShiftFrom = c.shiftFrom;
        spec.soundJitter = c.jitter;
        const bool exact = c.sound == AV_CODEC_ID_PCM_S16LE;
        const std::string clip = Clip(c.name, spec);
        if (c.placed > static_cast<int64_t>(MOVIE_SOUND_AHEAD_MAX)) {
            // Asked for a second at a time, the silence comes in pieces of at most a second.
            MovieDecoder d;
            ASSERT_TRUE(d.Open(clip.c_str())) << c.name;
            std::vector<int64_t> at(spans, -1);
            int64_t frames = 0;
            std::vector<int16_t> sound;
            for (int pass = 0; pass < 100000 && !d.Finished(); ++pass) {
                sound.clear();
                d.DecodeAhead(sound, size_t{AUDIO_RATE} * 2, true, 64);
                d.Pictures().clear();
                const std::vector<int16_t> silence(sound.size(), 0);
                if (sound == silence) {
                    EXPECT_LE(sound.size() / 2, static_cast<size_t>(AUDIO_RATE)) << c.name;
                    frames += static_cast<int64_t>(sound.size() / 2);
                    continue;
                }
                for (size_t i = 0; i < sound.size(); i += 2, ++frames) {
                    const int s = sound[i] / 1000 - 1;
                    if (sound[i] % 1000 == 0 && s >= 0 && s < spans && at[s] < 0) at[s] = frames;
                }
            }
            for (int s = 0; s < spans; ++s) {
                EXPECT_EQ(at[s], s * span + (s >= c.shiftFrom ? c.placed : 0)) << c.name << ": span " << s;
            }
            continue;
        }
        Decoded got = DecodeWhole(clip);
        ASSERT_TRUE(got.opened) << c.name;
        ASSERT_FALSE(got.pictures.empty()) << c.name;
        EXPECT_EQ(got.pictures.front().timeMs, 0) << c.name;

        // The sound as written, one span after the other.
        std::vector<int16_t> written;
        for (int s = 0; s < spans; ++s) {
            for (int64_t k = 0; k < span; ++k) {
                written.push_back(static_cast<int16_t>(1000 * (s + 1)));
                written.push_back(spec.right);
            }
        }
        if (c.placed == 0) {
            EXPECT_TRUE(got.sound == written) << c.name;
            continue;
        }
        const size_t frames = got.sound.size() / 2;
        int64_t silent = 0;
        for (int s = 0; s < spans; ++s) {
            const int64_t expected = s * span + (s >= c.shiftFrom ? c.placed : 0);
            size_t at = 0;
            while (at < frames && std::abs(got.sound[2 * at] - 1000 * (s + 1)) > (exact ? 0 : 300)) ++at;
            EXPECT_NEAR(static_cast<double>(at), static_cast<double>(expected), AUDIO_RATE / 100.0)
                << c.name << ": span " << s;
        }
        if (!exact) continue;
        for (size_t i = 0; i < frames; ++i) silent += got.sound[2 * i] == 0 && got.sound[2 * i + 1] == 0;
        EXPECT_NEAR(static_cast<double>(silent), static_cast<double>(c.placed), AUDIO_RATE / 100.0) << c.name;
    }
}

// A Matroska file written packet by packet in the order given: PCM sound at AUDIO_RATE and grey
// 32 x 32 JPEG pictures, the one picture encoded once.
class RawMatroska {
public:
    explicit RawMatroska(const std::string& path)
    {
        if (avformat_alloc_output_context2(&out_, nullptr, "matroska", path.c_str()) < 0) return;
        sound_ = avformat_new_stream(out_, nullptr);
        picture_ = avformat_new_stream(out_, nullptr);
        sound_->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        sound_->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        sound_->codecpar->sample_rate = AUDIO_RATE;
        sound_->codecpar->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        sound_->codecpar->format = AV_SAMPLE_FMT_S16;
        sound_->codecpar->bits_per_coded_sample = 16;
        sound_->codecpar->block_align = 4;
        sound_->time_base = AVRational{1, AUDIO_RATE};
        const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        AVCodecContext* vc = mjpeg ? avcodec_alloc_context3(mjpeg) : nullptr;
        AVFrame* f = av_frame_alloc();
        p_ = av_packet_alloc();
        ok_ = vc && f && p_;
        if (ok_) {
            vc->width = 32;
            vc->height = 32;
            vc->pix_fmt = AV_PIX_FMT_YUVJ420P;
            vc->time_base = AVRational{1, AUDIO_RATE};
            picture_->time_base = vc->time_base;
            f->format = vc->pix_fmt;
            f->width = vc->width;
            f->height = vc->height;
            ok_ = avcodec_open2(vc, mjpeg, nullptr) >= 0 && avcodec_parameters_from_context(picture_->codecpar, vc) >= 0 &&
                  av_frame_get_buffer(f, 0) >= 0;
        }
        if (ok_) {
            for (int plane = 0; plane < 3; ++plane) {
                std::memset(f->data[plane], 128, static_cast<size_t>(f->linesize[plane]) * (plane == 0 ? 32 : 16));
            }
            ok_ = avcodec_send_frame(vc, f) >= 0 && avcodec_receive_packet(vc, p_) >= 0;
        }
        if (ok_) {
            grey_.assign(p_->data, p_->data + p_->size);
            av_packet_unref(p_);
        }
        av_frame_free(&f);
        avcodec_free_context(&vc);
        ok_ = ok_ && avio_open(&out_->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(out_, nullptr) >= 0;
    }
    ~RawMatroska()
    {
        av_packet_free(&p_);
        if (out_ && out_->pb) avio_closep(&out_->pb);
        avformat_free_context(out_);
    }
    RawMatroska(const RawMatroska&) = delete;
    RawMatroska& operator=(const RawMatroska&) = delete;

    // The grey picture's packet, padded with zeros to at least bytes (a JPEG ends at its marker).
    std::vector<uint8_t> Grey(size_t bytes = 0) const
    {
        std::vector<uint8_t> packet = grey_;
        packet.resize(std::max(packet.size(), bytes), 0);
        return packet;
    }
    // Sound of frames stereo values, each left and right value the one given.
    bool WriteSound(int64_t pts, int frames, int16_t value)
    {
        const std::vector<int16_t> sound(static_cast<size_t>(frames) * 2, value);
        return Write(sound_, sound.data(), sound.size() * 2, pts, frames);
    }
    // dts: its decoding stamp where it is not pts.
    bool WritePicture(const std::vector<uint8_t>& packet, int64_t pts, int64_t duration,
                      std::optional<int64_t> dts = std::nullopt)
    {
        return Write(picture_, packet.data(), packet.size(), pts, duration, dts);
    }
    // Ends the file; false when anything failed.
    bool Close() { return ok_ && av_write_trailer(out_) >= 0; }

private:
    // Stamps and durations in device frames.
    bool Write(AVStream* s, const void* data, size_t size, int64_t pts, int64_t duration,
               std::optional<int64_t> dts = std::nullopt)
    {
        if (!ok_ || av_new_packet(p_, static_cast<int>(size)) < 0) return ok_ = false;
        std::memcpy(p_->data, data, size);
        p_->stream_index = s->index;
        p_->flags |= AV_PKT_FLAG_KEY;  // JPEG pictures and PCM stand alone
        p_->pts = av_rescale_q(pts, AVRational{1, AUDIO_RATE}, s->time_base);
        p_->dts = av_rescale_q(dts.value_or(pts), AVRational{1, AUDIO_RATE}, s->time_base);
        p_->duration = av_rescale_q(duration, AVRational{1, AUDIO_RATE}, s->time_base);
        ok_ = av_write_frame(out_, p_) >= 0;
        av_packet_unref(p_);
        return ok_;
    }

    AVFormatContext* out_ = nullptr;
    AVStream* sound_ = nullptr;
    AVStream* picture_ = nullptr;
    AVPacket* p_ = nullptr;
    std::vector<uint8_t> grey_;
    bool ok_ = false;
};

// Writes a Matroska file of count PCM sound packets, samples stereo values each, stamped step
// samples apart from 0 (with a hole of holeLength samples after every holeEvery packets), then
// one grey picture after the last of them, in that order in the file (no interleaving by
// stamps). False when the muxer refuses.
bool WriteSoundThenPicture(const std::string& path, int count, int samples, int64_t step, int holeEvery = 0,
                           int64_t holeLength = 0)
{
    const auto stamp = [&](int i) { return i * step + (holeEvery > 0 ? i / holeEvery * holeLength : 0); };
    RawMatroska file(path);
    for (int i = 0; i < count; ++i) file.WriteSound(stamp(i), samples, 1000);
    file.WritePicture(file.Grey(), stamp(count) + samples, 0);
    return file.Close();
}

// The search for a picture decodes at most MOVIE_SOUND_AHEAD_MAX frames of sound ahead of it: a
// file with 70 s of sound before its first picture gives no picture in one search, an honest one
// with 30 s gives the picture and all that sound. Sound stamped 20 s apart packet after packet,
// 10 values each, makes no silence before the picture (no frame after a jump agrees with it).
TEST_F(MovieTest, SoundDecodedAheadOfAPictureIsBounded)
{
    struct Case {
        const char* name;
        int count;
        int samples;
        int64_t step;
        bool pictureFound;
        int held = 0;  // packets of sound still held when the picture is found
    };
    const Case cases[] = {
        {"sound30s.mkv", 300, AUDIO_RATE / 10, AUDIO_RATE / 10, true},
        {"sound70s.mkv", 700, AUDIO_RATE / 10, AUDIO_RATE / 10, false},
        // The last packet waits for one after it to tell whether its jump stands.
        {"leaps.mkv", 2000, 10, int64_t{20} * AUDIO_RATE, true, 1},
    };
    for (const Case& c : cases) {
        const std::string path = (dir_ / c.name).string();
        ASSERT_TRUE(WriteSoundThenPicture(path, c.count, c.samples, c.step)) << c.name;
        MovieDecoder d;
        ASSERT_TRUE(d.Open(path.c_str())) << c.name;
        std::vector<int16_t> sound;
        d.DecodeAhead(sound, 0, true, 100000);
        EXPECT_EQ(!d.Pictures().empty(), c.pictureFound) << c.name;
        // At most one packet beyond the bound.
        EXPECT_LE(sound.size() / 2, MOVIE_SOUND_AHEAD_MAX + static_cast<size_t>(c.samples)) << c.name;
        if (c.pictureFound) {
            EXPECT_EQ(sound.size() / 2, static_cast<size_t>((c.count - c.held) * c.samples)) << c.name;
        }
    }
}

// Writes a Matroska file of pictures at fps for the seconds given, each picture's packet the grey
// picture padded to pictureBytes, and PCM sound in spans of 0.1 s from soundFrom seconds on, each
// span stored after the pictures until behind seconds past its own time (at the end when none is
// that late). False when the muxer refuses.
bool WriteSoundStoredBehind(const std::string& path, int fps, int seconds, int pictureBytes, double soundFrom,
                            double behind)
{
    RawMatroska file(path);
    const std::vector<uint8_t> picture = file.Grey(static_cast<size_t>(pictureBytes));
    constexpr int span = AUDIO_RATE / 10;
    int64_t nextSpan = static_cast<int64_t>(std::ceil(soundFrom * 10));
    const int64_t spans = int64_t{seconds} * 10;
    for (int i = 0; i <= seconds * fps; ++i) {
        if (i < seconds * fps) file.WritePicture(picture, int64_t{i} * AUDIO_RATE / fps, AUDIO_RATE / fps);
        const bool last = i == seconds * fps;
        for (; nextSpan < spans && (last || (nextSpan / 10.0 + behind) * fps <= i); ++nextSpan) {
            file.WriteSound(nextSpan * span, span, 1000);
        }
    }
    return file.Close();
}

// While sound is wanted and the picture queue is full, the pictures' packets are read ahead, up
// to MOVIE_PACKET_BYTES_QUEUED_MAX. The heaviest honest interleaving, sound stored 2 s behind
// pictures of 38 Mbit/s, is reached without a picture taken. A file whose sound does not come
// for a minute (its pictures 29 MB in that time) reads no further than the bound, however long
// the sound is asked for; played on, a picture at a time, it stays within the bound, and the
// sound after the minute comes.
TEST_F(MovieTest, PacketsReadAheadForTheSoundAreBoundedByBytes)
{
    constexpr int pictureBytes = 160 * 1024;
    constexpr size_t mostHeld = MOVIE_PACKET_BYTES_QUEUED_MAX + pictureBytes + 4096;  // the last packet read may pass it
    const std::string honest = (dir_ / "behind2s.mkv").string();
    ASSERT_TRUE(WriteSoundStoredBehind(honest, 30, 4, pictureBytes, 0, 2.0));
    MovieDecoder d;
    ASSERT_TRUE(d.Open(honest.c_str()));
    std::vector<int16_t> sound;
    d.DecodeAhead(sound, size_t{AUDIO_RATE} * 2, true, 100000);
    EXPECT_TRUE(d.PicturesFull());
    EXPECT_FALSE(d.ReadAheadFull());
    EXPECT_GT(d.PacketBytesQueued(), size_t{8} << 20);
    EXPECT_GE(sound.size(), size_t{AUDIO_RATE} * 2);

    const std::string hostile = (dir_ / "silent_minute.mkv").string();
    ASSERT_TRUE(WriteSoundStoredBehind(hostile, 3, 62, pictureBytes, 60, 0));
    MovieDecoder h;
    ASSERT_TRUE(h.Open(hostile.c_str()));
    sound.clear();
    for (int call = 0; call < 100; ++call) h.DecodeAhead(sound, size_t{AUDIO_RATE} * 2, true, 64);
    EXPECT_TRUE(h.ReadAheadFull());
    EXPECT_LE(h.PacketBytesQueued(), mostHeld);
    EXPECT_TRUE(sound.empty());
    size_t pictures = 0;
    for (int call = 0; call < 100000 && !h.Finished(); ++call) {
        sound.clear();
        h.DecodeAhead(sound, size_t{AUDIO_RATE} * 2, true, 64);
        EXPECT_LE(h.PacketBytesQueued(), mostHeld);
        if (!h.Pictures().empty()) {
            h.Pictures().pop_front();
            ++pictures;
        }
        if (std::any_of(sound.begin(), sound.end(), [](int16_t v) { return v == 1000; })) break;
    }
    EXPECT_LE(pictures, static_cast<size_t>(60 * 3));
    EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [](int16_t v) { return v == 1000; }));
}

// A sound rate beyond any real sound's is a broken header: the resampler, whose filter grows with
// the rate it brings down (700 MB at 500 MHz), is not set up for it, so the sound is not played
// (a file of sound alone does not open). The highest real rate, 768 kHz, plays.
TEST_F(MovieTest, SoundRatesBeyondRealSoundAreRefused)
{
    struct Case {
        const char* name;
        int rate;
        bool plays;
    };
    const Case cases[] = {
        {"768k.wav", 768000, true},
        {"769k.wav", 769000, false},
        {"500M.wav", 500000000, false},
    };
    const std::vector<int16_t> samples(76800, 1000);
    for (const Case& c : cases) {
        MovieDecoder d;
        const bool opened = d.Open(WriteBytes(c.name, MonoWav(samples, c.rate)).c_str());
        EXPECT_EQ(opened, c.plays) << c.name;
        if (!opened) continue;
        EXPECT_TRUE(d.HasSound()) << c.name;
        const Decoded got = DecodeRest(d);
        EXPECT_NEAR(static_cast<double>(got.sound.size() / 2), 76800.0 * AUDIO_RATE / c.rate, 50) << c.name;
    }
}

// Sound stored 4 s behind small pictures at 60 a second, more packets than the player's passes
// read before the first picture's time has passed: the clock waits for the sound while the
// pictures' packets are read ahead (it has not run dry while more can be read), so none of it is
// dropped as past, and every picture shows.
TEST_F(MovieTest, SoundStoredFarBehindIsNotDroppedAsPast)
{
    const std::string clip = (dir_ / "far_behind.mkv").string();
    ASSERT_TRUE(WriteSoundStoredBehind(clip, 60, 6, 0, 0, 4.0));
    EXPECT_EQ(PlayInRealTime(clip, audio_), MOVIE_PLAYED);
    EXPECT_EQ(gLog.pictures, 6 * 60);
    EXPECT_GE(gLog.soundFrames, 6 * AUDIO_RATE - AUDIO_RATE / 1000);
}

// Holes in the sound ahead of the first picture, each one lasting (the packets after it agree).
// An honest file's hundred holes of 0.2 s in 30 s of sound: the search finds the picture, every
// hole stands, and all the sound comes out in its place once it is asked for. 333 holes after
// runs of 60 ms: the search stops at the bound on the parts held, without the picture, and the
// picture comes once the sound held is taken. (Matroska stamps in whole milliseconds.)
TEST_F(MovieTest, ManyHolesAheadOfAPictureAllStand)
{
    struct Case {
        const char* name;
        int packets;
        int samples;
        bool pictureInOneSearch;
    };
    const int every = 3;
    const int64_t hole = AUDIO_RATE / 5;
    const Case cases[] = {
        {"holes.mkv", 300, AUDIO_RATE / 10, true},
        {"333_holes.mkv", 999, AUDIO_RATE / 50, false},
    };
    for (const Case& c : cases) {
        const std::string path = (dir_ / c.name).string();
        ASSERT_TRUE(WriteSoundThenPicture(path, c.packets, c.samples, c.samples, every, hole)) << c.name;
        MovieDecoder d;
        ASSERT_TRUE(d.Open(path.c_str())) << c.name;
        std::vector<int16_t> sound;
        d.DecodeAhead(sound, 0, true, 100000);
        EXPECT_EQ(!d.Pictures().empty(), c.pictureInOneSearch) << c.name;
        // Taken a second at a time, as the player takes it: the sound runs, each hole silent, to
        // where the picture's time begins.
        const int runs = c.packets / every;
        const size_t whole = static_cast<size_t>(c.packets) * c.samples + static_cast<size_t>(runs - 1) * hole;
        for (int n = 0; n < 100000 && sound.size() / 2 < whole && !d.SoundEnded(); ++n) {
            std::vector<int16_t> more;
            d.DecodeAhead(more, AUDIO_RATE * 2, true, 100);
            sound.insert(sound.end(), more.begin(), more.end());
        }
        EXPECT_FALSE(d.Pictures().empty()) << c.name;
        ASSERT_EQ(sound.size() / 2, whole) << c.name;
        for (int k = 0; k < runs; ++k) {
            const size_t at = static_cast<size_t>(k) * (every * c.samples + hole);
            EXPECT_EQ(sound[2 * at], 1000) << c.name << ": run " << k;
            EXPECT_EQ(sound[2 * (at + every * c.samples - 1)], 1000) << c.name << ": run " << k;
            if (k + 1 < runs) {
                EXPECT_EQ(sound[2 * (at + every * c.samples)], 0) << c.name << ": hole " << k;
                EXPECT_EQ(sound[2 * (at + every * c.samples + hole - 1)], 0) << c.name << ": hole " << k;
            }
        }
    }
}

// A looped movie whose sound starts before its pictures: on each pass every picture shows as its
// own span of sound begins, the sound being the clock.
TEST_F(MovieTest, ALoopedMovieShowsEachPictureWithItsSoundOnEachPass)
{
    struct Case {
        const char* name;
        AVCodecID codec;
        int bFrames;
    };
    const Case cases[] = {
        {"looped_lead.mkv", AV_CODEC_ID_MJPEG, 0},
        {"looped_lead_b.mkv", AV_CODEC_ID_MPEG4, 1},
    };
    const int lead = 3;
    for (const Case& c : cases) {
        std::string clip = Clip(c.name, SoundBeforePictures("matroska", c.codec, c.bFrames, lead));
        gLog = PassLog{};
        gLog.device = audio_;
        gLog.pullFrames = AUDIO_RATE / 100;  // 10 ms a pass: each picture comes due on a pass
        gLog.letterAfterPictures = 12;       // two passes

        EXPECT_EQ(PlayMovieLooped(BasicString(clip.c_str())), MOVIE_PLAYED) << c.name;

        std::vector<Rgb> twice = SIX_COLOURS;
        twice.insert(twice.end(), SIX_COLOURS.begin(), SIX_COLOURS.end());
        ExpectPicturesShown(twice, c.name);
        ASSERT_GE(gLog.soundAtPicture.size(), twice.size()) << c.name;
        for (size_t i = 0; i < twice.size(); ++i) {
            const int span = lead + static_cast<int>(i % SIX_COLOURS.size());
            EXPECT_EQ(gLog.soundAtPicture[i], 1000 * (span + 1)) << c.name << ": picture " << i;
        }
    }
}

// The first pixel of an RGBA picture that is not opaque and near the colour; -1 when none.
long FirstPixelNotNear(const std::vector<uint8_t>& rgba, Rgb c)
{
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        uint32_t pixel = rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16;
        if (rgba[i + 3] != 0xFF || !Near(pixel, c)) return static_cast<long>(i / 4);
    }
    return -1;
}

// Pictures of every width come out whole: the converter works in blocks of pixels, which must
// neither leave a picture's last columns unwritten nor run past its last row (a run past the
// end shows at most as a corrupted heap under the sanitizer, so one narrow clip plays many
// pictures).
TEST_F(MovieTest, PicturesOfEveryWidthAreWrittenWhole)
{
    struct Size {
        int w, h, pictures;
    };
    std::vector<Size> sizes;
    for (int w = 1; w <= 33; ++w) sizes.push_back({w, 8 + w % 3, 2});
    // A narrow clip of many pictures, then the common sizes.
    const Size more[] = {{9, 9, 120},   {320, 240, 2},  {426, 240, 2},  {640, 360, 2},  {640, 480, 2},  {800, 600, 2},
                         {854, 480, 2}, {1024, 768, 2}, {1280, 720, 2}, {1366, 768, 2}, {1920, 1080, 2}};
    sizes.insert(sizes.end(), std::begin(more), std::end(more));
    const Rgb colour{200, 120, 40};
    for (const Size& s : sizes) {
        ClipSpec spec = Solid(colour, s.pictures);
        spec.width = s.w;
        spec.height = s.h;
        std::string clip = Clip("w" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".avi", spec);
        Decoded got = DecodeWhole(clip);
        ASSERT_TRUE(got.opened) << s.w << "x" << s.h;
        EXPECT_EQ(got.pictures.size(), static_cast<size_t>(s.pictures)) << s.w << "x" << s.h;
        for (const MoviePicture& p : got.pictures) {
            ASSERT_EQ(p.rgba.size(), static_cast<size_t>(s.w) * s.h * 4) << s.w << "x" << s.h;
            long bad = FirstPixelNotNear(p.rgba, colour);
            EXPECT_EQ(bad, -1) << s.w << "x" << s.h << ": pixel " << bad % s.w << ", " << bad / s.w;
        }
    }
}

// Pictures converted to the size they are drawn at come out whole at every size, smaller or
// larger than the source, in their colour; a size beyond the bound of 2048 a side is cut to it, a
// size not above 0 changes nothing, and a rewind keeps the size.
TEST_F(MovieTest, PicturesConvertedToTheirDrawnSizeAreWhole)
{
    struct Size {
        int w, h;
    };
    // Every narrow width (the converter writes blocks of pixels) from a small source; common
    // sizes, one beyond the bound and ones not above 0 from both.
    std::vector<Size> narrow;
    for (int w = 1; w <= 33; ++w) narrow.push_back({w, 5 + w % 4});
    const std::vector<Size> common = {{640, 360}, {640, 480}, {427, 240}, {1366, 768}, {4000, 3000}, {0, 100}, {-5, -5}};
    const Rgb colour{200, 120, 40};
    for (const Size source : {Size{160, 120}, Size{1280, 720}}) {
        ClipSpec spec = Solid(colour, 2);
        spec.width = source.w;
        spec.height = source.h;
        const std::string clip = Clip("s" + std::to_string(source.w) + ".avi", spec);
        std::vector<Size> targets = common;
        if (source.w < 640) targets.insert(targets.end(), narrow.begin(), narrow.end());
        for (const Size& t : targets) {
            const std::string name = std::to_string(source.w) + " to " + std::to_string(t.w) + "x" + std::to_string(t.h);
            MovieDecoder d;
            ASSERT_TRUE(d.Open(clip.c_str())) << name;
            d.SetPictureSize(t.w, t.h);
            const bool set = t.w > 0 && t.h > 0;
            const int w = set ? std::min(t.w, 2048) : source.w;
            const int h = set ? std::min(t.h, 2048) : source.h;
            EXPECT_EQ(d.Width(), source.w) << name;  // the source size stays as it is
            EXPECT_EQ(d.Height(), source.h) << name;
            EXPECT_EQ(d.PictureWidth(), w) << name;
            EXPECT_EQ(d.PictureHeight(), h) << name;
            for (int pass = 0; pass < 2; ++pass) {
                Decoded got = DecodeRest(d);
                EXPECT_EQ(got.pictures.size(), 2u) << name;
                for (const MoviePicture& p : got.pictures) {
                    EXPECT_EQ(p.width, w) << name;
                    EXPECT_EQ(p.height, h) << name;
                    ASSERT_EQ(p.rgba.size(), static_cast<size_t>(w) * h * 4) << name;
                    long bad = FirstPixelNotNear(p.rgba, colour);
                    EXPECT_EQ(bad, -1) << name << ": pixel " << bad % w << ", " << bad / w;
                }
                if (pass == 0) {
                    ASSERT_TRUE(d.SeekToStart()) << name;
                }
            }
        }
    }
}

// Colour as the file means it, and the edges of pictures drawn larger. Clips of pictures made in
// Y'CbCr, tagged with a matrix and a range (or not), are played in real time and the window read
// back against the same pictures converted by libswscale with the matrix and range the clip was
// made for; solid clips drawn larger than they are decoded fill their rectangle to its edge.

inline constexpr int COLOUR_CLIP_PICTURES = 3;
inline constexpr int COLOUR_CLIP_FPS = 10;

struct ColourClip {
    const char* name;
    const char* format;
    AVCodecID codec;
    int width, height;
    AVPixelFormat pixelFormat;
    AVColorSpace matrixTag;
    AVColorRange rangeTag;
    int matrix;      // the SWS_CS_ matrix its pictures are meant in
    bool fullRange;  // their levels span 0-255, not 16-235 (240 for chroma)
};

void PrintTo(const ColourClip& c, std::ostream* out) { *out << c.name; }

// Picture i of a colour clip, in levels that are valid in either range: luma rising from left to
// right, blue difference from top to bottom, red difference from right to left, and six bars
// across the middle; each picture's luma a little above the one before, so that each is its own.
void FillColourPicture(AVFrame* f, int i)
{
    static constexpr int BARS[6][3] = {{150, 60, 180}, {100, 180, 70}, {170, 150, 60},
                                       {60, 190, 120}, {120, 90, 200}, {200, 110, 110}};
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int shift = d->comp[0].depth - 8;
    auto put = [&](int plane, int x, int y, int v) {
        uint8_t* row = f->data[plane] + static_cast<ptrdiff_t>(f->linesize[plane]) * y;
        if (shift == 0) {
            row[x] = static_cast<uint8_t>(v);
        } else {
            reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(v << shift);
        }
    };
    auto bar = [&](int x, int y) {
        return y >= f->height * 2 / 5 && y < f->height * 3 / 5 ? BARS[x * 6 / f->width] : nullptr;
    };
    for (int y = 0; y < f->height; ++y) {
        for (int x = 0; x < f->width; ++x) {
            const int* b = bar(x, y);
            put(0, x, y, b ? b[0] : 40 + 160 * x / f->width + 6 * i);
        }
    }
    const int cw = AV_CEIL_RSHIFT(f->width, d->log2_chroma_w);
    const int ch = AV_CEIL_RSHIFT(f->height, d->log2_chroma_h);
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            const int lx = x << d->log2_chroma_w, ly = y << d->log2_chroma_h;
            const int* b = bar(lx, ly);
            put(1, x, y, b ? b[1] : 64 + 128 * ly / f->height);
            put(2, x, y, b ? b[2] : 192 - 128 * lx / f->width);
        }
    }
}

// Writes count pictures of width x height in the pixel format at fps, each filled by fill (the
// picture's index given); setUp sets the encoder and the stream up further before the encoder
// opens. False when the encoder, a picture or the muxer refuses.
bool WritePictures(const std::string& path, const char* format, AVCodecID codec, int width, int height,
                   AVPixelFormat pixelFormat, int fps, int count,
                   const std::function<bool(AVCodecContext*, AVStream*)>& setUp,
                   const std::function<bool(AVFrame*, int)>& fill)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, format, path.c_str()) < 0) return false;
    AVStream* s = nullptr;
    AVCodecContext* e = AddEncoder(out, codec, &s);
    bool ok = e != nullptr;
    if (ok) {
        e->width = width;
        e->height = height;
        e->pix_fmt = pixelFormat;
        e->time_base = AVRational{1, fps};
        if (out->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        s->time_base = e->time_base;
        AVDictionary* options = nullptr;
        if (codec == AV_CODEC_ID_H264) av_dict_set(&options, "preset", "ultrafast", 0);
        ok = setUp(e, s) && avcodec_open2(e, e->codec, &options) >= 0 &&
             avcodec_parameters_from_context(s->codecpar, e) >= 0;
        av_dict_free(&options);
    }
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVFrame* f = av_frame_alloc();
    for (int i = 0; ok && i < count; ++i) {
        f->format = pixelFormat;
        f->width = width;
        f->height = height;
        ok = av_frame_get_buffer(f, 0) >= 0 && fill(f, i);
        f->pts = i;
        ok = ok && Encode(out, e, s, f, 1);  // the last picture lasts its time too
        av_frame_unref(f);
    }
    av_frame_free(&f);
    ok = ok && Encode(out, e, s, nullptr, 1) && av_write_trailer(out) >= 0;
    if (out->pb) avio_closep(&out->pb);
    avcodec_free_context(&e);
    avformat_free_context(out);
    return ok;
}

// Writes the colour clip, its stream tagged as the case says; false when the encoder or the
// muxer refuses.
bool WriteColourClip(const std::string& path, const ColourClip& c)
{
    return WritePictures(
        path, c.format, c.codec, c.width, c.height, c.pixelFormat, COLOUR_CLIP_FPS, COLOUR_CLIP_PICTURES,
        [&c](AVCodecContext* e, AVStream*) {
            e->colorspace = c.matrixTag;
            e->color_range = c.rangeTag;
            return true;
        },
        [](AVFrame* f, int i) {
            FillColourPicture(f, i);
            return true;
        });
}

// The frame converted to RGBA at w x h as a player would show it: by libswscale, with the matrix
// and range given (the rest as libswscale sets it up).
std::vector<uint8_t> ConvertFrame(const AVFrame* f, int w, int h, int matrix, bool fullRange)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_RGBA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return {};
    int* inverse = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(sws, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation);
    sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), fullRange ? 1 : 0, table, dstRange, brightness, contrast,
                             saturation);
    // Rows padded, as the converter's vector code writes whole blocks of pixels.
    const int stride = (w * 4 + 63) & ~63;
    std::vector<uint8_t> padded(static_cast<size_t>(stride) * h + 64);
    uint8_t* dst[4] = {padded.data()};
    int strides[4] = {stride};
    const bool done = sws_scale(sws, f->data, f->linesize, 0, f->height, dst, strides) > 0;
    sws_freeContext(sws);
    if (!done) return {};
    for (int y = 0; y < h; ++y) {
        std::memcpy(rgba.data() + static_cast<size_t>(y) * w * 4, padded.data() + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(w) * 4);
    }
    return rgba;
}

// Every picture of the clip, decoded here and converted at w x h by ConvertFrame (with each
// matrix and range given, one list each).
std::vector<std::vector<std::vector<uint8_t>>> DecodeAndConvert(const std::string& path, int w, int h,
                                                                const std::vector<std::pair<int, bool>>& ways)
{
    std::vector<std::vector<std::vector<uint8_t>>> out(ways.size());
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return out;
    const AVCodec* codec = nullptr;
    const int index = avformat_find_stream_info(in, nullptr) >= 0
                          ? av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                          : -1;
    AVCodecContext* c = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = c && avcodec_parameters_to_context(c, in->streams[index]->codecpar) >= 0 &&
              avcodec_open2(c, codec, nullptr) >= 0;
    AVPacket* p = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto take = [&](const AVPacket* packet) {
        if (avcodec_send_packet(c, packet) < 0) return false;
        while (avcodec_receive_frame(c, f) >= 0) {
            for (size_t k = 0; k < ways.size(); ++k) {
                out[k].push_back(ConvertFrame(f, w, h, ways[k].first, ways[k].second));
            }
            av_frame_unref(f);
        }
        return true;
    };
    while (ok && av_read_frame(in, p) >= 0) {
        if (p->stream_index == index) ok = take(p);
        av_packet_unref(p);
    }
    if (ok) take(nullptr);
    av_frame_free(&f);
    av_packet_free(&p);
    avcodec_free_context(&c);
    avformat_close_input(&in);
    return out;
}

// The whole window at each picture drawn (RGBA rows bottom-up), seen before the swap.
std::vector<std::vector<uint8_t>> gWindowsDrawn;

void CaptureWindow(bool pictureDrawn)
{
    if (!pictureDrawn) return;
    std::vector<uint8_t> window(640 * 480 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
    gWindowsDrawn.push_back(std::move(window));
}

// The window's pixel at (x, y) from the top left, as red, green and blue.
Rgb WindowPixel(const std::vector<uint8_t>& window, int x, int y)
{
    const uint8_t* p = window.data() + (static_cast<size_t>(480 - 1 - y) * 640 + x) * 4;
    return Rgb{p[0], p[1], p[2]};
}

// The window's rectangle as an RGBA picture, rows top-down.
std::vector<uint8_t> WindowRect(const std::vector<uint8_t>& window, const MovieRect& dest)
{
    std::vector<uint8_t> rect;
    for (int y = dest.top; y < dest.bottom; ++y) {
        const uint8_t* row = window.data() + (static_cast<size_t>(480 - 1 - y) * 640 + dest.left) * 4;
        rect.insert(rect.end(), row, row + static_cast<ptrdiff_t>(dest.right - dest.left) * 4);
    }
    return rect;
}

// How far one RGBA picture is from another of its size: the mean difference of each channel,
// the largest of the three.
double MeanDifference(const std::vector<uint8_t>& seen, const std::vector<uint8_t>& meant)
{
    if (seen.size() != meant.size() || seen.empty()) return 255.0;
    double sums[3] = {};
    for (size_t i = 0; i + 3 < seen.size(); i += 4) {
        for (int k = 0; k < 3; ++k) sums[k] += std::abs(seen[i + k] - meant[i + k]);
    }
    return *std::max_element(std::begin(sums), std::end(sums)) / static_cast<double>(seen.size() / 4);
}

class MovieColourTest : public MovieTest, public ::testing::WithParamInterface<ColourClip> {};

// Each picture drawn is, within 2 levels on average, its picture converted with the matrix and
// range the file means, and a wrong matrix or range would be further off than that.
TEST_P(MovieColourTest, PicturesShowInTheMatrixAndRangeTheirFileMeans)
{
    const ColourClip& c = GetParam();
    const std::string clip = (dir_ / (std::string("colour.") + c.format)).string();
    ASSERT_TRUE(WriteColourClip(clip, c)) << c.name;
    const MovieRect dest = MovieDestRect(c.width, c.height, 640, 480);
    const int w = dest.right - dest.left;
    const int h = dest.bottom - dest.top;
    const int otherMatrix = c.matrix == SWS_CS_ITU601 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    const auto converted =
        DecodeAndConvert(clip, w, h, {{c.matrix, c.fullRange}, {otherMatrix, c.fullRange}, {c.matrix, !c.fullRange}});
    const auto& meant = converted[0];
    ASSERT_EQ(meant.size(), static_cast<size_t>(COLOUR_CLIP_PICTURES)) << c.name;
    // The pictures show a wrong matrix or range.
    for (size_t k = 1; k < converted.size(); ++k) {
        ASSERT_FALSE(converted[k].empty());
        EXPECT_GT(MeanDifference(converted[k][0], meant[0]), 4.0) << c.name << ": wrong conversion " << k << " alike";
    }
    gWindowsDrawn.clear();
    SetMoviePassObserver(CaptureWindow);
    UseRealClock();

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    UseFakeClock();
    ASSERT_FALSE(gWindowsDrawn.empty()) << c.name;
    EXPECT_LE(MeanDifference(WindowRect(gWindowsDrawn.front(), dest), meant.front()), 2.0) << c.name << ": the first";
    for (size_t i = 0; i < gWindowsDrawn.size(); ++i) {
        const std::vector<uint8_t> seen = WindowRect(gWindowsDrawn[i], dest);
        double best = 255.0;
        for (const std::vector<uint8_t>& picture : meant) best = std::min(best, MeanDifference(seen, picture));
        EXPECT_LE(best, 2.0) << c.name << ": picture drawn " << i;
    }
    gWindowsDrawn.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Tags, MovieColourTest,
    ::testing::Values(
        ColourClip{"1080p BT.709", "mp4", AV_CODEC_ID_H264, 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709,
                   AVCOL_RANGE_MPEG, SWS_CS_ITU709, false},
        ColourClip{"720p BT.709", "mp4", AV_CODEC_ID_H264, 1280, 720, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709,
                   AVCOL_RANGE_MPEG, SWS_CS_ITU709, false},
        ColourClip{"720p BT.709 full range", "matroska", AV_CODEC_ID_H264, 1280, 720, AV_PIX_FMT_YUV420P,
                   AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, SWS_CS_ITU709, true},
        ColourClip{"SD SMPTE 170M", "mp4", AV_CODEC_ID_H264, 720, 480, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M,
                   AVCOL_RANGE_MPEG, SWS_CS_SMPTE170M, false},
        ColourClip{"SD BT.470BG", "matroska", AV_CODEC_ID_H264, 720, 576, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG,
                   AVCOL_RANGE_MPEG, SWS_CS_ITU601, false},
        ColourClip{"SD untagged", "mp4", AV_CODEC_ID_H264, 720, 480, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED,
                   AVCOL_RANGE_UNSPECIFIED, SWS_CS_DEFAULT, false},
        ColourClip{"MJPEG full range", "avi", AV_CODEC_ID_MJPEG, 640, 480, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED,
                   AVCOL_RANGE_UNSPECIFIED, SWS_CS_DEFAULT, true},
        ColourClip{"SMPTE 240M", "matroska", AV_CODEC_ID_H264, 640, 360, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE240M,
                   AVCOL_RANGE_MPEG, SWS_CS_SMPTE240M, false},
        ColourClip{"BT.2020 10-bit", "matroska", AV_CODEC_ID_H264, 640, 360, AV_PIX_FMT_YUV420P10LE,
                   AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, SWS_CS_BT2020, false}),
    [](const ::testing::TestParamInfo<ColourClip>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

// Pixels of the window's rectangle not within tolerance of the colour, and pixels next to it that
// are not black; the first few are reported.
int PixelsOffTheRectangle(const std::vector<uint8_t>& window, const MovieRect& dest, Rgb colour, int tolerance,
                          const std::string& name)
{
    int bad = 0;
    for (int y = std::max(dest.top - 1, 0); y < std::min(dest.bottom + 1, 480); ++y) {
        for (int x = std::max(dest.left - 1, 0); x < std::min(dest.right + 1, 640); ++x) {
            const bool inside = x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom;
            const Rgb seen = WindowPixel(window, x, y);
            const uint32_t pixel = static_cast<uint32_t>(seen.r | seen.g << 8 | seen.b << 16);
            if (inside ? Near(pixel, colour, tolerance) : pixel == 0) continue;
            if (++bad <= 3) {
                ADD_FAILURE() << name << ": pixel " << x << ", " << y << " is " << seen.r << ", " << seen.g << ", "
                              << seen.b << (inside ? " inside" : " outside") << " the rectangle";
            }
        }
    }
    return bad;
}

// Solid movies drawn larger than they are decoded are solid to their last row and column, at
// the sizes of every size test above, those converted to the size they are drawn at included;
// around the rectangle the window is black (no colour runs past the picture's edge).
TEST_F(MovieTest, PicturesDrawnLargerAreSolidToTheirEdges)
{
    struct Size {
        int w, h;
    };
    // 240 x 320 stands between black bars at the sides, 128 x 72 between bars above and below.
    std::vector<Size> sizes = {{320, 180}, {3, 7}, {101, 75}, {160, 120}, {240, 320}, {128, 72}, {427, 240}};
    for (int w = 1; w <= 33; ++w) sizes.push_back({w, 8 + w % 3});
    const Size more[] = {{9, 9},     {320, 240}, {426, 240},  {640, 360},  {640, 480},  {800, 600},
                         {854, 480}, {1024, 768}, {1280, 720}, {1366, 768}, {1920, 1080}};
    sizes.insert(sizes.end(), std::begin(more), std::end(more));
    const Rgb colour{200, 50, 100};
    SetMoviePassObserver(CaptureWindow);
    for (const Size& s : sizes) {
        const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h);
        ClipSpec spec = Solid(colour, 2);
        spec.width = s.w;
        spec.height = s.h;
        const std::string clip = Clip("edge" + name + ".avi", spec);
        gWindowsDrawn.clear();

        EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED) << name;

        ASSERT_FALSE(gWindowsDrawn.empty()) << name;
        const std::vector<uint8_t>& window = gWindowsDrawn.front();
        const MovieRect dest = MovieDestRect(s.w, s.h, 640, 480);
        EXPECT_EQ(PixelsOffTheRectangle(window, dest, colour, 6, name), 0) << name;
    }
    gWindowsDrawn.clear();
}

// A sound stream whose channels or rate change from one frame to the next plays through, each
// part with its sound.
TEST_F(MovieTest, SoundThatChangesItsChannelsOrRatePlaysThrough)
{
    struct Part {
        int rate, channels;
    };
    struct Case {
        const char* name;
        Part first, second;
    };
    const Case cases[] = {
        {"stereo_then_mono", {44100, 2}, {44100, 1}},
        {"mono_then_stereo", {44100, 1}, {44100, 2}},
        {"rate_halved", {44100, 2}, {22050, 2}},
        {"mono_at_a_lower_rate", {44100, 2}, {22050, 1}},
    };
    std::string firstFile;
    for (const Case& c : cases) {
        // Half a second of tone each, without a tag frame between them.
        Bytes8 mp3 = EncodeMp3(0.5, c.first.rate, c.first.channels, false);
        Bytes8 second = EncodeMp3(0.5, c.second.rate, c.second.channels, false);
        mp3.insert(mp3.end(), second.begin(), second.end());
        std::string path = WriteBytes(std::string(c.name) + ".mp3", mp3);
        if (firstFile.empty()) firstFile = path;

        Decoded got = DecodeWhole(path);
        ASSERT_TRUE(got.opened) << c.name;
        // A second of sound, give or take the encoder's delay and padding around each part.
        const long frames = static_cast<long>(got.sound.size() / 2);
        EXPECT_GE(frames, AUDIO_RATE * 95 / 100) << c.name;
        EXPECT_LE(frames, AUDIO_RATE * 125 / 100) << c.name;
        // The loudest sample of either side between two times (s).
        auto peak = [&](double from, double to) {
            int top = 0;
            const long end = std::min(frames, static_cast<long>(to * AUDIO_RATE)) * 2;
            for (long i = static_cast<long>(from * AUDIO_RATE) * 2; i < end; ++i) {
                top = std::max(top, std::abs(static_cast<int>(got.sound[static_cast<size_t>(i)])));
            }
            return top;
        };
        EXPECT_GE(peak(0.1, 0.4), 4000) << c.name;
        EXPECT_GE(peak(0.7, 0.95), 4000) << c.name;
    }
    // The player plays the first of them to its end, with its sound.
    gLog.pullFrames = AUDIO_RATE / 30;
    EXPECT_EQ(PlayMovie(BasicString(firstFile.c_str())), MOVIE_PLAYED);
    EXPECT_GE(gLog.maxLeft, 4000);
    EXPECT_GE(gLog.passes, 25);  // a second of sound at a thirtieth of a second per pass
}

// A named pipe in the test's folder that a thread fills with the bytes once a reader opens it
// (bytesPerSecond at most, in pieces of a tenth of that; 0: as fast as the reader takes them):
// a file that can be read once, front to back, and never sought. The thread waits for a reader
// until the feeder is destroyed, ten seconds at most.
class PipeFeeder {
public:
    PipeFeeder(std::string path, const Bytes8& bytes, size_t bytesPerSecond = 0)
        : path_(std::move(path)), bytes_(bytes), bytesPerSecond_(bytesPerSecond)
    {
        made_ = mkfifo(path_.c_str(), 0600) == 0;
        if (made_) thread_ = std::thread([this] { Feed(); });
    }
    ~PipeFeeder()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    bool Made() const { return made_; }

private:
    void Feed()
    {
        // A reader that stops early gives the writes EPIPE instead of ending the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd = -1;
        for (int wait = 0; wait < 1000 && fd < 0 && !stop_; ++wait) {  // a reader within ten seconds
            fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0) return;
        fcntl(fd, F_SETFL, 0);
        const size_t piece = bytesPerSecond_ > 0 ? std::max<size_t>(bytesPerSecond_ / 10, 1) : bytes_.size();
        for (size_t at = 0; at < bytes_.size() && !stop_;) {
            ssize_t n = write(fd, bytes_.data() + at, std::min(piece, bytes_.size() - at));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
            if (bytesPerSecond_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        close(fd);
    }

    std::string path_;
    Bytes8 bytes_;
    size_t bytesPerSecond_ = 0;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A movie that states no length is measured by reading it through; one that could not then go
// back to its start (a pipe, read once) is not opened, where it would play from its end.
TEST_F(MovieTest, AMovieThatCannotGoBackToItsStartIsNotOpened)
{
    // Twenty seconds of sound without a tag frame that states their length: more than the reader
    // keeps to go back in.
    const Bytes8 mp3 = EncodeMp3(20, 44100, 2, false);
    std::string pipe = (dir_ / "pipe.mp3").string();
    {
        PipeFeeder feeder(pipe, mp3);
        ASSERT_TRUE(feeder.Made());
        EXPECT_FALSE(MovieDecoder().Open(pipe.c_str()));
    }
    {
        PipeFeeder feeder(pipe, mp3);
        EXPECT_EQ(PlayMovie(BasicString(pipe.c_str())), MOVIE_NOT_OPENED);
    }
    EXPECT_EQ(gLog.passes, 0);
    // The same bytes in a file go back to the start and play whole.
    Decoded got = DecodeWhole(WriteBytes("file.mp3", mp3));
    EXPECT_TRUE(got.opened);
    EXPECT_GE(got.sound.size() / 2, static_cast<size_t>(AUDIO_RATE) * 19);
}

// The beeps' onsets on the right of decoded sound, in stereo frames (see BEEP_LEVEL).
std::vector<int64_t> BeepOnsets(const std::vector<int16_t>& sound)
{
    std::vector<int64_t> onsets;
    int64_t quiet = BEEP_QUIET;
    for (size_t i = 0; i + 1 < sound.size(); i += 2) {
        if (std::abs(sound[i + 1]) < BEEP_LEVEL) {
            ++quiet;
            continue;
        }
        if (quiet >= BEEP_QUIET) onsets.push_back(static_cast<int64_t>(i / 2));
        quiet = 0;
    }
    return onsets;
}

// What breaks the tone on the left of decoded sound, between its first and last loud sample:
// clicks (a sample off the 440 Hz sine through the two before it by more than a quarter of its
// level) and runs of silence (10 frames or more near 0).
struct ToneFaults {
    int clicks = 0;
    int silentRuns = 0;
    int64_t firstAt = -1;  // frame of the first fault
};

ToneFaults FaultsInTone(const std::vector<int16_t>& sound)
{
    ToneFaults faults;
    const size_t frames = sound.size() / 2;
    size_t first = 0;
    size_t last = frames;
    while (first < frames && std::abs(sound[2 * first]) < 4000) ++first;
    while (last > first && std::abs(sound[2 * (last - 1)]) < 4000) --last;
    const double c = 2 * std::cos(2 * M_PI * 440 / AUDIO_RATE);
    int run = 0;
    auto fault = [&](size_t at) {
        if (faults.firstAt < 0) faults.firstAt = static_cast<int64_t>(at);
    };
    for (size_t i = first; i < last; ++i) {
        const double x = sound[2 * i];
        if (std::abs(x) < 300) {
            if (++run == 10) {
                ++faults.silentRuns;
                fault(i);
            }
        } else {
            run = 0;
        }
        if (i >= first + 2 && std::abs(x - c * sound[2 * (i - 1)] + sound[2 * (i - 2)]) > 2000) {
            ++faults.clicks;
            fault(i);
            i += 2;  // one jump counts once
        }
    }
    return faults;
}

// Sums the sizes of an AVI's chunks with this id (between its other chunks and lists).
uint32_t AviChunkBytes(const std::vector<uint8_t>& file, const char* id)
{
    auto u32 = [&](size_t at) {
        return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
    };
    uint32_t sum = 0;
    for (size_t at = 12; at + 8 <= file.size();) {
        if (std::equal(file.begin() + at, file.begin() + at + 4, "LIST")) {
            at += 12;
            continue;
        }
        const uint32_t size = u32(at + 4);
        if (std::equal(file.begin() + at, file.begin() + at + 4, id)) sum += size;
        at += 8 + size + (size & 1);
    }
    return sum;
}

// Rewrites the header of an AVI's sound (stream 1) into the constant-rate form that older AVI
// writers used for variable-rate MP3: stream header scale 1, rate the average bytes a second,
// sample size 1, length in bytes; format block align 1.
void MakeAviSoundConstantRate(const std::string& path, double seconds)
{
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> file(std::filesystem::file_size(path));
    file.resize(std::fread(file.data(), 1, file.size(), f));
    const uint32_t bytes = AviChunkBytes(file, "01wb");
    const uint32_t rate = static_cast<uint32_t>(std::lround(bytes / seconds));
    auto put = [&](size_t at, uint32_t v, int size) {
        for (int i = 0; i < size; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    bool done = false;
    for (size_t i = 0; i + 64 < file.size() && !done; ++i) {
        if (!std::equal(file.begin() + i, file.begin() + i + 4, "strh") ||
            !std::equal(file.begin() + i + 8, file.begin() + i + 12, "auds")) {
            continue;
        }
        const size_t h = i + 8;
        put(h + 20, 1, 4);      // scale
        put(h + 24, rate, 4);   // rate
        put(h + 32, bytes, 4);  // length
        put(h + 44, 1, 4);      // sample size
        const size_t strf = h + (file[i + 4] | file[i + 5] << 8);
        ASSERT_TRUE(std::equal(file.begin() + strf, file.begin() + strf + 4, "strf"));
        put(strf + 8 + 8, rate, 4);  // average bytes a second
        put(strf + 8 + 12, 1, 2);    // block align
        done = true;
    }
    ASSERT_TRUE(done);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

// A clip at 30 pictures a second whose pictures tell their index, with a tone and beeps as
// toneAndBeeps lays them out.
ClipSpec ToneClip(const char* format, AVCodecID picture, AVCodecID sound, int rate, int pictures, std::vector<int> beeps)
{
    ClipSpec spec;
    for (int i = 0; i < pictures; ++i) spec.pictures.push_back(IndexColour(i));
    spec.width = 64;
    spec.height = 48;
    spec.fps = 30;
    spec.format = format;
    spec.codec = picture;
    spec.sound = true;
    spec.soundCodec = sound;
    spec.soundRate = rate;
    spec.toneAndBeeps = true;
    spec.beeps = std::move(beeps);
    return spec;
}

// Expects a beep within 40 ms of each picture named, and no other.
void ExpectBeepsAt(const std::vector<int16_t>& sound, const std::vector<int>& beeps, const std::string& name)
{
    const std::vector<int64_t> onsets = BeepOnsets(sound);
    EXPECT_EQ(onsets.size(), beeps.size()) << name;
    for (size_t i = 0; i < std::min(onsets.size(), beeps.size()); ++i) {
        const double ms = onsets[i] * 1000.0 / AUDIO_RATE;
        EXPECT_NEAR(ms, beeps[i] * 1000.0 / 30, 40) << name << ": beep " << i;
    }
}

// Expects a beep heard over each picture named, within tolerance pictures (pictures tell their
// index modulo 216), and no other.
void ExpectBeepsHeardOver(const std::vector<int>& beeps, int tolerance, const std::string& name)
{
    EXPECT_EQ(gLog.beepOverPicture.size(), beeps.size()) << name;
    for (size_t i = 0; i < std::min(gLog.beepOverPicture.size(), beeps.size()); ++i) {
        const int off = (gLog.beepOverPicture[i] - beeps[i] % 216 + 216 + 108) % 216 - 108;
        EXPECT_LE(std::abs(off), tolerance) << name << ": beep " << i << " over picture " << gLog.beepOverPicture[i]
                                            << " (mod 216), stamped " << beeps[i];
    }
}

// Honest files whose demuxers stamp the sound with noise: single stamps a frame off (MPEG-PS
// with AC-3), a jump within the first page (Ogg Vorbis at 44.1 kHz), stamps counted from the
// bytes of variable-rate MP3 (AVI in the constant-rate header form); and a plain clip of each
// other container. The sound plays without a click or a silent gap in the tone, each beep within
// 40 ms of its picture.
TEST_F(MovieTest, HonestStampNoiseNeitherBreaksNorShiftsTheSound)
{
    struct Case {
        const char* name;
        const char* format;
        AVCodecID picture;
        AVCodecID sound;
        int rate;
        int seconds;
        bool constantRateAvi = false;
    };
    const Case cases[] = {
        {"vorbis44k.ogg", "ogg", AV_CODEC_ID_THEORA, AV_CODEC_ID_VORBIS, 44100, 3},
        {"ac3_30s.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, 48000, 30},
        {"vbr_mp3_cbr_header.avi", "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3, 44100, 6, true},
        {"vbr_mp3.avi", "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3, 44100, 3},
        {"aac.mkv", "matroska", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, 44100, 3},
        {"aac.mp4", "mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, 48000, 3},
        {"pcm.mov", "mov", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE, 44100, 3},
        {"vorbis.webm", "webm", AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS, 48000, 3},
        {"mp2.ts", "mpegts", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 48000, 3},
        {"mp3.flv", "flv", AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3, 44100, 3},
        {"mp3.asf", "asf", AV_CODEC_ID_WMV2, AV_CODEC_ID_MP3, 44100, 3},
        {"mp2.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 44100, 3},
        {"opus.ogg", "ogg", AV_CODEC_ID_THEORA, AV_CODEC_ID_OPUS, 48000, 3},
    };
    for (const Case& c : cases) {
        std::vector<int> beeps;
        for (int s = 0; s < c.seconds; ++s) beeps.push_back(30 * s + 15);
        ClipSpec spec = ToneClip(c.format, c.picture, c.sound, c.rate, 30 * c.seconds, beeps);
        spec.variableBitRate = c.sound == AV_CODEC_ID_MP3;
        const std::string clip = Clip(c.name, spec);
        if (c.constantRateAvi) {
            ASSERT_NO_FATAL_FAILURE(MakeAviSoundConstantRate(clip, c.seconds));
        }
        const Decoded got = DecodeWhole(clip);
        ASSERT_TRUE(got.opened) << c.name;
        const ToneFaults faults = FaultsInTone(got.sound);
        EXPECT_EQ(faults.clicks, 0) << c.name << ": first at " << faults.firstAt;
        EXPECT_EQ(faults.silentRuns, 0) << c.name << ": first at " << faults.firstAt;
        ExpectBeepsAt(got.sound, beeps, c.name);
    }
}

// Sound that starts late or has a hole in its stamps, of any length: the decoder lays each beep
// at its stamp, and the player sounds it over its picture (the device pulling in real time),
// also where the sound is stored further into the file than the pictures queued.
TEST_F(MovieTest, LateStartsAndHolesSoundAtTheirStamps)
{
    struct Case {
        const char* name;
        AVCodecID sound;
        int shift;  // pictures the sound of the pictures from shiftFrom on is stamped later
        int shiftFrom;
        int pictures;
        std::vector<int> beeps;  // pictures, by the stamps
    };
    const Case cases[] = {
        {"late1s.mkv", AV_CODEC_ID_PCM_S16LE, 30, 0, 90, {45, 75}},
        {"late2s_aac.mkv", AV_CODEC_ID_AAC, 60, 0, 150, {90, 120}},
        {"late15s.mkv", AV_CODEC_ID_PCM_S16LE, 450, 0, 540, {480, 510}},
        {"hole250ms.mkv", AV_CODEC_ID_PCM_S16LE, 8, 30, 120, {15, 45, 90}},
        {"hole3s.mkv", AV_CODEC_ID_PCM_S16LE, 90, 30, 180, {15, 135, 165}},
        {"hole15s.mkv", AV_CODEC_ID_PCM_S16LE, 450, 30, 540, {15, 495, 525}},
    };
    for (const Case& c : cases) {
        ClipSpec spec = ToneClip("matroska", AV_CODEC_ID_MJPEG, c.sound, AUDIO_RATE, c.pictures, c.beeps);
        spec.soundShift = int64_t{c.shift} * (AUDIO_RATE / 30);
        spec.soundShiftFrom = c.shiftFrom;
        spec.soundPictures = c.pictures - c.shift;  // the sound ends with the pictures
        const std::string clip = Clip(c.name, spec);
        const Decoded got = DecodeWhole(clip);
        ASSERT_TRUE(got.opened) << c.name;
        ExpectBeepsAt(got.sound, c.beeps, std::string(c.name) + " decoded");

        EXPECT_EQ(PlayInRealTime(clip, audio_), MOVIE_PLAYED) << c.name;
        ExpectBeepsHeardOver(c.beeps, 2, c.name);
    }
}

// Seconds the file stores its sound behind its pictures at most: for each sound packet, the
// latest picture stamp read before it less its own stamp.
double SoundStoredBehind(const std::string& path)
{
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return -1;
    double behind = avformat_find_stream_info(in, nullptr) >= 0 ? 0 : -1;
    double picture = -1e9;
    AVPacket* p = av_packet_alloc();
    while (behind >= 0 && av_read_frame(in, p) >= 0) {
        const AVStream* s = in->streams[p->stream_index];
        const int64_t stamp = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (stamp != AV_NOPTS_VALUE) {
            const double at = static_cast<double>(stamp) * av_q2d(s->time_base);
            if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) picture = std::max(picture, at);
            if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) behind = std::max(behind, picture - at);
        }
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&in);
    return behind;
}

// Sound that the muxer stores behind its pictures, further than the decoded pictures queued
// reach: MPEG program streams store it about 0.7 s behind (more than 32 pictures at 50 or 60 a
// second), a small picture's stream over a second (more than 32 at 30). Played with the device
// pulling in real time, each beep sounds over its picture, within 0.1 s. MPEG-TS and MP4 clips,
// stored in step, guard the common case. The pictures change little, as a film's do, and the
// encoder's stated bitrate covers them, as its rate control would keep it.
TEST_F(MovieTest, SoundStoredBehindItsPicturesSoundsWithThem)
{
    struct Case {
        const char* name;
        const char* format;
        AVCodecID picture;
        AVCodecID sound;
        int fps;
        int width;
        int height;
        int patch;
        double behind;  // s the clip stores its sound behind its pictures at least
    };
    const Case cases[] = {
        {"mpeg2_mp2_60.vob", "vob", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 60, 320, 240, 64, 0.6},
        {"mpeg2_ac3_60.vob", "vob", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, 60, 320, 240, 64, 0.6},
        {"mpeg2_mp2_50.vob", "vob", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 50, 320, 240, 64, 0.6},
        {"mpeg2_ac3_50.vob", "vob", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, 50, 320, 240, 64, 0.6},
        {"mpeg1_mp2_60.mpg", "mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2, 60, 320, 240, 64, 0.6},
        {"small_ac3_30.vob", "vob", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, 30, 64, 48, 16, 1.1},
        {"h264_aac_60.ts", "mpegts", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 60, 320, 240, 64, 0},
        {"h264_aac_60.mp4", "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 60, 320, 240, 64, 0},
    };
    constexpr int seconds = 5;
    for (const Case& c : cases) {
        std::vector<int> beeps;
        for (int s = 0; s < seconds; ++s) beeps.push_back(c.fps * s);
        ClipSpec spec = ToneClip(c.format, c.picture, c.sound, 48000, c.fps * seconds, beeps);
        spec.fps = c.fps;
        spec.width = c.width;
        spec.height = c.height;
        spec.patch = c.patch;
        spec.bitRate = 1000000;
        const std::string clip = Clip(c.name, spec);
        EXPECT_GE(SoundStoredBehind(clip), c.behind) << c.name;

        EXPECT_EQ(PlayInRealTime(clip, audio_), MOVIE_PLAYED) << c.name;
        ExpectBeepsHeardOver(beeps, c.fps / 10, c.name);
    }
}

// High-definition H.264 with AAC, played in real time: the real clock, and the real (dummy)
// device, whose thread takes the sound as time passes from the moment the clock starts. Decoding
// the first picture takes long enough to miss its time were the clock started first; the
// preroll decodes it (past the decoder's frame threads and B-pictures) before the clock starts,
// so the first picture shown is the first picture. Half-second clips: the encoder is slow in the
// sanitizer's build. One test per row, so that they can run side by side.
struct HighDefinitionClip {
    const char* name;
    int width, height, fps;
};

// The row by its clip's name (test listings show it).
void PrintTo(const HighDefinitionClip& c, std::ostream* out) { *out << c.name; }

class HighDefinitionMovieTest : public MovieTest, public ::testing::WithParamInterface<HighDefinitionClip> {};

TEST_P(HighDefinitionMovieTest, ShowsItsFirstPictureFirst)
{
    const HighDefinitionClip& c = GetParam();
    ClipSpec spec = ToneClip("mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 48000, c.fps / 2, {0});
    spec.width = c.width;
    spec.height = c.height;
    spec.fps = c.fps;
    spec.bFrames = 3;
    spec.pictureEncoderOptions = "preset=ultrafast";
    const std::string clip = Clip(c.name, spec);
    ShutdownSoundSystem();
    UseRealAudioDevice();
    InitSoundSystem(gMainWindow);
    UseRealClock();
    gLog.device = nullptr;

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    UseFakeClock();
    ASSERT_FALSE(gLog.centres.empty());
    EXPECT_EQ(ColourIndex(gLog.centres.front()), 0) << "first picture shown";
    EXPECT_TRUE(Near(gLog.centres.front(), IndexColour(0)));
    EXPECT_TRUE(Near(gLog.bandPixels.front(), BLACK, 0));  // 16:9 in 640 x 480: the band above is black
}

INSTANTIATE_TEST_SUITE_P(H264, HighDefinitionMovieTest,
                         ::testing::Values(HighDefinitionClip{"1080p60.mp4", 1920, 1080, 60},
                                           HighDefinitionClip{"2160p30.mp4", 3840, 2160, 30}),
                         [](const ::testing::TestParamInfo<HighDefinitionClip>& info) {
                             return std::to_string(info.param.height) + "p" + std::to_string(info.param.fps);
                         });

// Writes a Matroska file of count MJPEG picture packets, 100 ms apart, of bytes no decoder
// takes, and no sound; false when the muxer refuses.
bool WriteJunkPictures(const std::string& path, int count)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0) return false;
    AVStream* vs = avformat_new_stream(out, nullptr);
    vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    vs->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    vs->codecpar->width = 64;
    vs->codecpar->height = 48;
    vs->time_base = AVRational{1, 1000};
    bool ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVPacket* p = av_packet_alloc();
    for (int i = 0; ok && i < count; ++i) {
        ok = av_new_packet(p, 64) >= 0;
        if (!ok) break;
        std::memset(p->data, 0x5A, 64);
        p->stream_index = vs->index;
        p->pts = p->dts = av_rescale_q(100 * i, AVRational{1, 1000}, vs->time_base);
        p->duration = av_rescale_q(100, AVRational{1, 1000}, vs->time_base);
        p->flags = AV_PKT_FLAG_KEY;
        ok = av_write_frame(out, p) >= 0;
        av_packet_unref(p);
    }
    if (ok) ok = av_write_trailer(out) >= 0;
    av_packet_free(&p);
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// The preroll waits for a first picture only so long: a movie whose pictures no decoder takes
// starts its clock all the same, and ends once nothing more can be decoded, without waiting out
// the length its file states.
TEST_F(MovieTest, AMovieWhosePicturesNeverComeStillEnds)
{
    const std::string path = (dir_ / "junk.mkv").string();
    ASSERT_TRUE(WriteJunkPictures(path, 10));
    gLog.eventAt = 2000;  // a letter ends it should it wait on
    gLog.event = Event(SourceEvent::Text, 0, "x");
    const double start = ClockMs();

    EXPECT_EQ(PlayMovie(BasicString(path.c_str())), MOVIE_PLAYED);

    EXPECT_LT(gLog.passes, gLog.eventAt);  // it ended by itself
    EXPECT_EQ(gLog.pictures, 0);
    EXPECT_LT(ClockMs() - start, 900.0);
}

// Reads a file whole.
Bytes8 ReadWhole(const std::string& path)
{
    Bytes8 bytes(std::filesystem::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return bytes;
}

// Two clips at 60 pictures a second, each of picturesEach pictures and made as ToneClip makes
// them, joined end to end as `cat` joins files: the second half's stamps start again from 0. The
// pictures tell their index on through the join; each half beeps every half second by its own
// stamps.
struct JoinedClip {
    std::string path;
    int pictures = 0;
    std::vector<int> beeps;  // pictures, counted on through the join
};

// A file name (or its extension), its container and its encoders, for the joined clips.
struct JoinFormat {
    const char* name;
    const char* format;
    AVCodecID picture;
    AVCodecID sound;
};

class MovieEndTest : public MovieTest {
protected:
    static constexpr int FPS = 60;

    JoinedClip Join(const std::string& name, const char* format, AVCodecID picture, AVCodecID sound, int picturesEach)
    {
        return Join(name, format, picture, sound, {picturesEach, picturesEach}, FPS);
    }

    // The same of parts of these many pictures each at fps.
    JoinedClip Join(const std::string& name, const char* format, AVCodecID picture, AVCodecID sound,
                    const std::vector<int>& parts, int fps)
    {
        JoinedClip joined;
        Bytes8 bytes;
        for (size_t half = 0; half < parts.size(); ++half) {
            const int picturesEach = parts[half];
            std::vector<int> beeps;
            for (int b = 0; b < picturesEach; b += fps / 2) beeps.push_back(b);
            ClipSpec spec = ToneClip(format, picture, sound, 48000, picturesEach, beeps);
            spec.fps = fps;
            spec.width = 320;
            spec.height = 240;
            spec.patch = 64;
            spec.bitRate = 1000000;
            for (int i = 0; i < picturesEach; ++i) spec.pictures[static_cast<size_t>(i)] = IndexColour(joined.pictures + i);
            for (int b : beeps) joined.beeps.push_back(joined.pictures + b);
            const Bytes8 part = ReadWhole(Clip(name + "." + std::to_string(half), spec));
            bytes.insert(bytes.end(), part.begin(), part.end());
            joined.pictures += picturesEach;
        }
        joined.path = WriteBytes(name, bytes);
        return joined;
    }

    // Plays the clip as PlayInRealTime does; a letter ends it should it stand still.
    int PlayWithDeadline(const std::string& clip)
    {
        gLog = PassLog{};
        gLog.device = audio_;
        gLog.realTime = true;
        gLog.quietFrames = BEEP_QUIET;
        gLog.eventAt = 20000;
        gLog.event = Event(SourceEvent::Text, 0, "x");
        return PlayMovie(BasicString(clip.c_str()));
    }

    // The pictures shown, by index, and how many of the clip's.
    static int DistinctPicturesShown(int pictures)
    {
        std::vector<bool> shown(static_cast<size_t>(pictures), false);
        for (uint32_t centre : gLog.centres) shown[static_cast<size_t>(ColourIndex(centre)) % shown.size()] = true;
        return static_cast<int>(std::count(shown.begin(), shown.end(), true));
    }
};

// Files joined end to end, their stamps starting again at the join (MPEG program and transport
// streams allow it): the second half follows the first, played in real time. Every beep sounds
// over its picture within 0.1 s, and the pictures show on through the join to the last.
TEST_F(MovieEndTest, PlaysOnThroughTheJoinInStep)
{
    const JoinFormat cases[] = {
        {"joined.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2},
        {"joined.ts", "mpegts", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
    };
    for (const JoinFormat& c : cases) {
        const JoinedClip clip = Join(c.name, c.format, c.picture, c.sound, 90);

        EXPECT_EQ(PlayWithDeadline(clip.path), MOVIE_PLAYED) << c.name;

        EXPECT_LT(gLog.passes, gLog.eventAt) << c.name;  // it ended by itself
        ExpectBeepsHeardOver(clip.beeps, FPS / 10, c.name);
        EXPECT_GE(DistinctPicturesShown(clip.pictures), clip.pictures * 95 / 100) << c.name;
        ASSERT_FALSE(gLog.centres.empty()) << c.name;
        EXPECT_EQ(ColourIndex(gLog.centres.back()), clip.pictures - 1) << c.name;
        // The second half is shown at its pace, not all at once.
        EXPECT_GE(gLog.drawnAt.back() - gLog.drawnAt.front(), (clip.pictures - 1) * 1000.0 / FPS - 100) << c.name;
    }
}

// An MPEG program stream whose length the library estimates short: from the last stamps it finds
// near the end, which for AC-3 sound fall short of the sound's end. The play goes on past the
// stated length to the last picture, and the mixer takes all the sound the decoder makes.
TEST_F(MovieEndTest, AFileEstimatedShortPlaysToItsLastPictureAndSound)
{
    ClipSpec spec = ToneClip("mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, 48000, 25, {0, 12});
    spec.fps = 25;
    spec.width = 320;
    spec.height = 240;
    spec.patch = 64;
    spec.bitRate = 1000000;
    const std::string clip = Clip("short.mpg", spec);
    MovieDecoder d;
    ASSERT_TRUE(d.Open(clip.c_str()));
    const Decoded whole = DecodeRest(d);
    const int64_t soundMs = static_cast<int64_t>(whole.sound.size() / 2) * 1000 / AUDIO_RATE;
    EXPECT_LT(d.LengthMs() + 20, soundMs);  // the estimate falls short
    int64_t toneFrames = 0;
    for (size_t i = 0; i < whole.sound.size(); i += 2) toneFrames += whole.sound[i] != 0;

    EXPECT_EQ(PlayWithDeadline(clip), MOVIE_PLAYED);

    EXPECT_LT(gLog.passes, gLog.eventAt);  // it ended by itself
    ASSERT_FALSE(gLog.centres.empty());
    EXPECT_EQ(ColourIndex(gLog.centres.back()), 24);
    EXPECT_EQ(gLog.soundFrames, toneFrames);
    ExpectBeepsHeardOver({0, 12}, 2, "short.mpg");
}

// Once the decoder has nothing more to decode, or can decode nothing more before a picture due
// more than a minute out, the play goes on at most a minute past the stated length and past that
// moment. A picture stamped 50 minutes out (within what a picture may last, so taken at its
// stamp) after three of 100 ms in a file that states 300 ms is not waited for: the play ends a
// minute after the file was read; so it does when 40 pictures follow it on from there, held
// behind it in a full queue. When the 40 pictures after it come back in line, it strayed: it is
// placed in line, and all 44 show at their pace. A slideshow of 40 pictures a second apart that
// states 300 ms (its decoder done with 32 still queued) shows every picture.
TEST_F(MovieEndTest, WhatIsLeftOnceDecodedPlaysForAMinuteAtMost)
{
    struct Case {
        const char* name;
        std::vector<int64_t> stampsMs;
        int64_t durationMs;
        int shown;
        double minMs, maxMs;  // the play's time on the millisecond clock
    };
    std::vector<int64_t> held = {0, 100, 200, 3000000};
    std::vector<int64_t> strayed = held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(3000000 + 100 * (i + 1));
        strayed.push_back(300 + 100 * i);
    }
    const Case cases[] = {
        {"far.mkv", {0, 100, 200, 3000000}, 100, 3, 60000, 61000},
        {"held.mkv", held, 100, 3, 60000, 61000},
        {"strayed.mkv", strayed, 100, 44, 4000, 5500},
        {"slides.mkv", {}, 1000, 40, 40000, 41000},
    };
    for (Case c : cases) {
        if (c.stampsMs.empty()) {
            for (int i = 0; i < c.shown; ++i) c.stampsMs.push_back(1000 * i);
        }
        const std::string path = (dir_ / c.name).string();
        {
            RawMatroska file(path);
            for (size_t i = 0; i < c.stampsMs.size(); ++i) {
                // Decoding stamps in order: a stray presentation stamp is the muxer's to take.
                const int64_t dts = i + 1 < c.stampsMs.size() ? std::min(c.stampsMs[i], c.stampsMs[i + 1]) : c.stampsMs[i];
                file.WritePicture(file.Grey(), c.stampsMs[i] * AUDIO_RATE / 1000, c.durationMs * AUDIO_RATE / 1000,
                                  dts * AUDIO_RATE / 1000);
            }
            ASSERT_TRUE(file.Close()) << c.name;
        }
        ASSERT_NO_FATAL_FAILURE(StateMatroskaDuration(path, 300));
        MovieDecoder d;
        ASSERT_TRUE(d.Open(path.c_str())) << c.name;
        EXPECT_LE(d.LengthMs(), 300) << c.name;
        gLog = PassLog{};
        gLog.eventAt = 100000;  // a letter ends it should it wait on
        gLog.event = Event(SourceEvent::Text, 0, "x");
        const double start = ClockMs();

        EXPECT_EQ(PlayMovie(BasicString(path.c_str())), MOVIE_PLAYED) << c.name;

        EXPECT_LT(gLog.passes, gLog.eventAt) << c.name;  // it ended by itself
        EXPECT_EQ(gLog.pictures, c.shown) << c.name;
        EXPECT_GE(ClockMs() - start, c.minMs) << c.name;
        EXPECT_LE(ClockMs() - start, c.maxMs) << c.name;
    }
}

// A looped movie of which nothing plays (no decoder takes its pictures) ends after its first
// pass, as an unlooped one does, instead of opening its file again at every pass.
TEST_F(MovieEndTest, ALoopedMovieOfWhichNothingPlaysEnds)
{
    const std::string path = (dir_ / "junk_looped.mkv").string();
    ASSERT_TRUE(WriteJunkPictures(path, 10));
    gLog.eventAt = 2000;  // a letter ends it should it loop on
    gLog.event = Event(SourceEvent::Text, 0, "x");

    EXPECT_EQ(PlayMovieLooped(BasicString(path.c_str())), MOVIE_PLAYED);

    EXPECT_LT(gLog.passes, 100);
    EXPECT_EQ(gLog.pictures, 0);
}

// ---- Passes bounded in time; the decoder's drain bounded by the picture queue ----

// A pass observer: the letter arrives with the first pass 1 s after the start; the first picture
// drawn is noted, to tell where the time went.
struct KeyAtOneSecond {
    double startMs = 0;
    bool typed = false;
    double firstPictureMs = -1;
};
KeyAtOneSecond gKeyAtOneSecond;

void TypeALetterAtOneSecond(bool pictureDrawn)
{
    KeyAtOneSecond& k = gKeyAtOneSecond;
    if (pictureDrawn && k.firstPictureMs < 0) k.firstPictureMs = ClockMs() - k.startMs;
    if (!k.typed && ClockMs() - k.startMs >= 1000.0) {
        k.typed = true;
        PushScriptedEvent(Event(SourceEvent::Text, 0, "x"));
    }
}

// Writes a Matroska file of count 4K MJPEG pictures at fps, picture i of IndexColour(i) with its
// colour at full resolution (4:4:4, which doubles the blocks a picture decodes), and an AAC
// stream that sends nothing; false when an encoder or the muxer refuses.
bool Write4kMjpegWithoutSound(const std::string& path, int fps, int count)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0) return false;
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    AVCodecContext* vc = AddEncoder(out, AV_CODEC_ID_MJPEG, &vs);
    AVCodecContext* ac = AddEncoder(out, AV_CODEC_ID_AAC, &as);
    bool ok = vc && ac;
    if (ok) {
        vc->width = 3840;
        vc->height = 2160;
        vc->pix_fmt = AV_PIX_FMT_YUVJ444P;
        vc->time_base = AVRational{1, fps};
        vs->time_base = vc->time_base;
        ac->sample_fmt = SoundFormat(ac->codec);
        ac->sample_rate = 48000;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&ac->ch_layout, &stereo);
        ac->time_base = AVRational{1, 48000};
        ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        as->time_base = ac->time_base;
        ok = avcodec_open2(vc, vc->codec, nullptr) >= 0 && avcodec_parameters_from_context(vs->codecpar, vc) >= 0 &&
             avcodec_open2(ac, ac->codec, nullptr) >= 0 && avcodec_parameters_from_context(as->codecpar, ac) >= 0;
    }
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUVJ444P;
    picture->width = 3840;
    picture->height = 2160;
    ok = ok && av_frame_get_buffer(picture, 0) >= 0;
    for (int i = 0; ok && i < count; ++i) {
        ok = av_frame_make_writable(picture) >= 0;
        // BT.601 at full range, as JPEG stores it.
        const Rgb c = IndexColour(i);
        const double yuv[3] = {0.299 * c.r + 0.587 * c.g + 0.114 * c.b,
                               128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b,
                               128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b};
        for (int plane = 0; ok && plane < 3; ++plane) {
            for (int row = 0; row < picture->height; ++row) {
                std::memset(picture->data[plane] + static_cast<ptrdiff_t>(row) * picture->linesize[plane],
                            std::clamp(static_cast<int>(std::lround(yuv[plane])), 0, 255), 3840);
            }
        }
        picture->pts = i;
        ok = ok && Encode(out, vc, vs, picture);
    }
    av_frame_free(&picture);
    ok = ok && Encode(out, vc, vs, nullptr) && Encode(out, ac, as, nullptr) && av_write_trailer(out) >= 0;
    if (out->pb) avio_closep(&out->pb);
    avcodec_free_context(&vc);
    avcodec_free_context(&ac);
    avformat_free_context(out);
    return ok;
}

// A 4K movie whose declared sound never comes, played in real time with the real (dummy) device.
// While sound is awaited every picture read is decoded, and each is costly (a 4K JPEG picture);
// a pass still decodes for about a picture's time, and the preroll for about half a second, so
// that a letter typed 1 s in ends the 3 s movie within a pass or two: in a few tenths of a second
// in the sanitizer's build, where a preroll that decoded 32 pictures in one pass took 5 to 12 s
// on a loaded machine. The bound is 3 s: opening the file and each pass take ten times as long on
// a machine loaded ten times over.
TEST_F(MovieTest, AKeyTypedOneSecondIntoA4kMovieWhoseSoundNeverComesEndsItWithinAPassOrTwo)
{
    const std::string clip = (dir_ / "soundless.mkv").string();
    ASSERT_TRUE(Write4kMjpegWithoutSound(clip, 12, 36));
    ShutdownSoundSystem();
    UseRealAudioDevice();
    InitSoundSystem(gMainWindow);
    UseRealClock();
    SetMoviePassObserver(TypeALetterAtOneSecond);
    gKeyAtOneSecond = KeyAtOneSecond{};
    gKeyAtOneSecond.startMs = ClockMs();

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    const double endedMs = ClockMs() - gKeyAtOneSecond.startMs;
    UseFakeClock();
    const KeyAtOneSecond& k = gKeyAtOneSecond;
    EXPECT_TRUE(k.typed);
    EXPECT_LT(endedMs, 1000.0 + 3000.0) << "the letter typed at 1 s; first picture at " << k.firstPictureMs << " ms";
}

// A 2048 x 1152 H.264 movie with B-pictures decodes on 7 frame threads (on 8 cores), and when the
// decoder is drained at the end of the file, the pictures its threads and reordering hold come out
// together: they are taken as the queue has room, the rest at later calls, so the queue's bytes
// stay within their bound to the last picture, none is lost, and the decoder is finished only once
// the last is taken.
TEST_F(MovieTest, ThePictureBoundHoldsWhileTheDecoderIsDrained)
{
    ClipSpec spec;
    spec.format = "matroska";
    spec.codec = AV_CODEC_ID_H264;
    spec.pictureEncoderOptions = "preset=ultrafast";
    spec.sound = true;
    spec.width = 2048;
    spec.height = 1152;
    spec.fps = 25;
    spec.bFrames = 3;
    const int count = 20;
    for (int i = 0; i < count; ++i) spec.pictures.push_back(IndexColour(i));
    const std::string clip = Clip("drained.mkv", spec);
    MovieDecoder d;
    ASSERT_TRUE(d.Open(clip.c_str()));
    ASSERT_EQ(d.PictureWidth(), 2048);

    int taken = 0;
    size_t most = 0;
    for (int call = 0; call < 1000 && !d.Finished(); ++call) {
        // Sound wanted without end, as when it runs dry: the queue is kept full.
        std::vector<int16_t> sound;
        d.DecodeAhead(sound, SIZE_MAX, true, 64);
        size_t bytes = 0;
        for (const MoviePicture& p : d.Pictures()) bytes += p.rgba.size();
        most = std::max(most, bytes);
        ASSERT_LE(bytes, MOVIE_PICTURE_BYTES_QUEUED_MAX) << "after " << taken << " pictures taken";
        // One picture taken per call, as a player shows them: the queue stays nearly full.
        if (d.Pictures().empty()) continue;
        const MoviePicture& p = d.Pictures().front();
        const size_t centre = (static_cast<size_t>(p.height / 2) * static_cast<size_t>(p.width) + static_cast<size_t>(p.width / 2)) * 4;
        const uint32_t pixel = p.rgba[centre] | p.rgba[centre + 1] << 8 | p.rgba[centre + 2] << 16;
        EXPECT_EQ(ColourIndex(pixel), taken) << "picture " << taken;
        d.Pictures().pop_front();
        ++taken;
    }
    EXPECT_TRUE(d.Finished());
    EXPECT_EQ(taken, count);
    EXPECT_GT(most, MOVIE_PICTURE_BYTES_QUEUED_MAX / 2);  // the queue was filled
}

using MovieDeathTest = MovieTest;

TEST_F(MovieDeathTest, ClosingTheWindowDuringAMovieExitsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string clip = Clip("close.avi", Solid(GREEN, 30, true));
    EXPECT_EXIT(
        {
            // The real (dummy) device: its audio thread pulls while the movie plays.
            ShutdownSoundSystem();
            UseRealAudioDevice();
            InitSoundSystem(gMainWindow);
            gLog.device = nullptr;
            gLog.eventAt = 3;
            gLog.event = Event(SourceEvent::Close);
            gExitIsFailure = false;
            SwapExitProgram([] {
                StopMusic();
                ShutdownSoundSystem();
                std::exit(0);
            });
            PlayMovie(BasicString(clip.c_str()));
            std::_Exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- Stamps that start again after short parts, and stamps far out of line ----

// Pictures shown in order, each once, none lost but the one named (-1: none), the last one last.
void ExpectEveryPictureInOrder(int pictures, int except, const std::string& name)
{
    std::vector<int> shown;
    for (uint32_t centre : gLog.centres) shown.push_back(ColourIndex(centre));
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GT(shown[i], shown[i - 1]) << name << ": picture " << shown[i] << " after " << shown[i - 1];
    }
    for (int i = 0; i < pictures; ++i) {
        if (i == except) continue;
        EXPECT_NE(std::find(shown.begin(), shown.end(), i), shown.end()) << name << ": picture " << i;
    }
    ASSERT_FALSE(shown.empty()) << name;
    EXPECT_EQ(shown.back(), pictures - 1) << name;
}

// MPEG transport and program streams joined as `cat` joins them, with a part shorter than a
// second, two joins, and a short part between two longer ones, at 30 pictures a second: each
// part's stamps start again. Every picture shows, in order, and every beep sounds within two
// pictures of its own.
TEST_F(MovieEndTest, ShortPartsAndSeveralJoinsPlayWholeAndInStep)
{
    const JoinFormat formats[] = {
        {"ts", "mpegts", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
        {"mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2},
    };
    const std::vector<int> partsOf[] = {{15, 165}, {60, 60, 60}, {75, 15, 90}};
    for (const JoinFormat& f : formats) {
        for (const std::vector<int>& parts : partsOf) {
            std::string name = "joined";
            for (int part : parts) name += "_" + std::to_string(part);
            name += std::string(".") + f.name;
            const JoinedClip clip = Join(name, f.format, f.picture, f.sound, parts, 30);

            EXPECT_EQ(PlayWithDeadline(clip.path), MOVIE_PLAYED) << name;

            EXPECT_LT(gLog.passes, gLog.eventAt) << name;  // it ended by itself
            ExpectEveryPictureInOrder(clip.pictures, -1, name);
            ExpectBeepsHeardOver(clip.beeps, 2, name);
        }
    }
}

// A 33-bit MPEG stamp as a PES header holds it (five bytes with marker bits), and put back there.
int64_t PesStamp(const uint8_t* p)
{
    return int64_t{p[0] >> 1 & 7} << 30 | int64_t{p[1]} << 22 | int64_t{p[2] >> 1} << 15 | int64_t{p[3]} << 7 | p[4] >> 1;
}
void PutPesStamp(uint8_t* p, int64_t v)
{
    v &= (int64_t{1} << 33) - 1;
    p[0] = static_cast<uint8_t>((p[0] & 0xF1) | (v >> 29 & 0x0E));
    p[1] = static_cast<uint8_t>(v >> 22);
    p[2] = static_cast<uint8_t>((v >> 14 & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(v >> 7);
    p[4] = static_cast<uint8_t>((v << 1 & 0xFE) | 1);
}

// Adds ticks to the presentation and decoding stamps of the index'th picture of an MPEG
// transport stream (its index'th PES packet of pictures), in their 33 bits.
bool StampTsPictureLater(Bytes8& ts, int index, int64_t ticks)
{
    const auto get = PesStamp;
    const auto put = PutPesStamp;
    int seen = 0;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        uint8_t* packet = ts.data() + at;
        if (packet[0] != 0x47 || !(packet[1] & 0x40) || !(packet[3] & 0x10)) continue;
        const size_t start = 4 + ((packet[3] & 0x20) ? 1 + packet[4] : 0);
        uint8_t* pes = packet + start;
        if (start + 19 > 188 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[3] & 0xF0) != 0xE0) continue;
        if (seen++ != index) continue;
        const int flags = pes[7] >> 6;
        if (flags & 2) put(pes + 9, get(pes + 9) + ticks);
        if (flags == 3) put(pes + 14, get(pes + 14) + ticks);
        return flags & 2;
    }
    return false;
}

// Copies a Matroska file packet by packet, the index'th picture's presentation stamp moved by ms
// (its decoding stamp kept, which the muxer holds in order).
bool CopyWithAPictureMoved(const std::string& from, const std::string& to, int index, int64_t ms)
{
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    bool ok = avformat_open_input(&in, from.c_str(), nullptr, nullptr) >= 0 && avformat_find_stream_info(in, nullptr) >= 0 &&
              avformat_alloc_output_context2(&out, nullptr, "matroska", to.c_str()) >= 0;
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        AVStream* s = avformat_new_stream(out, nullptr);
        ok = s && avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) >= 0;
        if (ok) s->time_base = in->streams[i]->time_base;
    }
    ok = ok && avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVPacket* p = av_packet_alloc();
    int pictures = 0;
    while (ok && av_read_frame(in, p) >= 0) {
        const AVStream* s = in->streams[p->stream_index];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && pictures++ == index) {
            p->pts += av_rescale_q(ms, AVRational{1, 1000}, s->time_base);
        }
        av_packet_rescale_ts(p, s->time_base, out->streams[p->stream_index]->time_base);
        ok = av_write_frame(out, p) >= 0;
        av_packet_unref(p);
    }
    av_packet_free(&p);
    ok = ok && pictures > index && av_write_trailer(out) >= 0;
    avformat_close_input(&in);
    if (out && out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// ---- Always answering: files that cannot seek refused at once, input seen while a file opens
// and while the picture decoder works, and a sound that never comes not waited for ----

// A letter typed in real time: the main window's pumps queue it once ClockMs passes atMs, and
// note when.
class LetterAt final : public EventFeed {
public:
    explicit LetterAt(double atMs) : atMs_(atMs) { SetEventFeed(this); }
    ~LetterAt() override { SetEventFeed(nullptr); }
    LetterAt(const LetterAt&) = delete;
    LetterAt& operator=(const LetterAt&) = delete;
    void BeforePump() override
    {
        if (typedMs_ >= 0 || ClockMs() < atMs_) return;
        typedMs_ = ClockMs();
        QueueSourceEvent(Event(SourceEvent::Text, 0, "x"));
    }
    // ClockMs when it was typed; -1: not yet.
    double TypedMs() const { return typedMs_; }

private:
    double atMs_;
    double typedMs_ = -1;
};

// The process's resident memory in bytes; 0 when unknown.
size_t ResidentBytes()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    size_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmRSS: %zu kB", &kb) == 1) break;
    }
    std::fclose(f);
    return kb * 1024;
}

size_t gPeakResident = 0;
void NotePeakResident(bool) { gPeakResident = std::max(gPeakResident, ResidentBytes()); }

// Writes a MOV file of count side x side PNG pictures (RGB, grey levels 40 apart) at one a
// second; false when the encoder or the muxer refuses.
bool WriteHugePngMovie(const std::string& path, int side, int count)
{
    return WritePictures(
        path, "mov", AV_CODEC_ID_PNG, side, side, AV_PIX_FMT_RGB24, 1, count,
        [](AVCodecContext* e, AVStream*) {
            e->compression_level = 1;  // quick to write; it decodes alike
            return true;
        },
        [side](AVFrame* f, int i) {
            for (int row = 0; row < side; ++row) {
                std::memset(f->data[0] + static_cast<ptrdiff_t>(row) * f->linesize[0], 40 + 40 * i,
                            static_cast<size_t>(side) * 3);
            }
            return true;
        });
}

// A picture stamped ten hours out, in the middle or last, in an MPEG transport stream (its
// decoding stamp too: a broken recording) and in Matroska (its presentation stamp), six seconds
// at 30 pictures a second with sound: the play goes on at its pace and ends within 2 s of its
// content, every other picture shown in order, every beep within two pictures of its own.
TEST_F(MovieEndTest, APictureStampedTenHoursOutNeitherFreezesNorStretchesThePlay)
{
    const JoinFormat ts{"stray.ts", "mpegts", AV_CODEC_ID_H264, AV_CODEC_ID_AAC};
    const JoinFormat mkv{"stray.mkv", "matroska", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE};
    const std::pair<JoinFormat, int> strays[] = {{ts, 75}, {ts, 179}, {mkv, 75}, {mkv, 179}};
    constexpr int pictures = 180;
    constexpr int64_t tenHoursMs = int64_t{10} * 3600 * 1000;
    const std::vector<int> beeps = {0, 30, 60, 90, 120, 150};
    for (const auto& [f, stray] : strays) {
        const std::string name = std::to_string(stray) + "_" + f.name;
        const std::string made = Clip("made_" + name, ToneClip(f.format, f.picture, f.sound, 48000, pictures, beeps));
        const std::string path = (dir_ / name).string();
        if (std::strcmp(f.format, "mpegts") == 0) {
            Bytes8 bytes = ReadWhole(made);
            ASSERT_TRUE(StampTsPictureLater(bytes, stray, tenHoursMs * 90)) << name;
            WriteBytes(name, bytes);
        } else {
            ASSERT_TRUE(CopyWithAPictureMoved(made, path, stray, tenHoursMs)) << name;
        }
        const double start = ClockMs();

        EXPECT_EQ(PlayWithDeadline(path), MOVIE_PLAYED) << name;

        EXPECT_LT(gLog.passes, gLog.eventAt) << name;  // it ended by itself
        const double contentMs = pictures * 1000.0 / 30;
        EXPECT_LE(ClockMs() - start, contentMs + 2000) << name;
        EXPECT_GE(ClockMs() - start, contentMs - 500) << name;
        ExpectEveryPictureInOrder(pictures, stray, name);
        ExpectBeepsHeardOver(beeps, 2, name);
    }
}

// ---- One time line, whatever the stamps do: a clip's stamps rewritten, in every container ----

// The clip the stamps of which are rewritten: 5 s of pictures at 25 a second that tell their
// index, a beep each second, a key picture every fifth and no B-pictures, so that a cut at
// STAMP_CUT_S is a clean one in decoding and presentation order.
constexpr int STAMP_FPS = 25;
constexpr int STAMP_PICTURES = 125;
constexpr double STAMP_CONTENT_S = 5.0;
constexpr double STAMP_CUT_S = 2.6;
// Seconds all stamps are moved by where they are rewritten in place, so that a jump back stays
// above 0.
constexpr double STAMP_BASE_S = 20.0;
const std::vector<int> STAMP_BEEPS = {0, 25, 50, 75, 100};

enum class StampContainer { TS, PS, OGG, MKV, MP4 };
// The changes rewritten into a clip's stamps, then those made into the clip as it is written
// (see StampClip).
enum class StampChange { AHEAD_5S, AHEAD_12S, AHEAD_2H, BACK_HALF_S, BACK_12S, STRAY_2H, STRAY_5S, OFFSET_12S, STRAY_MAX, STRAY_MIN, UNSTAMPED,
                         STILL_5S, STILL_12S, STILL_30S, SOUND_GAP_12S, H264, H264_B };
constexpr int STAMP_PICTURES_STREAM = 1;
constexpr int STAMP_SOUND_STREAM = 2;

struct StampCase {
    StampContainer container;
    int streams;  // STAMP_PICTURES_STREAM, STAMP_SOUND_STREAM or both
    StampChange change;
    bool realTime;  // played on the real clock, as a user meets it
};

std::string StampCaseName(const StampCase& c)
{
    static const char* containers[] = {"ts", "ps", "ogg", "mkv", "mp4"};
    static const char* changes[] = {"ahead5s", "ahead12s", "ahead2h", "back05s", "back12s", "stray2h", "stray5s", "offset12s",
                                    "strayMax", "strayMin", "unstamped", "still5s", "still12s", "still30s", "gap12s",
                                    "h264", "h264b"};
    const char* streams = c.streams == STAMP_PICTURES_STREAM ? "pictures" : c.streams == STAMP_SOUND_STREAM ? "sound" : "both";
    return std::string(containers[static_cast<int>(c.container)]) + "_" + streams + "_" + changes[static_cast<int>(c.change)] +
           (c.realTime ? "_realTime" : "");
}
void PrintTo(const StampCase& c, std::ostream* out) { *out << StampCaseName(c); }

// Where the container lets its stamps start again: its sane length is 10 s, else an hour.
bool StampsMayStartAgain(StampContainer c)
{
    return c == StampContainer::TS || c == StampContainer::PS || c == StampContainer::OGG;
}

// How a case's clip is written: its pictures' rate, count and codec, its beeps (by the sound's
// stamps, in pictures), and a still or a hole in the sound made into it at STAMP_CUT_S.
struct StampClip {
    int fps = STAMP_FPS;
    int pictures = STAMP_PICTURES;
    std::vector<int> beeps = STAMP_BEEPS;
    double stillS = 0;     // the pictures stop this long while the sound goes on
    double soundGapS = 0;  // the sound stops this long while the pictures go on
    AVCodecID codec = AV_CODEC_ID_NONE;  // none: the container's own
    int bFrames = 0;
    int64_t bitRate = 0;  // the pictures'; 0: the encoder's default
    const char* format = nullptr;  // none: the container's own
    const char* encoderOptions = "";
    // s: where the pictures and the sound end, by their stamps.
    double ContentS() const { return static_cast<double>(pictures) / fps + stillS; }
};

StampClip StampClipOf(const StampCase& c)
{
    StampClip clip;
    switch (c.change) {
        case StampChange::STILL_5S: clip.stillS = 5; break;
        case StampChange::STILL_12S: clip.stillS = 12; break;
        case StampChange::STILL_30S: clip.stillS = 30; break;
        case StampChange::SOUND_GAP_12S:
            // 17 s of pictures at 10 a second (no more than tell their index).
            clip.fps = 10;
            clip.pictures = 170;
            clip.soundGapS = 12;
            clip.beeps = {0, 10, 20, 150, 160};
            break;
        case StampChange::H264_B: clip.bFrames = 2; [[fallthrough]];
        case StampChange::H264:
            // As `ffmpeg -f vob` writes it: libavcodec gives most of its pictures no stamp.
            clip.codec = AV_CODEC_ID_H264;
            clip.format = "vob";
            clip.encoderOptions = "preset=veryfast";
            break;
        default: break;
    }
    // A beep after the still too, 4 s into the content.
    if (clip.stillS > 0) clip.beeps.push_back(static_cast<int>(std::lround((4 + clip.stillS) * clip.fps)));
    return clip;
}

// The rule takes the change as a break or a stray (the content plays as made); else it keeps a
// hole, and the pictures and sound play at their stamps. A jump ahead is a break where it goes
// further than the sane length both from its stream's own continuation and from where the other
// stream has reached: a stream that jumps alone, or both alike, leave the other at the cut; after
// a still or a hole in the sound the other stream has gone on to where the packets resume.
bool StampChangeBreaks(const StampCase& c)
{
    const double aheadMax = StampsMayStartAgain(c.container) ? 10 : 3600;
    const StampClip clip = StampClipOf(c);
    auto jumpBreaks = [&](double own, double fromOther) { return own > aheadMax && fromOther > aheadMax; };
    switch (c.change) {
        case StampChange::AHEAD_5S: return jumpBreaks(5, 5);
        case StampChange::AHEAD_12S: return jumpBreaks(12, 12);
        case StampChange::STILL_5S:
        case StampChange::STILL_12S:
        case StampChange::STILL_30S: return jumpBreaks(clip.stillS, 0);
        case StampChange::SOUND_GAP_12S: return jumpBreaks(clip.soundGapS, 0);
        case StampChange::H264:
        case StampChange::H264_B: return false;
        case StampChange::OFFSET_12S: return c.streams == (STAMP_PICTURES_STREAM | STAMP_SOUND_STREAM) || 12 > aheadMax;
        default: return true;
    }
}

// What a packet's stamps become: moved by shift seconds; a stray moves its presentation stamp
// alone where the container keeps decoding stamps apart. The extremes (the Matroska writer's)
// stand for a stamp near INT64_MAX, near INT64_MIN, and none.
struct StampShift {
    double shift = 0;
    bool stray = false;
    StampChange extreme = StampChange::AHEAD_5S;  // STRAY_MAX, STRAY_MIN or UNSTAMPED for those
};

// The shifts of a case's packets, asked in file order for each stamped packet of a stream by its
// time in the clip (s from its start).
class StampRewrite {
public:
    explicit StampRewrite(const StampCase& c) : c_(c), clip_(StampClipOf(c)) {}
    const StampClip& Clip() const { return clip_; }
    StampShift operator()(bool picture, double t)
    {
        if (!(c_.streams & (picture ? STAMP_PICTURES_STREAM : STAMP_SOUND_STREAM))) return {};
        const bool after = t >= STAMP_CUT_S - 1e-6;
        switch (c_.change) {
            case StampChange::STILL_5S:
            case StampChange::STILL_12S:
            case StampChange::STILL_30S:
            case StampChange::SOUND_GAP_12S:
            case StampChange::H264:
            case StampChange::H264_B: return {};  // made into the clip
            case StampChange::AHEAD_5S: return {after ? 5.0 : 0.0};
            case StampChange::AHEAD_12S: return {after ? 12.0 : 0.0};
            case StampChange::AHEAD_2H: return {after ? 7200.0 : 0.0};
            case StampChange::BACK_HALF_S: return {after ? -0.5 : 0.0};
            case StampChange::BACK_12S: return {after ? -12.0 : 0.0};
            case StampChange::OFFSET_12S: return {12.0};
            default: break;
        }
        bool& done = strayDone_[picture ? 0 : 1];
        if (!after || done) return {};
        done = true;
        StampShift s{c_.change == StampChange::STRAY_5S ? 5.0 : 7200.0, true};
        if (c_.change != StampChange::STRAY_2H && c_.change != StampChange::STRAY_5S) s.extreme = c_.change;
        return s;
    }
    // The time a clip's content at t (the sound: its stamp) is shown or heard at where the rule
    // keeps holes, once the rewrite is done: the stamps the container carries after the cut moved
    // (an MPEG stream stamps some of its packets only, and the cut falls at the first it stamps
    // after STAMP_CUT_S), and the pictures after a still stamped later.
    double Stamped(bool picture, double t) const
    {
        const double cut = cut_[picture ? 0 : 1];
        return t + Shift(picture, t >= cut - 1e-6 ? std::max(t, STAMP_CUT_S) : 0);
    }
    // Between the last stamped packet before the cut and the first after it (in the clip's
    // time), where a picture may take either's stamp: an MPEG program stream's demuxer gives a
    // PES's stamp to the picture it finds it with.
    bool AtTheCut(bool picture, double t) const
    {
        return c_.change != StampChange::OFFSET_12S && t > before_[picture ? 0 : 1] + 1e-6 && t <= cut_[picture ? 0 : 1] + 1e-6;
    }
    // s: the stream's jump at the cut.
    double JumpAfterCut(bool picture) const { return Shift(picture, STAMP_CUT_S); }
    // Asks the shift of a stamped packet at t as the clip was written, noting where the cut fell
    // in the content.
    StampShift At(bool picture, double written)
    {
        const double t = picture && written >= STAMP_CUT_S + clip_.stillS - 1e-6 ? written - clip_.stillS : written;
        const StampShift s = (*this)(picture, t);
        double& cut = cut_[picture ? 0 : 1];
        if (t >= STAMP_CUT_S - 1e-6) cut = std::min(cut, t);
        if (t < STAMP_CUT_S - 1e-6) before_[picture ? 0 : 1] = std::max(before_[picture ? 0 : 1], t);
        return s;
    }

private:
    // s: the content at t moved by the rewrite and the still.
    double Shift(bool picture, double t) const
    {
        return StampRewrite(c_)(picture, t).shift + (picture && t >= STAMP_CUT_S - 1e-6 ? clip_.stillS : 0);
    }

    StampCase c_;
    StampClip clip_;
    bool strayDone_[2] = {false, false};
    double cut_[2] = {1e9, 1e9};      // s: the first stamped packet after STAMP_CUT_S
    double before_[2] = {-1e9, -1e9};  // s: the last before it
};

// Rewrites the PES stamps of an MPEG transport (ts) or program stream: pictures (stream ids
// 0xE0-0xEF) and sound (0xC0-0xDF), by their time from the file's first stamp.
bool RestampMpeg(Bytes8& bytes, bool ts, StampRewrite& rewrite)
{
    struct Pes {
        uint8_t* pts;
        uint8_t* dts;
        bool picture;
    };
    std::vector<Pes> found;
    auto take = [&](uint8_t* pes, size_t room) {
        const uint8_t id = pes[3];
        const bool picture = (id & 0xF0) == 0xE0;
        if (!picture && (id & 0xE0) != 0xC0) return;
        uint8_t* at = nullptr;
        size_t used = 6;
        if ((pes[6] & 0xC0) == 0x80) {  // an MPEG-2 header
            const int flags = pes[7] >> 6;
            if (room < 19 || !(flags & 2)) return;
            found.push_back({pes + 9, flags == 3 ? pes + 14 : nullptr, picture});
            return;
        }
        while (used < room && pes[used] == 0xFF) ++used;  // an MPEG-1 header: stuffing, buffer size
        if (used + 2 <= room && (pes[used] & 0xC0) == 0x40) used += 2;
        if (used + 10 > room) return;
        at = pes + used;
        if ((at[0] & 0xF0) == 0x20) found.push_back({at, nullptr, picture});
        if ((at[0] & 0xF0) == 0x30) found.push_back({at, at + 5, picture});
    };
    if (ts) {
        for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
            uint8_t* packet = bytes.data() + at;
            if (packet[0] != 0x47 || !(packet[1] & 0x40) || !(packet[3] & 0x10)) continue;
            const size_t start = 4 + ((packet[3] & 0x20) ? 1 + packet[4] : 0);
            if (start + 9 > 188 || packet[start] != 0 || packet[start + 1] != 0 || packet[start + 2] != 1) continue;
            take(packet + start, 188 - start);
        }
    } else {
        for (size_t at = 0; at + 6 <= bytes.size();) {
            uint8_t* b = bytes.data() + at;
            if (b[0] != 0 || b[1] != 0 || b[2] != 1) return false;
            if (b[3] == 0xBA) {
                at += (b[4] >> 6) == 1 ? 14 + (b[13] & 7) : 12;
            } else if (b[3] == 0xB9) {
                at += 4;
            } else {
                const size_t length = 6 + (static_cast<size_t>(b[4]) << 8 | b[5]);
                if (at + length > bytes.size()) return false;
                take(b, length);
                at += length;
            }
        }
    }
    if (found.empty()) return false;
    int64_t first = INT64_MAX;
    for (const Pes& p : found) first = std::min(first, PesStamp(p.dts ? p.dts : p.pts));
    for (const Pes& p : found) {
        const StampShift s = rewrite.At(p.picture, static_cast<double>(PesStamp(p.dts ? p.dts : p.pts) - first) / 90000);
        const int64_t ticks = std::llround((STAMP_BASE_S + s.shift) * 90000);
        PutPesStamp(p.pts, PesStamp(p.pts) + ticks);
        if (p.dts) PutPesStamp(p.dts, PesStamp(p.dts) + ticks);
    }
    return true;
}

// Ogg's page checksum.
uint32_t OggCrc(const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Rewrites the granule positions of an Ogg file of Theora pictures and Vorbis sound, page by
// page (a packet to a page), by their time in the clip; each page's checksum made again.
bool RestampOgg(Bytes8& bytes, StampRewrite& rewrite)
{
    struct Stream {
        bool theora = false;
        int shift = 0;    // Theora: the granule's bits of pictures since the key picture
        double fps = 0;
        double rate = 0;  // Vorbis: samples a second
    };
    std::vector<std::pair<uint32_t, Stream>> streams;
    auto le = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | bytes[at + static_cast<size_t>(i)];
        return v;
    };
    auto be32 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]); };
    size_t changed = 0;
    for (size_t at = 0; at + 27 <= bytes.size();) {
        if (std::memcmp(bytes.data() + at, "OggS", 4) != 0) return false;
        const size_t segments = bytes[at + 26];
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
        const size_t data = at + 27 + segments;
        const size_t end = data + body;
        if (end > bytes.size()) return false;
        const uint32_t serial = static_cast<uint32_t>(le(at + 14, 4));
        auto known = std::find_if(streams.begin(), streams.end(), [&](const auto& s) { return s.first == serial; });
        if (bytes[at + 5] & 2) {  // the first page: the stream's identification header
            Stream s;
            if (body >= 42 && std::memcmp(bytes.data() + data, "\x80theora", 7) == 0) {
                s.theora = true;
                s.shift = (bytes[data + 40] & 3) << 3 | bytes[data + 41] >> 5;
                s.fps = static_cast<double>(be32(data + 22)) / be32(data + 26);
            } else if (body >= 16 && std::memcmp(bytes.data() + data, "\x01vorbis", 7) == 0) {
                s.rate = static_cast<double>(le(data + 12, 4));
            }
            streams.emplace_back(serial, s);
        } else if (known != streams.end()) {
            const Stream& s = known->second;
            const uint64_t granule = le(at + 6, 8);
            // Header packets: Theora's have the top bit of their first byte set, Vorbis's the lowest.
            const bool header = body > 0 && (bytes[data] & (s.theora ? 0x80 : 0x01)) != 0;
            if (granule != ~uint64_t{0} && granule != 0 && !header && (s.theora ? s.fps > 0 : s.rate > 0)) {
                uint64_t moved = 0;
                if (s.theora) {
                    const uint64_t mask = (uint64_t{1} << s.shift) - 1;
                    const double frames = static_cast<double>((granule >> s.shift) + (granule & mask));
                    const StampShift shift = rewrite.At(true, frames / s.fps);
                    const int64_t n = std::llround((STAMP_BASE_S + shift.shift) * s.fps);
                    moved = (granule >> s.shift) + static_cast<uint64_t>(n);
                    moved = moved << s.shift | (granule & mask);
                } else {
                    const StampShift shift = rewrite.At(false, static_cast<double>(granule) / s.rate - 0.02);
                    moved = granule + static_cast<uint64_t>(std::llround((STAMP_BASE_S + shift.shift) * s.rate));
                }
                for (int i = 0; i < 8; ++i) bytes[at + 6 + static_cast<size_t>(i)] = static_cast<uint8_t>(moved >> (8 * i));
                ++changed;
            }
        }
        std::memset(bytes.data() + at + 22, 0, 4);
        const uint32_t crc = OggCrc(bytes.data() + at, end - at);
        for (int i = 0; i < 4; ++i) bytes[at + 22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
        at = end;
    }
    return changed > 0;
}

// Matroska written by hand, so that its blocks may carry any stamp, back and forth: each block in
// a cluster of its own, stamped by the cluster (in ms, as any 64-bit value), MJPEG pictures and
// 16-bit stereo PCM.
class HandMatroska {
public:
    static Bytes8 Element(uint32_t id, const Bytes8& body)
    {
        Bytes8 out;
        for (int shift = 24; shift >= 0; shift -= 8) {
            if ((id >> shift) != 0) out.push_back(static_cast<uint8_t>(id >> shift));
        }
        out.push_back(0x01);  // the size in 8 bytes
        for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(body.size() >> shift));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    static Bytes8 Uint(uint64_t v)
    {
        Bytes8 out;
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
        return out;
    }
    static Bytes8 Float(double v)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return Uint(bits);
    }
    static Bytes8 Text(const char* t) { return Bytes8(t, t + std::strlen(t)); }
    static Bytes8 Cat(std::initializer_list<Bytes8> parts)
    {
        Bytes8 out;
        for (const Bytes8& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    // The file's head: pictures of width x height (track 1), sound at rate (track 2), the
    // duration stated in ms.
    HandMatroska(int width, int height, int fps, int rate, double durationMs)
    {
        head_ = Element(0x1A45DFA3, Cat({Element(0x4286, Uint(1)), Element(0x42F7, Uint(1)), Element(0x42F2, Uint(4)),
                                         Element(0x42F3, Uint(8)), Element(0x4282, Text("matroska")),
                                         Element(0x4287, Uint(4)), Element(0x4285, Uint(2))}));
        const Bytes8 info = Element(0x1549A966, Cat({Element(0x2AD7B1, Uint(1000000)), Element(0x4489, Float(durationMs)),
                                                     Element(0x4D80, Text("hand")), Element(0x5741, Text("hand"))}));
        const Bytes8 pictures = Element(
            0xAE, Cat({Element(0xD7, Uint(1)), Element(0x73C5, Uint(1)), Element(0x83, Uint(1)), Element(0x86, Text("V_MJPEG")),
                       Element(0x23E383, Uint(static_cast<uint64_t>(1000000000 / fps))),
                       Element(0xE0, Cat({Element(0xB0, Uint(static_cast<uint64_t>(width))),
                                          Element(0xBA, Uint(static_cast<uint64_t>(height)))}))}));
        const Bytes8 sound = Element(
            0xAE, Cat({Element(0xD7, Uint(2)), Element(0x73C5, Uint(2)), Element(0x83, Uint(2)), Element(0x86, Text("A_PCM/INT/LIT")),
                       Element(0xE1, Cat({Element(0xB5, Float(rate)), Element(0x9F, Uint(2)), Element(0x6264, Uint(16))}))}));
        segment_ = Cat({info, Element(0x1654AE6B, Cat({pictures, sound}))});
    }
    void Block(bool picture, uint64_t clusterMs, const uint8_t* data, size_t size)
    {
        Bytes8 block = {static_cast<uint8_t>(picture ? 0x81 : 0x82), 0, 0, 0x80};
        block.insert(block.end(), data, data + size);
        const Bytes8 cluster = Element(0x1F43B675, Cat({Element(0xE7, Uint(clusterMs)), Element(0xA3, block)}));
        segment_.insert(segment_.end(), cluster.begin(), cluster.end());
    }
    Bytes8 Bytes() const { return Cat({head_, Element(0x18538067, segment_)}); }

private:
    Bytes8 head_;
    Bytes8 segment_;
};

// Copies the packets of a file made by WriteClip into another container with their stamps
// rewritten: a remux with kept stamps (MP4), or Matroska written by hand. False when a library
// refuses.
bool Restamp(const std::string& from, const std::string& to, StampContainer container, StampRewrite& rewrite,
             Bytes8* handMade)
{
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    bool ok = avformat_open_input(&in, from.c_str(), nullptr, nullptr) >= 0 && avformat_find_stream_info(in, nullptr) >= 0;
    std::optional<HandMatroska> hand;
    int soundRate = 0;
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        const AVCodecParameters* par = in->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) soundRate = par->sample_rate;
    }
    if (ok && container == StampContainer::MKV) {
        const AVCodecParameters* par = in->streams[av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)]->codecpar;
        // The stated length spans the stamps, as a remux states it, up to the 2e12 s of a stamp far out.
        const double contentS = rewrite.Clip().ContentS();
        double spanMs = contentS * 1000;
        for (bool picture : {true, false}) {
            StampRewrite last = rewrite;
            spanMs = std::max(spanMs, 1000 * (contentS + std::min(last(picture, contentS).shift, 2e12)));
        }
        hand.emplace(par->width, par->height, rewrite.Clip().fps, soundRate, spanMs);
    } else if (ok) {
        ok = avformat_alloc_output_context2(&out, nullptr, "mp4", to.c_str()) >= 0;
        for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
            AVStream* s = avformat_new_stream(out, nullptr);
            ok = s && avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) >= 0;
            if (ok) {
                s->codecpar->codec_tag = 0;
                s->time_base = in->streams[i]->time_base;
            }
        }
        ok = ok && avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    }
    AVPacket* p = av_packet_alloc();
    while (ok && av_read_frame(in, p) >= 0) {
        const AVStream* s = in->streams[p->stream_index];
        const bool picture = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        const int64_t stamp = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
        const StampShift shift = rewrite.At(picture, static_cast<double>(stamp) * av_q2d(s->time_base));
        if (hand) {
            const double ms = (static_cast<double>(p->pts) * av_q2d(s->time_base) + STAMP_BASE_S + shift.shift) * 1000;
            uint64_t cluster = static_cast<uint64_t>(std::llround(ms));
            if (shift.extreme == StampChange::STRAY_MAX) cluster = (uint64_t{1} << 63) - 1000;
            if (shift.extreme == StampChange::STRAY_MIN) cluster = (uint64_t{1} << 63) + 1000;  // INT64_MIN + 1000
            if (shift.extreme == StampChange::UNSTAMPED) cluster = ~uint64_t{0};                // no stamp
            hand->Block(picture, cluster, p->data, static_cast<size_t>(p->size));
        } else {
            const int64_t ticks = av_rescale_q(std::llround(shift.shift * 1000), AVRational{1, 1000},
                                               out->streams[p->stream_index]->time_base);
            av_packet_rescale_ts(p, s->time_base, out->streams[p->stream_index]->time_base);
            p->pts += ticks;
            if (!shift.stray) p->dts += ticks;  // MP4 keeps decoding stamps in order
            ok = av_write_frame(out, p) >= 0;
        }
        av_packet_unref(p);
    }
    av_packet_free(&p);
    if (hand) *handMade = hand->Bytes();
    ok = ok && (hand || av_write_trailer(out) >= 0);
    avformat_close_input(&in);
    if (out && out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// The pictures' packets the file holds (MP4's muxer may leave the last one out).
int PicturesHeld(const std::string& path)
{
    int pictures = 0;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) >= 0 && avformat_find_stream_info(in, nullptr) >= 0) {
        AVPacket* p = av_packet_alloc();
        while (av_read_frame(in, p) >= 0) {
            pictures += in->streams[p->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            av_packet_unref(p);
        }
        av_packet_free(&p);
    }
    avformat_close_input(&in);
    return pictures;
}

class MovieStampMatrixTest : public MovieEndTest, public ::testing::WithParamInterface<StampCase> {
protected:
    // The clip made in the case's container (Matroska's is made as Matroska, then written by hand),
    // with its stamps rewritten; its path.
    std::string RewrittenClip(const StampCase& c, StampRewrite& rewrite)
    {
        static const struct {
            const char* format;
            AVCodecID picture;
            AVCodecID sound;
            const char* options;
        } made[] = {
            {"mpegts", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, ""},
            {"mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, ""},
            {"ogg", AV_CODEC_ID_THEORA, AV_CODEC_ID_VORBIS, "page_duration=1000"},
            {"matroska", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE, ""},
            {"mp4", AV_CODEC_ID_MJPEG, AV_CODEC_ID_AAC, ""},
        };
        const auto& m = made[static_cast<int>(c.container)];
        const StampClip& clip = rewrite.Clip();
        ClipSpec spec = ToneClip(clip.format ? clip.format : m.format, clip.codec != AV_CODEC_ID_NONE ? clip.codec : m.picture,
                                 m.sound, 48000, clip.pictures, clip.beeps);
        spec.fps = clip.fps;
        spec.keyEvery = 5;
        spec.bFrames = clip.bFrames;
        spec.bitRate = clip.bitRate;
        spec.pictureEncoderOptions = clip.encoderOptions;
        spec.muxerOptions = m.options;
        const int cut = static_cast<int>(std::lround(STAMP_CUT_S * clip.fps));
        if (clip.stillS > 0) {
            spec.stillFrom = cut;
            spec.stillSpans = static_cast<int>(std::lround(clip.stillS * clip.fps));
        }
        if (clip.soundGapS > 0) {
            spec.soundGapFrom = cut;
            spec.soundGapSpans = static_cast<int>(std::lround(clip.soundGapS * clip.fps));
        }
        const std::string name = StampCaseName(c);
        const std::string source = Clip("made_" + name, spec);
        const std::string path = (dir_ / name).string();
        Bytes8 bytes;
        bool ok = false;
        switch (c.container) {
            case StampContainer::TS:
            case StampContainer::PS:
                bytes = ReadWhole(source);
                ok = RestampMpeg(bytes, c.container == StampContainer::TS, rewrite);
                break;
            case StampContainer::OGG:
                bytes = ReadWhole(source);
                ok = RestampOgg(bytes, rewrite);
                break;
            case StampContainer::MKV: ok = Restamp(source, path, c.container, rewrite, &bytes); break;
            case StampContainer::MP4: ok = Restamp(source, path, c.container, rewrite, nullptr); break;
        }
        EXPECT_TRUE(ok) << name;
        if (!bytes.empty()) WriteBytes(name, bytes);
        // The pictures the clip holds (MP4's muxer may leave the last one out).
        pictures_ = PicturesHeld(source);
        return path;
    }

    // Each beep heard within 100 ms of the time its picture was drawn (a picture skipped: the
    // time the nearest drawn one places it at); on the real clock, and a loaded machine, give or
    // take the longest time it took between two passes, by which a picture may be drawn late.
    static void ExpectBeepsWithTheirPictures(const StampCase& c, const StampClip& clip, const std::string& name)
    {
        const double tolerance = 100 + (c.realTime ? gLog.longestPassMs : 0);
        ASSERT_EQ(gLog.beepMs.size(), clip.beeps.size()) << name;
        ASSERT_FALSE(gLog.centres.empty()) << name;
        for (size_t b = 0; b < clip.beeps.size(); ++b) {
            size_t nearest = 0;
            for (size_t k = 0; k < gLog.centres.size(); ++k) {
                if (std::abs(ColourIndex(gLog.centres[k]) - clip.beeps[b]) <
                    std::abs(ColourIndex(gLog.centres[nearest]) - clip.beeps[b])) {
                    nearest = k;
                }
            }
            const int off = clip.beeps[b] - ColourIndex(gLog.centres[nearest]);
            const double drawnMs = gLog.drawnAt[nearest] - gLog.startMs + off * 1000.0 / clip.fps;
            EXPECT_NEAR(gLog.beepMs[b], drawnMs, tolerance) << name << ": beep " << b;
        }
    }

    // Every picture shown in order; on the real clock a loaded machine skips pictures that come
    // late, as any player does (the pictures shown still in order, the first and the last among
    // them).
    void ExpectThePictures(const StampCase& c, const std::string& name) const
    {
        if (!c.realTime) {
            ExpectEveryPictureInOrder(pictures_, -1, name);
            return;
        }
        std::vector<int> shown;
        for (uint32_t centre : gLog.centres) shown.push_back(ColourIndex(centre));
        ASSERT_FALSE(shown.empty()) << name;
        EXPECT_EQ(shown.front(), 0) << name;
        EXPECT_EQ(shown.back(), pictures_ - 1) << name;
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) && std::adjacent_find(shown.begin(), shown.end()) == shown.end())
            << name << ": " << ::testing::PrintToString(shown);
        EXPECT_GE(static_cast<int>(shown.size()), pictures_ / 2) << name << ": " << ::testing::PrintToString(shown);
    }

    int pictures_ = 0;
};

// One clip's stamps rewritten: the sound's, the pictures' or both, jumping ahead by 5 s, 12 s and
// 2 h, back by 0.5 s and 12 s, one packet stray by 2 h (in Matroska also near INT64_MAX, near
// INT64_MIN, and unstamped), or all stamped 12 s later from the start; in each container that can
// carry it. Clips written with a still of 5, 12 or 30 s (the sound going on), or a 12 s hole in
// the sound (the pictures going on), in each container; H.264 in an MPEG program stream, with and
// without B-pictures, whose pictures are mostly unstamped. Played through PlayMovie (some on the
// real clock), with the mixer's output read back as it plays. Where the rule takes the change as a break or a stray, every picture shows in
// order, every beep within 100 ms of its picture, and the play lasts the content within 1.5 s.
// Where it keeps a hole, the pictures and beeps come at their stamps within 100 ms, and the play
// lasts the stamps' span within 1.5 s.
TEST_P(MovieStampMatrixTest, PlaysOnOneTimeLine)
{
    const StampCase& c = GetParam();
    const std::string name = StampCaseName(c);
    StampRewrite rewrite(c);
    const std::string path = RewrittenClip(c, rewrite);
    if (c.realTime) {
        // The first picture a window draws sets GL up (a software renderer compiles its code
        // then): a play before, so that the one measured starts as a user's second would.
        PlayMovie(BasicString(Clip("warm_up.avi", Solid(RED, 2)).c_str()));
        UseRealClock();
    }
    const double start = ClockMs();
    const int played = PlayWithDeadline(path);
    const double playedMs = ClockMs() - start;
    if (c.realTime) UseFakeClock();

    const StampClip& clip = rewrite.Clip();
    EXPECT_EQ(played, MOVIE_PLAYED) << name;
    EXPECT_LT(gLog.passes, gLog.eventAt) << name;  // it ended by itself
    EXPECT_GE(pictures_, clip.pictures - 1) << name;
    ExpectThePictures(c, name);
    if (StampChangeBreaks(c)) {
        ExpectBeepsWithTheirPictures(c, clip, name);
        // On the real clock the play may stand still for the longest time between two passes.
        EXPECT_NEAR(playedMs, clip.ContentS() * 1000, 1500 + (c.realTime ? gLog.longestPassMs : 0)) << name;
        return;
    }
    // On the real clock a picture may be drawn late by the longest time between two passes.
    const double tolerance = 100 + (c.realTime ? gLog.longestPassMs : 0);
    // At their stamps: the origin is the earlier stream's start.
    const double origin = std::min(rewrite.Stamped(true, 0), rewrite.Stamped(false, 0));
    for (size_t k = 0; k < gLog.centres.size(); ++k) {
        const int index = ColourIndex(gLog.centres[k]);
        const double t = static_cast<double>(index) / clip.fps;
        const double drawnMs = gLog.drawnAt[k] - gLog.startMs;
        std::vector<double> allowedMs = {1000 * (rewrite.Stamped(true, t) - origin)};
        if (rewrite.AtTheCut(true, t)) {
            const double asMadeMs = 1000 * (t - origin);
            allowedMs = {asMadeMs, asMadeMs + 1000 * rewrite.JumpAfterCut(true)};
        }
        // An MPEG program stream's demuxer may give a picture the stamp of the PES it finds it
        // with, the next picture's.
        if (c.container == StampContainer::PS) {
            for (size_t a = 0, n = allowedMs.size(); a < n; ++a) allowedMs.push_back(allowedMs[a] + 1000.0 / clip.fps);
        }
        EXPECT_TRUE(std::any_of(allowedMs.begin(), allowedMs.end(), [&](double ms) { return std::abs(drawnMs - ms) <= tolerance; }))
            << name << ": picture " << index << " drawn at " << drawnMs << ", stamped " << allowedMs.front();
    }
    ASSERT_EQ(gLog.beepMs.size(), clip.beeps.size()) << name;
    for (size_t b = 0; b < clip.beeps.size(); ++b) {
        const double stampedMs = 1000 * (rewrite.Stamped(false, static_cast<double>(clip.beeps[b]) / clip.fps) - origin);
        EXPECT_NEAR(gLog.beepMs[b], stampedMs, tolerance) << name << ": beep " << b;
    }
    const double contentS = static_cast<double>(clip.pictures) / clip.fps;
    const double spanS = std::max(rewrite.Stamped(true, contentS), rewrite.Stamped(false, clip.ContentS())) - origin;
    EXPECT_NEAR(playedMs, spanS * 1000, 1500) << name;
}

// Every case a container can carry. MPEG streams hold 33-bit stamps, Ogg granule positions count
// pictures and samples from 0: stamps near the extremes of int64_t come in Matroska alone. MP4
// holds its decoding stamps as steps that cannot go back: no jump back there.
std::vector<StampCase> StampCases()
{
    const StampChange all[] = {StampChange::AHEAD_5S, StampChange::AHEAD_12S, StampChange::AHEAD_2H, StampChange::BACK_HALF_S,
                               StampChange::BACK_12S, StampChange::STRAY_2H, StampChange::STRAY_5S, StampChange::OFFSET_12S, StampChange::STRAY_MAX,
                               StampChange::STRAY_MIN, StampChange::UNSTAMPED};
    std::vector<StampCase> cases;
    for (StampContainer container :
         {StampContainer::TS, StampContainer::PS, StampContainer::OGG, StampContainer::MKV, StampContainer::MP4}) {
        for (int streams : {STAMP_SOUND_STREAM, STAMP_PICTURES_STREAM, STAMP_PICTURES_STREAM | STAMP_SOUND_STREAM}) {
            for (StampChange change : all) {
                const bool extreme = change == StampChange::STRAY_MAX || change == StampChange::STRAY_MIN ||
                                     change == StampChange::UNSTAMPED;
                const bool back = change == StampChange::BACK_HALF_S || change == StampChange::BACK_12S;
                if (extreme && container != StampContainer::MKV) continue;
                if (back && container == StampContainer::MP4) continue;
                // On the real clock: cases users met.
                const bool realTime =
                    (container == StampContainer::TS && streams == STAMP_SOUND_STREAM &&
                     (change == StampChange::AHEAD_2H || change == StampChange::OFFSET_12S)) ||
                    (container == StampContainer::TS && streams == STAMP_PICTURES_STREAM && change == StampChange::OFFSET_12S) ||
                    (container == StampContainer::MKV && streams == STAMP_PICTURES_STREAM && change == StampChange::STRAY_MAX) ||
                    ((container == StampContainer::MKV || container == StampContainer::MP4) && change == StampChange::AHEAD_2H &&
                     streams == STAMP_SOUND_STREAM);
                cases.push_back({container, streams, change, realTime});
            }
        }
        // Made into the clip: stills of the pictures while the sound goes on, a hole in the sound
        // while the pictures go on; on the real clock the still users met.
        for (StampChange still : {StampChange::STILL_5S, StampChange::STILL_12S, StampChange::STILL_30S}) {
            cases.push_back({container, STAMP_PICTURES_STREAM, still, container == StampContainer::TS && still == StampChange::STILL_12S});
        }
        cases.push_back({container, STAMP_SOUND_STREAM, StampChange::SOUND_GAP_12S, false});
    }
    // Pictures most of which libavcodec gives no stamp, as users met them.
    for (StampChange change : {StampChange::H264, StampChange::H264_B}) cases.push_back({StampContainer::PS, STAMP_PICTURES_STREAM, change, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rewrites, MovieStampMatrixTest, ::testing::ValuesIn(StampCases()),
                         [](const ::testing::TestParamInfo<StampCase>& info) { return StampCaseName(info.param); });

// Pictures with and without stamps of their own, with and without B-pictures, in containers
// that stamp every picture and in those that stamp few (H.264 in an MPEG program stream, as
// `ffmpeg -f vob` writes it) or leave the last ones a decoder gives out unstamped (program
// streams, AVI with B-pictures): each picture is placed at its time, the last ones included, in
// order; in a program stream within two pictures, where its demuxer gives a picture's stamp to a
// neighbour.
TEST_F(MovieTest, EveryPictureIsPlacedAtItsTimeWithOrWithoutAStamp)
{
    struct Case {
        const char* name;
        const char* format;
        AVCodecID picture;
        int bFrames;
        AVCodecID sound;
    };
    const Case cases[] = {
        {"h264.vob", "vob", AV_CODEC_ID_H264, 0, AV_CODEC_ID_MP2},
        {"h264_b.vob", "vob", AV_CODEC_ID_H264, 2, AV_CODEC_ID_MP2},
        {"mpeg2.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, 0, AV_CODEC_ID_MP2},
        {"mpeg2_b.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, 2, AV_CODEC_ID_MP2},
        {"mpeg4_b.avi", "avi", AV_CODEC_ID_MPEG4, 2, AV_CODEC_ID_PCM_S16LE},
        {"h264_b.avi", "avi", AV_CODEC_ID_H264, 2, AV_CODEC_ID_PCM_S16LE},
        {"h264_b.ts", "mpegts", AV_CODEC_ID_H264, 2, AV_CODEC_ID_MP2},
        {"h264_b.mkv", "matroska", AV_CODEC_ID_H264, 2, AV_CODEC_ID_PCM_S16LE},
    };
    constexpr int pictures = 100;
    constexpr int fps = 25;
    for (const Case& c : cases) {
        ClipSpec spec = ToneClip(c.format, c.picture, c.sound, 48000, pictures, {0});
        spec.fps = fps;
        spec.keyEvery = 12;
        spec.bFrames = c.bFrames;
        spec.pictureEncoderOptions = c.picture == AV_CODEC_ID_H264 ? "preset=veryfast" : "";
        const std::string path = Clip(c.name, spec);
        const Decoded d = DecodeWhole(path);
        ASSERT_TRUE(d.opened) << c.name;
        ASSERT_FALSE(d.pictures.empty()) << c.name;
        const bool programStream = std::strcmp(c.format, "vob") == 0 || std::strcmp(c.format, "mpeg") == 0;
        const double tolerance = programStream ? 2 * 1000.0 / fps : 2;
        std::vector<int> shown;
        for (const MoviePicture& p : d.pictures) {
            const uint8_t* centre = p.rgba.data() + (static_cast<size_t>(p.height / 2) * p.width + p.width / 2) * 4;
            shown.push_back(ColourIndex(centre[0] | centre[1] << 8 | centre[2] << 16));
        }
        const int held = PicturesHeld(path);
        EXPECT_GE(held, pictures - 1) << c.name;
        std::vector<int> all(static_cast<size_t>(held));
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(shown, all) << c.name;
        const double firstMs = static_cast<double>(d.pictures.front().timeMs) - shown.front() * 1000.0 / fps;
        for (size_t k = 0; k < d.pictures.size(); ++k) {
            EXPECT_NEAR(static_cast<double>(d.pictures[k].timeMs) - firstMs, shown[k] * 1000.0 / fps, tolerance)
                << c.name << ": picture " << shown[k];
            if (k > 0) EXPECT_GE(d.pictures[k].timeMs, d.pictures[k - 1].timeMs) << c.name << ": picture " << shown[k];
        }
    }
}

// ---- Ogg chains; plays without a sound device ----

// The files joined end to end, as `cat` joins them.
Bytes8 Joined(const std::vector<std::string>& paths)
{
    Bytes8 bytes;
    for (const std::string& path : paths) {
        const Bytes8 part = ReadWhole(path);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// Sound alone, of constant samples, seconds long.
ClipSpec SoundOnly(const char* format, AVCodecID sound, int seconds)
{
    ClipSpec spec;
    spec.format = format;
    spec.codec = AV_CODEC_ID_NONE;
    spec.sound = true;
    spec.soundCodec = sound;
    spec.soundAfterPictures = seconds * spec.fps;
    return spec;
}

// Theora links joined end to end as `cat` joins them: libavformat hands the next link's header
// packets on as packets of the same stream. They are not pictures: every picture of both links
// shows in turn at its pace, and the play ends after the last. The second link is encoded as the
// first (the same headers), at another size (and a third as the first again), or at another
// bitrate with pictures large enough to decode on frame threads (the decoder gives out what it
// holds, then is opened again with the new headers).
TEST_F(MovieEndTest, ATheoraChainPlaysEveryPictureOfEveryLink)
{
    struct Link {
        int width, height;
        int64_t bitRate;
    };
    struct Case {
        const char* name;
        std::vector<Link> links;
    };
    const Case cases[] = {
        {"same.ogg", {{160, 120, 0}, {160, 120, 0}}},
        {"resized.ogg", {{160, 120, 0}, {320, 240, 0}, {160, 120, 0}}},
        {"threads.ogg", {{1280, 720, 2000000}, {1280, 720, 4000000}}},
    };
    constexpr int PER_LINK = 20;
    constexpr int LINK_FPS = 10;
    for (const Case& c : cases) {
        std::vector<std::string> links;
        int index = 0;
        for (const Link& link : c.links) {
            ClipSpec spec;
            spec.format = "ogg";
            spec.codec = AV_CODEC_ID_THEORA;
            spec.fps = LINK_FPS;
            spec.width = link.width;
            spec.height = link.height;
            spec.bitRate = link.bitRate;
            for (int i = 0; i < PER_LINK; ++i) spec.pictures.push_back(IndexColour(index++));
            links.push_back(Clip(std::string(c.name) + "." + std::to_string(index), spec));
        }
        const std::string clip = WriteBytes(c.name, Joined(links));
        const double start = ClockMs();

        EXPECT_EQ(PlayWithDeadline(clip), MOVIE_PLAYED) << c.name;

        const double playedMs = ClockMs() - start;
        EXPECT_LT(gLog.passes, gLog.eventAt) << c.name;  // it ended by itself
        std::vector<int> shown;
        for (uint32_t centre : gLog.centres) shown.push_back(ColourIndex(centre));
        std::vector<int> every(static_cast<size_t>(index));
        for (int i = 0; i < index; ++i) every[static_cast<size_t>(i)] = i;
        EXPECT_EQ(shown, every) << c.name;
        // At its pace, and not held on past the last picture.
        const double lengthMs = index * 1000.0 / LINK_FPS;
        EXPECT_GE(playedMs, lengthMs - 1000.0 / LINK_FPS) << c.name;
        EXPECT_LE(playedMs, lengthMs + 500) << c.name;
    }
}

// libavformat refuses the next link of a chain whose links hold several streams (Theora with
// Vorbis): the first link plays whole, its beeps over their pictures, and the play ends there.
TEST_F(MovieEndTest, ATheoraAndVorbisChainPlaysItsFirstLinkAndEnds)
{
    const JoinedClip clip = Join("chain.ogg", "ogg", AV_CODEC_ID_THEORA, AV_CODEC_ID_VORBIS, 90);
    const int firstLink = clip.pictures / 2;
    std::vector<int> firstBeeps;
    for (int b : clip.beeps) {
        if (b < firstLink) firstBeeps.push_back(b);
    }
    const double start = ClockMs();

    EXPECT_EQ(PlayWithDeadline(clip.path), MOVIE_PLAYED);

    const double playedMs = ClockMs() - start;
    EXPECT_LT(gLog.passes, gLog.eventAt);  // it ended by itself
    ASSERT_FALSE(gLog.centres.empty());
    EXPECT_EQ(ColourIndex(gLog.centres.back()), firstLink - 1);
    EXPECT_GE(DistinctPicturesShown(clip.pictures), firstLink * 95 / 100);
    for (uint32_t centre : gLog.centres) EXPECT_LT(ColourIndex(centre), firstLink);
    ExpectBeepsHeardOver(firstBeeps, FPS / 10, "chain.ogg");
    EXPECT_LE(playedMs, firstLink * 1000.0 / FPS + 500);
}

// Ogg files of sound alone joined end to end: libavformat reads on through the join, and the mixer
// takes the sound of both links.
TEST_F(MovieEndTest, AVorbisChainPlaysEveryLink)
{
    const std::string link = Clip("sound.ogg", SoundOnly("ogg", AV_CODEC_ID_VORBIS, 2));
    const std::string clip = WriteBytes("sound_chain.ogg", Joined({link, link}));
    const double start = ClockMs();

    EXPECT_EQ(PlayWithDeadline(clip), MOVIE_PLAYED);

    EXPECT_LT(gLog.passes, gLog.eventAt);  // it ended by itself
    EXPECT_EQ(gLog.pictures, 0);
    EXPECT_GE(gLog.soundFrames, AUDIO_RATE * 4 * 95 / 100);
    EXPECT_LE(ClockMs() - start, 4500.0);
}

// Without a sound device (none opens) the clock is the millisecond clock, and a play lasts as long
// as its sound would: the pictures are held while the sound goes on, and a file of sound alone
// plays its length. A typed letter still ends a play at once, a looped one included.
class MovieWithoutADeviceTest : public MovieTest {
protected:
    void SetUp() override
    {
        MovieTest::SetUp();
        ShutdownSoundSystem();
        audio_->SetRefuseOpen(true);
        InitSoundSystem(gMainWindow);
    }

    // Plays the file; the ms it took on the millisecond clock. A letter comes at pass letterAt.
    double Play(const std::string& file, int loop, int letterAt)
    {
        gLog = PassLog{};
        gLog.eventAt = letterAt;
        gLog.event = Event(SourceEvent::Text, 0, "x");
        const double start = ClockMs();
        EXPECT_EQ(PlayMovieFile(BasicString(file.c_str()), loop), MOVIE_PLAYED) << file;
        return ClockMs() - start;
    }

    // One picture, then sound for 6 s in all.
    ClipSpec OnePictureAndSixSecondsOfSound(const char* format, AVCodecID picture, AVCodecID sound)
    {
        ClipSpec spec = Solid(RED, 1, true);
        spec.format = format;
        spec.codec = picture;
        spec.soundCodec = sound;
        spec.soundAfterPictures = 6 * spec.fps - 1;
        return spec;
    }

    std::string StereoWav(const std::string& name, double seconds)
    {
        std::vector<int16_t> samples;
        for (int i = 0; i < static_cast<int>(seconds * AUDIO_RATE); ++i) samples.insert(samples.end(), {3000, -3000});
        const Bytes8 fmt = Chunk("fmt ", FmtFields(1, 2, AUDIO_RATE, 4, 16));
        return WriteBytes(name, Riff({fmt, Chunk("data", Samples16(samples))}));
    }
};

TEST_F(MovieWithoutADeviceTest, APlayLastsAsLongAsItsSound)
{
    ASSERT_FALSE(gMixer.IsOpen());
    const std::string vorbis = Clip("sound.ogg", SoundOnly("ogg", AV_CODEC_ID_VORBIS, 2));
    struct Case {
        std::string file;
        int pictures;
        double lengthMs;
    };
    const Case cases[] = {
        {Clip("picture.avi", OnePictureAndSixSecondsOfSound("avi", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE)), 1, 6000},
        {Clip("picture.ogg", OnePictureAndSixSecondsOfSound("ogg", AV_CODEC_ID_THEORA, AV_CODEC_ID_VORBIS)), 1, 6000},
        {Clip("picture.mp4", OnePictureAndSixSecondsOfSound("mp4", AV_CODEC_ID_MJPEG, AV_CODEC_ID_AAC)), 1, 6000},
        {WriteBytes("tone.mp3", EncodeMp3(4.0, 44100, 2)), 0, 4000},
        {StereoWav("tone.wav", 4.0), 0, 4000},
        {WriteBytes("chain.ogg", Joined({vorbis, vorbis})), 0, 4000},
    };
    for (const Case& c : cases) {
        const double playedMs = Play(c.file, 0, 100000);

        EXPECT_LT(gLog.passes, gLog.eventAt) << c.file;  // it ended by itself
        EXPECT_EQ(gLog.pictures, c.pictures) << c.file;
        EXPECT_GE(playedMs, c.lengthMs - 100) << c.file;
        EXPECT_LE(playedMs, c.lengthMs + 500) << c.file;
    }
}

TEST_F(MovieWithoutADeviceTest, ALetterEndsAPlayAtOnce)
{
    const std::string movie =
        Clip("picture.avi", OnePictureAndSixSecondsOfSound("avi", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE));
    const std::string wav = StereoWav("second.wav", 1.0);
    struct Case {
        const std::string& file;
        int loop;
    };
    // The letter comes 2.5 s in at 5 ms per idle pass: into the movie, and into the third pass of
    // the looped second of sound.
    constexpr int LETTER_AT = 500;
    for (const Case& c : {Case{movie, 0}, Case{wav, 1}, Case{movie, 1}}) {
        const double playedMs = Play(c.file, c.loop, LETTER_AT);

        EXPECT_LE(gLog.passes, LETTER_AT + 1) << c.file << " loop " << c.loop;
        EXPECT_GE(playedMs, 2000.0) << c.file << " loop " << c.loop;
        EXPECT_LE(playedMs, 3500.0) << c.file << " loop " << c.loop;
    }
}

// ---- Pictures shaped and turned as their files state; every column of RGB pictures; the
// program's drawing state kept ----

// A clip whose pictures are made in RGB, pixel by pixel, and converted to the encoder's pixel
// format; the pixel shape stated by the pictures' stream and by the container, and a rotation
// stated by a display matrix.
struct StatedClip {
    const char* name;
    const char* format;
    AVCodecID codec;
    AVPixelFormat pixelFormat;
    int width, height;
    AVRational codecShape;      // 0:1: none stated
    AVRational containerShape;  // 0:1: none stated
    double rotation;            // degrees as ffprobe shows them (av_display_rotation_get); 0: no matrix
};

// Writes count pictures of the colours the function gives each pixel; false when an encoder or
// the muxer refuses.
bool WriteStatedClip(const std::string& path, const StatedClip& c, const std::function<Rgb(int, int)>& colour,
                     int count)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(c.width) * c.height * 3);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const Rgb v = colour(x, y);
            uint8_t* p = &rgb[(static_cast<size_t>(y) * c.width + x) * 3];
            p[0] = static_cast<uint8_t>(v.r);
            p[1] = static_cast<uint8_t>(v.g);
            p[2] = static_cast<uint8_t>(v.b);
        }
    }
    SwsContext* convert = sws_getContext(c.width, c.height, AV_PIX_FMT_RGB24, c.width, c.height, c.pixelFormat,
                                         SWS_POINT | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND,
                                         nullptr, nullptr, nullptr);
    const auto setUp = [&c](AVCodecContext* e, AVStream* s) {
        e->sample_aspect_ratio = c.codecShape;
        e->bit_rate = 8000000;  // MPEG-2's default leaves colours far off
        s->sample_aspect_ratio = c.containerShape;
        if (c.rotation == 0) return true;
        uint8_t* matrix = av_stream_new_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
        // av_display_rotation_set takes the angle the other way round from the one it reads.
        if (matrix) av_display_rotation_set(reinterpret_cast<int32_t*>(matrix), -c.rotation);
        return matrix != nullptr;
    };
    const auto fill = [&](AVFrame* f, int) {
        const uint8_t* from[4] = {rgb.data()};
        const int fromStrides[4] = {c.width * 3};
        return sws_scale(convert, from, fromStrides, 0, c.height, f->data, f->linesize) > 0;
    };
    const bool ok = convert && WritePictures(path, c.format, c.codec, c.width, c.height, c.pixelFormat, 25, count,
                                             setUp, fill);
    sws_freeContext(convert);
    return ok;
}

// The pixel format the clip's pictures decode to.
AVPixelFormat DecodedFormat(const std::string& path)
{
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return AV_PIX_FMT_NONE;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    const int index = avformat_find_stream_info(in, nullptr) >= 0
                          ? av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    if (index >= 0) format = static_cast<AVPixelFormat>(in->streams[index]->codecpar->format);
    avformat_close_input(&in);
    return format;
}

// The bounds of the window's pixels that are not black; all zero when every pixel is.
MovieRect LitRect(const std::vector<uint8_t>& window)
{
    MovieRect lit{640, 480, 0, 0};
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const Rgb p = WindowPixel(window, x, y);
            if (p.r == 0 && p.g == 0 && p.b == 0) continue;
            lit = MovieRect{std::min(lit.left, x), std::min(lit.top, y), std::max(lit.right, x + 1),
                            std::max(lit.bottom, y + 1)};
        }
    }
    return lit.right > 0 ? lit : MovieRect{};
}

// Plays the clip with the window captured at each picture; the window at the first.
std::vector<uint8_t> FirstWindowOf(const std::string& clip)
{
    gWindowsDrawn.clear();
    SetMoviePassObserver(CaptureWindow);
    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED) << clip;
    std::vector<uint8_t> first = gWindowsDrawn.empty() ? std::vector<uint8_t>{} : std::move(gWindowsDrawn.front());
    gWindowsDrawn.clear();
    return first;
}

// The sizes pictures are shown at, and the quarter turns a stated rotation makes.
TEST_F(MovieTest, ThePixelShapeAndTheRotationAFileStatesGiveItsDisplaySize)
{
    struct Size {
        int w, h, shapeNum, shapeDen, turns;
        MovieSize shown;
    };
    const Size sizes[] = {
        {320, 180, 0, 1, 0, {320, 180}},    {320, 180, 1, 1, 0, {320, 180}},   {320, 180, 0, 1, 1, {180, 320}},
        {320, 180, 0, 1, 2, {320, 180}},    {720, 480, 32, 27, 0, {720.0 * 32 / 27, 480}}, {720, 480, 8, 9, 0, {720, 540}},
        {960, 1080, 2, 1, 0, {1920, 1080}}, {960, 1080, 2, 1, 3, {1080, 1920}}, {720, 480, -4, 3, 0, {720, 480}},
        {720, 480, 4, 0, 0, {720, 480}},    {1, 1, 1, 1000000, 0, {1, 1000000}}, {4, 4, 1000000, 1, 0, {4000000, 4}},
        {16384, 16384, INT_MAX, 1, 0, {16384.0 * INT_MAX, 16384}}, {0, 0, 1, 1, 1, {0, 0}},
        {320, 240, 4, 3, 0, {320.0 * 4 / 3, 240}},
    };
    for (const Size& s : sizes) {
        const MovieSize shown = MovieDisplaySize(s.w, s.h, s.shapeNum, s.shapeDen, s.turns);
        EXPECT_DOUBLE_EQ(shown.width, s.shown.width) << s.w << "x" << s.h << " " << s.shapeNum << ":" << s.shapeDen;
        EXPECT_DOUBLE_EQ(shown.height, s.shown.height) << s.w << "x" << s.h << " " << s.shapeNum << ":" << s.shapeDen;
    }
    struct Turn {
        double rotation;
        int turns;
    };
    // ffprobe's -90 is the ffmpeg tool's quarter turn clockwise.
    const Turn turns[] = {{0, 0},     {-90, 1},   {90, 3},   {180, 2}, {-180, 2}, {270, 1},  {-270, 3},
                          {-89.6, 1}, {-90.4, 1}, {-44, 0},  {-46, 1}, {360, 0},  {-450, 1}, {std::nan(""), 0},
                          {INFINITY, 0}};
    for (const Turn& t : turns) EXPECT_EQ(MovieQuarterTurns(t.rotation), t.turns) << t.rotation;
}

// Pictures of four quarters (red, green, blue, white from the top left) stating pixel shapes and
// rotations, played in a 640 x 480 window: the rectangle lit and the colour of each quarter of
// it are what the ffmpeg tool shows (its picture of the stated rotation -90 holds the stored
// bottom left at its top left: it turns the picture a quarter clockwise).
struct ShapeCase {
    StatedClip clip;
    MovieRect dest;
    Rgb quarters[4];  // top left, top right, bottom left, bottom right
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.clip.name; }

class MovieShapeTest : public MovieTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(MovieShapeTest, IsShownInTheShapeAndTurnItsFileStates)
{
    const ShapeCase& c = GetParam();
    const std::string clip = (dir_ / (std::string("shape.") + c.clip.format)).string();
    const int w = c.clip.width, h = c.clip.height;
    const auto quarters = [w, h](int x, int y) {
        const Rgb stored[4] = {RED, GREEN, BLUE, WHITE};
        return stored[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
    };
    ASSERT_TRUE(WriteStatedClip(clip, c.clip, quarters, 3)) << c.clip.name;

    const std::vector<uint8_t> window = FirstWindowOf(clip);

    ASSERT_FALSE(window.empty()) << c.clip.name;
    const MovieRect lit = LitRect(window);
    EXPECT_EQ(lit.left, c.dest.left) << c.clip.name;
    EXPECT_EQ(lit.top, c.dest.top) << c.clip.name;
    EXPECT_EQ(lit.right, c.dest.right) << c.clip.name;
    EXPECT_EQ(lit.bottom, c.dest.bottom) << c.clip.name;
    const int dw = c.dest.right - c.dest.left, dh = c.dest.bottom - c.dest.top;
    for (int q = 0; q < 4; ++q) {
        const int x = c.dest.left + dw * (q % 2 == 0 ? 1 : 3) / 4;
        const int y = c.dest.top + dh * (q < 2 ? 1 : 3) / 4;
        const Rgb seen = WindowPixel(window, x, y);
        EXPECT_TRUE(Near(static_cast<uint32_t>(seen.r | seen.g << 8 | seen.b << 16), c.quarters[q]))
            << c.clip.name << ": quarter " << q << " is " << seen.r << ", " << seen.g << ", " << seen.b;
    }
}

constexpr AVRational NO_SHAPE{0, 1};

INSTANTIATE_TEST_SUITE_P(
    Stated, MovieShapeTest,
    ::testing::Values(
        ShapeCase{{"none stated", "mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 400, 240, NO_SHAPE, NO_SHAPE, 0},
                  {0, 48, 640, 432}, {RED, GREEN, BLUE, WHITE}},
        ShapeCase{{"square pixels", "mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 320, 180, {1, 1}, NO_SHAPE, 0},
                  {0, 60, 640, 420}, {RED, GREEN, BLUE, WHITE}},
        ShapeCase{{"rotation minus 90", "mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 320, 180, NO_SHAPE, NO_SHAPE, -90},
                  {185, 0, 455, 480}, {BLUE, RED, WHITE, GREEN}},
        ShapeCase{{"rotation 180", "mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 320, 180, NO_SHAPE, NO_SHAPE, 180},
                  {0, 60, 640, 420}, {WHITE, BLUE, GREEN, RED}},
        ShapeCase{{"rotation 90 in MOV", "mov", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 320, 180, NO_SHAPE, NO_SHAPE, 90},
                  {185, 0, 455, 480}, {GREEN, WHITE, RED, BLUE}},
        ShapeCase{{"DVD 16:9", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, 720, 480, {32, 27}, NO_SHAPE, 0},
                  {0, 60, 640, 420}, {RED, GREEN, BLUE, WHITE}},
        ShapeCase{{"DVD square pixels", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, 720, 480, {1, 1}, NO_SHAPE,
                   0},
                  {0, 26, 640, 453}, {RED, GREEN, BLUE, WHITE}},
        ShapeCase{{"pixels 2:1", "mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 960, 1080, {2, 1}, NO_SHAPE, 0},
                  {0, 60, 640, 420}, {RED, GREEN, BLUE, WHITE}},
        ShapeCase{{"16:9 stated by Matroska on 4:3", "matroska", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 320, 240,
                   NO_SHAPE, {4, 3}, 0},
                  {0, 60, 640, 420}, {RED, GREEN, BLUE, WHITE}},
        ShapeCase{{"pixels 2:1 stated by Matroska", "matroska", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 960, 1080,
                   NO_SHAPE, {2, 1}, 0},
                  {0, 60, 640, 420}, {RED, GREEN, BLUE, WHITE}},
        ShapeCase{{"pixels 1:2", "mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 640, 240, {1, 2}, NO_SHAPE, 0},
                  {0, 0, 640, 480}, {RED, GREEN, BLUE, WHITE}},
        ShapeCase{{"pixels 2:1 rotation minus 90", "mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 960, 1080, {2, 1},
                   NO_SHAPE, -90},
                  {185, 0, 455, 480}, {BLUE, RED, WHITE, GREEN}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) {
        std::string name;
        for (const char* p = info.param.clip.name; *p; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

// Solid RGB movies of odd width drawn smaller keep their colour to the last column, in every RGB
// layout they decode to: packed with and without alpha, in either order, and planar.
TEST_F(MovieTest, OddWidthRgbPicturesDrawnSmallerKeepTheirColourToTheEdge)
{
    struct Case {
        StatedClip clip;
        AVPixelFormat decoded;
    };
    const Case cases[] = {
        {{"PNG rgb24 1365x767", "mov", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, 1365, 767, NO_SHAPE, NO_SHAPE, 0},
         AV_PIX_FMT_RGB24},
        {{"PNG rgb24 1921x1081", "mov", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, 1921, 1081, NO_SHAPE, NO_SHAPE, 0},
         AV_PIX_FMT_RGB24},
        {{"PNG rgba 701x401", "mov", AV_CODEC_ID_PNG, AV_PIX_FMT_RGBA, 701, 401, NO_SHAPE, NO_SHAPE, 0},
         AV_PIX_FMT_RGBA},
        {{"FFV1 bgra 1365x767", "matroska", AV_CODEC_ID_FFV1, AV_PIX_FMT_BGRA, 1365, 767, NO_SHAPE, NO_SHAPE, 0},
         AV_PIX_FMT_BGRA},
        {{"Ut Video gbrp 1365x767", "matroska", AV_CODEC_ID_UTVIDEO, AV_PIX_FMT_GBRP, 1365, 767, NO_SHAPE, NO_SHAPE, 0},
         AV_PIX_FMT_GBRP},
        {{"QuickTime Animation argb 1365x767", "mov", AV_CODEC_ID_QTRLE, AV_PIX_FMT_ARGB, 1365, 767, NO_SHAPE,
          NO_SHAPE, 0},
         AV_PIX_FMT_ARGB},
    };
    const Rgb colour{198, 49, 100};
    for (const Case& c : cases) {
        const std::string clip = (dir_ / (std::string("odd.") + c.clip.format)).string();
        ASSERT_TRUE(WriteStatedClip(clip, c.clip, [colour](int, int) { return colour; }, 2)) << c.clip.name;
        ASSERT_EQ(DecodedFormat(clip), c.decoded) << c.clip.name;

        const std::vector<uint8_t> window = FirstWindowOf(clip);

        ASSERT_FALSE(window.empty()) << c.clip.name;
        const MovieRect dest = MovieDestRect(c.clip.width, c.clip.height, 640, 480);
        ASSERT_LT(dest.right - dest.left, c.clip.width) << c.clip.name;
        EXPECT_EQ(PixelsOffTheRectangle(window, dest, colour, 6, c.clip.name), 0) << c.clip.name;
    }
}

// The GL state a program's drawing goes by, and the renderer's record of it.
struct DrawingState {
    int screen;
    int viewport[4];
    uint8_t smoothFiltering;
    float alphaLevel;
    GLint glViewport[4];
    GLint framebuffer;
    GLint drawBuffer;
    GLboolean enabled[6];
    GLint blend[2];
    GLint scissor[4];
    GLfloat clear[4];
    GLfloat colour[4];
    GLfloat projection[16];
    GLfloat modelview[16];

    bool operator==(const DrawingState& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

DrawingState ProgramDrawingState()
{
    constexpr GLenum DRAW_BUFFER = 0x0C01;
    constexpr GLenum SCISSOR_BOX = 0x0C10;
    DrawingState s{};  // every byte set, padding included, so that the records compare whole
    std::memset(&s, 0, sizeof s);
    const OpenGLRainbows& r = *gOpenGLRainbows;
    s.screen = r.currentScreen;
    std::copy_n(r.viewport, 4, s.viewport);
    s.smoothFiltering = r.smoothFiltering;
    s.alphaLevel = r.alphaLevel;
    glGetIntegerv(GL_VIEWPORT, s.glViewport);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &s.framebuffer);
    glGetIntegerv(DRAW_BUFFER, &s.drawBuffer);
    const GLenum caps[6] = {GL_BLEND, GL_ALPHA_TEST, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_CULL_FACE, GL_TEXTURE_2D};
    for (int i = 0; i < 6; ++i) s.enabled[i] = glIsEnabled(caps[i]);
    glGetIntegerv(GL_BLEND_SRC, &s.blend[0]);
    glGetIntegerv(GL_BLEND_DST, &s.blend[1]);
    glGetIntegerv(SCISSOR_BOX, s.scissor);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
    glGetFloatv(GL_CURRENT_COLOR, s.colour);
    glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
    return s;
}

// A program that selected a render screen, set a viewport in it and its own drawing state, then
// plays a movie: afterwards the same screen is selected with the same state, and its drawing goes
// into the screen's sprite; through a framebuffer object, through the emulation on the window,
// and for a screen never created (nothing drawn, the error code as the program left it).
TEST_F(MovieTest, TheProgramsRenderScreenAndDrawingStateAreKeptAcrossAMovie)
{
    struct Case {
        const char* name;
        unsigned hidden;
        bool created;
    };
    const std::string clip = Clip("between.avi", Solid(GREEN, 3));
    constexpr int SCREEN = 3;
    constexpr int SPRITE = 40;
    constexpr PackedColour MARK = 0x3070C0;  // 0xBBGGRR
    for (const Case& c : {Case{"framebuffer object", 0, true},
                          Case{"emulated", GL_HIDE_FRAMEBUFFER_OBJECTS, true}, Case{"never created", 0, false}}) {
        SetHiddenGlExtensions(c.hidden);
        LoadFramebufferExtension();
        OpenGLRainbows& r = *renderer_;
        if (c.created) {
            r.CreateRenderScreen(SCREEN, SPRITE, 64, 64);
            ASSERT_EQ(r.screens[SCREEN].width != 0, c.hidden == 0) << c.name;
        }
        EXPECT_EQ(r.SelectRenderScreen(SCREEN), c.created ? SPRITE : -1) << c.name;
        r.SetViewport(8, 8, 32, 32);
        SetAlphaMode(-0.5);
        r.SetSmoothFiltering(0);
        glEnable(GL_SCISSOR_TEST);
        glScissor(1, 2, 30, 40);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        ClearLastErrorCode();
        const DrawingState before = ProgramDrawingState();

        gLog = PassLog{};
        EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED) << c.name;

        EXPECT_GE(gLog.pictures, 1) << c.name;
        EXPECT_TRUE(ProgramDrawingState() == before) << c.name;
        EXPECT_EQ(r.currentScreen, SCREEN) << c.name;
        EXPECT_EQ(gLastErrorCode, 0) << c.name;
        if (c.created) {
            SetAlphaMode(0);
            glDisable(GL_SCISSOR_TEST);
            r.DrawFilledRect(0, 0, 32, 32, MARK);  // the viewport's whole area: 8 to 40 of the screen
            EXPECT_EQ(r.ReadPixel(24, 24), MARK) << c.name;
            r.LeaveScreen();
            RgbaImage image;
            ASSERT_EQ(r.SpriteToImage(SPRITE, image), 1) << c.name;
            const uint8_t* p = image.pixels + (static_cast<size_t>(24) * 64 + 24) * 4;
            EXPECT_EQ(static_cast<PackedColour>(p[0] | p[1] << 8 | p[2] << 16), MARK) << c.name;
        }
        r.LeaveScreen();
        r.FreeSprite(SPRITE);
        r.screens[SCREEN].Destroy();
        SetAlphaMode(0);
        glDisable(GL_SCISSOR_TEST);
    }
    SetHiddenGlExtensions(0);
    LoadFramebufferExtension();
}

// Threads that keep cores busy while they live, as other programs load the machine.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                while (!stop_) {
                }
            });
        }
    }
    ~BusyLoops()
    {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

class MovieAnswerTest : public MovieTest {
protected:
    // The real clock, and the real (dummy) device, whose thread takes the sound as time passes.
    void PlayInRealTime()
    {
        ShutdownSoundSystem();
        UseRealAudioDevice();
        InitSoundSystem(gMainWindow);
        UseRealClock();
        gLog.device = nullptr;
    }
};

// Files that cannot seek are refused before anything waits on them, a letter typed at 1 s or
// not: a pipe without a writer (opening it would wait for one without end), a pipe whose writer
// sends 16 KiB a second, a socket and a device. A link to a movie file plays.
TEST_F(MovieAnswerTest, FilesThatCannotSeekAreRefusedAtOnce)
{
    const std::string movie = Clip("movie.avi", Solid(GREEN, 3));
    const Bytes8 bytes = ReadWhole(movie);
    const std::string lonePipe = (dir_ / "lone.avi").string();
    ASSERT_EQ(mkfifo(lonePipe.c_str(), 0600), 0);
    const std::string socketPath = (dir_ / "socket.avi").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const std::string link = (dir_ / "link.avi").string();
    ASSERT_EQ(symlink(movie.c_str(), link.c_str()), 0);
    PlayInRealTime();
    struct Case {
        const char* name;
        std::string path;
        size_t feedPerSecond;  // a writer that sends this much a second; 0: none
        int result;
    };
    const Case cases[] = {
        {"pipe without a writer", lonePipe, 0, MOVIE_NOT_OPENED},
        {"pipe with a slow writer", (dir_ / "slow.avi").string(), 16384, MOVIE_NOT_OPENED},
        {"socket", socketPath, 0, MOVIE_NOT_OPENED},
        {"device", "/dev/zero", 0, MOVIE_NOT_OPENED},
        {"link to a movie", link, 0, MOVIE_PLAYED},
    };
    for (const Case& c : cases) {
        std::unique_ptr<PipeFeeder> feeder;
        if (c.feedPerSecond > 0) feeder = std::make_unique<PipeFeeder>(c.path, bytes, c.feedPerSecond);
        gLog = PassLog{};
        const double start = ClockMs();
        LetterAt letter(start + 1000.0);

        EXPECT_EQ(PlayMovie(BasicString(c.path.c_str())), c.result) << c.name;

        const double tookMs = ClockMs() - start;
        if (c.result == MOVIE_NOT_OPENED) {
            EXPECT_LT(tookMs, 500.0) << c.name;  // at once, long before the letter
            EXPECT_EQ(gLog.passes, 0) << c.name;
            EXPECT_FALSE(MovieDecoder().Open(c.path.c_str())) << c.name;
        } else {
            EXPECT_GT(gLog.pictures, 0) << c.name;
        }
    }
    close(listener);
}

// An 8192 x 8192 PNG movie, a picture a second, each of which takes libavcodec seconds to
// decode on a loaded machine (192 MiB of pixels):
// - a letter typed at 1 s ends it within a second of the letter, wherever it finds the player:
//   opening the file (libavformat decodes a picture to learn the stream's format) or waiting on
//   the picture decoder;
// - a decoder given up while it decodes a picture returns at once, without waiting for it;
// - played whole, it is decoded one picture at a time: its memory stays far below what eight
//   frame threads, each on a picture, would hold.
TEST_F(MovieAnswerTest, AHugePictureMovieAnswersAndDecodesOnePictureAtATime)
{
    const std::string clip = (dir_ / "huge.mov").string();
    ASSERT_TRUE(WriteHugePngMovie(clip, 8192, 6));
    PlayInRealTime();
    {
        const double start = ClockMs();
        LetterAt letter(start + 1000.0);

        EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

        const double endedMs = ClockMs();
        ASSERT_GE(letter.TypedMs(), 0.0);
        EXPECT_LT(endedMs - letter.TypedMs(), 1000.0) << "typed at " << letter.TypedMs() - start << " ms";
        EXPECT_EQ(gInput->typedChars.count, 0);  // the letter that ended it was taken
    }
    {
        // The first picture's time, waited for whole...
        double start = ClockMs();
        {
            MovieDecoder d;
            ASSERT_TRUE(d.Open(clip.c_str()));
            start = ClockMs();
            std::vector<int16_t> sound;
            while (d.Pictures().empty() && !d.Finished()) d.DecodeAhead(sound, 0, false, 64);
            ASSERT_FALSE(d.Pictures().empty());
        }
        const double wholeMs = ClockMs() - start;
        // ... and a decoder given up during it.
        auto d = std::make_unique<MovieDecoder>();
        ASSERT_TRUE(d->Open(clip.c_str()));
        start = ClockMs();
        std::vector<int16_t> sound;
        d->DecodeAhead(sound, 0, false, 64, ClockMs() + 20.0);
        const double decodingMs = ClockMs() - start;
        d.reset();
        const double givenUpMs = ClockMs() - start;
        EXPECT_LT(givenUpMs, wholeMs / 2) << "decoding for " << decodingMs << " ms";
    }
    SetMoviePassObserver(NotePeakResident);
    const size_t before = ResidentBytes();
    gPeakResident = before;

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    EXPECT_LT(gPeakResident - before, size_t{800} << 20);
}

// A 4K movie whose declared sound never comes (the picture decoder kept busy all along, its
// frame threads each on a picture): a letter typed at 1 s ends it within a second of the letter.
TEST_F(MovieAnswerTest, ALetterEndsA4kMovieWhoseSoundNeverComesWithinASecond)
{
    const std::string mjpeg = (dir_ / "soundless_mjpeg.mkv").string();
    ASSERT_TRUE(Write4kMjpegWithoutSound(mjpeg, 12, 36));
    ClipSpec spec;
    spec.format = "matroska";
    spec.codec = AV_CODEC_ID_H264;
    spec.pictureEncoderOptions = "preset=ultrafast";
    spec.width = 3840;
    spec.height = 2160;
    spec.fps = 12;
    spec.sound = true;
    spec.soundCodec = AV_CODEC_ID_AAC;
    spec.soundPictures = 0;  // declared, never sent
    for (int i = 0; i < 36; ++i) spec.pictures.push_back(IndexColour(i));
    const std::string h264 = Clip("soundless_h264.mkv", spec);
    PlayInRealTime();
    BusyLoops busy(4);
    for (const std::string& clip : {mjpeg, h264}) {
        gLog = PassLog{};
        const double start = ClockMs();
        LetterAt letter(start + 1000.0);

        EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED) << clip;

        const double endedMs = ClockMs();
        ASSERT_GE(letter.TypedMs(), 0.0) << clip;
        EXPECT_LT(endedMs - letter.TypedMs(), 1000.0) << clip << ": typed at " << letter.TypedMs() - start << " ms";
    }
}

// A 4K movie whose declared sound never comes plays as it would without that sound: the clock
// waits for the sound half a second at most, then goes on by milliseconds, and the pictures
// show in turn, at their pace. Held for the sound, the play skipped nearly half of them; a
// machine too loaded to decode 4K in time may skip one now and then, as any player does.
TEST_F(MovieAnswerTest, ADeclaredSoundThatNeverComesHoldsThePicturesHalfASecondAtMost)
{
    constexpr int FPS = 8;
    constexpr int COUNT = 40;  // more than the picture queue holds
    constexpr int SKIPS_UNDER_LOAD = COUNT / 8;
    const std::string clip = (dir_ / "soundless.mkv").string();
    ASSERT_TRUE(Write4kMjpegWithoutSound(clip, FPS, COUNT));
    PlayInRealTime();

    EXPECT_EQ(PlayMovie(BasicString(clip.c_str())), MOVIE_PLAYED);

    std::vector<int> shown;
    for (uint32_t centre : gLog.centres) shown.push_back(ColourIndex(centre));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), COUNT - 1);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) && std::adjacent_find(shown.begin(), shown.end()) == shown.end())
        << ::testing::PrintToString(shown);
    EXPECT_GE(int(shown.size()), COUNT - SKIPS_UNDER_LOAD) << ::testing::PrintToString(shown);
    double longestGap = 0;
    for (size_t i = 1; i < gLog.drawnAt.size(); ++i) longestGap = std::max(longestGap, gLog.drawnAt[i] - gLog.drawnAt[i - 1]);
    EXPECT_LT(longestGap, 1000.0 / FPS + 500.0 + 500.0);
    EXPECT_LT(gLog.drawnAt.back() - gLog.drawnAt.front(), (COUNT - 1) * 1000.0 / FPS + 500.0 + 1000.0);
}

// The same on the millisecond clock of the tests, a pass at a time: in a long file of small
// pictures whose declared sound never comes, the clock waits for the sound half a second after
// the first picture, where it waited until the file was read to its end (more than a second of
// passes here), and then the pictures follow in turn at their pace.
TEST_F(MovieAnswerTest, ASoundThatNeverComesIsWaitedForHalfASecondAtMost)
{
    ClipSpec spec;
    spec.width = 32;
    spec.height = 32;
    spec.sound = true;
    spec.soundPictures = 0;  // declared, none of it written
    for (int i = 0; i < 10000; ++i) spec.pictures.push_back(IndexColour(i));
    const std::string path = Clip("long_soundless.avi", spec);
    gLog.letterAfterPictures = 12;
    EXPECT_EQ(PlayMovie(BasicString(path.c_str())), MOVIE_PLAYED);

    ASSERT_EQ(gLog.drawnAt.size(), 12u);
    const double held = gLog.drawnAt[1] - gLog.drawnAt[0];
    EXPECT_GE(held, 100.0);
    EXPECT_LE(held, 100.0 + 500.0 + 10.0);
    for (size_t i = 0; i < gLog.drawnAt.size(); ++i) {
        EXPECT_EQ(ColourIndex(gLog.centres[i]), static_cast<int>(i)) << "picture " << i;
        if (i >= 2) {
            EXPECT_NEAR(gLog.drawnAt[i] - gLog.drawnAt[i - 1], 100.0, 10.0) << "picture " << i;
        }
    }
}

// The reads of a movie's file from an offset on, on the reader's thread: made slow, or held until
// the test lets them go. The offset is armed at the play's first pass (armFrom), once the file is
// open.
struct ReadSeam {
    std::mutex lock;
    std::condition_variable released;
    int64_t armFrom = INT64_MAX;
    int64_t from = INT64_MAX;
    int slowMs = 0;
    bool hold = false;
    bool release = false;
};
ReadSeam gReadSeam;

void SlowOrHoldTheRead(int64_t offset)
{
    std::unique_lock<std::mutex> hold(gReadSeam.lock);
    if (offset < gReadSeam.from) return;
    if (gReadSeam.hold) {
        gReadSeam.released.wait(hold, [] { return gReadSeam.release; });
    } else if (gReadSeam.slowMs > 0) {
        gReadSeam.released.wait_for(hold, std::chrono::milliseconds(gReadSeam.slowMs), [] { return gReadSeam.release; });
    }
}

// A letter typed once the play (from its first pass) reaches typeAtMs; when it was typed.
struct TypeAt {
    double typeAtMs = -1;
    double typedMs = -1;
};
TypeAt gTypeAt;

void ObserveAndType(bool pictureDrawn)
{
    ObservePass(pictureDrawn);
    if (gLog.passes == 1) {
        std::lock_guard<std::mutex> hold(gReadSeam.lock);
        gReadSeam.from = gReadSeam.armFrom;
    }
    if (gTypeAt.typeAtMs >= 0 && gTypeAt.typedMs < 0 && ClockMs() - gLog.startMs >= gTypeAt.typeAtMs) {
        PushScriptedEvent(Event(SourceEvent::Text, 0, "x"));
        gTypeAt.typedMs = ClockMs();
    }
}

// Movies whose file is read slowly, held, or yields nothing after its content, played in real
// time with the device pulling in real time; a letter typed at a moment of the play, or none.
class MovieReadTest : public MovieTest {
protected:
    void SetUp() override
    {
        MovieTest::SetUp();
        // The first picture a window draws sets GL up: a play before, so that the ones measured
        // start as a user's second would.
        PlayMovie(BasicString(Clip("warm_up.avi", Solid(RED, 2)).c_str()));
        SetMovieReadSeam(SlowOrHoldTheRead);
    }
    void TearDown() override
    {
        LetTheReadsGo();
        SetMovieReadSeam(nullptr);
        SetMoviePassObserver(ObservePass);
        MovieTest::TearDown();
    }
    static void LetTheReadsGo()
    {
        {
            std::lock_guard<std::mutex> hold(gReadSeam.lock);
            gReadSeam.release = true;
        }
        gReadSeam.released.notify_all();
        for (int i = 0; i < 60000 && DecodersBeingFreed() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(DecodersBeingFreed(), 0);
        std::lock_guard<std::mutex> hold(gReadSeam.lock);
        gReadSeam.armFrom = INT64_MAX;
        gReadSeam.from = INT64_MAX;
        gReadSeam.slowMs = 0;
        gReadSeam.hold = false;
        gReadSeam.release = false;
    }
    // Plays the clip in real time with a letter typed at typeAtMs (negative: none), or once
    // letterAfterPictures are drawn; ms from the play's first pass to its end.
    double Play(const std::string& clip, double typeAtMs, int loop = 0, int letterAfterPictures = -1)
    {
        gLog = PassLog{};
        gLog.device = audio_;
        gLog.realTime = true;
        gLog.letterAfterPictures = letterAfterPictures;
        gTypeAt = TypeAt{};
        gTypeAt.typeAtMs = typeAtMs;
        SetMoviePassObserver(ObserveAndType);
        UseRealClock();
        calledMs_ = ClockMs();
        EXPECT_EQ(PlayMovieFile(BasicString(clip.c_str()), loop), MOVIE_PLAYED);
        const double playedMs = ClockMs() - gLog.startMs;
        answeredMs_ = gTypeAt.typedMs >= 0 ? ClockMs() - gTypeAt.typedMs : -1;
        UseFakeClock();
        return playedMs;
    }
    // The letter typed was answered within a pass: 100 ms, give or take the longest time it took
    // between two passes on this machine.
    void ExpectTheLetterAnswered(const std::string& name) const
    {
        ASSERT_GE(gTypeAt.typedMs, 0) << name;
        EXPECT_LT(answeredMs_, 100.0 + gLog.longestPassMs) << name;
    }
    // The pictures drawn in order, each at its time from the first (index / fps) but for the
    // longest gap between passes, up to the one before untimed; the last one drawn.
    static int ExpectThePicturesOnTime(int fps, const std::string& name, int untimed = INT32_MAX)
    {
        int last = -1;
        for (size_t k = 0; k < gLog.centres.size(); ++k) {
            const int index = ColourIndex(gLog.centres[k]);
            EXPECT_GE(index, last) << name << ": picture " << k;
            const double dueMs = (index - ColourIndex(gLog.centres[0])) * 1000.0 / fps;
            if (index < untimed) {
                EXPECT_NEAR(gLog.drawnAt[k] - gLog.drawnAt[0], dueMs, 100.0 + gLog.longestPassMs)
                    << name << ": picture " << index;
            }
            last = index;
        }
        return last;
    }
    // ms from the command's call to the play's first pass (its opening), and to its first picture
    // drawn (-1: none).
    double OpenedMs() const { return gLog.startMs - calledMs_; }
    double FirstPictureMs() const { return gLog.drawnAt.empty() ? -1.0 : gLog.drawnAt.front() - calledMs_; }
    // A clip of numbered pictures at 10 a second with its sound, 5 s unless another count is given.
    static ClipSpec FiveSeconds(const char* format, AVCodecID picture, AVCodecID sound, int pictures = CLIP_PICTURES)
    {
        ClipSpec spec;
        for (int i = 0; i < pictures; ++i) spec.pictures.push_back(IndexColour(i));
        spec.width = 320;
        spec.height = 240;
        spec.fps = CLIP_FPS;
        spec.format = format;
        spec.codec = picture;
        spec.sound = true;
        spec.soundCodec = sound;
        return spec;
    }

    static constexpr int CLIP_FPS = 10;
    static constexpr int CLIP_PICTURES = 50;
    static constexpr double CLIP_MS = 5000.0;
    // As the player's: ms the reader may look for a packet past the content before the file is
    // taken to end there, and ms it then waits for a read that does not return.
    static constexpr double TAIL_SEARCH_MS = 2000.0;
    static constexpr double HELD_READ_MS = 500.0;
    double answeredMs_ = -1;
    double calledMs_ = 0;
};

// The reads of the second half of a clip made slow (80 ms each) or held: a letter typed in that
// half is answered within a pass, the pictures read before show at their times, and without a
// letter the play ends: by itself where the reads are slow, all its pictures shown; a read held
// to the end ends the play once the tail has yielded nothing past the stated length.
TEST_F(MovieReadTest, AReadMadeSlowOrHeldHoldsNeitherTheLetterNorThePictures)
{
    struct Case {
        const char* name;
        int slowMs;
        bool hold;
        double typeAtMs;
    };
    const Case cases[] = {
        {"slow", 80, false, 3500},
        {"slow, no letter", 80, false, -1},
        {"held", 0, true, 3500},
        {"held, no letter", 0, true, -1},
    };
    const std::string clip = Clip("read.mkv", FiveSeconds("matroska", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE));
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> hold(gReadSeam.lock);
            gReadSeam.armFrom = static_cast<int64_t>(std::filesystem::file_size(clip) / 2);
            gReadSeam.slowMs = c.slowMs;
            gReadSeam.hold = c.hold;
        }
        const double playedMs = Play(clip, c.typeAtMs);
        const int last = ExpectThePicturesOnTime(CLIP_FPS, c.name);
        EXPECT_GE(last, CLIP_PICTURES / 4) << c.name;
        if (c.typeAtMs >= 0) {
            ExpectTheLetterAnswered(c.name);
        } else if (c.hold) {
            EXPECT_LT(playedMs, CLIP_MS + TAIL_SEARCH_MS + HELD_READ_MS + gLog.longestPassMs) << c.name;
        } else {
            EXPECT_EQ(last, CLIP_PICTURES - 1) << c.name;
            EXPECT_LT(playedMs, CLIP_MS + 1000.0 + gLog.longestPassMs) << c.name;
        }
        LetTheReadsGo();
    }
}

// A 5 s clip followed by 4 GB of zeros (a sparse file, as a file allocated ahead of its content
// is), in Matroska, MP4 and MPEG-TS, whose demuxers scan such a tail for minutes or find its end
// at once: a letter typed in the tail is answered within a pass, and without one the play shows
// every picture at its time and ends within 2 s of its content.
TEST_F(MovieReadTest, AClipFollowedByGigabytesOfZerosEndsWithItsContent)
{
    struct Case {
        const char* name;
        const char* format;
        double typeAtMs;
    };
    const Case cases[] = {
        {"zeros.mkv", "matroska", 5500}, {"zeros.mkv", "matroska", -1}, {"zeros.mp4", "mp4", 4000},
        {"zeros.mp4", "mp4", -1},        {"zeros.ts", "mpegts", 5500},   {"zeros.ts", "mpegts", -1},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.name) + (c.typeAtMs >= 0 ? ", a letter" : "");
        const std::string clip = Clip(c.name, FiveSeconds(c.format, AV_CODEC_ID_H264, AV_CODEC_ID_AAC));
        const int held = PicturesHeld(clip);
        EXPECT_GE(held, CLIP_PICTURES - 1) << name;
        std::filesystem::resize_file(clip, uintmax_t{4} << 30);
        const double playedMs = Play(clip, c.typeAtMs);
        // The transport stream's demuxer holds the last picture until the file is taken to end.
        const int last = ExpectThePicturesOnTime(CLIP_FPS, name, held - 1);
        if (c.typeAtMs >= 0) {
            ExpectTheLetterAnswered(name);
        } else {
            // MP4's last picture is placed with the one before it, and may be skipped as late.
            EXPECT_GE(last, held - 2) << name;
            EXPECT_GE(playedMs, CLIP_MS - 100.0) << name;
            EXPECT_LT(playedMs, CLIP_MS + TAIL_SEARCH_MS + gLog.longestPassMs) << name;
        }
        LetTheReadsGo();
        std::filesystem::remove(clip);
    }
}

// ms from the call to open the movie to its first picture decoded (without a picture, its first
// sound); -1 when it does not open, or gives neither.
double FirstDecodedMs(const std::string& path)
{
    const auto from = std::chrono::steady_clock::now();
    MovieDecoder d;
    if (!d.Open(path.c_str())) return -1.0;
    std::vector<int16_t> sound;
    auto got = [&] { return !d.Pictures().empty() || (d.Width() == 0 && !sound.empty()); };
    for (int pass = 0; pass < 100000 && !got() && !d.Finished(); ++pass) d.DecodeAhead(sound, 4096, d.HasSound(), 64);
    if (!got()) return -1.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// Every container a movie comes in, followed by 4 GB of zeros (a sparse file): the decoder opens
// it and decodes its first picture (its first sound, without pictures) within a second of the
// same file without the zeros, whatever its demuxer, its probe or its header walk make of them.
TEST_F(MovieTest, EveryContainerFollowedByGigabytesOfZerosOpensAsItsContentAlone)
{
    struct Case {
        const char* name;
        const char* format;
        AVCodecID picture;
        AVCodecID sound;
        int pictures;  // at 10 a second; without a picture stream, the sound's length in them
    };
    const Case cases[] = {
        {"clip.mkv", "matroska", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 50},
        {"clip.webm", "webm", AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS, 50},
        {"clip.mp4", "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 50},
        {"clip.mov", "mov", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE, 50},
        {"clip.ogv", "ogg", AV_CODEC_ID_THEORA, AV_CODEC_ID_VORBIS, 50},
        {"clip.flv", "flv", AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3, 50},
        {"clip.asf", "asf", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, 50},
        {"clip.avi", "avi", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE, 50},
        {"clip.ts", "mpegts", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 50},
        {"short.ts", "mpegts", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 4},
        {"h264.mpg", "mpeg", AV_CODEC_ID_H264, AV_CODEC_ID_MP2, 100},
        {"mpeg2.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 50},
        {"sound.wav", "wav", AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE, 50},
        {"sound.mp3", "mp3", AV_CODEC_ID_NONE, AV_CODEC_ID_MP3, 50},
    };
    for (const Case& c : cases) {
        ClipSpec spec;
        spec.width = 320;
        spec.height = 240;
        spec.format = c.format;
        spec.codec = c.picture;
        spec.sound = true;
        spec.soundCodec = c.sound;
        for (int i = 0; c.picture != AV_CODEC_ID_NONE && i < c.pictures; ++i) spec.pictures.push_back(IndexColour(i));
        if (c.picture == AV_CODEC_ID_NONE) spec.soundAfterPictures = c.pictures;
        const std::string clip = Clip(c.name, spec);
        const double withoutMs = FirstDecodedMs(clip);
        ASSERT_GE(withoutMs, 0) << c.name;
        std::filesystem::resize_file(clip, uintmax_t{4} << 30);
        const double withMs = FirstDecodedMs(clip);
        EXPECT_GE(withMs, 0) << c.name;
        EXPECT_LT(withMs, withoutMs + 1000.0) << c.name;
        std::filesystem::remove(clip);
    }
}

// The heaviest probe an honest file asks for: a transport stream padded to a constant 30 Mbit/s
// (as broadcasts pad theirs), whose pictures start 6 s after its sound, over 20 MB into the file:
// libavformat's probe looks 7 s into such a stream, and reads on to them past the padding; the
// pictures are found, and play with the sound.
TEST_F(MovieTest, APaddedStreamWhosePicturesStartLateIsProbedToThem)
{
    ClipSpec spec;
    for (int i = 0; i < 10; ++i) spec.pictures.push_back(IndexColour(i));
    spec.width = 320;
    spec.height = 240;
    spec.format = "mpegts";
    spec.codec = AV_CODEC_ID_H264;
    spec.sound = true;
    spec.soundCodec = AV_CODEC_ID_AAC;
    spec.leadPictures = 60;
    spec.soundFromStart = true;
    spec.muxerOptions = "muxrate=30000000";
    const std::string clip = Clip("padded.ts", spec);
    ASSERT_GT(std::filesystem::file_size(clip), uintmax_t{20} << 20);
    MovieDecoder d;
    ASSERT_TRUE(d.Open(clip.c_str()));
    EXPECT_EQ(d.Width(), 320);
    EXPECT_TRUE(d.HasSound());
    const Decoded rest = DecodeRest(d);
    EXPECT_EQ(rest.pictures.size(), size_t{10});
    EXPECT_GE(static_cast<int64_t>(rest.sound.size() / 2), int64_t{AUDIO_RATE} * 6);
}

// Files followed by 4 GB of zeros where libavformat's opening would scan them: program streams
// (10 s of H.264, whose length the zeros leave unstated; 5 s of MPEG-2, whose probe scans them),
// a transport stream too short for its probe to find its streams in its content (0.4 s), and a
// WAV file, whose header is walked chunk by chunk to the file's end. The movie command starts
// each within a second of the same file without the zeros (there ended by a letter as it
// starts), every picture shows at its time, and the play ends within 2 s of its content.
TEST_F(MovieReadTest, AFileWhoseOpeningWouldScanGigabytesOfZerosStartsAtOnce)
{
    struct Case {
        const char* name;
        ClipSpec spec;
        double contentMs;
    };
    ClipSpec wav = FiveSeconds("wav", AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE, 0);
    wav.soundAfterPictures = CLIP_PICTURES;
    const Case cases[] = {
        {"h264.mpg", FiveSeconds("mpeg", AV_CODEC_ID_H264, AV_CODEC_ID_MP2, 2 * CLIP_PICTURES), 2 * CLIP_MS},
        {"mpeg2.mpg", FiveSeconds("mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2), CLIP_MS},
        {"short.ts", FiveSeconds("mpegts", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 4), 400.0},
        {"sound.wav", wav, CLIP_MS},
    };
    for (const Case& c : cases) {
        const std::string clip = Clip(c.name, c.spec);
        const bool pictures = c.spec.codec != AV_CODEC_ID_NONE;
        const int held = PicturesHeld(clip);
        Play(clip, pictures ? -1 : 0, 0, pictures ? 1 : -1);
        const double withoutMs = pictures ? FirstPictureMs() : OpenedMs();
        ASSERT_GE(withoutMs, 0) << c.name;
        std::filesystem::resize_file(clip, uintmax_t{4} << 30);

        const double playedMs = Play(clip, -1);

        const double startedMs = pictures ? FirstPictureMs() : OpenedMs();
        EXPECT_GE(startedMs, 0) << c.name;
        EXPECT_LT(startedMs, withoutMs + 1000.0 + gLog.longestPassMs) << c.name;
        if (pictures) {
            // The transport stream's demuxer holds the last picture until the file is taken to end.
            EXPECT_GE(ExpectThePicturesOnTime(CLIP_FPS, c.name, held - 1), held - 2) << c.name;
        }
        EXPECT_GE(playedMs, c.contentMs - 100.0) << c.name;
        EXPECT_LT(playedMs, c.contentMs + TAIL_SEARCH_MS + gLog.longestPassMs) << c.name;
        std::filesystem::remove(clip);
    }
}

// Honest content past a stated length that is too short (a Matroska file stating 2 s of its 5 s)
// plays whole, also where its reads past the stated length come slowly (1.5 s each, within the
// tail's patience): the play goes on to the last picture.
TEST_F(MovieReadTest, ContentPastAStatedLengthTooShortPlaysWhole)
{
    const std::string clip = Clip("short.mkv", FiveSeconds("matroska", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE));
    ASSERT_NO_FATAL_FAILURE(StateMatroskaDuration(clip, 2000));
    for (int slowMs : {0, 1500}) {
        const std::string name = "reads of " + std::to_string(slowMs) + " ms";
        {
            std::lock_guard<std::mutex> hold(gReadSeam.lock);
            gReadSeam.armFrom = static_cast<int64_t>(std::filesystem::file_size(clip) * 2 / 5);
            gReadSeam.slowMs = slowMs;
        }
        const double playedMs = Play(clip, -1);
        std::vector<int> shown;
        for (uint32_t centre : gLog.centres) shown.push_back(ColourIndex(centre));
        ASSERT_FALSE(shown.empty()) << name;
        EXPECT_EQ(shown.back(), CLIP_PICTURES - 1) << name;
        EXPECT_GE(playedMs, CLIP_MS - 100.0) << name;
        LetTheReadsGo();
    }
}

// A looped clip whose tail yields nothing: each pass plays the clip from the file's start to its
// last picture (a loaded machine skips pictures that come late, as any player does), with a
// reader of its own, and ends within 2 s of its content; a letter in the third pass ends the
// loop.
TEST_F(MovieReadTest, ALoopedClipWithATailOfZerosPlaysEachPassWhole)
{
    const std::string clip = Clip("loop.mkv", FiveSeconds("matroska", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE));
    std::filesystem::resize_file(clip, uintmax_t{4} << 30);
    constexpr int PASSES = 2;
    Play(clip, -1, 1, PASSES * CLIP_PICTURES + CLIP_PICTURES / 5);
    // The passes: where the pictures start again.
    std::vector<size_t> starts = {0};
    for (size_t k = 1; k < gLog.centres.size(); ++k) {
        if (ColourIndex(gLog.centres[k]) < ColourIndex(gLog.centres[k - 1])) starts.push_back(k);
    }
    ASSERT_EQ(starts.size(), size_t{PASSES + 1});
    for (int pass = 0; pass < PASSES; ++pass) {
        const size_t first = starts[pass];
        const size_t last = starts[pass + 1] - 1;
        EXPECT_EQ(ColourIndex(gLog.centres[first]), 0) << "pass " << pass;
        EXPECT_EQ(ColourIndex(gLog.centres[last]), CLIP_PICTURES - 1) << "pass " << pass;
        const double passMs = gLog.drawnAt[starts[pass + 1]] - gLog.drawnAt[first];
        EXPECT_GE(passMs, CLIP_MS - 100.0 - gLog.longestPassMs) << "pass " << pass;
        EXPECT_LT(passMs, CLIP_MS + TAIL_SEARCH_MS + 1000.0 + gLog.longestPassMs) << "pass " << pass;
    }
}

}  // namespace
