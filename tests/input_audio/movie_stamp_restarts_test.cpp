// Where stamps that start again continue a movie's time line: packets of the pictures (slot 0)
// and the sound (slot 1) go in with their stamps and durations in seconds, and come out moved.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "input_audio/movie_stamp_restarts_internal.h"

namespace {

constexpr double PICTURE = 1.0 / 60;
constexpr double SOUND = 0.025;

// Feeds a stream's packets from..to seconds, step apart; the offset the last one got.
double Feed(MovieStampRestarts& r, int slot, double from, double to, double step)
{
    double offset = 0;
    for (double at = from; at < to - step / 2; at += step) offset = r.Offset(slot, at, step);
    return offset;
}

// Stamps in order, the stamps' own noise (a frame stamped a little off, sound stored behind the
// pictures, which each stream's own stamps do not see), and gaps forward up to JUMP_MIN_S are
// left as they are, as is every jump where the container does not allow its stamps to start
// again.
TEST(MovieStampRestarts, StampsThatDoNotStartAgainAreLeftAsTheyAre)
{
    MovieStampRestarts allowed(true);
    EXPECT_EQ(Feed(allowed, 0, 0, 2, PICTURE), 0);
    EXPECT_EQ(Feed(allowed, 1, 0, 2, SOUND), 0);
    EXPECT_EQ(allowed.Offset(1, 2 - 0.05, SOUND), 0);  // a frame stamped a little back
    EXPECT_EQ(allowed.Offset(0, 2 + 9, PICTURE), 0);    // a gap of 9 s
    EXPECT_EQ(allowed.Offset(1, 2 + 9, SOUND), 0);

    // Sound stored 0.7 s behind the pictures: each stream's stamps go on in order.
    MovieStampRestarts behind(true);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(behind.Offset(0, i * PICTURE, PICTURE), 0) << i;
        if (i * PICTURE >= 0.7) {
            EXPECT_EQ(behind.Offset(1, i * PICTURE - 0.7, PICTURE), 0) << i;
        }
    }

    MovieStampRestarts other(false);
    Feed(other, 0, 0, 2, PICTURE);
    Feed(other, 1, 0, 2, SOUND);
    EXPECT_EQ(other.Offset(0, 0, PICTURE), 0);
    EXPECT_EQ(other.Offset(1, 0, SOUND), 0);
    EXPECT_EQ(other.Offset(0, 36000, PICTURE), 0);
}

// Where the stamps may start again, a stream's jump back of more than 0.1 s, or either way of
// more than 10 s, continues the time line where the streams had reached; a packet without a
// stamp, or with one that is not finite, is moved as the packets before it.
TEST(MovieStampRestarts, JumpsBackAndFarJumpsContinueTheLine)
{
    struct Case {
        const char* name;
        double jumpTo;  // s: the pictures' stamps after 2 s of pictures and sound start here
        double moved;   // s: the offset they get
    };
    const Case cases[] = {
        {"back 0.2 s", 2 - 0.2, 0.2},
        {"back 0.5 s", 2 - 0.5, 0.5},
        {"back to 0", 0, 2},
        {"forward 11 s", 2 + 11, -11},
        {"forward 10 h", 2 + 36000, -36000},
        {"back 10 h", 2 - 36000, 36000},
        // A wrap of 33-bit stamps at 90 kHz the library did not take out.
        {"back 2^33 ticks", 2 - 8589934592.0 / 90000, 8589934592.0 / 90000},
    };
    for (const Case& c : cases) {
        MovieStampRestarts r(true);
        Feed(r, 0, 0, 2, PICTURE);
        Feed(r, 1, 0, 2, PICTURE);
        EXPECT_NEAR(Feed(r, 0, c.jumpTo, c.jumpTo + 1, PICTURE), c.moved, 1e-6) << c.name;
        EXPECT_NEAR(Feed(r, 1, c.jumpTo, c.jumpTo + 1, PICTURE), c.moved, 1e-6) << c.name;
        EXPECT_NEAR(r.Offset(0, std::nan(""), 0), c.moved, 1e-6) << c.name;
    }
}

// A picture stamped far out (a broken recording) is two discontinuities: it follows the picture
// before it, and the picture after it follows it, so the line goes on as it was.
TEST(MovieStampRestarts, ALoneStrayStampGoesOutAndBack)
{
    for (double stray : {36000.0, -36000.0, 20.0}) {
        MovieStampRestarts r(true);
        Feed(r, 0, 0, 2, PICTURE);
        Feed(r, 1, 0, 2, SOUND);
        EXPECT_NEAR(2 + stray + r.Offset(0, 2 + stray, PICTURE), 2, 1e-6) << stray;
        EXPECT_NEAR(r.Offset(0, 2 + PICTURE, PICTURE), 0, 1e-6) << stray;
        EXPECT_NEAR(Feed(r, 1, 2, 3, SOUND), 0, 1e-6) << stray;
        EXPECT_NEAR(Feed(r, 0, 2 + 2 * PICTURE, 3, PICTURE), 0, 1e-6) << stray;
    }
    // A stream's first packet far from the other's stamps follows them.
    MovieStampRestarts first(true);
    Feed(first, 0, 0, 2, PICTURE);
    EXPECT_NEAR(first.Offset(1, 36000, SOUND), 2 - 36000, 1e-6);
    MovieStampRestarts late(true);
    Feed(late, 0, 0, 2, PICTURE);
    EXPECT_EQ(late.Offset(1, 1.5, SOUND), 0);  // sound that starts late, stored with its pictures
}

// Packets without a duration end a step after their stamp: the line goes on a picture after the
// last, not at its stamp.
TEST(MovieStampRestarts, PacketsWithoutADurationEndAStepOn)
{
    MovieStampRestarts r(true);
    // Durations unknown.
    for (double at = 0.5; at < 2 - PICTURE / 2; at += PICTURE) r.Offset(0, at, 0);
    EXPECT_NEAR(r.Offset(0, 0.5, 0), 2 - 0.5, 1e-6);
}

// Two files joined: the second's stamps start again from its own start. Whichever stream comes
// first after the join sets the offset to the later end of the two streams, and the other stream
// takes the same one, so that the second file's pictures and sound stay in step.
TEST(MovieStampRestarts, AJoinFollowsTheLaterEndOfTheStreamsForBoth)
{
    struct Case {
        const char* name;
        double pictureEnd;
        double soundEnd;
        int firstAfter;  // the slot whose packet comes first after the join
    };
    const Case cases[] = {
        {"pictures first", 8.0, 8.0, 0},
        {"sound first", 8.0, 8.0, 1},
        {"sound longer", 8.0, 8.5, 0},
        {"pictures longer", 9.0, 8.0, 1},
    };
    for (const Case& c : cases) {
        MovieStampRestarts r(true);
        Feed(r, 0, 0.5, c.pictureEnd, PICTURE);
        Feed(r, 1, 0.5, c.soundEnd, SOUND);
        const double later = std::max(c.pictureEnd, c.soundEnd);
        // The second file starts at 0.5 s, as the first did.
        EXPECT_NEAR(r.Offset(c.firstAfter, 0.5, 0.01), later - 0.5, 1e-9) << c.name;
        EXPECT_NEAR(Feed(r, 1 - c.firstAfter, 0.5, 3, 0.01), later - 0.5, 1e-9) << c.name;
        EXPECT_NEAR(Feed(r, c.firstAfter, 0.51, 3, 0.01), later - 0.5, 1e-9) << c.name;
        // A third file joined on starts again after the second.
        EXPECT_NEAR(r.Offset(0, 0.5, 0.01), later - 0.5 + 2.5, 1e-9) << c.name;
    }
}

// A picture's stamp further from the picture before it than a sane picture's length is placed a
// picture after it, and the pictures after it are not held behind it; honest pictures (any
// steps within that length, B-pictures' stamps in presentation order) go by their stamps.
TEST(MoviePictureTimes, StrayStampsArePlacedAtTheirNeighboursPace)
{
    constexpr double MS = 1000.0 / 30;
    struct Case {
        const char* name;
        double gapMax;
        bool firstFromStart;
        std::vector<double> stamps;  // ms, in presentation order
        std::vector<double> placed;
    };
    const double hour = 3600.0 * 1000;
    const Case cases[] = {
        {"in order", MoviePictureTimes::GAP_MAX_MS, true, {0, MS, 2 * MS, 3 * MS}, {0, MS, 2 * MS, 3 * MS}},
        {"slides a minute apart", MoviePictureTimes::GAP_MAX_MS, true, {0, 60000, 120000}, {0, 60000, 120000}},
        {"late first picture", MoviePictureTimes::GAP_MAX_MS, true, {1000, 1000 + MS}, {1000, 1000 + MS}},
        {"a stamp a little back", MoviePictureTimes::GAP_MAX_MS, true, {0, MS, MS / 2, 3 * MS}, {0, MS, MS, 3 * MS}},
        {"+10 h", MoviePictureTimes::GAP_MAX_MS, true, {0, MS, 10 * hour + 2 * MS, 3 * MS, 4 * MS},
         {0, MS, 2 * MS, 3 * MS, 4 * MS}},
        {"-10 h", MoviePictureTimes::GAP_MAX_MS, true, {0, MS, -10 * hour + 2 * MS, 3 * MS, 4 * MS},
         {0, MS, 2 * MS, 3 * MS, 4 * MS}},
        {"last +10 h", MoviePictureTimes::GAP_MAX_MS, true, {0, MS, 2 * MS, 10 * hour}, {0, MS, 2 * MS, 3 * MS}},
        {"first +10 h", MoviePictureTimes::GAP_MAX_MS, true, {10 * hour, MS, 2 * MS}, {0, MS, 2 * MS}},
        {"all after +10 h", MoviePictureTimes::GAP_MAX_MS, true, {0, MS, 10 * hour, 10 * hour + MS},
         {0, MS, 2 * MS, 3 * MS}},
        {"+20 s in a stream", MoviePictureTimes::GAP_MAX_DISCONTINUOUS_MS, false, {0, MS, 20000 + 2 * MS, 3 * MS},
         {0, MS, 2 * MS, 3 * MS}},
        {"pictures start 20 s in", MoviePictureTimes::GAP_MAX_DISCONTINUOUS_MS, false, {20000, 20000 + MS},
         {20000, 20000 + MS}},
    };
    for (const Case& c : cases) {
        MoviePictureTimes times(c.gapMax, c.firstFromStart);
        for (size_t i = 0; i < c.stamps.size(); ++i) {
            EXPECT_NEAR(times.Place(c.stamps[i], MS), c.placed[i], 1e-6) << c.name << ": picture " << i;
        }
    }
    // Without a frame rate, the pace is the last step between honest stamps; an unstamped
    // picture goes with the one before it.
    MoviePictureTimes times;
    EXPECT_EQ(times.Place(0, 0), 0);
    EXPECT_EQ(times.Place(40, 0), 40);
    EXPECT_EQ(times.Place(10 * hour, 0), 80);
    EXPECT_EQ(times.Place(std::nullopt, 0), 80);
    EXPECT_EQ(times.Place(120, 0), 120);
}

// Stamps of any size, joins without end: the offset stays within its bound and finite, and a
// stamp that is not finite changes nothing.
TEST(MovieStampRestarts, OffsetsOfAnySizeAreBounded)
{
    MovieStampRestarts r(true);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(r.Offset(0, std::nan(""), 1), 0);
    EXPECT_EQ(r.Offset(0, inf, 1), 0);
    EXPECT_EQ(r.Offset(2, 0, 1), 0);  // no such stream
    double offset = 0;
    for (int i = 0; i < 1000; ++i) {
        r.Offset(0, 1e18, 1e18);
        offset = r.Offset(0, -1e18, inf);
        ASSERT_TRUE(std::isfinite(offset));
    }
    EXPECT_LE(offset, MovieStampRestarts::OFFSET_MAX_S);
    EXPECT_GT(offset, 0);

    MoviePictureTimes times;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(std::isfinite(times.Place(i % 2 ? 1e300 : -1e300, inf)));
        ASSERT_TRUE(std::isfinite(times.Place(std::nan(""), 1e300)));
    }
}

}  // namespace
