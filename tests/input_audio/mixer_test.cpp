// The mixer stepped by hand on the fake device: levels, pan law, formats, the end of a voice.
#include "input_audio/mixer.h"
#include "platform/testing/fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Builds mono 16-bit little-endian sound data with the low byte first, so -2000 becomes bytes 0x30
// and 0xF8, with one two-byte block per frame.
std::shared_ptr<SoundData> Mono16(const std::vector<int16_t>& s, int rate = AUDIO_RATE)
{
    auto d = std::make_shared<SoundData>();
    for (int16_t v : s) {
        d->bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        d->bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    d->frames = static_cast<int>(s.size());
    d->channels = 1;
    d->bits = 16;
    d->rate = rate;
    d->blockAlign = 2;
    return d;
}

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = &UseFakeAudioDevice();
        // Every test starts with the mixer open on the fake device.
        ASSERT_TRUE(gMixer.Open(*device_));
    }
    void TearDown() override
    {
        // Voices are destroyed before the mixer closes, and only then is the real device restored.
        for (SoundVoice* v : voices_) gMixer.DestroyVoice(v);
        gMixer.Close();
        UseRealAudioDevice();
    }
    SoundVoice* Voice(std::shared_ptr<const SoundData> d)
    {
        voices_.push_back(gMixer.CreateVoice(std::move(d)));
        return voices_.back();
    }
    std::vector<int16_t> Pull(int frames)
    {
        // The output is stereo interleaved, two samples per frame; the device pulls the mix
        // synchronously.
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        device_->Pull(out.data(), frames);
        return out;
    }

    FakeAudioDevice* device_ = nullptr;
    std::vector<SoundVoice*> voices_;
};

TEST_F(MixerTest, PlaysAVoiceAtFullLevelOnBothSides)
{
    SoundVoice* v = Voice(Mono16({1000, -2000, 3000}));
    gMixer.Play(v);
    std::vector<int16_t> out = Pull(3);
    // A mono voice reaches both sides unchanged.
    EXPECT_EQ(out, (std::vector<int16_t>{1000, 1000, -2000, -2000, 3000, 3000}));
}

TEST_F(MixerTest, NothingPlaysSilence)
{
    Voice(Mono16({1000, 1000}));
    // A voice that was created but never played adds nothing to the mix.
    EXPECT_EQ(Pull(2), std::vector<int16_t>(4, 0));
}

TEST_F(MixerTest, VolumeIsInHundredthsOfADecibel)
{
    struct Case {
        int hundredths;
        double gain;
    };
    for (Case c : {Case{0, 1.0}, Case{-600, std::pow(10.0, -0.3)}, Case{-1000, std::pow(10.0, -0.5)},
                   Case{-5000, std::pow(10.0, -2.5)}, Case{-10000, 0.0}, Case{-20000, 0.0}, Case{500, 1.0}}) {
        SCOPED_TRACE(c.hundredths);
        SoundVoice* v = Voice(Mono16({20000}));
        gMixer.SetVolume(v, c.hundredths);
        gMixer.Play(v);
        std::vector<int16_t> out = Pull(1);
        // The gain is 10^(hundredths/2000): -600 gives about 0.501, or 10024 out of 20000. At
        // -10000 and below the voice is silent, and positive values give no boost.
        EXPECT_NEAR(out[0], 20000 * c.gain, 1.0);
        EXPECT_EQ(out[0], out[1]);
    }
}

TEST_F(MixerTest, PanAttenuatesOnlyTheFarSide)
{
    struct Case {
        int pan;
        double left, right;
    };
    double far = std::pow(10.0, -2.5);
    for (Case c : {Case{0, 1, 1}, Case{5000, far, 1}, Case{-5000, 1, far}, Case{10000, 0, 1}, Case{-10000, 1, 0},
                   Case{99999, 0, 1}}) {
        SCOPED_TRACE(c.pan);
        SoundVoice* v = Voice(Mono16({20000}));
        gMixer.SetPan(v, c.pan);
        gMixer.Play(v);
        std::vector<int16_t> out = Pull(1);
        EXPECT_NEAR(out[0], 20000 * c.left, 1.0);
        EXPECT_NEAR(out[1], 20000 * c.right, 1.0);
    }
}

TEST_F(MixerTest, VolumeAndPanMultiply)
{
    SoundVoice* v = Voice(Mono16({20000}));
    gMixer.SetVolume(v, -1000);
    gMixer.SetPan(v, 1000);
    gMixer.Play(v);
    std::vector<int16_t> out = Pull(1);
    // Both factors apply to the left side, 10^-0.5 each, giving 10^-1, or 2000; the right side
    // gets only the volume, about 6325.
    EXPECT_NEAR(out[0], 20000 * std::pow(10.0, -1.0), 1.0);
    EXPECT_NEAR(out[1], 20000 * std::pow(10.0, -0.5), 1.0);
}

TEST_F(MixerTest, EightBitSamplesAreUnsignedAndStereoKeepsItsSides)
{
    auto d = std::make_shared<SoundData>();
    d->bytes = {128, 255, 0, 129};  // two stereo frames
    d->frames = 2;
    d->channels = 2;
    d->bits = 8;
    d->blockAlign = 2;
    SoundVoice* v = Voice(d);
    gMixer.Play(v);
    // Eight-bit samples are taken as unsigned, (b - 128) * 256: 255 gives 32512 and 0 gives
    // -32768, with left and right kept in their places.
    EXPECT_EQ(Pull(2), (std::vector<int16_t>{0, 127 * 256, -128 * 256, 256}));
}

TEST_F(MixerTest, AVoiceStopsAtItsEndAndRewinds)
{
    SoundVoice* v = Voice(Mono16({100, 200, 300}));
    gMixer.Play(v);
    std::vector<int16_t> out = Pull(5);
    // Past the third frame the voice gives silence and stops.
    EXPECT_EQ(out, (std::vector<int16_t>{100, 100, 200, 200, 300, 300, 0, 0, 0, 0}));
    EXPECT_FALSE(gMixer.IsPlaying(v));
    gMixer.Play(v);
    // Playing again starts from the first frame.
    EXPECT_EQ(Pull(1), (std::vector<int16_t>{100, 100}));
}

TEST_F(MixerTest, StopKeepsThePosition)
{
    SoundVoice* v = Voice(Mono16({1, 2, 3, 4}));
    gMixer.Play(v);
    Pull(2);
    gMixer.Stop(v);
    EXPECT_EQ(Pull(1), (std::vector<int16_t>{0, 0}));
    gMixer.Play(v);
    // Stop pauses the voice: after two frames and a silent pull, playing resumes at the third
    // sample.
    EXPECT_EQ(Pull(1), (std::vector<int16_t>{3, 3}));
}

TEST_F(MixerTest, OtherRatesAreInterpolated)
{
    SoundVoice* v = Voice(Mono16({0, 1000, 2000}, AUDIO_RATE / 2));
    gMixer.Play(v);
    std::vector<int16_t> out = Pull(6);
    std::vector<int16_t> left;
    for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    // At half the rate each source frame spans two output frames, so midpoints 500 and 1500 are
    // interpolated, and the last frame is held at 2000.
    EXPECT_EQ(left, (std::vector<int16_t>{0, 500, 1000, 1500, 2000, 2000}));
}

TEST_F(MixerTest, TheSumIsClampedTo16Bits)
{
    auto d = Mono16({30000, -30000});
    gMixer.Play(Voice(d));
    gMixer.Play(Voice(d));
    // Two voices summing to ±60000 are clamped to 32767 and -32768.
    EXPECT_EQ(Pull(2), (std::vector<int16_t>{32767, 32767, -32768, -32768}));
}

TEST_F(MixerTest, StreamsAreAddedUntilRemoved)
{
    struct Ramp : MixerStream {
        int Pull(int16_t* out, int frames) override
        {
            int n = frames < 2 ? frames : 2;  // two frames, then nothing
            for (int i = 0; i < n * 2; ++i) out[i] = 7;
            return n;
        }
    } ramp;
    gMixer.AddStream(&ramp);
    // The stream gives at most two frames per call, so the third frame of this pull is silent.
    EXPECT_EQ(Pull(3), (std::vector<int16_t>{7, 7, 7, 7, 0, 0}));
    gMixer.RemoveStream(&ramp);
    // After RemoveStream the stream is no longer pulled.
    EXPECT_EQ(Pull(1), (std::vector<int16_t>{0, 0}));
}

TEST_F(MixerTest, TheDeviceOpensOnce)
{
    // Opening while already open fails, and a device that refuses to open fails as well; once it
    // accepts, the mixer opens again, and TearDown closes it.
    EXPECT_FALSE(gMixer.Open(*device_));
    gMixer.Close();
    device_->SetRefuseOpen(true);
    EXPECT_FALSE(gMixer.Open(*device_));
    device_->SetRefuseOpen(false);
    EXPECT_TRUE(gMixer.Open(*device_));
}

}  // namespace
