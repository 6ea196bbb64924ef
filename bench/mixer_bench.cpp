// The mixer's cost per device block: 1 to 256 voices summed into one block of AUDIO_BLOCK_FRAMES
// frames (11.6 ms of sound, the time the audio thread has for it), for sounds at the device rate
// and for ones kept at their own rate; and the one-time resampling of a sound as it loads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "input_audio/mixer.h"
#include "platform/testing/fakes.h"

namespace {

// seconds of a 16-bit tone with channels channels at rate.
std::shared_ptr<SoundData> Tone(int rate, int channels, double seconds)
{
    auto d = std::make_shared<SoundData>();
    d->frames = static_cast<int>(rate * seconds);
    d->channels = channels;
    d->bits = 16;
    d->rate = rate;
    d->blockAlign = channels * 2;
    d->bytes.resize(static_cast<size_t>(d->frames) * static_cast<size_t>(d->blockAlign));
    for (int i = 0; i < d->frames * channels; ++i) {
        auto v = static_cast<int16_t>(3000 * std::sin(i * 0.05));
        d->bytes[static_cast<size_t>(i) * 2] = static_cast<uint8_t>(v & 0xFF);
        d->bytes[static_cast<size_t>(i) * 2 + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    return d;
}

void MixBlocks(benchmark::State& state, int rate, int channels)
{
    FakeAudioDevice& device = UseFakeAudioDevice();
    gMixer.Open(device);
    auto data = Tone(rate, channels, 10.0);
    std::vector<SoundVoice*> voices;
    for (int i = 0; i < state.range(0); ++i) {
        voices.push_back(gMixer.CreateVoice(data));
        gMixer.SetPan(voices.back(), (i % 21 - 10) * 1000);
        gMixer.SetVolume(voices.back(), -(i % 10) * 300);
        gMixer.SetPosition(voices.back(), i * 97);
        gMixer.Play(voices.back());
    }
    std::vector<int16_t> out(static_cast<size_t>(AUDIO_BLOCK_FRAMES) * AUDIO_CHANNELS);
    for (auto _ : state) {
        device.Pull(out.data(), AUDIO_BLOCK_FRAMES);
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        for (SoundVoice* v : voices)
            if (!gMixer.IsPlaying(v)) gMixer.Play(v);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * AUDIO_BLOCK_FRAMES * state.range(0));
    state.counters["block_ms"] = AUDIO_BLOCK_FRAMES * 1000.0 / AUDIO_RATE;
    for (SoundVoice* v : voices) gMixer.DestroyVoice(v);
    gMixer.Close();
    UseRealAudioDevice();
}

}  // namespace

// Sounds as they play after loading: at the device rate, mono and stereo.
static void BM_MixBlockDeviceRateMono(benchmark::State& state) { MixBlocks(state, AUDIO_RATE, 1); }
BENCHMARK(BM_MixBlockDeviceRateMono)->Arg(1)->Arg(16)->Arg(64)->Arg(256);
static void BM_MixBlockDeviceRateStereo(benchmark::State& state) { MixBlocks(state, AUDIO_RATE, 2); }
BENCHMARK(BM_MixBlockDeviceRateStereo)->Arg(256);
// Sounds too long to convert at load, interpolated as they play.
static void BM_MixBlockInterpolated(benchmark::State& state) { MixBlocks(state, 44100, 2); }
BENCHMARK(BM_MixBlockInterpolated)->Arg(256);

// One second of 44.1 kHz stereo brought to the device rate, as a load does it once.
static void BM_ResampleOneSecondAtLoad(benchmark::State& state)
{
    auto data = Tone(44100, 2, 1.0);
    for (auto _ : state) benchmark::DoNotOptimize(ResampleToDeviceRate(*data, INT64_MAX));
    state.SetItemsProcessed(state.iterations() * data->frames);
}
BENCHMARK(BM_ResampleOneSecondAtLoad)->Unit(benchmark::kMillisecond);
