// The movie's clock on its own: which clock leads, how it hands over, and where the play ends.
// Times are given as the frames the mixer has taken and ClockMs.
#include <gtest/gtest.h>

#include <cstdint>

#include "input_audio/movie_clock_internal.h"
#include "platform/audio.h"

namespace {

// Stereo frames of sound in ms (a whole number of them for multiples of 20 ms).
constexpr int64_t Frames(int64_t ms) { return ms * AUDIO_RATE / 1000; }

TEST(MovieClock, TheSoundLeadsUntilToldOtherwiseAndReadingChangesNothing)
{
    MovieClock clock;
    clock.Reset(true);
    clock.Start(1000.0);
    EXPECT_EQ(clock.Ms(0, 1000.0), 0);
    EXPECT_EQ(clock.Ms(Frames(260), 5000.0), 260);  // the mixer's frames, not ClockMs
    // The sound runs dry at 260 ms: read as often as may be, the clock stands there until the
    // player hands it over.
    for (double now : {6000.0, 7000.0, 9000.0}) EXPECT_EQ(clock.Ms(Frames(260), now), 260);
    EXPECT_TRUE(clock.SoundLeads());
    EXPECT_EQ(clock.Frames(Frames(260), 9000.0), Frames(260));
}

// From the sound to milliseconds and back, the clock goes on where it stood, without a jump.
TEST(MovieClock, HandsOverBetweenSoundAndMillisecondsWithoutAJump)
{
    MovieClock clock;
    clock.Reset(true);
    clock.Start(0.0);
    clock.LeadByMs(Frames(400), 3000.0);
    EXPECT_FALSE(clock.SoundLeads());
    EXPECT_EQ(clock.Ms(Frames(400), 3000.0), 400);
    EXPECT_EQ(clock.Ms(0, 3100.0), 500);  // the mixer's frames count no more
    EXPECT_EQ(clock.Frames(0, 3100.0), Frames(500));
    // Sound comes again at 500 ms on the time line, the mixer having taken 400 ms of it so far.
    clock.LeadBySound(clock.Frames(0, 3100.0), Frames(400));
    EXPECT_TRUE(clock.SoundLeads());
    EXPECT_EQ(clock.Ms(Frames(400), 9999.0), 500);
    EXPECT_EQ(clock.Ms(Frames(460), 9999.0), 560);
    // A second hand-over while milliseconds lead changes nothing.
    clock.LeadByMs(Frames(460), 4000.0);
    clock.LeadByMs(Frames(980), 4100.0);
    EXPECT_EQ(clock.Ms(0, 4100.0), 660);
}

// While milliseconds lead, a stopped clock stands, and starts again where it stood; a clock not
// yet started stands at 0.
TEST(MovieClock, MillisecondsStandWhileStopped)
{
    MovieClock clock;
    clock.Reset(false);
    EXPECT_EQ(clock.Ms(0, 5000.0), 0);
    clock.Start(5000.0);
    EXPECT_EQ(clock.Ms(0, 5200.0), 200);
    clock.Stop(0, 5300.0);
    EXPECT_EQ(clock.Ms(0, 9000.0), 300);
    clock.Start(9000.0);
    EXPECT_EQ(clock.Ms(0, 9050.0), 350);
    clock.Reset(false);
    EXPECT_EQ(clock.Ms(0, 9050.0), 0);
    EXPECT_EQ(clock.ShownUntil(), 0);
    EXPECT_FALSE(clock.EndBound());
}

// The play ends once nothing is left and the last picture shown has had its time (a picture of
// unknown duration lasts as long as the gap before it), or at the bound, whichever comes first.
TEST(MovieClock, EndsAfterTheLastPictureOrAtTheBound)
{
    MovieClock clock;
    clock.Reset(false);
    clock.Start(0.0);
    clock.Shown(0, 40);
    clock.Shown(40, 40);
    EXPECT_EQ(clock.ShownUntil(), 80);
    clock.Shown(100, 0);
    EXPECT_EQ(clock.ShownUntil(), 160);  // the gap before it, 60 ms
    struct Case {
        bool nothingLeft;
        double now;
        bool ended;
    };
    const Case cases[] = {
        {true, 159.0, false}, {true, 160.0, true}, {false, 160.0, false}, {false, 1e9, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clock.Ended(c.nothingLeft, 0, c.now), c.ended) << c.nothingLeft << " at " << c.now;
    }
    clock.EndBy(5000);
    clock.EndBy(7000);  // an earlier bound stands
    EXPECT_TRUE(clock.EndBound());
    EXPECT_FALSE(clock.Ended(false, 0, 4999.0));
    EXPECT_TRUE(clock.Ended(false, 0, 5000.0));
}

}  // namespace
