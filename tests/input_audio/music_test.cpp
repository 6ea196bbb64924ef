// Music: a real MP3 made here with LAME and played through the stepped mixer, then the
// commands' own rules (volume cache, loop deadline, pause, errors) over a recording player.
#include "input_audio/music.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/clock.h"
#include "audio_fixture.h"
#include "platform/clock.h"
#include "platform/testing/fakes.h"

namespace {

class MusicTest : public SoundTest {
protected:
    void TearDown() override
    {
        StopMusic();
        SetMusicPlayerOpener(nullptr);
        UseRealClock();
        SoundTest::TearDown();
    }
    // PlayMusic and the two frame ends after which a new track sounds.
    static void PlayMusicAndStart(const char* file, int loop)
    {
        PlayMusic(file, loop);
        MusicLoopStep();
        MusicLoopStep();
    }
    // Mixes frames frames once the music's decoding has caught up, as it does long before an
    // audio device asks.
    std::vector<int16_t> Pull(int frames)
    {
        if (gMusicWindow) {
            EXPECT_TRUE(gMusicWindow->WaitForDecoding(10000));
        }
        return SoundTest::Pull(frames);
    }
};

TEST_F(MusicTest, PlaysAnMp3ToItsEnd)
{
    std::string file = WriteFile("tune.mp3", EncodeMp3(0.5, 22050, 1));
    PlayMusicAndStart(file.c_str(), 0);
    EXPECT_EQ(gLastErrorCode, 0);
    ASSERT_NE(gMusicWindow, nullptr);
    EXPECT_NEAR(gMusicWindow->Length(), 500, 100);  // encoder delay and padding
    EXPECT_EQ(IsMusicPlaying(), 1);
    std::vector<int16_t> out = Pull(AUDIO_RATE / 4);
    int loud = 0;
    for (int16_t s : out) loud += std::abs(s) > 1000;
    EXPECT_GT(loud, 1000);
    EXPECT_NEAR(gMusicWindow->Position(), 250, 2);
    Pull(AUDIO_RATE);
    EXPECT_EQ(gMusicWindow->Position(), gMusicWindow->End());
    EXPECT_EQ(IsMusicPlaying(), 0);  // finished, the player still open
    EXPECT_NE(gMusicWindow, nullptr);
}

TEST_F(MusicTest, ResamplesToTheDeviceRateAndFollowsTheVolume)
{
    std::string file = WriteFile("tune.mp3", EncodeMp3(1.0, 44100, 2));
    PlayMusicAndStart(file.c_str(), 0);
    ASSERT_NE(gMusicWindow, nullptr);
    EXPECT_NEAR(gMusicWindow->Length(), 1000, 100);
    Pull(AUDIO_RATE / 10);
    auto Peak = [&](int frames) {
        int peak = 0;
        for (int16_t s : Pull(frames)) peak = std::max(peak, std::abs(static_cast<int>(s)));
        return peak;
    };
    int full = Peak(AUDIO_RATE / 10);
    EXPECT_GT(full, 8000);
    SetMusicVolume(0.06);
    EXPECT_NEAR(Peak(AUDIO_RATE / 10), full * 0.06, full * 0.02);
    PauseMusic(1);
    EXPECT_EQ(Peak(100), 0);
    EXPECT_EQ(IsMusicPlaying(), 1);  // paused counts as playing
    PauseMusic(0);
    EXPECT_GT(Peak(AUDIO_RATE / 10), 0);
    StopMusic();
    EXPECT_EQ(gMusicWindow, nullptr);
    EXPECT_EQ(Peak(100), 0);
}

// Nine seconds of a seamless two-second track (whole cycles of its tone), looped, heard as the
// frame loop drives it: 60 frames a second, each ending with the loop step and the device taking
// the frame's time of sound. At either rate the end runs into the start as the tone runs on.
TEST_F(MusicTest, ALoopedTrackGoesOnFromItsStartWithoutAGapOrACut)
{
    FakeClock& clock = UseFakeClock();
    for (int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        std::string file = WriteFile("loop.mp3", EncodeMp3(2.0, rate, 2));
        PlayMusic(file.c_str(), 1);
        ASSERT_NE(gMusicWindow, nullptr);
        std::vector<int16_t> left;
        int64_t pulled = 0;
        for (int frame = 1; frame <= 9 * 60; ++frame) {
            clock.Advance(1000.0 / 60);
            MusicLoopStep();
            int64_t due = int64_t{frame} * AUDIO_RATE / 60;
            std::vector<int16_t> out = Pull(static_cast<int>(due - pulled));
            pulled = due;
            for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
        }
        size_t first = 0;
        while (first < left.size() && std::abs(left[first]) < 1000) ++first;
        ASSERT_LT(first, static_cast<size_t>(AUDIO_RATE / 10));
        // The steepest step of the tone within the first pass.
        int steepest = 0;
        for (size_t i = first + AUDIO_RATE / 10; i < first + AUDIO_RATE; ++i)
            steepest = std::max(steepest, std::abs(left[i] - left[i - 1]));
        ASSERT_GT(steepest, 500);
        size_t quietRun = 0;
        for (size_t i = first + 1; i < left.size(); ++i) {
            quietRun = std::abs(left[i]) < 300 ? quietRun + 1 : 0;
            ASSERT_LT(quietRun, 5u) << "a gap at " << i - first << " frames in";
            ASSERT_LE(std::abs(left[i] - left[i - 1]), steepest * 9 / 8) << "a jump at " << i - first << " frames in";
        }
        EXPECT_LT(gMusicWindow->Position(), gMusicWindow->End());  // within the fifth pass
        StopMusic();
    }
}

// Five starts as the game makes them: PlayMusic in one frame, the game's own volume set in the
// next. Not one sample is louder than that volume.
TEST_F(MusicTest, ATrackStartsAtTheVolumeSetInTheNextFrame)
{
    std::string file = WriteFile("tune.mp3", EncodeMp3(1.0, 44100, 2));  // sounds from its first sample
    for (int start = 0; start < 5; ++start) {
        SCOPED_TRACE(start);
        PlayMusic(file.c_str(), 1);
        int peak = 0;
        for (int frame = 0; frame < 6; ++frame) {
            if (frame == 1) SetMusicVolume(0.06);
            MusicLoopStep();  // the frame's end
            for (int16_t s : Pull(AUDIO_RATE / 60)) peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
        EXPECT_GT(peak, 12000 * 0.06 * 0.7);  // it did start
        EXPECT_LT(peak, 12000 * 0.06 * 1.2);
    }
}

TEST_F(MusicTest, RestartPlaysFromTheBeginningAfterTheEnd)
{
    std::string file = WriteFile("tune.mp3", EncodeMp3(0.3, 22050, 1));
    PlayMusicAndStart(file.c_str(), 0);
    Pull(AUDIO_RATE);
    EXPECT_EQ(IsMusicPlaying(), 0);
    RestartMusic();
    EXPECT_EQ(IsMusicPlaying(), 1);
    EXPECT_EQ(gMusicWindow->Position(), 0);
}

TEST_F(MusicTest, AFileNoDecoderTakesLeavesNoPlayerAndNoError)
{
    std::string file = WriteFile("noise.mp3", Bytes8(3000, 0x55));
    PlayMusic(file.c_str(), 0);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(gMusicWindow, nullptr);
    EXPECT_EQ(IsMusicPlaying(), 0);
}

// A source of constant frames that stops at a gate after its first rewind, as a slow stream
// does, until the test opens it; it notes whether it ever ran inside a mix.
struct GatedSource final : MusicSource {
    int total = AUDIO_RATE / 2;
    int gateAt = 4096;
    int made = 0;
    std::mutex lock;
    std::condition_variable changed;
    bool rewound = false;
    bool atGate = false;
    bool open = false;
    std::thread::id mixingThread = std::this_thread::get_id();
    std::atomic<bool> mixing{false};
    std::atomic<bool> ranInAMix{false};

    int Decode(int16_t* out, int frames) override
    {
        if (mixing && std::this_thread::get_id() == mixingThread) ranInAMix = true;
        std::unique_lock<std::mutex> hold(lock);
        if (rewound && made >= gateAt && !open) {
            atGate = true;
            changed.notify_all();
            changed.wait_for(hold, std::chrono::seconds(2), [this] { return open; });
        }
        int n = std::min(frames, total - made);
        for (int i = 0; i < n; ++i) {
            out[2 * i] = 1000;
            out[2 * i + 1] = -1000;
        }
        made += n;
        return n;
    }
    void Rewind() override
    {
        std::lock_guard<std::mutex> hold(lock);
        made = 0;
        rewound = true;
    }
    int LengthMs() const override { return static_cast<int>(int64_t{total} * 1000 / AUDIO_RATE); }
};

GatedSource* gGated = nullptr;

class SlowMusicTest : public MusicTest {
protected:
    // Mixes frames frames as the audio thread does, noting it for the source.
    std::vector<int16_t> Mix(int frames, bool waitForDecoding)
    {
        if (waitForDecoding && gMusicWindow) {
            EXPECT_TRUE(gMusicWindow->WaitForDecoding(10000));
        }
        gGated->mixing = true;
        std::vector<int16_t> out = SoundTest::Pull(frames);
        gGated->mixing = false;
        return out;
    }
};

TEST_F(SlowMusicTest, ASlowStreamIsDecodedAheadAndNeverInsideTheMix)
{
    auto owned = std::make_unique<GatedSource>();
    gGated = owned.get();
    static std::unique_ptr<GatedSource> pending;
    pending = std::move(owned);
    SetMusicPlayerOpener([](const char*) { return MakeMusicPlayer(std::move(pending)); });
    PlayMusicAndStart(WriteFile("slow.mp3", {1}).c_str(), 0);
    ASSERT_NE(gMusicWindow, nullptr);
    EXPECT_EQ(gMusicWindow->End(), 500);
    {
        std::unique_lock<std::mutex> hold(gGated->lock);
        ASSERT_TRUE(gGated->changed.wait_for(hold, std::chrono::seconds(10), [] { return gGated->atGate; }));
    }

    // The stream is stuck: what was decoded before plays, and sound calls go through meanwhile.
    std::vector<int16_t> out = Mix(4096, false);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{1000}), 4096);
    EXPECT_EQ(gMusicWindow->Position(), 4096 * 1000 / AUDIO_RATE);
    SetMusicVolume(0.5);
    out = Mix(100, false);  // nothing decoded yet: silence, and no end
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{0}), 200);
    EXPECT_EQ(IsMusicPlaying(), 1);

    // The stream goes on: the rest at the new volume, then the end as before.
    {
        std::lock_guard<std::mutex> hold(gGated->lock);
        gGated->open = true;
    }
    gGated->changed.notify_all();
    out = Mix(AUDIO_RATE / 2 - 4096, true);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{500}), AUDIO_RATE / 2 - 4096);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{-500}), AUDIO_RATE / 2 - 4096);
    Mix(100, true);
    EXPECT_EQ(gMusicWindow->Position(), gMusicWindow->End());
    EXPECT_EQ(IsMusicPlaying(), 0);
    EXPECT_FALSE(gGated->ranInAMix);
}

// ---- The commands' rules over a player that records what it is told

struct Recorded {
    std::vector<std::string> calls;
    int length = 300;
    int position = 0;
    bool alive = false;
    bool loopsItself = false;
};
Recorded gRec;

class RecordingPlayer final : public MusicPlayer {
public:
    RecordingPlayer() { gRec.alive = true; }
    ~RecordingPlayer() override { gRec.alive = false; }
    int Length() override { return gRec.length; }
    int Position() override { return gRec.position; }
    int End() override { return gRec.length; }
    void Play() override { gRec.calls.push_back("play"); }
    void SeekToStart() override { gRec.calls.push_back("seek"); }
    void Stop() override { gRec.calls.push_back("stop"); }
    void Pause() override { gRec.calls.push_back("pause"); }
    void Resume() override { gRec.calls.push_back("resume"); }
    void SetVolume(int v) override { gRec.calls.push_back("volume " + std::to_string(v)); }
    bool SetLooping(bool loop) override { return loop && gRec.loopsItself; }
};

class MusicRulesTest : public MusicTest {
protected:
    void SetUp() override
    {
        MusicTest::SetUp();
        gRec = Recorded{};
        clock_ = &UseFakeClock();
        SetMusicPlayerOpener([](const char*) -> std::unique_ptr<MusicPlayer> { return std::make_unique<RecordingPlayer>(); });
        file_ = WriteFile("any.mp3", {1});
    }
    FakeClock* clock_ = nullptr;
    std::string file_;
};

TEST_F(MusicRulesTest, VolumeIsSentOnlyWhenItChanges)
{
    SetMusicVolume(0.06);  // no player yet: the cache only
    PlayMusic(file_.c_str(), 1);
    EXPECT_EQ(gRec.calls, (std::vector<std::string>{"seek", "volume 1000"}));
    gRec.calls.clear();
    for (int i = 0; i < 3; ++i) SetMusicVolume(0.06);
    EXPECT_EQ(gRec.calls, (std::vector<std::string>{"volume 60"}));
    PlayMusic(file_.c_str(), 1);
    gRec.calls.clear();
    SetMusicVolume(0.06);
    EXPECT_EQ(gRec.calls, (std::vector<std::string>{"volume 60"}));
}

TEST_F(MusicRulesTest, LoopingRestartsAtTheDeadline)
{
    struct Case {
        int length, period;
    };
    for (Case c : {Case{300, 500}, Case{-1, 500}, Case{499, 500}, Case{2000, 2000}}) {
        SCOPED_TRACE(c.length);
        gRec.length = c.length;
        PlayMusic(file_.c_str(), 1);
        gRec.calls.clear();
        clock_->Advance(c.period - 1);
        MusicLoopStep();
        EXPECT_TRUE(gRec.calls.empty());
        clock_->Advance(1);
        MusicLoopStep();
        EXPECT_EQ(gRec.calls, (std::vector<std::string>{"play", "seek", "play"}));
        EXPECT_DOUBLE_EQ(gMusicLoopDeadline, ClockMs() + c.period);
    }
}

// A player that loops itself has gone on from its start already: the deadline moves on and
// the player is left alone. A file shorter than the shortest period still waits for its restart.
TEST_F(MusicRulesTest, APlayerThatLoopsItselfIsNotRestarted)
{
    struct Case {
        int length;
        bool loopsItself;
        bool restarted;
    };
    for (Case c : {Case{2000, true, false}, Case{500, true, false}, Case{499, true, true}, Case{2000, false, true}}) {
        SCOPED_TRACE(::testing::Message() << c.length << (c.loopsItself ? " loops itself" : ""));
        gRec.length = c.length;
        gRec.loopsItself = c.loopsItself;
        PlayMusic(file_.c_str(), 1);
        gRec.calls.clear();
        int period = std::max(c.length, 500);
        for (int round = 1; round <= 3; ++round) {
            clock_->Advance(period);
            MusicLoopStep();
            EXPECT_DOUBLE_EQ(gMusicLoopDeadline, ClockMs() + period);
        }
        EXPECT_EQ(std::count(gRec.calls.begin(), gRec.calls.end(), "seek"), c.restarted ? 3 : 0);
    }
}

TEST_F(MusicRulesTest, ANewTrackSoundsFromTheSecondFrameEnd)
{
    PlayMusic(file_.c_str(), 0);
    EXPECT_EQ(gRec.calls, (std::vector<std::string>{"seek", "volume 1000"}));
    MusicLoopStep();
    EXPECT_EQ(gRec.calls.size(), 2u);
    SetMusicVolume(0.06);
    MusicLoopStep();
    EXPECT_EQ(gRec.calls, (std::vector<std::string>{"seek", "volume 1000", "volume 60", "play"}));
    MusicLoopStep();
    EXPECT_EQ(gRec.calls.size(), 4u);
    // Paused before it sounded: it starts on resume, not before.
    PlayMusic(file_.c_str(), 0);
    PauseMusic(1);
    gRec.calls.clear();
    MusicLoopStep();
    MusicLoopStep();
    EXPECT_TRUE(gRec.calls.empty());
    PauseMusic(0);
    EXPECT_EQ(gRec.calls, (std::vector<std::string>{"play", "resume"}));
}

TEST_F(MusicRulesTest, PauseMovesTheDeadline)
{
    gRec.length = 3000;
    PlayMusic(file_.c_str(), 1);
    double deadline = gMusicLoopDeadline;
    PauseMusic(1);
    EXPECT_DOUBLE_EQ(gMusicLoopDeadline, -deadline);
    clock_->Advance(2000);
    MusicLoopStep();  // nothing while paused
    PauseMusic(0);
    EXPECT_DOUBLE_EQ(gMusicLoopDeadline, deadline + 2000);
    EXPECT_EQ(gRec.calls.back(), "resume");
}

TEST_F(MusicRulesTest, IsMusicPlaying)
{
    EXPECT_EQ(IsMusicPlaying(), 0);  // no player
    gRec.length = 1000;
    PlayMusic(file_.c_str(), 1);
    gRec.position = 1000;  // at the end, the restart not yet due
    EXPECT_EQ(IsMusicPlaying(), 1);
    PlayMusic(file_.c_str(), 0);
    EXPECT_EQ(IsMusicPlaying(), 0);
    gRec.position = 999;
    EXPECT_EQ(IsMusicPlaying(), 1);
}

TEST_F(MusicRulesTest, AFileThatDoesNotResolveStopsTheOldMusic)
{
    PlayMusic(file_.c_str(), 1);
    ASSERT_TRUE(gRec.alive);
    PlayMusic((dir_ / "missing.mp3").string().c_str(), 1);
    EXPECT_EQ(gLastErrorCode, 3);
    EXPECT_FALSE(gRec.alive);
    EXPECT_EQ(gMusicWindow, nullptr);
    EXPECT_DOUBLE_EQ(gMusicLoopDeadline, 0.0);
    EXPECT_EQ(MusicPathRef().c_str(), (dir_ / "missing.mp3").string());
}

TEST_F(MusicRulesTest, WithoutAPlayerTheLoopStillReArms)
{
    SetMusicPlayerOpener([](const char*) -> std::unique_ptr<MusicPlayer> { return nullptr; });
    PlayMusic(file_.c_str(), 1);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(IsMusicPlaying(), 0);
    double first = gMusicLoopDeadline;
    clock_->Advance(500);
    MusicLoopStep();
    EXPECT_DOUBLE_EQ(gMusicLoopDeadline, first + 500);
    PauseMusic(1);  // nothing without a player
    EXPECT_GT(gMusicLoopDeadline, 0);
}

TEST_F(MusicRulesTest, StopMusicClearsTheState)
{
    PlayMusic(file_.c_str(), 1);
    SetMusicVolume(0.5);
    StopMusic();
    EXPECT_EQ(gMusicWindow, nullptr);
    EXPECT_DOUBLE_EQ(gMusicLoopDeadline, 0.0);
    EXPECT_DOUBLE_EQ(gMusicVolumeCache, -1.0);
    EXPECT_FALSE(gRec.alive);
}

}  // namespace
