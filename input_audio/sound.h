// Sound effects: the sound device, 4096 sound slots of 1 to 4 buffers over the mixer, the WAV
// reader, and the sound commands with their channel handles slot * 256 + buffer.
#pragma once
#include <cstdint>
#include <memory>

#include "core/basic_string.h"
#include "files/file_channels.h"
#include "input_audio/mixer.h"
#include "platform/window.h"

inline constexpr int SOUND_SLOT_COUNT = 4096;
inline constexpr int SOUND_BUFFERS_MAX = 4;
// Bounds of a buffer's data size in bytes, as the original platform's buffers had them.
inline constexpr int SOUND_BUFFER_BYTES_MIN = 4;
inline constexpr int SOUND_BUFFER_BYTES_MAX = 0x0FFFFFFF;

// Capabilities record: kept zeroed; nothing reads it.
struct SoundCaps {
    uint32_t size = 96;
    uint32_t fields[23] = {};
};

struct SoundDevice {
    Mixer* directSound = nullptr;  // the open mixer; null before Create and after Release
    SoundCaps caps;

    // Opens the audio device under the mixer. 1, or 0 when no device can be opened.
    int Create(WindowId window);
    // Nothing to do for a new window; kept because screen-mode changes call it.
    void SetWindow(WindowId window);
    // 1 with a device, else 0.
    int GetCaps();
    // Closes the device; the slots go first.
    void Release();
};

// The WAV reader's input: a read source with a 64-bit position, so that chunk sizes from the
// file can never wrap it.
struct WavSource {
    ReadSource file;
    int64_t size = 0;
    int64_t pos = 0;
    bool memory = false;

    // A path or memory-file name; false when it cannot be opened.
    bool Open(const char* name);
    // Exactly n bytes from pos, from either kind of source; false otherwise.
    bool ReadWhole(void* dest, int n);
    // n bytes from a disk file; from a memory file what is left of n (the rest untouched).
    bool ReadSamples(void* dest, int n);
    // Moves pos by n; a position past the end fails the next read.
    void Skip(uint32_t n) { pos += n; }
};

struct SoundSlot {
    int bufferCount = 0;    // 1..4 while loaded; 0 or less: free
    int currentBuffer = 0;  // the buffer last picked for playing
    SoundDevice* device = nullptr;
    SoundVoice* buffers[SOUND_BUFFERS_MAX] = {};

    SoundSlot() = default;
    ~SoundSlot();
    SoundSlot(const SoundSlot&) = delete;
    SoundSlot& operator=(const SoundSlot&) = delete;

    // Frees the slot and loads the WAV file into 1..4 buffers (clamped). 1, or 0 with the
    // slot free: no device, or a file the reader refuses.
    int Load(SoundDevice* device, const char* file, int buffers);
    // Reads the file into buffer 0. 1/0.
    int LoadWav(const char* file);
    // Buffer 0 with silent data (128 for 8 bits, 0 for 16): bytes within the buffer bounds, 8 or
    // 16 bits, block align = channels * bits / 8, rate 100..200000. 0 (and device null) when refused.
    int CreateBuffer(int bytes, int rate, int bits, int blockAlign, bool stereo);
    // Reads bytes samples into buffer 0 after seeking to offset (-1: no seek). 1/0.
    int FillBuffer(WavSource& source, int bytes, int offset);
    // The buffer to play next (round robin), or null.
    SoundVoice* PickBuffer();
    // Plays with pan -10000..10000 and volume 0..100; the buffer index, or -1.
    int Play(int pan, int volume, int flags);
    // 1 while the buffer sounds; 0 for an index outside the loaded buffers.
    int IsPlaying(int buffer);
    // Stops and rewinds one buffer, or every buffer for any other index. 1/0.
    int Stop(int buffer);
    // Stops, rewinds and releases every buffer; the slot becomes free.
    void Free();
    // Free, then every field back to 0.
    void Reset();

private:
    std::shared_ptr<SoundData> filling_;  // buffer 0's data between CreateBuffer and the fill
};

// Null outside start-up..shutdown.
extern SoundDevice* gSoundDevice;
extern SoundSlot* gSoundSlots;

// Start-up: the device and the 4096 slots, Create and SetWindow with the window.
void InitSoundSystem(WindowId window);
// Shutdown: the slots (last to first), then Release and the device.
void ShutdownSoundSystem();

// The highest free slot; -1 with error 7 when none. Clears the code first.
int FirstFreeSound();
// Clears the code; error 7 for a slot outside 0..4095, error 3 when the sound cannot be loaded.
void LoadSound(const BasicString& file, int slot, int buffers);
// The channel (slot * 256 + buffer); -1 for a free slot, a sounding one-buffer slot or no
// device; 0 with error 7 for a slot outside 0..4095. Never clears the code.
int PlaySound(int slot, double pan, double volume);
// 1 while the channel sounds; 0 with error 7 when its slot is negative or beyond 4095.
int IsSoundPlaying(int channel);
// Stops and rewinds the channel's buffer (every buffer for an index beyond the slot's);
// other channels are ignored.
void StopSound(int channel);
void StopAllSounds();
