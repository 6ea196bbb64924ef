// The SDL audio device under the dummy driver, one end-to-end run through the disk driver,
// and the hand-stepped fake.
#include "platform/audio.h"
#include "platform/testing/fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> gBlocks{0};

void Constant(void*, int16_t* out, int frames)
{
    for (int i = 0; i < frames * AUDIO_CHANNELS; ++i) out[i] = static_cast<int16_t>(i % 2 ? -1234 : 1234);
    ++gBlocks;
}

// Waits (a bounded while) until the callback has run n times.
bool WaitForBlocks(int n)
{
    for (int i = 0; i < 1000 && gBlocks < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return gBlocks >= n;
}

TEST(SdlAudio, OpensRunsTheCallbackAndCloses)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // no sound card needed
    UseRealAudioDevice();
    AudioDevice& dev = ActiveAudioDevice();
    gBlocks = 0;
    ASSERT_TRUE(dev.Open(Constant, nullptr));
    EXPECT_TRUE(dev.IsOpen());
    EXPECT_FALSE(dev.Open(Constant, nullptr));  // one device only
    EXPECT_TRUE(WaitForBlocks(2));
    dev.Lock();  // the callback stays out while held
    int seen = gBlocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(gBlocks, seen);
    dev.Unlock();
    dev.Close();
    EXPECT_FALSE(dev.IsOpen());
    dev.Close();
    ASSERT_TRUE(dev.Open(Constant, nullptr));  // and again after a close
    dev.Close();
}

TEST(SdlAudio, TheDiskDriverReceivesTheSamples)
{
    std::string file = ::testing::TempDir() + "ruckus_disk_audio.raw";
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
            UseRealAudioDevice();
            if (!ActiveAudioDevice().Open(Constant, nullptr)) std::exit(2);
            if (!WaitForBlocks(3)) std::exit(3);
            ActiveAudioDevice().Close();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<int16_t> samples(2048);
    size_t got = std::fread(samples.data(), sizeof(int16_t), samples.size(), f);
    std::fclose(f);
    std::remove(file.c_str());
    ASSERT_EQ(got, samples.size());
    for (size_t i = 0; i < got; ++i) ASSERT_EQ(samples[i], i % 2 ? -1234 : 1234) << i;
}

TEST(FakeAudio, PullsByHand)
{
    FakeAudioDevice& fake = UseFakeAudioDevice();
    std::vector<int16_t> out(8, 99);
    fake.Pull(out.data(), 4);
    EXPECT_EQ(out, std::vector<int16_t>(8, 0));  // closed: silence
    gBlocks = 0;
    ASSERT_TRUE(fake.Open(Constant, nullptr));
    fake.Pull(out.data(), 4);
    EXPECT_EQ(gBlocks, 1);
    EXPECT_EQ(out[0], 1234);
    EXPECT_EQ(out[1], -1234);
    fake.SetRefuseOpen(true);
    fake.Close();
    EXPECT_FALSE(fake.Open(Constant, nullptr));
    EXPECT_EQ(fake.OpenCount(), 1);
    UseRealAudioDevice();
}

}  // namespace
