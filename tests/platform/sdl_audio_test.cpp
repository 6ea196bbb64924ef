// The SDL audio device under the dummy driver, one end-to-end run through the disk driver,
// and the hand-stepped fake.
#include "platform/audio.h"
#include "platform/testing/fakes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

std::atomic<int> gBlockFrames{0};

void Measure(void*, int16_t* out, int frames)
{
    std::memset(out, 0, static_cast<size_t>(frames) * AUDIO_CHANNELS * sizeof(int16_t));
    gBlockFrames = frames;
    ++gBlocks;
}

// The device asks for blocks shorter than a frame at 60 frames a second, so that sounds played
// in consecutive frames start in different blocks rather than on the same sample.
TEST(SdlAudio, BlocksAreShorterThanAFrame)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    UseRealAudioDevice();
    AudioDevice& dev = ActiveAudioDevice();
    gBlocks = 0;
    ASSERT_TRUE(dev.Open(Measure, nullptr));
    EXPECT_TRUE(WaitForBlocks(2));
    dev.Close();
    EXPECT_EQ(gBlockFrames, AUDIO_BLOCK_FRAMES);
    EXPECT_LT(gBlockFrames * 1000.0 / AUDIO_RATE, 1000.0 / 60);
}

TEST(SdlAudio, TheDiskDriverReceivesTheSamples)
{
    ScratchFolder scratch;  // the test's own: runs at the same time do not share the file
    std::string file = scratch.Path("disk_audio.raw");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
            UseRealAudioDevice();
            if (!ActiveAudioDevice().Open(Constant, nullptr)) std::exit(2);
            if (!WaitForBlocks(3 * 1024 / AUDIO_BLOCK_FRAMES)) std::exit(3);  // three blocks of 1024 frames
            ActiveAudioDevice().Close();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::string bytes = ReadFileBytes(file);
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    // SDL plays silence until the device is unpaused, so a busy machine may put some first.
    size_t start = 0;
    while (start < samples.size() && samples[start] == 0) ++start;
    ASSERT_GE(samples.size() - start, 2048u) << start << " silent samples first";
    for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(samples[start + i], i % 2 ? -1234 : 1234) << start << " + " << i;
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
