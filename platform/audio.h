// The audio device: one output stream of signed 16-bit stereo at 22050 Hz, pulled frame block
// by frame block from a render callback, with a lock that keeps the callback out.
#pragma once
#include <cstdint>
#include <mutex>

inline constexpr int AUDIO_RATE = 22050;
inline constexpr int AUDIO_CHANNELS = 2;

// Fills frames stereo frames (2 * frames samples) of out; runs with the device lock held.
using AudioRenderFn = void (*)(void* user, int16_t* out, int frames);

// The device kind. Lock and Unlock pair up and may nest; with no device open they still
// exclude each other but no callback runs.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Opens the one output device at AUDIO_RATE, 16-bit, stereo and starts the callback.
    // False when there is no driver or device, or one is already open.
    virtual bool Open(AudioRenderFn render, void* user) = 0;
    // Stops the callback and closes the device; nothing when none is open.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// A device that never plays: tests pull frames by hand, so playback advances only when asked.
class FakeAudioDevice final : public AudioDevice {
public:
    bool Open(AudioRenderFn render, void* user) override;
    void Close() override;
    bool IsOpen() const override { return render_ != nullptr; }
    void Lock() override { mutex_.lock(); }
    void Unlock() override { mutex_.unlock(); }

    // Runs the callback for frames frames into out (2 * frames samples) under the lock;
    // silence when closed.
    void Pull(int16_t* out, int frames);
    // true: the next opens fail, as without an audio driver.
    void SetRefuseOpen(bool refuse) { refuseOpen_ = refuse; }
    // Opens since the last Reset.
    int OpenCount() const { return opens_; }
    // Closed, accepting opens, counters zero.
    void Reset();

private:
    std::recursive_mutex mutex_;
    AudioRenderFn render_ = nullptr;
    void* user_ = nullptr;
    bool refuseOpen_ = false;
    int opens_ = 0;
};

// The device in use (the SDL one unless a test selected the fake).
AudioDevice& ActiveAudioDevice();
// Selects the fake device, reset; the same object until UseRealAudioDevice. Select only while
// no device is open.
FakeAudioDevice& UseFakeAudioDevice();
// Selects the SDL device again.
void UseRealAudioDevice();
