// A movie file's streams on one time line: packets of the pictures (stream 0) and the sound
// (stream 1) go in with their stamps and durations, and their stamps come out moved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "input_audio/movie_time_line_internal.h"

namespace {

constexpr double PICTURE = 1.0 / 60;
constexpr double SOUND = 0.025;
// MPEG's 90 kHz ticks.
constexpr MovieTick TICK{1, 90000};

int64_t Ticks(double s) { return std::llround(s * 90000); }

// Seconds the stream's stamps are moved by now.
double Moved(const MovieTimeLine& line, int stream) { return line.Move(stream, 0, TICK) / 90000.0; }

// Feeds a stream's packets from..to seconds, step apart (each step long); the seconds the stream
// is moved by after the last.
double Feed(MovieTimeLine& line, int stream, double from, double to, double step)
{
    for (double at = from; at < to - step / 2; at += step) line.Take(stream, Ticks(at), Ticks(step), TICK);
    return Moved(line, stream);
}

// Stamps in order, the stamps' own noise (a frame stamped a little back), gaps forward within the
// sane length, and sound stored behind its pictures (each stream is held to its own stamps) are
// left as they are, in every container.
TEST(MovieTimeLine, HonestStampsAndGapsWithinTheSaneLengthAreLeft)
{
    for (bool discontinuous : {true, false}) {
        const double gap = discontinuous ? 9 : 3000;
        MovieTimeLine line(discontinuous);
        EXPECT_EQ(Feed(line, 0, 0, 2, PICTURE), 0);
        EXPECT_EQ(Feed(line, 1, 0, 2, SOUND), 0);
        line.Take(1, Ticks(2 - 0.05), Ticks(SOUND), TICK);  // a frame stamped a little back
        EXPECT_EQ(Moved(line, 1), 0);
        EXPECT_EQ(Feed(line, 0, 2 + gap, 3 + gap, PICTURE), 0);
        EXPECT_EQ(Feed(line, 1, 2 + gap, 3 + gap, SOUND), 0);
        EXPECT_NEAR(static_cast<double>(*line.EndS()), 3 + gap, 1e-3);

        MovieTimeLine behind(discontinuous);
        for (int i = 0; i < 300; ++i) {
            behind.Take(0, Ticks(i * PICTURE), Ticks(PICTURE), TICK);
            if (i * PICTURE >= 0.7) behind.Take(1, Ticks(i * PICTURE - 0.7), Ticks(PICTURE), TICK);
            ASSERT_EQ(Moved(behind, 0), 0) << i;
            ASSERT_EQ(Moved(behind, 1), 0) << i;
        }
    }
}

// After 2 s of pictures and sound, one stream's stamps jump: more than 0.1 s back, or further
// ahead than the sane length (10 s where the stamps may start again, an hour elsewhere), is a
// break: that stream follows on where it had reached, and the other is left where it is. A gap
// ahead within the sane length stays. A packet without a stamp is moved as the one before it.
TEST(MovieTimeLine, ABreakMovesItsStreamOntoItsOwnContinuation)
{
    struct Case {
        const char* name;
        bool discontinuous;
        double jumpTo;  // s: the stream's stamps after 2 s start here
        double moved;   // s: what that stream is moved by
    };
    const Case cases[] = {
        {"back 0.2 s", true, 2 - 0.2, 0.2},
        {"back 0.5 s, elsewhere", false, 2 - 0.5, 0.5},
        {"back to 0", true, 0, 2},
        {"back 12 s, elsewhere", false, 2 - 12, 12},
        {"ahead 5 s", true, 2 + 5, 0},
        {"ahead 12 s", true, 2 + 12, -12},
        {"ahead 12 s, elsewhere", false, 2 + 12, 0},
        {"ahead 2 h", true, 2 + 7200, -7200},
        {"ahead 2 h, elsewhere", false, 2 + 7200, -7200},
        {"back 10 h", false, 2 - 36000, 36000},
        // A wrap of 33-bit stamps at 90 kHz the library did not take out.
        {"back 2^33 ticks", true, 2 - 8589934592.0 / 90000, 8589934592.0 / 90000},
    };
    for (const Case& c : cases) {
        for (int stream : {0, 1}) {
            const std::string name = std::string(c.name) + (stream == 0 ? ", pictures" : ", sound");
            MovieTimeLine line(c.discontinuous);
            Feed(line, 0, 0, 2, PICTURE);
            Feed(line, 1, 0, 2, PICTURE);
            EXPECT_NEAR(Feed(line, stream, c.jumpTo, c.jumpTo + 1, PICTURE), c.moved, 1e-4) << name;
            EXPECT_NEAR(Feed(line, 1 - stream, 2, 3, PICTURE), 0, 1e-9) << name;
            line.Take(stream, std::nullopt, 0, TICK);
            EXPECT_NEAR(Moved(line, stream), c.moved, 1e-4) << name;
            // Both jumping alike, each follows on.
            MovieTimeLine both(c.discontinuous);
            Feed(both, 0, 0, 2, PICTURE);
            Feed(both, 1, 0, 2, SOUND);
            EXPECT_NEAR(Feed(both, 0, c.jumpTo, c.jumpTo + 1, PICTURE), c.moved, 1e-4) << name;
            EXPECT_NEAR(Feed(both, 1, c.jumpTo, c.jumpTo + 1, SOUND), c.moved, 1e-4) << name;
        }
    }
}

// A packet stamped out of line (a broken recording), far out or within the sane length, the
// packet after it back in line: its stream goes on without a gap, the other is not moved.
TEST(MovieTimeLine, ALoneStrayStampGoesOutAndBack)
{
    for (bool discontinuous : {true, false}) {
        for (double stray : {36000.0, -36000.0, -0.5, 0.5, 5.0, 2e12}) {
            for (int stream : {0, 1}) {
                MovieTimeLine line(discontinuous);
                Feed(line, 0, 0, 2, PICTURE);
                Feed(line, 1, 0, 2, PICTURE);
                line.Take(stream, Ticks(2 + stray), Ticks(PICTURE), TICK);
                // Far out or back, it is placed in line; ahead within the sane length, it is left
                // where it is (the next packet tells it strayed).
                const double placed = stray > 0 && stray < line.AheadMaxS() ? 2 + stray : 2;
                EXPECT_NEAR(line.Move(stream, Ticks(2 + stray), TICK) / 90000.0, placed, 1e-4) << stray;
                EXPECT_NEAR(Feed(line, stream, 2 + PICTURE, 3, PICTURE), 0, 1e-4) << stray;
                EXPECT_NEAR(Feed(line, 1 - stream, 2, 3, PICTURE), 0, 1e-9) << stray;
                EXPECT_NEAR(static_cast<double>(*line.EndS()), 3, 1e-3) << stray;
            }
        }
    }
}

// A stream that starts further than the sane length after the other starts with it: as the file
// opens, by the streams' first stamps, and else at the other's latest stamp when its first packet
// comes. Nearer, a late start stays (sound that starts late, stored with its pictures).
TEST(MovieTimeLine, AStreamStartingFarFromTheOtherIsBroughtOntoTheLine)
{
    MovieTimeLine ts(true);
    ts.Begin(0.0L, 12.0L);
    EXPECT_NEAR(Feed(ts, 0, 0, 2, PICTURE), 0, 1e-9);
    EXPECT_NEAR(Feed(ts, 1, 12, 14, SOUND), -12, 1e-9);
    MovieTimeLine picturesLate(true);
    picturesLate.Begin(12.0L, 0.0L);
    EXPECT_NEAR(Feed(picturesLate, 0, 12, 14, PICTURE), -12, 1e-9);
    MovieTimeLine mkv(false);
    mkv.Begin(0.0L, 12.0L);
    EXPECT_NEAR(Feed(mkv, 1, 12, 14, SOUND), 0, 1e-9);
    MovieTimeLine mkvFar(false);
    mkvFar.Begin(0.0L, 7200.0L);
    EXPECT_NEAR(Feed(mkvFar, 1, 7200, 7202, SOUND), -7200, 1e-9);

    for (bool discontinuous : {true, false}) {
        MovieTimeLine first(discontinuous);
        Feed(first, 0, 0, 2, PICTURE);
        EXPECT_NEAR(Feed(first, 1, 36000, 36001, SOUND), 2 - PICTURE - 36000, 1e-4);
        MovieTimeLine late(discontinuous);
        Feed(late, 0, 0, 2, PICTURE);
        EXPECT_EQ(Feed(late, 1, 1.5, 2, SOUND), 0);
    }
}

// A stream whose packets stop while the other's go on (a still, a hole in the sound) and then
// resume within the sane length of where the other has reached is in line, however long it
// stopped: a still of 12 s or 30 s where the stamps may start again, of 2 h elsewhere. It is a
// break only where it resumes far from both: from its own end and from the other stream (which
// stopped too, or which it passes by more than the sane length), or with no other stream.
TEST(MovieTimeLine, AJumpNearWhereTheOtherStreamHasReachedIsInLine)
{
    struct Case {
        const char* name;
        bool discontinuous;
        int stream;       // the stream that stops at 3 s
        double otherTo;   // s: where the other stream's packets go on to meanwhile (0: none)
        double resumeAt;  // s: where the stream's packets resume
        double moved;     // s: what the stream is moved by
    };
    const Case cases[] = {
        {"a still of 12 s", true, 0, 15, 15, 0},
        {"a still of 30 s", true, 0, 33, 33, 0},
        {"a still of 12 s, the sound stored 2 s ahead", true, 0, 17, 15, 0},
        {"a still of 12 s, the sound stored 2 s behind", true, 0, 13, 15, 0},
        {"a hole of 12 s in the sound", true, 1, 15, 15, 0},
        {"a still of 2 h, elsewhere", false, 0, 7203, 7203, 0},
        {"resuming 12 s past the other", true, 0, 5, 17, 3 - 17},
        {"the other stopped too", true, 0, 3, 15, 3 - 15},
        {"no other stream", true, 0, 0, 15, 3 - 15},
        {"resuming 2 h past the other, elsewhere", false, 0, 5, 7203, 3 - 7203},
    };
    for (const Case& c : cases) {
        MovieTimeLine line(c.discontinuous);
        const int other = 1 - c.stream;
        Feed(line, c.stream, 0, 3, PICTURE);
        if (c.otherTo > 0) EXPECT_NEAR(Feed(line, other, 0, c.otherTo, SOUND), 0, 1e-9) << c.name;
        EXPECT_NEAR(Feed(line, c.stream, c.resumeAt, c.resumeAt + 1, PICTURE), c.moved, 1e-4) << c.name;
        if (c.otherTo > 0) EXPECT_NEAR(Feed(line, other, c.otherTo, c.otherTo + 1, SOUND), 0, 1e-9) << c.name;
    }
    // Both streams jumping 12 s alike where the file stores the sound 0.7 s behind its pictures
    // (an MPEG program stream): the pictures break first and go on 0.7 s; the sound, judged against
    // where they reached on the line, breaks too, and the streams stay in step.
    MovieTimeLine joined(true);
    for (double at = 0; at < 3 - PICTURE / 2; at += PICTURE) {
        joined.Take(0, Ticks(at), Ticks(PICTURE), TICK);
        if (at >= 0.7) joined.Take(1, Ticks(at - 0.7), Ticks(PICTURE), TICK);
    }
    for (double at = 3; at < 5 - PICTURE / 2; at += PICTURE) {
        joined.Take(0, Ticks(at + 12), Ticks(PICTURE), TICK);
        joined.Take(1, Ticks(at - 0.7 + (at - 0.7 >= 3 - 1e-9 ? 12 : 0)), Ticks(PICTURE), TICK);
    }
    EXPECT_NEAR(Moved(joined, 0), -12, 1e-4);
    EXPECT_NEAR(Moved(joined, 1), -12, 1e-4);
}

// Packets without a duration end a step after their stamp: a break goes on a picture after the
// last, not at its stamp. A step of a variable rate is no break.
TEST(MovieTimeLine, PacketsWithoutADurationEndAStepOn)
{
    MovieTimeLine line(true);
    for (double at = 0.5; at < 2 - PICTURE / 2; at += PICTURE) line.Take(0, Ticks(at), 0, TICK);
    line.Take(0, Ticks(0.5), 0, TICK);
    EXPECT_NEAR(Moved(line, 0), 2 - 0.5, 1e-4);

    MovieTimeLine variable(false);
    for (double at : {0.0, 1.0, 1.04, 1.08, 2.0, 2.02}) variable.Take(0, Ticks(at), 0, TICK);
    EXPECT_EQ(Moved(variable, 0), 0);
}

// Files joined end to end (MPEG streams, an Ogg chain), the first of any length: the second's
// stamps start again. Each stream follows on from its own end, whichever comes first after the
// join, and a third file joined on follows the second.
TEST(MovieTimeLine, AJoinFollowsEachStreamsOwnEnd)
{
    struct Case {
        const char* name;
        double pictureEnd;
        double soundEnd;
        int firstAfter;  // the stream whose packet comes first after the join
    };
    const Case cases[] = {
        {"pictures first", 8.0, 8.0, 0},
        {"sound first", 8.0, 8.0, 1},
        {"sound longer", 8.0, 8.5, 0},
        {"pictures longer", 9.0, 8.0, 1},
        {"a part of 0.2 s", 0.7, 0.7, 0},
        {"a part of 0.3 s, sound first", 0.8, 0.75, 1},
    };
    for (const Case& c : cases) {
        MovieTimeLine line(true);
        Feed(line, 0, 0.5, c.pictureEnd, 0.01);
        Feed(line, 1, 0.5, c.soundEnd, 0.01);
        const double ends[] = {c.pictureEnd, c.soundEnd};
        const int other = 1 - c.firstAfter;
        EXPECT_NEAR(Feed(line, c.firstAfter, 0.5, 0.51, 0.01), ends[c.firstAfter] - 0.5, 1e-6) << c.name;
        EXPECT_NEAR(Feed(line, other, 0.5, 3, 0.01), ends[other] - 0.5, 1e-6) << c.name;
        EXPECT_NEAR(Feed(line, c.firstAfter, 0.51, 3, 0.01), ends[c.firstAfter] - 0.5, 1e-6) << c.name;
        EXPECT_NEAR(Feed(line, 0, 0.5, 0.51, 0.01), c.pictureEnd - 0.5 + 2.5, 1e-6) << c.name;
    }
}

// Any 64-bit stamp and duration is taken, the extremes in turn and joins without end: moved
// stamps stay within MOVED_MAX, the line's end finite, and the stream goes on from where it was.
TEST(MovieTimeLine, StampsOfAnySizeAreTaken)
{
    const int64_t most = std::numeric_limits<int64_t>::max();
    const int64_t least = std::numeric_limits<int64_t>::min() + 1;
    for (MovieTick tick : {MovieTick{1, 90000}, MovieTick{1, 1}, MovieTick{1000000, 1}, MovieTick{1, 1000000000}}) {
        MovieTimeLine line(false);
        line.Take(2, 0, 1, tick);  // no such stream
        line.Take(0, 0, 1, MovieTick{0, 1});  // no such tick
        EXPECT_FALSE(line.EndS());
        for (int i = 0; i < 1000; ++i) {
            const int64_t stamp = i % 3 == 0 ? most : i % 3 == 1 ? least : i;
            line.Take(i % 2, stamp, i % 5 == 0 ? most : 1, tick);
            for (int64_t t : {most, least, int64_t{0}, stamp}) {
                const int64_t moved = line.Move(i % 2, t, tick);
                ASSERT_LE(moved, MovieTimeLine::MOVED_MAX);
                ASSERT_GE(moved, -MovieTimeLine::MOVED_MAX);
            }
            ASSERT_TRUE(std::isfinite(static_cast<double>(*line.EndS())));
        }
    }
    // The extremes as stray packets in 90 kHz ticks: each is placed in line, and the stream keeps
    // its place.
    MovieTimeLine line(false);
    Feed(line, 0, 0, 2, PICTURE);
    line.Take(0, most, Ticks(PICTURE), TICK);
    EXPECT_NEAR(line.Move(0, most, TICK) / 90000.0, 2, 1e-4);
    line.Take(0, Ticks(2 + PICTURE), Ticks(PICTURE), TICK);
    line.Take(0, least, Ticks(PICTURE), TICK);
    EXPECT_NEAR(line.Move(0, least, TICK) / 90000.0, 2 + 2 * PICTURE, 1e-4);
    line.Take(0, Ticks(2 + 3 * PICTURE), Ticks(PICTURE), TICK);
    EXPECT_NEAR(Moved(line, 0), 0, 1e-9);
}

// A picture's presentation stamp further from the picture before it than the sane length is
// placed a picture after it, and the pictures after it are not held behind it; honest pictures
// (any steps within that length) go by their stamps.
TEST(MoviePicturePlaces, StrayPresentationStampsArePlacedAtTheirNeighboursPace)
{
    constexpr double MS = 1000.0 / 30;
    struct Case {
        const char* name;
        double aheadMaxS;
        bool firstFromStart;
        std::vector<double> stamps;  // ms, in presentation order
        std::vector<double> placed;
    };
    const double hour = 3600.0 * 1000;
    const double h = MovieTimeLine::AHEAD_MAX_S;
    const double ten = MovieTimeLine::AHEAD_MAX_DISCONTINUOUS_S;
    const Case cases[] = {
        {"in order", h, true, {0, MS, 2 * MS, 3 * MS}, {0, MS, 2 * MS, 3 * MS}},
        {"slides a minute apart", h, true, {0, 60000, 120000}, {0, 60000, 120000}},
        {"late first picture", h, true, {1000, 1000 + MS}, {1000, 1000 + MS}},
        {"a stamp a little back", h, true, {0, MS, MS / 2, 3 * MS}, {0, MS, MS, 3 * MS}},
        {"+10 h", h, true, {0, MS, 10 * hour + 2 * MS, 3 * MS, 4 * MS}, {0, MS, 2 * MS, 3 * MS, 4 * MS}},
        {"-10 h", h, true, {0, MS, -10 * hour + 2 * MS, 3 * MS, 4 * MS}, {0, MS, 2 * MS, 3 * MS, 4 * MS}},
        {"last +10 h", h, true, {0, MS, 2 * MS, 10 * hour}, {0, MS, 2 * MS, 3 * MS}},
        {"first +10 h", h, true, {10 * hour, MS, 2 * MS}, {0, MS, 2 * MS}},
        {"all after +10 h", h, true, {0, MS, 10 * hour, 10 * hour + MS}, {0, MS, 2 * MS, 3 * MS}},
        {"+2e15 s", h, true, {0, MS, 2e18, 3 * MS}, {0, MS, 2 * MS, 3 * MS}},
        {"+20 s in a stream", ten, false, {0, MS, 20000 + 2 * MS, 3 * MS}, {0, MS, 2 * MS, 3 * MS}},
        {"pictures start 20 s in", ten, false, {20000, 20000 + MS}, {20000, 20000 + MS}},
    };
    for (const Case& c : cases) {
        MoviePicturePlaces places(c.aheadMaxS, c.firstFromStart);
        for (size_t i = 0; i < c.stamps.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(places.Place(c.stamps[i], MS)), c.placed[i], 1e-6)
                << c.name << ": picture " << i;
            EXPECT_TRUE(places.Revised().empty()) << c.name << ": picture " << i;
        }
    }
    // Pictures stamped within the sane length out of line, and the next back in line: once it
    // comes, they are placed in line again, a picture apart; a gap that the pictures after it
    // keep stays.
    for (int run : {1, 3}) {
        MoviePicturePlaces places;
        places.Place(0, MS);
        places.Place(MS, MS);
        for (int i = 0; i < run; ++i) EXPECT_NEAR(static_cast<double>(places.Place(5000 + (2 + i) * MS, MS)), 5000 + (2 + i) * MS, 1e-6);
        EXPECT_NEAR(static_cast<double>(places.Place((2 + run) * MS, MS)), (2 + run) * MS, 1e-6) << run;
        ASSERT_EQ(places.Revised().size(), static_cast<size_t>(run));
        for (int i = 0; i < run; ++i) EXPECT_NEAR(static_cast<double>(places.Revised()[static_cast<size_t>(i)]), (2 + i) * MS, 1e-6);
    }
    MoviePicturePlaces hole;
    for (double stamp : {0.0, MS, 5000 + 2 * MS, 5000 + 3 * MS, 5000 + 4 * MS}) {
        EXPECT_NEAR(static_cast<double>(hole.Place(stamp, MS)), stamp, 1e-6);
        EXPECT_TRUE(hole.Revised().empty());
    }
    // Without a frame rate, the pace is the last step between honest stamps, and an unstamped
    // picture follows the one before by it.
    MoviePicturePlaces places;
    EXPECT_EQ(places.Place(0, 0), 0);
    EXPECT_EQ(places.Place(40, 0), 40);
    EXPECT_EQ(places.Place(10 * hour, 0), 80);
    EXPECT_EQ(places.Place(std::nullopt, 0), 120);
    EXPECT_EQ(places.Place(160, 0), 160);
    const double inf = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(std::isfinite(static_cast<double>(places.Place(i % 2 ? 1e300 : -1e300, inf))));
        ASSERT_TRUE(std::isfinite(static_cast<double>(places.Place(std::nan(""), 1e300))));
    }
}

// Pictures without a stamp of their own (most of H.264's in an MPEG program stream, the last
// ones a decoder gives out) follow the one before by its length: the frame rate, a repeated
// field's half picture, the last step. A stamp that the decoder gave a neighbour of its picture
// holds the pictures after it back only until they are in line again.
TEST(MoviePicturePlaces, UnstampedPicturesFollowByTheirLength)
{
    constexpr double MS = 1000.0 / 25;
    const double none = std::nan("");
    struct Case {
        const char* name;
        std::vector<double> stamps;     // ms, in presentation order; NaN: none
        std::vector<double> durations;  // ms; empty: MS each
        std::vector<double> placed;
    };
    const Case cases[] = {
        {"a run between stamps", {0, none, none, 3 * MS, none, none}, {}, {0, MS, 2 * MS, 3 * MS, 4 * MS, 5 * MS}},
        {"the first ones", {none, none, 2 * MS, none}, {}, {0, MS, 2 * MS, 3 * MS}},
        {"the last ones", {0, MS, 2 * MS, none, none, none}, {}, {0, MS, 2 * MS, 3 * MS, 4 * MS, 5 * MS}},
        {"repeated fields", {0, none, none, none, none}, {1.5 * MS, MS, 1.5 * MS, MS, MS}, {0, 1.5 * MS, 2.5 * MS, 4 * MS, 5 * MS}},
        {"without a frame rate", {0, MS, none, none}, {0, 0, 0, 0}, {0, MS, 2 * MS, 3 * MS}},
        {"a neighbour's stamp", {0, 3 * MS, none, 3 * MS, none, none}, {}, {0, 3 * MS, 4 * MS, 4 * MS, 4 * MS, 5 * MS}},
    };
    for (const Case& c : cases) {
        MoviePicturePlaces places(MovieTimeLine::AHEAD_MAX_DISCONTINUOUS_S, false);
        for (size_t i = 0; i < c.stamps.size(); ++i) {
            const double duration = c.durations.empty() ? MS : c.durations[i];
            EXPECT_NEAR(static_cast<double>(places.Place(c.stamps[i], duration)), c.placed[i], 1e-6) << c.name << ": picture " << i;
        }
    }
}

// Presentation stamps that jump with their decoding stamps went where the line put those (a
// still, longer than the sane length where the stamps may start again): they are kept. One that
// jumps alone strays, and the pictures after it, their presentation stamps back near their
// decoding stamps, go by their stamps again.
TEST(MoviePicturePlaces, PresentationStampsNearTheirDecodingStampsAreKept)
{
    constexpr double MS = 1000.0 / 25;
    const double none = std::nan("");
    const double ten = MovieTimeLine::AHEAD_MAX_DISCONTINUOUS_S;
    struct Case {
        const char* name;
        double aheadMaxS;
        std::vector<double> stamps;   // ms
        std::vector<double> decoded;  // ms; NaN: none
        std::vector<double> placed;
    };
    const Case cases[] = {
        {"a still of 12 s", ten, {0, MS, 12000 + 2 * MS, 12000 + 3 * MS}, {0, MS, 12000 + 2 * MS, 12000 + 3 * MS},
         {0, MS, 12000 + 2 * MS, 12000 + 3 * MS}},
        {"a still of 30 s, decoded a picture ahead", ten, {0, MS, 30000 + 2 * MS, 30000 + 3 * MS},
         {0, 2 * MS, 30000 + 3 * MS, 30000 + 4 * MS}, {0, MS, 30000 + 2 * MS, 30000 + 3 * MS}},
        {"12 s out alone", ten, {0, MS, 12000 + 2 * MS, 3 * MS}, {0, MS, 2 * MS, 3 * MS}, {0, MS, 2 * MS, 3 * MS}},
        {"12 s out, decoding stamps unknown", ten, {0, MS, 12000 + 2 * MS, 3 * MS}, {none, none, none, none}, {0, MS, 2 * MS, 3 * MS}},
        {"2 h out alone, elsewhere", MovieTimeLine::AHEAD_MAX_S, {0, MS, 7200000 + 2 * MS, 3 * MS, 4 * MS},
         {0, MS, 2 * MS, 3 * MS, 4 * MS}, {0, MS, 2 * MS, 3 * MS, 4 * MS}},
    };
    for (const Case& c : cases) {
        MoviePicturePlaces places(c.aheadMaxS, false);
        for (size_t i = 0; i < c.stamps.size(); ++i) {
            const std::optional<long double> decoded = std::isnan(c.decoded[i]) ? std::nullopt : std::optional<long double>(c.decoded[i]);
            EXPECT_NEAR(static_cast<double>(places.Place(c.stamps[i], MS, decoded)), c.placed[i], 1e-6) << c.name << ": picture " << i;
        }
    }
}

}  // namespace
