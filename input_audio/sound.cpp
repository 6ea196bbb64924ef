// The sound device, the slots' buffer rotation and the sound commands.
#include "input_audio/sound.h"

#include <algorithm>

#include "core/last_error.h"
#include "core/saturate.h"
#include "files/data_archive.h"

SoundDevice* gSoundDevice = nullptr;
SoundSlot* gSoundSlots = nullptr;

// ---- Device

int SoundDevice::Create(WindowId)
{
    // The mixer is shared, so an already open one is reused rather than opened again; on failure
    // directSound stays null, and every slot operation then refuses to load or play.
    if (!gMixer.IsOpen() && !gMixer.Open(ActiveAudioDevice())) {
        directSound = nullptr;
        return 0;
    }
    directSound = &gMixer;
    GetCaps();
    return 1;
}

void SoundDevice::SetWindow(WindowId) {}

int SoundDevice::GetCaps()
{
    if (!directSound) return 0;
    caps = SoundCaps{};
    return 1;
}

void SoundDevice::Release()
{
    if (!directSound) return;
    // Closes the shared mixer itself, not just this device's handle to it.
    directSound->Close();
    directSound = nullptr;
}

void InitSoundSystem(WindowId window)
{
    gSoundDevice = new SoundDevice;
    // Slots are created even when the device fails, so the commands can still index them; their
    // Load then returns 0.
    gSoundSlots = new SoundSlot[SOUND_SLOT_COUNT];
    gSoundDevice->Create(window);
    gSoundDevice->SetWindow(window);
}

void ShutdownSoundSystem()
{
    delete[] gSoundSlots;  // destroyed last to first
    gSoundSlots = nullptr;
    if (gSoundDevice) gSoundDevice->Release();
    delete gSoundDevice;
    gSoundDevice = nullptr;
}

// ---- Slots

SoundSlot::~SoundSlot() { Free(); }

int SoundSlot::Load(SoundDevice* dev, const char* file, int count)
{
    Free();
    currentBuffer = 0;
    device = dev;
    // A count outside 1..SOUND_BUFFERS_MAX is pulled into range, so 0 still gives one buffer.
    count = std::clamp(count, 1, SOUND_BUFFERS_MAX);
    if (!device || !device->directSound) {
        bufferCount = 0;
        return 0;
    }
    bufferCount = count;
    if (!LoadWav(file)) {
        Free();
        bufferCount = 0;
        return 0;
    }
    // Duplicates: more voices over the same data, each with its own position.
    for (int i = 1; i < bufferCount; ++i) buffers[i] = gMixer.CreateVoice(buffers[0]->data);
    return 1;
}

SoundVoice* SoundSlot::PickBuffer()
{
    if (currentBuffer < 0 || currentBuffer >= SOUND_BUFFERS_MAX) return nullptr;
    SoundVoice* b = buffers[currentBuffer];
    if (!b) return nullptr;
    // Rotation: with 3 buffers and buffer 2 sounding, buffer 0 is picked next, and if it is still
    // sounding it is cut and rewound so the new sound starts from its beginning.
    if (gMixer.IsPlaying(b)) {
        if (bufferCount < 2) return nullptr;  // a single sounding buffer is not restarted
        currentBuffer = currentBuffer + 1 >= bufferCount ? 0 : currentBuffer + 1;
        b = buffers[currentBuffer];
        if (b && gMixer.IsPlaying(b)) {
            gMixer.Stop(b);
            gMixer.SetPosition(b, 0);
        }
    }
    return b;
}

int SoundSlot::Play(int pan, int volume, int)
{
    if (!device || !device->directSound || bufferCount <= 0 || !buffers[0]) return -1;
    SoundVoice* b = PickBuffer();
    if (!b) return -1;
    // Volume 0..100 maps linearly onto -10000..0; for example 100 gives 0 and 50 gives -5000.
    gMixer.SetVolume(b, volume * 100 - 10000);
    gMixer.SetPan(b, pan);
    gMixer.Play(b);
    return currentBuffer;
}

int SoundSlot::IsPlaying(int buffer)
{
    if (buffer < 0 || buffer >= bufferCount || buffer >= SOUND_BUFFERS_MAX) return 0;
    return gMixer.IsPlaying(buffers[buffer]) ? 1 : 0;
}

int SoundSlot::Stop(int buffer)
{
    if (!device || !device->directSound || bufferCount <= 0 || !buffers[0]) return 0;
    int first = 0;
    int last = std::min(bufferCount, SOUND_BUFFERS_MAX) - 1;
    // Any buffer outside 0..bufferCount-1, such as -1, selects all buffers; a missing voice ends
    // the loop with 0 and leaves the later buffers as they were.
    if (buffer >= 0 && buffer < bufferCount) first = last = buffer;
    for (int i = first; i <= last; ++i) {
        if (!buffers[i]) return 0;
        gMixer.Stop(buffers[i]);
        gMixer.SetPosition(buffers[i], 0);
    }
    return 1;
}

void SoundSlot::Free()
{
    // The voices go whatever the device's state: the mixer owns them, not the device.
    for (SoundVoice*& b : buffers) {
        gMixer.DestroyVoice(b);
        b = nullptr;
    }
    filling_.reset();
    bufferCount = 0;
    currentBuffer = 0;
}

void SoundSlot::Reset()
{
    Free();
    device = nullptr;
}

// ---- Commands

namespace {

// The unsigned cast turns a negative slot into a huge value, so one comparison rejects both ends.
bool SlotInRange(int slot) { return static_cast<unsigned>(slot) < static_cast<unsigned>(SOUND_SLOT_COUNT); }

}  // namespace

int FirstFreeSound()
{
    ClearLastErrorCode();
    if (gSoundSlots)
        for (int i = SOUND_SLOT_COUNT - 1; i >= 0; --i)
            if (gSoundSlots[i].bufferCount <= 0) return i;
    SetLastErrorCode(RTERR_OUT_OF_MEMORY);
    return -1;
}

void LoadSound(const BasicString& file, int slot, int buffers)
{
    ClearLastErrorCode();
    if (!SlotInRange(slot)) {
        SetLastErrorCode(RTERR_OUT_OF_MEMORY);
        return;
    }
    char resolved[ARCHIVE_NAME_SIZE];
    int found = ResolveArchivePath(gDataArchive, file.c_str(), resolved, 1);
    // A name the archive does not resolve is loaded as given.
    const char* name = found ? resolved : file.c_str();
    if (!gSoundSlots || !gSoundSlots[slot].Load(gSoundDevice, name, buffers)) SetLastErrorCode(RTERR_NO_SUCH_FILE);
}

int PlaySound(int slot, double pan, double volume)
{
    if (!SlotInRange(slot)) {
        SetLastErrorCode(RTERR_OUT_OF_MEMORY);
        return 0;
    }
    if (!gSoundSlots) return -1;
    // Pan -1..1 becomes -10000..10000; volume 0.5 becomes 50, anything above 1 becomes 100, and
    // anything negative becomes 0.
    int p = SaturateToInt(std::clamp(pan, -1.0, 1.0) * 10000.0);
    int v = std::max(0, SaturateToInt(std::min(volume * 100.0, 100.0)));
    int buffer = gSoundSlots[slot].Play(p, v, 0);
    // The channel packs slot and buffer: slot 3, buffer 2 gives 3*256+2 = 770, which
    // IsSoundPlaying and StopSound split again with >> 8 and & 0xFF.
    return buffer < 0 ? buffer : slot * 256 + buffer;
}

int IsSoundPlaying(int channel)
{
    int slot = channel >> 8;  // negative for a negative channel
    if (!SlotInRange(slot)) {
        SetLastErrorCode(RTERR_OUT_OF_MEMORY);
        return 0;
    }
    return gSoundSlots ? gSoundSlots[slot].IsPlaying(channel & 0xFF) : 0;
}

void StopSound(int channel)
{
    // Unlike IsSoundPlaying, a bad channel here is ignored without setting an error.
    if (channel < 0 || !SlotInRange(channel >> 8) || !gSoundSlots) return;
    gSoundSlots[channel >> 8].Stop(channel & 0xFF);
}

void StopAllSounds()
{
    if (!gSoundSlots) return;
    // -1 selects every buffer of each slot.
    for (int i = 0; i < SOUND_SLOT_COUNT; ++i) gSoundSlots[i].Stop(-1);
}
