// The project's mixer: sound voices over shared sample data and streaming sources, summed into
// the one 22050 Hz 16-bit stereo device with DirectSound's volume and pan rules.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio.h"

struct SwrContext;

// Silence and the two extremes, in hundredths of a decibel (volume) and pan units.
inline constexpr int MIXER_VOLUME_MIN = -10000;
inline constexpr int MIXER_VOLUME_MAX = 0;
inline constexpr int MIXER_PAN_LEFT = -10000;
inline constexpr int MIXER_PAN_RIGHT = 10000;

// Immutable PCM once filled: 1 or 2 channels, 8-bit unsigned or 16-bit signed little-endian.
struct SoundData {
    std::vector<uint8_t> bytes;
    int frames = 0;
    int channels = 1;
    int bits = 16;
    int rate = AUDIO_RATE;
    int blockAlign = 2;
};

// A libswresample context from rate to AUDIO_RATE for interleaved samples of 1 or 2 channels,
// 8-bit unsigned or 16-bit signed in, 16-bit out, with the low-pass filter sounds get; null when
// the library refuses. Free it with swr_free.
SwrContext* OpenDeviceRateResampler(int channels, int bits, int rate);
// Frames that frames at rate become at AUDIO_RATE, rounded up; 0 for no frames or no rate.
int64_t DeviceRateFrames(int64_t frames, int rate);
// The sound at AUDIO_RATE in 16-bit samples, its channels kept, through a low-pass resampler so
// that nothing above half the device rate folds back into the band. Null when it is at the
// device rate already, when its samples would take more than maxBytes, or when the resampler
// refuses the format: the caller keeps the sound as it is. Frames from soundFrames on are known
// to be silence and are not filtered.
std::shared_ptr<SoundData> ResampleToDeviceRate(const SoundData& in, int64_t maxBytes,
                                                int64_t soundFrames = INT64_MAX);

// One playing position over sample data: a buffer, or a duplicate sharing the data.
// Every field is read by the audio thread: change them only through the mixer.
struct SoundVoice {
    std::shared_ptr<const SoundData> data;
    double position = 0.0;  // in source frames
    bool playing = false;
    int volume = MIXER_VOLUME_MAX;  // hundredths of a decibel
    int pan = 0;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
};

// A source that produces ready stereo frames at AUDIO_RATE (music, a movie's sound).
// Pull runs on the audio thread with the mixer lock held.
class MixerStream {
public:
    virtual ~MixerStream() = default;
    // Writes up to frames stereo frames; returns how many it wrote (the rest stays silent).
    virtual int Pull(int16_t* out, int frames) = 0;
};

// Gain of a level in hundredths of a decibel: 10^(h/2000); the minimum and below are silence.
float GainOfHundredths(int hundredths);

class Mixer {
public:
    // Opens the device with this mixer as its callback; false when it cannot be opened.
    bool Open(AudioDevice& device);
    // Closes the device (voices and streams stay attached but silent).
    void Close();
    bool IsOpen() const { return device_ != nullptr; }

    // The audio lock: the device callback takes it around each block, so whatever holds it
    // sees voices and streams that the audio thread does not touch meanwhile.
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    // A new voice over the data, attached and idle; it lives until DestroyVoice.
    SoundVoice* CreateVoice(std::shared_ptr<const SoundData> data);
    // Stops, detaches and frees the voice; a null voice is ignored.
    void DestroyVoice(SoundVoice* voice);

    // Plays once from the voice's position.
    void Play(SoundVoice* voice);
    // Stops and keeps the position.
    void Stop(SoundVoice* voice);
    void SetPosition(SoundVoice* voice, int frame);
    bool IsPlaying(SoundVoice* voice);
    // Clamped to MIXER_VOLUME_MIN..MIXER_VOLUME_MAX.
    void SetVolume(SoundVoice* voice, int hundredths);
    // Clamped to MIXER_PAN_LEFT..MIXER_PAN_RIGHT; only the far side is attenuated.
    void SetPan(SoundVoice* voice, int pan);

    // Adds or removes a stream; a stream is pulled until removed.
    void AddStream(MixerStream* stream);
    void RemoveStream(MixerStream* stream);

    // Mixes frames stereo frames into out; the caller holds the lock.
    void Render(int16_t* out, int frames);

private:
    static void DeviceCallback(void* self, int16_t* out, int frames);
    void MixVoice(SoundVoice& voice, int32_t* acc, int frames);
    void MixVoiceAtDeviceRate(SoundVoice& voice, int32_t* acc, int frames);

    AudioDevice* device_ = nullptr;
    std::recursive_mutex lock_;
    std::vector<std::unique_ptr<SoundVoice>> voices_;
    std::vector<MixerStream*> streams_;
    std::vector<int32_t> acc_;
    std::vector<int16_t> streamBlock_;
};

// The process's one mixer.
extern Mixer gMixer;

// Holds the mixer lock for a scope.
class MixerLock {
public:
    explicit MixerLock(Mixer& mixer) : mixer_(mixer) { mixer_.Lock(); }
    ~MixerLock() { mixer_.Unlock(); }
    MixerLock(const MixerLock&) = delete;
    MixerLock& operator=(const MixerLock&) = delete;

private:
    Mixer& mixer_;
};
