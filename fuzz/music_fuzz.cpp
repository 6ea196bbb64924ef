// Fuzz target: a music file from a memory file, decoded through the music player and mixed for a
// few blocks; odd-sized inputs loop, so that decoding runs on across the restart.
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "files/memory_files.h"
#include "input_audio/mixer.h"
#include "input_audio/music_player.h"
#include "platform/audio.h"
#include "platform/testing/fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    static FakeAudioDevice& device = UseFakeAudioDevice();
    static bool open = gMixer.Open(device);
    if (!open) return 0;

    uint32_t handle = RegisterMemoryCopy(data, static_cast<int>(size));
    BasicString name = MemoryFileName(handle);
    if (std::unique_ptr<MusicPlayer> player = OpenMusicPlayer(name.c_str())) {
        player->SetLooping(size % 2 == 1);
        player->SeekToStart();
        player->Play();
        std::vector<int16_t> out(static_cast<size_t>(AUDIO_BLOCK_FRAMES) * AUDIO_CHANNELS);
        for (int i = 0; i < 8; ++i) {
            player->WaitForDecoding(1000);
            device.Pull(out.data(), AUDIO_BLOCK_FRAMES);
        }
        (void)player->Position();
        player->Stop();
    }
    UnregisterMemoryBlock(handle);
    return 0;
}
