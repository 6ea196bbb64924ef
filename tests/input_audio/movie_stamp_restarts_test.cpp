// Where stamps that start again continue a movie's time line: packets of the pictures (slot 0)
// and the sound (slot 1) go in with their stamps and durations in seconds, and come out moved.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

// Stamps in order, the stamps' own reordering (B-pictures a few pictures back, sound stored
// behind), and jumps forward are left as they are, as is every jump where the container does not
// allow its stamps to start again.
TEST(MovieStampRestarts, StampsThatDoNotStartAgainAreLeftAsTheyAre)
{
    MovieStampRestarts allowed(true);
    EXPECT_EQ(Feed(allowed, 0, 0, 2, PICTURE), 0);
    EXPECT_EQ(Feed(allowed, 1, 0, 2, SOUND), 0);
    EXPECT_EQ(allowed.Offset(0, 2 - 3 * PICTURE, PICTURE), 0);
    EXPECT_EQ(allowed.Offset(0, 2 - 0.9, PICTURE), 0);
    EXPECT_EQ(allowed.Offset(1, 30, SOUND), 0);
    EXPECT_EQ(allowed.Offset(0, 30, PICTURE), 0);

    MovieStampRestarts other(false);
    Feed(other, 0, 0, 2, PICTURE);
    Feed(other, 1, 0, 2, SOUND);
    EXPECT_EQ(other.Offset(0, 0, PICTURE), 0);
    EXPECT_EQ(other.Offset(1, 0, SOUND), 0);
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
}

}  // namespace
