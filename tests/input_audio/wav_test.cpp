// The WAV reader: the layouts it takes, the quirks it keeps, and broken or hostile files, each
// read from disk and from memory.
#include <cstdlib>
#include <string>

#include "audio_fixture.h"

namespace {

// Three mono frames at 11025 are expected to load as 6 frames at AUDIO_RATE, in 16-bit mono,
// whatever the file's rate.
TEST_F(SoundTest, ReadsAPlainWav)
{
    std::string file = WriteFile("plain.wav", MonoWav({10, 20, 30}, 11025));
    ASSERT_EQ(gSoundSlots[0].Load(gSoundDevice, file.c_str(), 1), 1);
    // Brought to the device rate as it is loaded.
    const SoundData& d = *gSoundSlots[0].buffers[0]->data;
    EXPECT_EQ(d.frames, 6);
    EXPECT_EQ(d.rate, AUDIO_RATE);
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.bits, 16);
}

// Each row pairs a file's bytes with whether the reader should accept them.
struct WavCase {
    const char* what;
    Bytes8 bytes;
    bool loads;
};

// Two bytes per frame, all 0x11, so 8 frames make 16 bytes.
Bytes8 Pcm16Mono(int frames) { return Bytes8(static_cast<size_t>(frames) * 2, 0x11); }

std::vector<WavCase> WavCases()
{
    // FmtFields takes the format tag, channels, rate, block align and bits, in that order, as the
    // rows below use it.
    Bytes8 fmt = FmtFields(1, 1, 22050, 2, 16);
    Bytes8 data = Pcm16Mono(8);
    Bytes8 fmt18 = fmt;
    // Appending a two-byte cbSize makes the fmt chunk 18 bytes.
    PutU16(fmt18, 0);  // cbSize
    // The same 3-byte LIST chunk loads without the pad byte but is expected to fail with it.
    Bytes8 padded = Chunk("LIST", {1, 2, 3});
    padded.push_back(0);  // the pad byte a standard writer adds
    // The chunk declares 1000 bytes but holds only 16. From disk this must fail; from memory the
    // rest is filled with silence.
    Bytes8 truncatedData = Chunk("data", data, 1000);
    Bytes8 notRiff = MonoWav({1, 2});
    // Offset 0 starts the RIFF tag, and offset 8 starts the WAVE tag.
    notRiff[0] = 'X';
    Bytes8 notWave = MonoWav({1, 2});
    notWave[8] = 'X';
    Bytes8 shortHeader = MonoWav({1, 2});
    shortHeader.resize(10);
    return {
        {"plain", Riff({Chunk("fmt ", fmt), Chunk("data", data)}), true},
        {"odd chunk before fmt, no pad", Riff({Chunk("LIST", {1, 2, 3}), Chunk("fmt ", fmt), Chunk("data", data)}), true},
        {"odd chunk before fmt with pad byte", Riff({padded, Chunk("fmt ", fmt), Chunk("data", data)}), false},
        {"format tag 2, PCM fields", Riff({Chunk("fmt ", FmtFields(2, 1, 22050, 2, 16)), Chunk("data", data)}), true},
        {"fmt longer than 16", Riff({Chunk("fmt ", fmt18), Chunk("data", data)}), true},
        {"chunk between fmt and data", Riff({Chunk("fmt ", fmt), Chunk("fact", {0, 0, 0, 0}), Chunk("data", data)}), true},
        {"8-bit stereo", Riff({Chunk("fmt ", FmtFields(1, 2, 8000, 2, 8)), Chunk("data", {128, 128, 1, 2})}), true},
        {"no data", Riff({Chunk("fmt ", fmt)}), false},
        {"data before fmt", Riff({Chunk("data", data), Chunk("fmt ", fmt)}), false},
        {"no fmt", Riff({Chunk("data", data)}), false},
        {"fmt shorter than 16", Riff({Chunk("fmt ", Bytes8(fmt.begin(), fmt.begin() + 14)), Chunk("data", data)}), false},
        {"not RIFF", notRiff, false},
        {"not WAVE", notWave, false},
        {"short header", shortHeader, false},
        {"empty", {}, false},
        {"trailing zero-size chunk, no data", Riff({Chunk("fmt ", fmt), Chunk("junk", {})}), false},
        {"huge chunk before fmt", Riff({Chunk("junk", {}, 0xFFFFFFF8u), Chunk("fmt ", fmt), Chunk("data", data)}), false},
        {"data size 0xFFFFFFFF", Riff({Chunk("fmt ", fmt), Chunk("data", data, 0xFFFFFFFFu)}), false},
        {"data size below 4", Riff({Chunk("fmt ", fmt), Chunk("data", {1, 2})}), false},
        {"6 channels, block align 12", Riff({Chunk("fmt ", FmtFields(1, 6, 22050, 12, 16)), Chunk("data", data)}), false},
        {"24 bits", Riff({Chunk("fmt ", FmtFields(1, 1, 22050, 3, 24)), Chunk("data", Bytes8(9, 0))}), false},
        {"block align off", Riff({Chunk("fmt ", FmtFields(1, 1, 22050, 4, 16)), Chunk("data", data)}), false},
        {"rate 50", Riff({Chunk("fmt ", FmtFields(1, 1, 50, 2, 16)), Chunk("data", data)}), false},
        {"rate 4 billion", Riff({Chunk("fmt ", FmtFields(1, 1, -100, 2, 16)), Chunk("data", data)}), false},
        {"zero channels read as mono", Riff({Chunk("fmt ", FmtFields(1, 0, 22050, 2, 16)), Chunk("data", data)}), true},
        {"short data on disk", Riff({Chunk("fmt ", fmt), truncatedData}), false},
    };
}

// Each case loads into slot 3 with 2 buffers. A failure sets error 3 and leaves no buffers; a
// success leaves both.
TEST_F(SoundTest, WavTableFromDisk)
{
    for (const WavCase& c : WavCases()) {
        SCOPED_TRACE(c.what);
        std::string file = WriteFile("case.wav", c.bytes);
        // The error code is cleared before each case so an earlier failure cannot satisfy a later
        // case's check.
        gLastErrorCode = 0;
        LoadSound(file.c_str(), 3, 2);
        EXPECT_EQ(gLastErrorCode, c.loads ? 0 : 3);
        EXPECT_EQ(gSoundSlots[3].bufferCount, c.loads ? 2 : 0);
    }
}

TEST_F(SoundTest, WavTableFromMemory)
{
    for (const WavCase& c : WavCases()) {
        if (std::string(c.what) == "short data on disk") continue;  // memory reads it short
        SCOPED_TRACE(c.what);
        std::string name = MemoryFile(c.bytes);
        gLastErrorCode = 0;
        LoadSound(name.c_str(), 3, 1);
        EXPECT_EQ(gLastErrorCode, c.loads ? 0 : 3);
    }
}

// Ten bytes are 5 samples, while the chunk declares 1000 bytes, or 500 frames. The output is two
// interleaved channels, so sample 5 sits at out[8] and out[9], and everything from out[10] on must
// be 0.
TEST_F(SoundTest, ShortMemoryDataIsFilledWithSilence)
{
    Bytes8 ten = Samples16({100, 200, 300, 400, 500});
    std::string name = MemoryFile(Riff({Chunk("fmt ", FmtFields(1, 1, 22050, 2, 16)), Chunk("data", ten, 1000)}));
    LoadSound(name.c_str(), 2, 1);
    ASSERT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(gSoundSlots[2].buffers[0]->data->frames, 500);
    PlaySound(2, 0, 1);
    std::vector<int16_t> out = Pull(500);
    EXPECT_EQ(out[8], 500);
    for (size_t i = 10; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

// What a memory file does not hold is silence in the sound's own format (8-bit samples are
// silent at 128), whether the sound plays at the device rate or is resampled at load.
TEST_F(SoundTest, TheMissingPartOfAShortMemoryWavIsSilent)
{
    struct Case {
        int bits, channels, rate;
    };
    for (Case c : {Case{8, 1, AUDIO_RATE}, Case{8, 2, 11025}, Case{16, 1, AUDIO_RATE}, Case{16, 2, 44100}}) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.channels << " channels at " << c.rate);
        // For example, 16-bit stereo gives an align of 2 * 16 / 8 = 4 bytes.
        const int align = c.channels * c.bits / 8;
        const int frames = 3000;
        // Only the first 1000 of the 3000 declared frames are present.
        const int held = frames / 3;
        Bytes8 pcm;  // a level of a quarter of full scale
        for (int i = 0; i < held * c.channels; ++i) {
            // A quarter of full scale is 128 + 32 = 160 for unsigned 8-bit samples, and 8192
            // (32768 / 4) for 16-bit samples.
            if (c.bits == 8) pcm.push_back(128 + 32);
            else PutU16(pcm, 8192);
        }
        LoadSound(MemoryFile(Riff({Chunk("fmt ", FmtFields(1, c.channels, c.rate, align, c.bits)),
                                   Chunk("data", pcm, static_cast<int64_t>(frames) * align)}))
                      .c_str(),
                  2, 1);
        ASSERT_EQ(gLastErrorCode, 0);
        // The value PlaySound returns is the one StopSound takes at the end of the case.
        ASSERT_EQ(PlaySound(2, 0, 1), 2 * 256);
        const int played = static_cast<int>(DeviceRateFrames(frames, c.rate));
        const int heldPlayed = static_cast<int>(DeviceRateFrames(held, c.rate));
        std::vector<int16_t> out = Pull(played);
        // The output is interleaved stereo, so frame heldPlayed/2 starts at index heldPlayed/2 *
        // 2.
        EXPECT_NEAR(out[static_cast<size_t>(heldPlayed / 2) * 2], 8192, 256);  // the held part sounds
        // After the held part (and the few frames the filter rings on) only silence.
        for (size_t i = static_cast<size_t>(heldPlayed + 100) * 2; i < out.size(); ++i)
            ASSERT_LE(std::abs(out[i]), 1) << "frame " << i / 2;
        StopSound(2 * 256);
    }
}

TEST_F(SoundTest, AForgedMemoryNameIsAMissingFile)
{
    // None of these names was made by MemoryFile, so each must fail like a missing file, with
    // error 3.
    for (const char* name : {"mem://     100.deadbeef", "mem://", "mem://zz"}) {
        gLastErrorCode = 0;
        LoadSound(name, 1, 1);
        EXPECT_EQ(gLastErrorCode, 3) << name;
    }
}

// The file has fmt but no data and ends in a zero-size chunk. The test passes only if LoadSound
// returns, and it must return with error 3.
TEST_F(SoundTest, AMemoryWavEndingInAnEmptyChunkReturns)
{
    std::string name = MemoryFile(Riff({Chunk("fmt ", FmtFields(1, 1, 22050, 2, 16)), Chunk("junk", {})}));
    LoadSound(name.c_str(), 1, 1);
    EXPECT_EQ(gLastErrorCode, 3);
}

// The source holds 8 bytes and the buffer 4. Offset 9 is past the source, so the call returns 0.
// Offset 6 copies 7 and 8 and leaves the other two bytes 0. Asking for 8 bytes exceeds the buffer,
// so the call returns 0. Reset frees the buffer afterwards.
TEST_F(SoundTest, FillBufferSeeksWithinTheSource)
{
    std::string name = MemoryFile({1, 2, 3, 4, 5, 6, 7, 8});
    WavSource src;
    ASSERT_TRUE(src.Open(name.c_str()));
    SoundSlot& slot = gSoundSlots[0];
    slot.device = gSoundDevice;
    ASSERT_EQ(slot.CreateBuffer(4, 22050, 16, 2, false), 1);
    EXPECT_EQ(slot.FillBuffer(src, 4, 9), 0);  // beyond the block
    EXPECT_EQ(slot.FillBuffer(src, 4, 6), 1);  // two bytes, the rest stays zero
    EXPECT_EQ(slot.buffers[0]->data->bytes, (Bytes8{7, 8, 0, 0}));
    EXPECT_EQ(slot.FillBuffer(src, 8, 0), 0);  // more than the buffer holds
    slot.Reset();
}

// A 3-byte buffer of 16-bit stereo is refused (0), and the refusal also clears the slot's device
// pointer.
TEST_F(SoundTest, ARefusedBufferDropsTheDevice)
{
    SoundSlot& slot = gSoundSlots[0];
    slot.device = gSoundDevice;
    EXPECT_EQ(slot.CreateBuffer(3, 22050, 16, 2, false), 0);
    EXPECT_EQ(slot.device, nullptr);
}

}  // namespace
