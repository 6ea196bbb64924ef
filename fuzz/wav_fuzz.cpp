// Fuzz target: the WAV reader on a memory file, then a few blocks of mixing if it loaded.
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/memory_files.h"
#include "input_audio/sound.h"
#include "platform/audio.h"
#include "platform/testing/fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    static FakeAudioDevice& device = UseFakeAudioDevice();
    static SoundDevice sound;
    if (!sound.directSound) sound.Create(0);

    uint32_t handle = RegisterMemoryCopy(data, static_cast<int>(size));
    BasicString name = MemoryFileName(handle);
    SoundSlot slot;
    if (slot.Load(&sound, name.c_str(), 2)) {
        slot.Play(-3000, 80, 0);
        slot.Play(3000, 100, 0);
        std::vector<int16_t> out(2 * 512);
        for (int i = 0; i < 4; ++i) device.Pull(out.data(), 512);
    }
    slot.Reset();
    UnregisterMemoryBlock(handle);
    return 0;
}
