// Shared pieces of the audio tests: WAV bytes built chunk by chunk, files and memory files made
// from them, and a fixture that runs the sound system on the hand-stepped audio device.
#pragma once
#include <gtest/gtest.h>
#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "files/memory_files.h"
#include "input_audio/sound.h"
#include "platform/audio.h"
#include "platform/testing/fakes.h"

using Bytes8 = std::vector<uint8_t>;

inline void PutU16(Bytes8& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutU32(Bytes8& b, uint32_t v)
{
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}

// A chunk: id, the declared size (the payload's own size unless given), the payload.
inline Bytes8 Chunk(const char* id, const Bytes8& payload, int64_t declared = -1)
{
    Bytes8 b(id, id + 4);
    PutU32(b, declared < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(declared));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The 16 fields of "fmt ".
inline Bytes8 FmtFields(int tag, int channels, int rate, int blockAlign, int bits)
{
    Bytes8 b;
    PutU16(b, static_cast<uint32_t>(tag));
    PutU16(b, static_cast<uint32_t>(channels));
    PutU32(b, static_cast<uint32_t>(rate));
    PutU32(b, static_cast<uint32_t>(rate * blockAlign));
    PutU16(b, static_cast<uint32_t>(blockAlign));
    PutU16(b, static_cast<uint32_t>(bits));
    return b;
}

// "RIFF", a size, "WAVE", then the chunks as given.
inline Bytes8 Riff(const std::vector<Bytes8>& chunks)
{
    Bytes8 body{'W', 'A', 'V', 'E'};
    for (const Bytes8& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes8 b{'R', 'I', 'F', 'F'};
    PutU32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// 16-bit little-endian samples as bytes.
inline Bytes8 Samples16(const std::vector<int16_t>& s)
{
    Bytes8 b;
    for (int16_t v : s) PutU16(b, static_cast<uint16_t>(v));
    return b;
}

// A plain mono 16-bit WAV at the given rate.
inline Bytes8 MonoWav(const std::vector<int16_t>& samples, int rate = AUDIO_RATE)
{
    return Riff({Chunk("fmt ", FmtFields(1, 1, rate, 2, 16)), Chunk("data", Samples16(samples))});
}

// seconds of a 440 Hz tone as MP3, at the given rate and channel count. Without infoTag the
// stream has no leading tag frame, so that streams can be joined one after another.
inline Bytes8 EncodeMp3(double seconds, int rate, int channels, bool infoTag = true)
{
    lame_global_flags* gf = lame_init();
    lame_set_in_samplerate(gf, rate);
    lame_set_out_samplerate(gf, rate);
    lame_set_num_channels(gf, channels);
    lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(gf, 7);
    lame_set_bWriteVbrTag(gf, infoTag ? 1 : 0);
    lame_init_params(gf);
    int n = static_cast<int>(seconds * rate);
    std::vector<short> pcm(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) pcm[static_cast<size_t>(i)] = static_cast<short>(12000 * std::sin(i * 2 * M_PI * 440 / rate));
    Bytes8 mp3(static_cast<size_t>(n) * 5 / 4 + 7200 + 7200);
    int used = lame_encode_buffer(gf, pcm.data(), pcm.data(), n, mp3.data(), static_cast<int>(mp3.size()));
    used += lame_encode_flush(gf, mp3.data() + used, static_cast<int>(mp3.size()) - used);
    // The first frame was kept free for the tag; now that the stream is complete the tag
    // (with the encoder's delay and padding, which a decoder trims) takes its place.
    if (infoTag) lame_get_lametag_frame(gf, mp3.data(), mp3.size());
    lame_close(gf);
    mp3.resize(static_cast<size_t>(used));
    return mp3;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = &UseFakeAudioDevice();
        InitSoundSystem(1);
        gLastErrorCode = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("ruckus_sound_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        ShutdownSoundSystem();
        for (uint32_t h : blocks_) UnregisterMemoryBlock(h);
        UseRealAudioDevice();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Writes the bytes to a file of the test's folder; its path.
    std::string WriteFile(const std::string& name, const Bytes8& bytes)
    {
        std::string path = (dir_ / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    // The bytes as a memory file; its name.
    std::string MemoryFile(const Bytes8& bytes)
    {
        uint32_t h = RegisterMemoryCopy(bytes.data(), static_cast<int>(bytes.size()));
        blocks_.push_back(h);
        return MemoryFileName(h).c_str();
    }
    // Mixes frames frames; interleaved left, right.
    std::vector<int16_t> Pull(int frames)
    {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        device_->Pull(out.data(), frames);
        return out;
    }

    FakeAudioDevice* device_ = nullptr;
    std::filesystem::path dir_;
    std::vector<uint32_t> blocks_;
};
