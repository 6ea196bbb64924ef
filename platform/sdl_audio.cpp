// The SDL audio device (22050 Hz, signed 16-bit, stereo; SDL converts to the hardware) and
// the choice between it and the fake device.
#include <SDL.h>

#include <cstring>

#include "platform/audio.h"

namespace {

class SdlAudioDevice final : public AudioDevice {
public:
    bool Open(AudioRenderFn render, void* user) override;
    void Close() override;
    bool IsOpen() const override { return device_ != 0; }
    // SDL's device lock nests; with no device the mutex alone keeps callers apart.
    void Lock() override
    {
        mutex_.lock();
        if (device_) SDL_LockAudioDevice(device_);
    }
    void Unlock() override
    {
        if (device_) SDL_UnlockAudioDevice(device_);
        mutex_.unlock();
    }

private:
    static void Callback(void* self, Uint8* stream, int bytes);

    std::recursive_mutex mutex_;
    SDL_AudioDeviceID device_ = 0;
    AudioRenderFn render_ = nullptr;
    void* user_ = nullptr;
    bool subsystemUp_ = false;
};

void SdlAudioDevice::Callback(void* self, Uint8* stream, int bytes)
{
    auto* dev = static_cast<SdlAudioDevice*>(self);
    int frames = bytes / (AUDIO_CHANNELS * static_cast<int>(sizeof(int16_t)));
    if (dev->render_) {
        dev->render_(dev->user_, reinterpret_cast<int16_t*>(stream), frames);
    } else {
        std::memset(stream, 0, static_cast<size_t>(bytes));
    }
}

bool SdlAudioDevice::Open(AudioRenderFn render, void* user)
{
    if (device_ || !render) return false;
    if (!subsystemUp_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        subsystemUp_ = true;
    }
    render_ = render;
    user_ = user;
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = AUDIO_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = AUDIO_CHANNELS;
    want.samples = AUDIO_BLOCK_FRAMES;
    want.callback = Callback;
    want.userdata = this;
    // No allowed changes: SDL converts our format to whatever the hardware takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        render_ = nullptr;
        user_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystemUp_ = false;
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudioDevice::Close()
{
    if (!device_) return;
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    SDL_CloseAudioDevice(device_);  // waits for a running callback to end
    device_ = 0;
    render_ = nullptr;
    user_ = nullptr;
    if (subsystemUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp_ = false;
}

SdlAudioDevice gSdlAudio;
AudioDevice* gActiveAudio = &gSdlAudio;

}  // namespace

AudioDevice& ActiveAudioDevice() { return *gActiveAudio; }

void SetActiveAudioDevice(AudioDevice* device) { gActiveAudio = device ? device : &gSdlAudio; }

void UseRealAudioDevice() { gActiveAudio = &gSdlAudio; }
