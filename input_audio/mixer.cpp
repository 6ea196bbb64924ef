// The mixer: sums playing voices (at the device rate, or interpolated linearly from another) and
// streams in int32, clamps to int16. The audio thread runs Render under the mixer lock.
#include "input_audio/mixer.h"

#include <algorithm>
#include <cmath>

// The process's one mixer, set up during static initialisation.
Mixer gMixer;

namespace {

// One sample of channel ch at frame i, widened to 16-bit range.
inline float SampleAt(const SoundData& d, int64_t i, int ch)
{
    // Frame i starts at i * blockAlign bytes; channels are interleaved within it.
    const uint8_t* p = d.bytes.data() + i * d.blockAlign;
    // Unsigned 8-bit samples centred on 128 and scaled by 256: 0 becomes -32768, 128 becomes 0,
    // and 255 becomes 32512.
    if (d.bits == 8) return static_cast<float>((static_cast<int>(p[ch]) - 128) * 256);
    const uint8_t* s = p + ch * 2;
    // Two little-endian bytes reassembled as a signed 16-bit value.
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(s[0] | (s[1] << 8))));
}

void UpdateGains(SoundVoice& v)
{
    // With volume -600 and pan 2000, the level is about 0.5, the left gain is 0.5 * 0.1 = 0.05,
    // and the right gain stays 0.5.
    float level = GainOfHundredths(v.volume);
    // Pan attenuates only the side away from which it points.
    v.gainLeft = level * (v.pan > 0 ? GainOfHundredths(-v.pan) : 1.0f);
    v.gainRight = level * (v.pan < 0 ? GainOfHundredths(v.pan) : 1.0f);
}

}  // namespace

float GainOfHundredths(int hundredths)
{
    // 10^(h/2000): -2000 gives 0.1 and -600 gives about 0.5. -10000 or below is silence, and 0 or
    // above is unity.
    if (hundredths <= MIXER_VOLUME_MIN) return 0.0f;
    if (hundredths >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

// ---- Device

bool Mixer::Open(AudioDevice& device)
{
    // Only one device at a time; a second Open fails until Close.
    if (device_) return false;
    if (!device.Open(DeviceCallback, this)) return false;
    device_ = &device;
    return true;
}

void Mixer::Close()
{
    if (!device_) return;
    device_->Close();
    device_ = nullptr;
}

void Mixer::DeviceCallback(void* self, int16_t* out, int frames)
{
    auto* mixer = static_cast<Mixer*>(self);
    // Each block is rendered with the lock held, so control calls taking MixerLock never run while
    // voices or streams are being mixed.
    std::lock_guard<std::recursive_mutex> hold(mixer->lock_);
    mixer->Render(out, frames);
}

// ---- Voices

SoundVoice* Mixer::CreateVoice(std::shared_ptr<const SoundData> data)
{
    // Allocated before the lock is taken. The returned pointer stays valid when voices_ grows, as
    // each voice lives in its own allocation.
    auto voice = std::make_unique<SoundVoice>();
    voice->data = std::move(data);
    SoundVoice* raw = voice.get();
    MixerLock hold(*this);
    voices_.push_back(std::move(voice));
    return raw;
}

void Mixer::DestroyVoice(SoundVoice* voice)
{
    if (!voice) return;
    // Declared outside the locked scope, so the voice, and possibly its data's last reference, is
    // destroyed after the lock is released. An unknown voice changes nothing.
    std::unique_ptr<SoundVoice> gone;  // freed after the lock is let go
    {
        MixerLock hold(*this);
        auto it = std::find_if(voices_.begin(), voices_.end(),
                               [voice](const std::unique_ptr<SoundVoice>& v) { return v.get() == voice; });
        if (it == voices_.end()) return;
        gone = std::move(*it);
        voices_.erase(it);
    }
}

void Mixer::Play(SoundVoice* voice)
{
    if (!voice) return;
    MixerLock hold(*this);
    // Data with no frames never plays.
    voice->playing = voice->data && voice->data->frames > 0;
}

void Mixer::Stop(SoundVoice* voice)
{
    if (!voice) return;
    MixerLock hold(*this);
    voice->playing = false;
}

void Mixer::SetPosition(SoundVoice* voice, int frame)
{
    if (!voice) return;
    MixerLock hold(*this);
    // Negative frames become 0. A position at or past the end makes the next mix stop the voice
    // and reset it to 0.
    voice->position = frame < 0 ? 0.0 : static_cast<double>(frame);
}

bool Mixer::IsPlaying(SoundVoice* voice)
{
    if (!voice) return false;
    MixerLock hold(*this);
    return voice->playing;
}

void Mixer::SetVolume(SoundVoice* voice, int hundredths)
{
    if (!voice) return;
    MixerLock hold(*this);
    // Gains are recomputed on each volume or pan change, so the audio thread only multiplies.
    voice->volume = std::clamp(hundredths, MIXER_VOLUME_MIN, MIXER_VOLUME_MAX);
    UpdateGains(*voice);
}

void Mixer::SetPan(SoundVoice* voice, int pan)
{
    if (!voice) return;
    MixerLock hold(*this);
    voice->pan = std::clamp(pan, MIXER_PAN_LEFT, MIXER_PAN_RIGHT);
    UpdateGains(*voice);
}

// ---- Streams

void Mixer::AddStream(MixerStream* stream)
{
    if (!stream) return;
    MixerLock hold(*this);
    // Duplicates are ignored, so a stream is pulled at most once per block.
    if (std::find(streams_.begin(), streams_.end(), stream) == streams_.end()) streams_.push_back(stream);
}

void Mixer::RemoveStream(MixerStream* stream)
{
    MixerLock hold(*this);
    // Removes every occurrence; an absent or null stream changes nothing.
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

// ---- Mixing

void Mixer::MixVoice(SoundVoice& v, int32_t* acc, int frames)
{
    const SoundData& d = *v.data;
    if (d.rate == AUDIO_RATE) {
        MixVoiceAtDeviceRate(v, acc, frames);
        return;
    }
    // A sound kept at its own rate: linear interpolation.
    const double step = static_cast<double>(d.rate) / AUDIO_RATE;
    for (int i = 0; i < frames; ++i) {
        int64_t at = static_cast<int64_t>(v.position);
        if (at >= d.frames) break;
        float frac = static_cast<float>(v.position - static_cast<double>(at));
        // The last frame interpolates with itself.
        int64_t next = at + 1 < d.frames ? at + 1 : at;
        float left = SampleAt(d, at, 0);
        left += (SampleAt(d, next, 0) - left) * frac;
        // A mono sound feeds the same value to both sides before the gains.
        float right = left;
        if (d.channels == 2) {
            right = SampleAt(d, at, 1);
            right += (SampleAt(d, next, 1) - right) * frac;
        }
        // Sums stay in int32, so voices that exceed the 16-bit range together are clamped only
        // once, in Render.
        acc[2 * i] += static_cast<int32_t>(std::lrint(left * v.gainLeft));
        acc[2 * i + 1] += static_cast<int32_t>(std::lrint(right * v.gainRight));
        v.position += step;
    }
    if (static_cast<int64_t>(v.position) >= d.frames) {
        // The end: the voice stops as its last frame goes out; a later Play starts afresh.
        v.playing = false;
        v.position = 0.0;
    }
}

void Mixer::MixVoiceAtDeviceRate(SoundVoice& v, int32_t* acc, int frames)
{
    const SoundData& d = *v.data;
    int64_t at = static_cast<int64_t>(v.position);
    // The frames left, capped at the block: 100 left in a 512-frame block mixes 100 frames, and
    // the rest of the block gets nothing from this voice.
    int n = static_cast<int>(std::clamp<int64_t>(d.frames - at, 0, frames));
    for (int i = 0; i < n; ++i, ++at) {
        float left = SampleAt(d, at, 0);
        float right = d.channels == 2 ? SampleAt(d, at, 1) : left;
        acc[2 * i] += static_cast<int32_t>(std::lrint(left * v.gainLeft));
        acc[2 * i + 1] += static_cast<int32_t>(std::lrint(right * v.gainRight));
    }
    v.position = static_cast<double>(at);
    if (at >= d.frames) {
        v.playing = false;
        v.position = 0.0;
    }
}

void Mixer::Render(int16_t* out, int frames)
{
    // A null buffer or a count of zero or less renders nothing.
    if (!out || frames <= 0) return;
    const size_t samples = static_cast<size_t>(frames) * AUDIO_CHANNELS;
    // The scratch buffer only grows, so after the first block of a given size no block allocates.
    if (acc_.size() < samples) acc_.resize(samples);
    std::fill(acc_.begin(), acc_.begin() + static_cast<std::ptrdiff_t>(samples), 0);
    for (auto& v : voices_)
        if (v->playing && v->data) MixVoice(*v, acc_.data(), frames);
    if (!streams_.empty()) {
        if (streamBlock_.size() < samples) streamBlock_.resize(samples);
        for (MixerStream* s : streams_) {
            // The count is clamped to 0..frames before it indexes acc_; frames past it add
            // nothing, and so stay silent for that stream.
            int got = std::clamp(s->Pull(streamBlock_.data(), frames), 0, frames);
            for (size_t k = 0; k < static_cast<size_t>(got) * AUDIO_CHANNELS; ++k) acc_[k] += streamBlock_[k];
        }
    }
    // The int32 sums are clamped to the int16 range.
    for (size_t k = 0; k < samples; ++k) out[k] = static_cast<int16_t>(std::clamp(acc_[k], -32768, 32767));
}
