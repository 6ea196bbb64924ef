// The audio device: one output stream of signed 16-bit stereo at 22050 Hz, pulled frame block
// by frame block from a render callback, with a lock that keeps the callback out.
#pragma once
#include <cstdint>
#include <mutex>

inline constexpr int AUDIO_RATE = 22050;
inline constexpr int AUDIO_CHANNELS = 2;
// Frames the device asks for at a time: 11.6 ms, shorter than a frame at 60 per second, so that
// sounds played a frame apart start in different blocks.
inline constexpr int AUDIO_BLOCK_FRAMES = 256;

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

// The device in use (the SDL one unless a test selected the fake).
AudioDevice& ActiveAudioDevice();
// Selects a device (null: the SDL one). Select only while no device is open.
void SetActiveAudioDevice(AudioDevice* device);
// Selects the SDL device again.
void UseRealAudioDevice();
