// Sounds at other rates than the device's: resampled once at load with a low-pass filter, so
// that tones above half the device rate vanish and tones below keep their pitch and length.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "tests/files/allocation_probe.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace {

// seconds of a tone of level 16000 as a mono 16-bit WAV, faded in and out over 10 ms so that
// its edges are no clicks of their own.
Bytes8 ToneWav(double hz, int rate, double seconds)
{
    std::vector<int16_t> s(static_cast<size_t>(seconds * rate));
    const double fade = rate / 100.0;
    for (size_t i = 0; i < s.size(); ++i) {
        double edge = std::min(static_cast<double>(i), static_cast<double>(s.size() - 1 - i));
        double gain = edge < fade ? 0.5 - 0.5 * std::cos(M_PI * edge / fade) : 1.0;
        s[i] = static_cast<int16_t>(std::lrint(16000 * gain * std::sin(2 * M_PI * hz * i / rate)));
    }
    return MonoWav(s, rate);
}

std::vector<int16_t> LeftOf(const std::vector<int16_t>& both)
{
    std::vector<int16_t> left;
    for (size_t i = 0; i < both.size(); i += 2) left.push_back(both[i]);
    return left;
}

class ResampleTest : public SoundTest {
protected:
    // Loads the WAV into slot 1, plays it at full volume and returns the left channel while it sounds.
    std::vector<int16_t> PlayToEnd(const Bytes8& wav)
    {
        LoadSound(MemoryFile(wav).c_str(), 1, 1);
        EXPECT_EQ(gLastErrorCode, 0);
        EXPECT_EQ(PlaySound(1, 0, 1), 256);
        std::vector<int16_t> left;
        while (IsSoundPlaying(256) && left.size() < 10u * AUDIO_RATE) {
            std::vector<int16_t> block = LeftOf(Pull(256));
            left.insert(left.end(), block.begin(), block.end());
        }
        while (!left.empty() && left.back() == 0) left.pop_back();
        return left;
    }
};

TEST_F(ResampleTest, TonesAboveHalfTheDeviceRateAreFilteredOut)
{
    struct Case {
        double hz;
        int rate;
    };
    for (Case c : {Case{15000, 44100}, Case{12000, 48000}}) {
        SCOPED_TRACE(::testing::Message() << c.hz << " Hz at " << c.rate);
        std::vector<int16_t> left = PlayToEnd(ToneWav(c.hz, c.rate, 0.5));
        ASSERT_GT(left.size(), static_cast<size_t>(AUDIO_RATE / 4));
        int peak = 0;
        for (int16_t s : left) peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_LT(peak, 16000 * 0.05);
    }
}

TEST_F(ResampleTest, TonesBelowKeepTheirPitchAndLength)
{
    for (int rate : {44100, 48000, 11025, 8000}) {
        SCOPED_TRACE(rate);
        std::vector<int16_t> left = PlayToEnd(ToneWav(441, rate, 1.0));
        // One second at the device rate; the filter's ringing may add a few frames.
        EXPECT_NEAR(static_cast<double>(left.size()), AUDIO_RATE, 8);
        int crossings = 0;
        for (size_t i = 1; i < left.size(); ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
        EXPECT_NEAR(crossings, 2 * 441, 2);
        int peak = 0;
        for (size_t i = AUDIO_RATE / 10; i < left.size() - AUDIO_RATE / 10; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(left[i])));
        EXPECT_NEAR(peak, 16000, 16000 * 0.02);
    }
}

TEST_F(ResampleTest, EightBitAndStereoSoundsAreConvertedAsWell)
{
    Bytes8 pcm;  // 8-bit stereo at 11025: left at +64, right at -64
    for (int i = 0; i < 1000; ++i) {
        pcm.push_back(128 + 64);
        pcm.push_back(128 - 64);
    }
    LoadSound(MemoryFile(Riff({Chunk("fmt ", FmtFields(1, 2, 11025, 2, 8)), Chunk("data", pcm)})).c_str(), 2, 1);
    ASSERT_EQ(gLastErrorCode, 0);
    const SoundData& d = *gSoundSlots[2].buffers[0]->data;
    EXPECT_EQ(d.rate, AUDIO_RATE);
    EXPECT_EQ(d.channels, 2);
    EXPECT_NEAR(d.frames, 2000, 4);
    PlaySound(2, 0, 1);
    std::vector<int16_t> out = Pull(2000);
    EXPECT_NEAR(out[1000], 64 * 256, 64);
    EXPECT_NEAR(out[1001], -64 * 256, 64);
}

// The converted sound is held to the bound of a buffer's bytes: a sound that would grow beyond it
// keeps its own rate and is interpolated as it plays, with nothing lost.
TEST_F(ResampleTest, ASoundThatWouldGrowBeyondTheBoundKeepsItsRate)
{
    struct Case {
        const char* what;
        int channels, rate, bits;
        uint32_t dataBytes;
        bool converted;
    };
    for (Case c : {Case{"2 MB at 100 Hz would grow to 880 MB", 1, 100, 8, 2000000, false},
                   Case{"half a minute of 44.1 kHz stereo", 2, 44100, 16, 30u * 44100 * 4, true}}) {
        SCOPED_TRACE(c.what);
        int align = c.channels * c.bits / 8;
        // A memory file that holds less than its data chunk says reads the rest as silence.
        Bytes8 head(8, c.bits == 8 ? 200 : 0x40);
        Bytes8 wav = Riff({Chunk("fmt ", FmtFields(1, c.channels, c.rate, align, c.bits)), Chunk("data", head, c.dataBytes)});
        LoadSound(MemoryFile(wav).c_str(), 3, 1);
        ASSERT_EQ(gLastErrorCode, 0);
        const SoundData& d = *gSoundSlots[3].buffers[0]->data;
        int64_t frames = c.dataBytes / align;
        EXPECT_EQ(d.rate, c.converted ? AUDIO_RATE : c.rate);
        EXPECT_EQ(d.frames, c.converted ? DeviceRateFrames(frames, c.rate) : frames);
        EXPECT_EQ(PlaySound(3, 0, 1), 3 * 256);
        std::vector<int16_t> out = Pull(256);
        EXPECT_GT(out[0], 0);
        EXPECT_EQ(IsSoundPlaying(3 * 256), 1);
    }
}

// The bound at its edge: a sound whose samples at the device rate take exactly the bytes
// allowed is converted; one byte less and it is not.
TEST_F(ResampleTest, TheBoundHoldsAtItsEdge)
{
    auto d = std::make_shared<SoundData>();
    d->bytes.assign(4410 * 4, 0);
    d->frames = 4410;
    d->channels = 2;
    d->rate = 44100;
    d->blockAlign = 4;
    const int64_t exact = DeviceRateFrames(4410, 44100) * 4;
    ASSERT_EQ(exact, 2205 * 4);
    std::shared_ptr<SoundData> converted = ResampleToDeviceRate(*d, exact);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(static_cast<int64_t>(converted->bytes.size()), exact);
    EXPECT_EQ(ResampleToDeviceRate(*d, exact - 1), nullptr);
}

// A sound of frames frames at rate with the given format: a sweep that wanders over the band.
std::shared_ptr<SoundData> Sweep(int rate, int channels, int bits, int frames)
{
    auto d = std::make_shared<SoundData>();
    d->frames = frames;
    d->channels = channels;
    d->bits = bits;
    d->rate = rate;
    d->blockAlign = channels * bits / 8;
    for (int i = 0; i < frames; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            double v = std::sin(i * (0.01 + 0.5 * (i % 5000) / 5000.0) + ch);
            if (bits == 8) {
                d->bytes.push_back(static_cast<uint8_t>(128 + std::lrint(100 * v)));
            } else {
                auto s = static_cast<uint16_t>(static_cast<int16_t>(std::lrint(20000 * v)));
                d->bytes.push_back(static_cast<uint8_t>(s & 0xFF));
                d->bytes.push_back(static_cast<uint8_t>(s >> 8));
            }
        }
    }
    return d;
}

// The sound resampled as it was done in one call with the whole sound: the held frames, some
// silence that carries the filter's tail out, the flush, cut to the length at the device rate.
std::vector<uint8_t> ResampledInOneCall(const SoundData& in, int held)
{
    const int taps = 64;
    SwrContext* swr = OpenDeviceRateResampler(in.channels, in.bits, in.rate);
    EXPECT_NE(swr, nullptr);
    if (!swr) return {};
    const int frameBytes = in.channels * 2;
    const int64_t frames = DeviceRateFrames(in.frames, in.rate);
    const int cap = static_cast<int>(frames) + taps;
    const int padFrames = taps * (in.rate / AUDIO_RATE + 2);
    std::vector<uint8_t> silence(static_cast<size_t>(padFrames * in.blockAlign), in.bits == 8 ? 128 : 0);
    std::vector<uint8_t> out(static_cast<size_t>(cap) * frameBytes);
    const uint8_t* sound = in.bytes.data();
    const uint8_t* pad = silence.data();
    int made = 0;
    const uint8_t** flush = nullptr;
    for (auto [data, n] : {std::pair{&sound, held}, std::pair{&pad, padFrames}, std::pair{flush, 0}}) {
        while (made < cap) {
            uint8_t* dst = out.data() + static_cast<size_t>(made) * frameBytes;
            int want = std::min(cap - made, swr_get_out_samples(swr, n));
            if (want <= 0) break;
            int got = swr_convert(swr, &dst, want, data, n);
            EXPECT_GE(got, 0);
            if (got < 0) break;
            made += got;
            if (data || got == 0) break;
        }
    }
    swr_free(&swr);
    out.resize(static_cast<size_t>(frames) * frameBytes);
    return out;
}

// A long sound goes through the resampler a block at a time: the load costs the sound and its
// result and little more, where the library's buffers used to grow with the whole sound, and
// the result is the one-call result sample for sample.
TEST(ResampleInBlocks, CostsLittleBeyondTheResultAndGivesTheSameSamples)
{
    struct Case {
        int rate, channels, bits, frames, held;
    };
    for (Case c : {Case{24000, 1, 16, 1000000, 1000000}, Case{11025, 2, 8, 150000, 100000},
                   Case{48000, 2, 16, 300000, 300000}, Case{8000, 1, 16, 65536, 65536}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channels, " << c.bits << " bits");
        std::shared_ptr<SoundData> in = Sweep(c.rate, c.channels, c.bits, c.frames);
        const size_t resultBytes = static_cast<size_t>(DeviceRateFrames(c.frames, c.rate)) * c.channels * 2;
        const size_t before = AllocationProbe::BytesInUse();
        std::shared_ptr<SoundData> out;
        size_t peak = 0;
        {
            AllocationProbe probe;
            out = ResampleToDeviceRate(*in, INT64_MAX, c.held);
            peak = AllocationProbe::PeakBytesInUse();
        }
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->bytes.size(), resultBytes);
        EXPECT_TRUE(out->bytes == ResampledInOneCall(*in, c.held));
        if (AllocationProbe::SeesRequests()) {
            // The result, and the library's buffers for one block whatever the length (a whole
            // 24,000 Hz sound in one call took some 12 MB beside its result).
            EXPECT_LT(peak - before, resultBytes + (size_t{4} << 20)) << "extra " << (peak - before - resultBytes);
        }
    }
}

}  // namespace
