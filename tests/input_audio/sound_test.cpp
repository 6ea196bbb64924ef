// Sound slots and commands on the hand-stepped device: channels, levels heard in the output,
// round robin, errors and slot bookkeeping.
#include "input_audio/sound.h"

#include <algorithm>
#include <cmath>

#include "audio_fixture.h"

namespace {

TEST_F(SoundTest, LoadPlayAndHearASound)
{
    std::string file = WriteFile("beep.wav", MonoWav({1000, 2000, 3000}));
    LoadSound(file.c_str(), 5, 1);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(PlaySound(5, 0.0, 1.0), 5 * 256);
    EXPECT_EQ(IsSoundPlaying(5 * 256), 1);
    EXPECT_EQ(Pull(4), (std::vector<int16_t>{1000, 1000, 2000, 2000, 3000, 3000, 0, 0}));
    EXPECT_EQ(IsSoundPlaying(5 * 256), 0);
}

// A slot loaded with a one-sample sound of level 20000, then played with pan and volume.
TEST_F(SoundTest, PanAndVolumeAsHeard)
{
    struct Case {
        double pan, volume;
        double left, right;
    };
    double quiet = std::pow(10.0, -2.5);
    std::string file = WriteFile("one.wav", MonoWav({20000, 20000}));
    LoadSound(file.c_str(), 1, 1);
    for (Case c : {Case{0, 1.5, 1, 1}, Case{0, 1, 1, 1}, Case{0, -1, 0, 0}, Case{0, 0.5, quiet, quiet},
                   Case{0, 0.9, std::pow(10.0, -0.5), std::pow(10.0, -0.5)},
                   Case{2, 1, 0, 1}, Case{-2, 1, 1, 0}, Case{0.5, 1, quiet, 1}, Case{-0.5, 1, 1, quiet}}) {
        SCOPED_TRACE(::testing::Message() << "pan " << c.pan << " volume " << c.volume);
        ASSERT_EQ(PlaySound(1, c.pan, c.volume), 256);
        std::vector<int16_t> out = Pull(2);
        EXPECT_NEAR(out[0], 20000 * c.left, 1.0);
        EXPECT_NEAR(out[1], 20000 * c.right, 1.0);
        Pull(1);  // past the end: the next play starts afresh
    }
}

// Ten clicks played a frame apart at 60 frames a second, as a game plays its shots, through a
// device that asks for a block whenever the last one has played out: each click starts in a
// block of its own, so none lands on the same sample as another and adds up with it.
TEST_F(SoundTest, ClicksAFrameApartComeOutApart)
{
    LoadSound(MemoryFile(MonoWav(std::vector<int16_t>(40, 8000))).c_str(), 1, 4);
    ASSERT_EQ(gLastErrorCode, 0);
    std::vector<int16_t> left;
    int played = 0;
    for (int block = 0; block * AUDIO_BLOCK_FRAMES < AUDIO_RATE / 4; ++block) {
        // The plays of the frames that began before this block was asked for.
        while (played < 10 && played * AUDIO_RATE <= block * AUDIO_BLOCK_FRAMES * 60) {
            EXPECT_GE(PlaySound(1, 0, 1), 256);
            ++played;
        }
        std::vector<int16_t> out = Pull(AUDIO_BLOCK_FRAMES);
        for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    }
    int clicks = 0;
    int peak = 0;
    size_t quiet = 1000;
    for (int16_t s : left) {
        peak = std::max(peak, static_cast<int>(s));
        if (s > 4000 && quiet >= 100) ++clicks;
        quiet = s > 4000 ? 0 : quiet + 1;
    }
    EXPECT_EQ(clicks, 10);
    EXPECT_EQ(peak, 8000);
}

TEST_F(SoundTest, OneBufferIsNotRestartedWhileItSounds)
{
    std::string file = WriteFile("ramp.wav", MonoWav({1, 2, 3, 4}));
    LoadSound(file.c_str(), 2, 1);
    EXPECT_EQ(PlaySound(2, 0, 1), 512);
    Pull(1);
    EXPECT_EQ(PlaySound(2, 0, 1), -1);
    EXPECT_EQ(Pull(1), (std::vector<int16_t>{2, 2}));  // carried on, not restarted
    Pull(2);
    // Ended naturally: the idle buffer plays again from the start.
    EXPECT_EQ(PlaySound(2, 0, 1), 512);
    EXPECT_EQ(Pull(1), (std::vector<int16_t>{1, 1}));
}

TEST_F(SoundTest, BuffersTakeTurnsWhileTheySound)
{
    std::string file = WriteFile("ramp.wav", MonoWav({1, 2, 3, 4, 5, 6}));
    LoadSound(file.c_str(), 3, 2);
    EXPECT_EQ(PlaySound(3, 0, 1), 3 * 256 + 0);
    EXPECT_EQ(Pull(1), (std::vector<int16_t>{1, 1}));
    EXPECT_EQ(PlaySound(3, 0, 1), 3 * 256 + 1);  // buffer 0 still sounds
    EXPECT_EQ(Pull(1), (std::vector<int16_t>{3, 3}));  // 2 + 1
    // Both busy: buffer 0 is cut and restarted.
    EXPECT_EQ(PlaySound(3, 0, 1), 3 * 256 + 0);
    EXPECT_EQ(Pull(1), (std::vector<int16_t>{3, 3}));  // 1 + 2
    EXPECT_EQ(IsSoundPlaying(3 * 256 + 0), 1);
    EXPECT_EQ(IsSoundPlaying(3 * 256 + 1), 1);
    Pull(6);
    // Idle again: the current buffer is reused.
    EXPECT_EQ(PlaySound(3, 0, 1), 3 * 256 + 0);
}

TEST_F(SoundTest, FourBuffersRotate)
{
    std::string file = WriteFile("long.wav", MonoWav(std::vector<int16_t>(100, 1)));
    LoadSound(file.c_str(), 4, 4);
    std::vector<int> channels;
    for (int i = 0; i < 6; ++i) channels.push_back(PlaySound(4, 0, 1) - 4 * 256);
    EXPECT_EQ(channels, (std::vector<int>{0, 1, 2, 3, 0, 1}));
}

TEST_F(SoundTest, SlotOutOfRange)
{
    for (int slot : {4096, -1, 1 << 30}) {
        SCOPED_TRACE(slot);
        gLastErrorCode = 0;
        EXPECT_EQ(PlaySound(slot, 0, 1), 0);
        EXPECT_EQ(gLastErrorCode, 7);
        gLastErrorCode = 0;
        LoadSound("x.wav", slot, 1);
        EXPECT_EQ(gLastErrorCode, 7);
    }
}

TEST_F(SoundTest, AFreeSlotGivesMinusOneAndKeepsTheCode)
{
    gLastErrorCode = 3;
    EXPECT_EQ(PlaySound(7, 0, 1), -1);
    StopSound(7 * 256);
    StopAllSounds();
    EXPECT_EQ(gLastErrorCode, 3);
}

TEST_F(SoundTest, ChannelArithmetic)
{
    std::string file = WriteFile("long.wav", MonoWav(std::vector<int16_t>(100, 1)));
    LoadSound(file.c_str(), 16, 2);
    PlaySound(16, 0, 1);
    // 4096 is slot 16, buffer 0: answered without error.
    EXPECT_EQ(IsSoundPlaying(4096), 1);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(IsSoundPlaying(4096 + 1), 0);
    EXPECT_EQ(IsSoundPlaying(4096 + 9), 0);  // beyond the loaded buffers
    EXPECT_EQ(IsSoundPlaying(-1), 0);
    EXPECT_EQ(gLastErrorCode, 7);
    gLastErrorCode = 0;
    EXPECT_EQ(IsSoundPlaying(4096 * 256), 0);
    EXPECT_EQ(gLastErrorCode, 7);
    StopSound(-5);  // ignored
    StopSound(4096 * 256);
}

TEST_F(SoundTest, StopWithABufferBeyondTheSlotStopsThemAll)
{
    std::string file = WriteFile("long.wav", MonoWav(std::vector<int16_t>(100, 1)));
    LoadSound(file.c_str(), 9, 2);
    PlaySound(9, 0, 1);
    PlaySound(9, 0, 1);
    StopSound(9 * 256 + 255);
    EXPECT_EQ(IsSoundPlaying(9 * 256), 0);
    EXPECT_EQ(IsSoundPlaying(9 * 256 + 1), 0);
    EXPECT_EQ(Pull(1), (std::vector<int16_t>{0, 0}));
    // Rewound: the next play starts at the first sample.
    PlaySound(9, 0, 1);
    PlaySound(9, 0, 1);
    StopSound(9 * 256 + 1);
    EXPECT_EQ(IsSoundPlaying(9 * 256), 1);
    StopAllSounds();
    EXPECT_EQ(IsSoundPlaying(9 * 256), 0);
}

TEST_F(SoundTest, FirstFreeSoundSearchesDown)
{
    gLastErrorCode = 9;
    EXPECT_EQ(FirstFreeSound(), 4095);
    EXPECT_EQ(gLastErrorCode, 0);
    std::string file = WriteFile("a.wav", MonoWav({1, 2}));
    LoadSound(file.c_str(), 4095, 1);
    EXPECT_EQ(FirstFreeSound(), 4094);
}

TEST_F(SoundTest, BufferCountsAreClamped)
{
    std::string file = WriteFile("a.wav", MonoWav({1, 2}));
    struct Case {
        int asked, got;
    };
    for (Case c : {Case{0, 1}, Case{-3, 1}, Case{2, 2}, Case{4, 4}, Case{9, 4}}) {
        LoadSound(file.c_str(), 1, c.asked);
        EXPECT_EQ(gSoundSlots[1].bufferCount, c.got) << c.asked;
    }
}

TEST_F(SoundTest, AFailedLoadLeavesTheSlotFree)
{
    std::string good = WriteFile("a.wav", MonoWav({1, 2}));
    LoadSound(good.c_str(), 1, 2);
    PlaySound(1, 0, 1);
    LoadSound((dir_ / "missing.wav").string().c_str(), 1, 2);
    EXPECT_EQ(gLastErrorCode, 3);
    EXPECT_EQ(gSoundSlots[1].bufferCount, 0);
    EXPECT_EQ(PlaySound(1, 0, 1), -1);
    EXPECT_EQ(Pull(1), (std::vector<int16_t>{0, 0}));
}

TEST_F(SoundTest, WithoutADeviceLoadsFailAndPlaysGiveMinusOne)
{
    ShutdownSoundSystem();
    device_->SetRefuseOpen(true);
    InitSoundSystem(1);
    EXPECT_EQ(gSoundDevice->directSound, nullptr);
    EXPECT_EQ(gSoundDevice->GetCaps(), 0);
    std::string file = WriteFile("a.wav", MonoWav({1, 2}));
    LoadSound(file.c_str(), 1, 1);
    EXPECT_EQ(gLastErrorCode, 3);
    EXPECT_EQ(PlaySound(1, 0, 1), -1);
}

TEST_F(SoundTest, TheDeviceOpensAndClosesWithTheSystem)
{
    EXPECT_EQ(device_->OpenCount(), 1);
    EXPECT_TRUE(device_->IsOpen());
    EXPECT_EQ(gSoundDevice->GetCaps(), 1);
    EXPECT_EQ(gSoundDevice->caps.size, 96u);
    gSoundDevice->SetWindow(2);
    ShutdownSoundSystem();
    EXPECT_FALSE(device_->IsOpen());
    InitSoundSystem(1);  // the fixture shuts it down again
}

TEST_F(SoundTest, SoundsLoadFromMemoryFiles)
{
    std::string name = MemoryFile(MonoWav({5, 6}));
    LoadSound(name.c_str(), 8, 1);
    EXPECT_EQ(gLastErrorCode, 0);
    PlaySound(8, 0, 1);
    EXPECT_EQ(Pull(2), (std::vector<int16_t>{5, 5, 6, 6}));
}

}  // namespace
