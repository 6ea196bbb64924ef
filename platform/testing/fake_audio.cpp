// The stepped audio device: the render callback runs only when a test pulls frames.
#include "platform/testing/fake_audio.h"

#include <cstring>

namespace {

FakeAudioDevice gFakeAudio;

}  // namespace

// Open fails when a callback is already installed, when render is null, or when SetRefuseOpen
// asked for failure; only a successful open adds to OpenCount.
bool FakeAudioDevice::Open(AudioRenderFn render, void* user)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (render_ || !render || refuseOpen_) return false;
    render_ = render;
    user_ = user;
    ++opens_;
    return true;
}

void FakeAudioDevice::Close()
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    render_ = nullptr;
    user_ = nullptr;
}

void FakeAudioDevice::Pull(int16_t* out, int frames)
{
    if (!out || frames <= 0) return;
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (render_) {
        // The callback runs while mutex_ is held, and because it is recursive, a callback that
        // calls Lock and Unlock on the same thread does not deadlock.
        render_(user_, out, frames);
    } else {
        // A closed device writes silence: frames times AUDIO_CHANNELS samples of zero.
        std::memset(out, 0, static_cast<size_t>(frames) * AUDIO_CHANNELS * sizeof(int16_t));
    }
}

void FakeAudioDevice::Reset()
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    render_ = nullptr;
    user_ = nullptr;
    refuseOpen_ = false;
    opens_ = 0;
}

FakeAudioDevice& UseFakeAudioDevice()
{
    // Reset comes first, so each selection starts closed, accepting opens, with the count at zero,
    // even though it is the same object every time.
    gFakeAudio.Reset();
    SetActiveAudioDevice(&gFakeAudio);
    return gFakeAudio;
}
