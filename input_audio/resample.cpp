// Sounds brought to the device rate once, when they are loaded: libswresample's windowed-sinc
// filter removes what lies above the device's half rate instead of folding it back as a tone.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "input_audio/mixer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

// Taps of the filter at the lower of the two rates: twice the library's default, which lets a
// 10 kHz tone through at 86 % and a 12 kHz one at 1.5 %; this one at 99 % and below 0.1 %.
inline constexpr int FILTER_TAPS = 64;

// Frames handed to the resampler in one call.
inline constexpr int BLOCK_FRAMES = 1 << 16;

// Frees the resampler on every path.
struct ResamplerHold {
    SwrContext* swr = nullptr;
    ~ResamplerHold() { swr_free(&swr); }
};

}  // namespace

SwrContext* OpenDeviceRateResampler(int channels, int bits, int rate)
{
    if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate <= 0) return nullptr;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    AVSampleFormat format = bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, AUDIO_RATE, &layout, format, rate, 0, nullptr) < 0 ||
        av_opt_set_int(swr, "filter_size", FILTER_TAPS, 0) < 0 || swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    return swr;
}

int64_t DeviceRateFrames(int64_t frames, int rate)
{
    if (frames <= 0 || rate <= 0) return 0;
    return (frames * AUDIO_RATE + rate - 1) / rate;
}

std::shared_ptr<SoundData> ResampleToDeviceRate(const SoundData& in, int64_t maxBytes, int64_t soundFrames)
{
    if (in.rate == AUDIO_RATE || in.rate <= 0 || in.frames <= 0) return nullptr;
    if (in.channels < 1 || in.channels > 2 || (in.bits != 8 && in.bits != 16)) return nullptr;
    if (in.blockAlign != in.channels * in.bits / 8) return nullptr;
    if (static_cast<int64_t>(in.frames) * in.blockAlign > static_cast<int64_t>(in.bytes.size())) return nullptr;
    const int64_t frameBytes = static_cast<int64_t>(in.channels) * 2;
    const int64_t frames = DeviceRateFrames(in.frames, in.rate);
    if (frames * frameBytes > maxBytes) return nullptr;
    // Room for the filter's tail as well while it runs; the tail is cut off at the end.
    const int64_t room = frames + FILTER_TAPS;
    if (room > INT32_MAX) return nullptr;

    ResamplerHold hold;
    hold.swr = OpenDeviceRateResampler(in.channels, in.bits, in.rate);
    if (!hold.swr) return nullptr;

    // The resampler gives nothing for a sound shorter than its filter, even when flushed: some
    // silence after the sound carries its last frames out.
    const int padFrames = FILTER_TAPS * (in.rate / AUDIO_RATE + 2);
    std::vector<uint8_t> silence(static_cast<size_t>(padFrames * in.blockAlign), in.bits == 8 ? 128 : 0);
    // Only the frames that hold sound go through the filter; the rest is silence either way.
    const int heard = static_cast<int>(std::clamp<int64_t>(soundFrames, 0, in.frames));
    auto out = std::make_shared<SoundData>();
    out->bytes.resize(static_cast<size_t>(room * frameBytes));
    int made = 0;
    const int cap = static_cast<int>(room);
    // Converts n frames of input (null: the flush, until nothing is left) after what is made.
    auto convert = [&](const uint8_t* input, int n) {
        while (made < cap) {
            uint8_t* dst = out->bytes.data() + static_cast<int64_t>(made) * frameBytes;
            // No more room than this input can fill: the library sizes its own buffers by it.
            int want = std::min(cap - made, swr_get_out_samples(hold.swr, n));
            if (want <= 0) break;
            int got = swr_convert(hold.swr, &dst, want, input ? &input : nullptr, n);
            if (got < 0) return false;
            made += got;
            if (input || got == 0) break;  // input goes in whole; the flush until empty
        }
        return true;
    };
    // The sound goes in a block at a time, so that the library's buffers stay the size of one
    // block however long the sound is; the result is the same as from one call.
    for (int at = 0; at < heard; at += BLOCK_FRAMES) {
        if (!convert(in.bytes.data() + static_cast<int64_t>(at) * in.blockAlign, std::min(BLOCK_FRAMES, heard - at)))
            return nullptr;
    }
    if (!convert(silence.data(), padFrames) || !convert(nullptr, 0)) return nullptr;
    out->bytes.resize(static_cast<size_t>(frames * frameBytes));  // zeros past what was made
    out->frames = static_cast<int>(frames);
    out->channels = in.channels;
    out->bits = 16;
    out->rate = AUDIO_RATE;
    out->blockAlign = in.channels * 2;
    return out;
}
