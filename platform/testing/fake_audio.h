// The stepped audio device of tests.
#pragma once
#include <cstdint>
#include <mutex>

#include "platform/audio.h"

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

// Selects the fake device, reset; the same object until UseRealAudioDevice. Select only while
// no device is open.
FakeAudioDevice& UseFakeAudioDevice();
