// The ending scene frame by frame on the harness: closing picture, animation, confetti,
// credits, the fade and the program's end.
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/game/game_harness.h"

namespace {

using Calls = std::vector<std::string>;

// The phases, from the rules: the animation from frame 201 with a step every 41 frames from 241;
// the first confetti layer from 601 for 640 frames; the second from the frame that draws the
// first at y 0; credits at 320 - 0.5 (n - 1000) after frame n, drawn from 1001; the fade once
// that is below -1900, the end once it is below -2050.
constexpr int ANIMATION_FIRST = 201;
constexpr int CONFETTI1_FIRST = 601;
constexpr int CONFETTI1_LAST = CONFETTI1_FIRST + 640 - 1;
constexpr int CONFETTI2_FIRST = CONFETTI1_FIRST + 320;
constexpr int CREDITS_FIRST = 1001;
double CreditsYAfter(int n) { return 320 - 0.5 * (n - 1000); }
int FirstFrameBelow(double limit)
{
    int n = CREDITS_FIRST;
    while (!(CreditsYAfter(n) < limit)) ++n;
    return n;
}
const int FADE_FIRST = FirstFrameBelow(-1900);
const int END_FRAME = FirstFrameBelow(-2050);

int AnimationCellAt(int n)
{
    if (n < ANIMATION_FIRST) return -1;
    int steps = n < 241 ? 0 : 1 + (n - 241) / 41;
    return steps % 7;
}

std::string Draw(int slot, int x, int y)
{
    return "draw " + std::to_string(slot) + " " + std::to_string(x) + " " + std::to_string(y);
}
std::string Anim(int slot, int cell, int x, int y)
{
    return "anim " + std::to_string(slot) + " " + std::to_string(cell) + " " + std::to_string(x) + " " +
           std::to_string(y);
}

// The draws of ending frame n, built from the phases above.
Calls ExpectedDraws(int n)
{
    Calls out = {Draw(111, 0, 0)};
    if (n >= ANIMATION_FIRST) out.push_back(Anim(112, AnimationCellAt(n), 0, 0));
    if (n >= CONFETTI1_FIRST && n <= CONFETTI1_LAST) out.push_back(Draw(113, 0, -320 + (n - CONFETTI1_FIRST)));
    if (n >= CONFETTI2_FIRST) out.push_back(Draw(114, 0, -320 + (n - CONFETTI2_FIRST)));
    if (n >= CREDITS_FIRST) out.push_back(Draw(79, 0, static_cast<int>(CreditsYAfter(n - 1))));
    return out;
}

class EndingTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        gScene = SCENE_ENDING;
        gCreditsY = -777;  // whatever the credits screen left
    }
};

TEST_F(EndingTest, FirstFrameShowsTheClosingPictureAlone)
{
    game.Frame();
    EXPECT_EQ(game.LastCalls(), (Calls{"volume 0.06", "draw 111 0 0"}));
    EXPECT_EQ(gEndingTimer, 1);
}

TEST_F(EndingTest, EveryFrameFollowsTheTimelineToTheProgramsEnd)
{
    EXPECT_EQ(FADE_FIRST, 5441);
    EXPECT_EQ(END_FRAME, 5741);
    for (int n = 1; n <= END_FRAME; ++n) {
        bool running = game.Frame();
        ASSERT_EQ(running, n < END_FRAME) << "frame " << n;
        ASSERT_EQ(game.LastDraws(), ExpectedDraws(n)) << "frame " << n;
        if (n == 998) {
            ASSERT_EQ(gCreditsY, -777);
        }
        if (n == 999) {
            ASSERT_EQ(gCreditsY, 320);
        }
        if (n > 1000) {
            ASSERT_EQ(gCreditsY, CreditsYAfter(n)) << "frame " << n;
        }
    }
    EXPECT_EQ(game.LastCalls("end").size(), 1u);
    EXPECT_EQ(gEndingTimer, END_FRAME);
    EXPECT_FALSE(game.Frame());
}

TEST_F(EndingTest, TheFadeLowersTheVolumeFromFrame5441AndGoesBelowZero)
{
    game.Frames(FADE_FIRST - 1);
    EXPECT_EQ(gMusicVolume, 0.06);
    game.Frame();
    EXPECT_EQ(gMusicVolume, 0.06 - 0.001);
    game.Frames(END_FRAME);
    ASSERT_TRUE(game.ended());
    // The frame head sends last frame's value: the first lowered one at 5442, the last at 5741.
    std::vector<double> sent;
    for (const GameCall& c : game.calls) {
        if (c.name == "volume" && c.frame >= FADE_FIRST) sent.push_back(c.args[0]);
    }
    ASSERT_EQ(sent.size(), size_t(END_FRAME - FADE_FIRST + 1));
    EXPECT_EQ(sent[0], 0.06);
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i], sent[i - 1] - 0.001);
    EXPECT_NEAR(sent.back(), 0.06 - 0.300, 1e-9);
    EXPECT_NEAR(gMusicVolume, 0.06 - 0.301, 1e-9);  // unclamped
}

TEST_F(EndingTest, PageDownStartsTheFadeFromALowerVolume)
{
    gScene = SCENE_MENU;
    game.Frames(20, {KEY_PGDN});
    double lowered = gMusicVolume;
    EXPECT_NEAR(lowered, 0.04, 1e-9);
    gScene = SCENE_ENDING;
    game.Frames(END_FRAME + 1);
    ASSERT_TRUE(game.ended());
    EXPECT_NEAR(gMusicVolume, lowered - 0.301, 1e-9);
}

TEST_F(EndingTest, EscEndsTheEndingAtOnceBeforeAnyDrawing)
{
    game.Frames(700);
    EXPECT_FALSE(game.Frame({KEY_ESC}));
    EXPECT_EQ(game.LastCalls(), Calls{"end"});
    EXPECT_EQ(gEndingTimer, 700);
}

TEST_F(EndingTest, APauseCarriedInFreezesTheAnimationButNothingElse)
{
    gPaused = 1;  // Return held in the frame that entered the ending
    game.Frames(1100);
    EXPECT_EQ(game.LastDraws(),
              (Calls{Draw(111, 0, 0), Anim(112, 0, 0, 0), Draw(113, 0, -320 + 1100 - CONFETTI1_FIRST),
                     Draw(114, 0, -320 + 1100 - CONFETTI2_FIRST), Draw(79, 0, 270)}));
    EXPECT_EQ(gEndingAnimTimer, 0);
    EXPECT_EQ(gPaused, 1);
    game.Frames(END_FRAME);
    EXPECT_TRUE(game.ended());
    EXPECT_EQ(gEndingTimer, END_FRAME);
}

TEST_F(EndingTest, TheAnimationLoopsThroughItsSevenCells)
{
    std::vector<int> steps;
    double last = 0;
    for (int n = 1; n <= 600; ++n) {
        game.Frame();
        if (gEndingAnimFrame != last) steps.push_back(n);
        last = gEndingAnimFrame;
    }
    EXPECT_EQ(steps, (std::vector<int>{241, 282, 323, 364, 405, 446, 487, 528, 569}));
    EXPECT_EQ(AnimationCellAt(487), 0);
}

}  // namespace
