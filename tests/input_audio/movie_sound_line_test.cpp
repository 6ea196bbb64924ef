// The movie sound's time line on its own: frames of sound go in with their stamps (in device
// frames), and what comes out is read as runs of one left sample each, silence being 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input_audio/movie.h"
#include "input_audio/movie_sound_line_internal.h"

namespace {

// A frame of sound: its stamp (none: unstamped), its length, and the left sample it is made of.
struct Frame {
    std::optional<double> at;
    int64_t frames;
    int16_t value;
    int64_t held = 0;  // frames of the frames before it still to come
};

using Runs = std::vector<std::pair<int, int64_t>>;  // left sample, frames

constexpr int64_t F = 1000;                  // a frame's length, under SOUND_JUMP_MIN
constexpr int64_t HOLE = 3 * SOUND_JUMP_MIN;  // a jump in the stamps

void Feed(MovieSoundLine& line, const std::vector<Frame>& frames)
{
    for (const Frame& f : frames) {
        line.Stamp(f.at, f.held);
        const std::vector<int16_t> stereo(static_cast<size_t>(f.frames) * 2, f.value);
        line.Append(stereo.data(), static_cast<size_t>(f.frames));
    }
}

Runs RunsOf(const std::vector<int16_t>& sound)
{
    Runs runs;
    for (size_t i = 0; i < sound.size(); i += 2) {
        if (runs.empty() || runs.back().first != sound[i]) runs.emplace_back(sound[i], 0);
        ++runs.back().second;
    }
    return runs;
}

// Frames of F stamped in step from 0, valued 1, 2, ...; each stamp moved by the shift given.
std::vector<Frame> InStep(const std::vector<double>& shifts)
{
    std::vector<Frame> frames;
    for (size_t i = 0; i < shifts.size(); ++i) {
        frames.push_back(Frame{static_cast<double>(i) * F + shifts[i], F, static_cast<int16_t>(i + 1)});
    }
    return frames;
}

TEST(MovieSoundLine, FramesStampedInStepComeOutOneAfterTheOther)
{
    MovieSoundLine line;
    Feed(line, InStep({0, 0, 0}));
    EXPECT_EQ(line.Held(), static_cast<size_t>(3 * F));
    std::vector<int16_t> sound;
    line.Give(sound, 0, true);
    EXPECT_EQ(RunsOf(sound), (Runs{{1, F}, {2, F}, {3, F}}));
    EXPECT_TRUE(line.Empty());
}

// Where the stamps place the sound, the whole of it given out once nothing more comes.
TEST(MovieSoundLine, StampsPlaceTheSoundOnlyAtJumpsThatLast)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Frame> in;
        Runs out;
        bool onlyFirstStamp = false;
    };
    const Case cases[] = {
        {"late start", {{HOLE, F, 1}, {HOLE + F, F, 2}}, {{0, HOLE}, {1, F}, {2, F}}},
        {"start a little late", {{500, F, 1}, {500 + F, F, 2}}, {{0, 500}, {1, F}, {2, F}}},
        {"lead-in before the start dropped", {{-1500, F, 1}, {-500, F, 2}, {500, F, 3}}, {{2, 500}, {3, F}}},
        {"noise under the jump changes nothing", InStep({0, 300, -200, SOUND_JUMP_MIN - 1.0, 0}),
         {{1, F}, {2, F}, {3, F}, {4, F}, {5, F}}},
        {"a hole the frames after it agree on is silence", InStep({0, 0, HOLE, HOLE, HOLE}),
         {{1, F}, {2, F}, {0, HOLE}, {3, F}, {4, F}, {5, F}}},
        {"a stray stamp is no hole", InStep({0, 0, HOLE, 0, 0}), {{1, F}, {2, F}, {3, F}, {4, F}, {5, F}}},
        {"a jump one frame agrees with and the next contradicts is no hole", InStep({0, 0, HOLE, HOLE, 0, 0}),
         {{1, F}, {2, F}, {3, F}, {4, F}, {5, F}, {6, F}}},
        {"a jump back drops nothing and later stamps count later",
         InStep({0, 0, -HOLE, -HOLE, -HOLE, -HOLE + HOLE, -HOLE + HOLE, -HOLE + HOLE}),
         {{1, F}, {2, F}, {3, F}, {4, F}, {5, F}, {0, HOLE}, {6, F}, {7, F}, {8, F}}},
        {"unstamped frames follow on", {{0, F, 1}, {std::nullopt, F, 2}, {std::nullopt, F, 3}},
         {{1, F}, {2, F}, {3, F}}},
        {"a stamp of no finite place changes nothing", {{0, F, 1}, {none, F, 2}, {INFINITY, F, 3}, {3 * F, F, 4}},
         {{1, F}, {2, F}, {3, F}, {4, F}}},
        {"a hole at the end stands when a frame agreed", InStep({0, 0, HOLE, HOLE}),
         {{1, F}, {2, F}, {0, HOLE}, {3, F}, {4, F}}},
        {"a jump at the end that none agreed with is stray", InStep({0, 0, HOLE}), {{1, F}, {2, F}, {3, F}}},
        {"a late start alone stands", {{HOLE, F, 1}}, {{0, HOLE}, {1, F}}},
        {"what is still to come of the frames before counts as reached",
         {{0, F, 1}, {F + HOLE, F, 2, HOLE}, {2 * F + HOLE, F, 3, HOLE}, {3 * F + HOLE, F, 4, HOLE}},
         {{1, F}, {2, F}, {3, F}, {4, F}}},
        {"counted stamps: the first places the start", {{HOLE, F, 1}, {HOLE + F, F, 2}},
         {{0, HOLE}, {1, F}, {2, F}}, true},
        {"counted stamps: the later ones do not count", InStep({0, 0, HOLE, HOLE, HOLE}),
         {{1, F}, {2, F}, {3, F}, {4, F}, {5, F}}, true},
    };
    for (const Case& c : cases) {
        MovieSoundLine line(c.onlyFirstStamp);
        Feed(line, c.in);
        std::vector<int16_t> sound;
        line.Give(sound, size_t{AUDIO_RATE} * 2, true);
        EXPECT_EQ(RunsOf(sound), c.out) << c.name;
        EXPECT_TRUE(line.Empty()) << c.name;
    }
}

// A part that begins at a jump not yet confirmed is held back, with what follows it, until the
// frames after it tell.
TEST(MovieSoundLine, APendingJumpHoldsItsPartBack)
{
    MovieSoundLine line;
    Feed(line, InStep({0, HOLE}));
    std::vector<int16_t> sound;
    line.Give(sound, size_t{AUDIO_RATE} * 2, false);
    EXPECT_EQ(RunsOf(sound), (Runs{{1, F}}));
    EXPECT_FALSE(line.Empty());
    Feed(line, {{2 * F + HOLE, F, 3}, {3 * F + HOLE, F, 4}});
    sound.clear();
    line.Give(sound, size_t{AUDIO_RATE} * 2, false);
    EXPECT_EQ(RunsOf(sound), (Runs{{0, HOLE}, {2, F}, {3, F}, {4, F}}));
}

// Sound whose time has passed is dropped, the silence before it first; silence is made only as
// far as it is asked for, made sound always whole.
TEST(MovieSoundLine, PassedSoundIsDroppedAndSilenceComesAsAskedFor)
{
    struct Case {
        const char* name;
        int64_t passed;
        size_t wanted;  // stereo values
        Runs out;
    };
    const Case cases[] = {
        {"nothing passed", 0, SIZE_MAX, {{0, HOLE}, {1, F}, {2, F}}},
        {"part of the silence", HOLE - 100, SIZE_MAX, {{0, 100}, {1, F}, {2, F}}},
        {"the silence and part of the sound", HOLE + 300, SIZE_MAX, {{1, F - 300}, {2, F}}},
        {"everything", HOLE + 5 * F, SIZE_MAX, {}},
        {"silence only as wanted", 0, 2 * 100, {{0, 100}}},
        {"made sound whole past what is wanted", HOLE, 2, {{1, F}, {2, F}}},
    };
    for (const Case& c : cases) {
        MovieSoundLine line;
        Feed(line, {{HOLE, F, 1}, {HOLE + F, F, 2}});
        line.Pass(c.passed);
        std::vector<int16_t> sound;
        line.Give(sound, c.wanted, true);
        EXPECT_EQ(RunsOf(sound), c.out) << c.name;
    }
}

// Hostile stamps: leaps to the end of time and back are silence given out a piece at a time,
// never all at once, and the places they make neither overflow nor outgrow what can be passed.
TEST(MovieSoundLine, StampsOfAnySizeAreBounded)
{
    MovieSoundLine line;
    const double huge[] = {1e300, -1e300, 1e18, -1e18, 9.2e18, static_cast<double>(SOUND_PLACE_MAX), -INFINITY};
    int16_t value = 1;
    for (double at : huge) Feed(line, {{at, F, value++}, {at + F, F, value++}, {at + 2 * F, F, value++}});
    for (int call = 0; call < 5; ++call) {
        std::vector<int16_t> sound;
        line.Give(sound, size_t{AUDIO_RATE} * 2, true);
        EXPECT_LE(sound.size() / 2, static_cast<size_t>(AUDIO_RATE + 21 * F));
    }
    line.Pass(std::numeric_limits<int64_t>::max());
    line.Pass(std::numeric_limits<int64_t>::max());
    std::vector<int16_t> rest;
    line.Give(rest, size_t{AUDIO_RATE} * 2, true);
    EXPECT_TRUE(rest.empty());
    EXPECT_TRUE(line.Empty());

    // A leap of an hour, asked for a second at a time: a second of silence each time.
    MovieSoundLine leap;
    Feed(leap, InStep({0, 3600.0 * AUDIO_RATE, 3600.0 * AUDIO_RATE}));
    std::vector<int16_t> first;
    leap.Give(first, size_t{AUDIO_RATE} * 2, true);
    EXPECT_EQ(RunsOf(first), (Runs{{1, F}, {0, AUDIO_RATE - F}}));
    for (int second = 1; second < 5; ++second) {
        std::vector<int16_t> sound;
        leap.Give(sound, size_t{AUDIO_RATE} * 2, true);
        EXPECT_EQ(RunsOf(sound), (Runs{{0, AUDIO_RATE}})) << second;
    }
    EXPECT_EQ(leap.Held(), static_cast<size_t>(2 * F));
}

// The parts held are bounded: past SOUND_PARTS_MAX no jump opens a part, and the sound made
// still comes out whole and in order. The heaviest honest use, a lasting hole in each of 255
// parts, keeps every hole.
TEST(MovieSoundLine, PartsHeldAreBounded)
{
    struct Case {
        const char* name;
        int holes;
        int kept;
    };
    const Case cases[] = {
        {"honest", static_cast<int>(SOUND_PARTS_MAX) - 1, static_cast<int>(SOUND_PARTS_MAX) - 1},
        {"hostile", 1000, static_cast<int>(SOUND_PARTS_MAX) - 1},
    };
    constexpr int64_t frame = 100;
    constexpr int64_t hole = SOUND_JUMP_MIN;  // the least jump
    for (const Case& c : cases) {
        MovieSoundLine line;
        std::vector<Frame> in;
        double at = 0;
        for (int k = 0; k <= c.holes; ++k) {
            for (int i = 0; i < 3; ++i, at += frame) in.push_back(Frame{at, frame, static_cast<int16_t>(1 + k % 1000)});
            at += hole;
        }
        Feed(line, in);
        EXPECT_EQ(line.PartsFull(), c.holes >= static_cast<int>(SOUND_PARTS_MAX) - 1) << c.name;
        std::vector<int16_t> sound;
        for (int call = 0; call < 100 && !line.Empty(); ++call) {
            std::vector<int16_t> more;
            line.Give(more, SIZE_MAX, true);
            sound.insert(sound.end(), more.begin(), more.end());
        }
        const Runs runs = RunsOf(sound);
        int holes = 0;
        int64_t made = 0;
        for (const auto& [sample, frames] : runs) {
            if (sample == 0) {
                EXPECT_EQ(frames, hole) << c.name;
                ++holes;
            } else {
                made += frames;
            }
        }
        EXPECT_EQ(holes, c.kept) << c.name;
        EXPECT_EQ(made, static_cast<int64_t>(c.holes + 1) * 3 * frame) << c.name;
    }
}

}  // namespace
