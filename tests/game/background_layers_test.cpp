// Background layers: first pieces, the exact-double follower test at -640 (-640.5 for the
// dunes), layers that never get a follower, and the pause.
#include <cmath>
#include <string>
#include <vector>

#include "game/media_table.h"
#include "game/stage_frames.h"
#include "tests/game/game_harness.h"

namespace {

// Runs the layer sections alone n times; returns the last call's draws of the given slot.
std::vector<std::string> RunLayers(GameHarness& game, int n, int slot)
{
    const size_t mark = game.calls.size();
    for (int i = 0; i < n; ++i) {
        if (i == n - 1) game.calls.resize(mark);
        BackgroundLayersSection();
        StormOverlaySection();
    }
    std::vector<std::string> out;
    const std::string prefix = "draw " + std::to_string(slot) + " ";
    for (size_t i = mark; i < game.calls.size(); ++i) {
        if (game.calls[i].Str().rfind(prefix, 0) == 0) out.push_back(game.calls[i].Str());
    }
    return out;
}

TEST_F(GameTest, EveryLayerGetsAFirstPieceInTheFirstFrame)
{
    gStageLevel = 1;
    for (double& f : gBackgroundFlags) f = 2;
    EXPECT_EQ(RunLayers(game, 1, 8), std::vector<std::string>{"draw 8 -1 0"});
    for (auto* layer : {&gBackdropLayer, &gBergeLayer, &gBuschLayer, &gSturm1Layer, &gDune1Layer, &gSturm2Layer}) {
        ASSERT_EQ(layer->Bound(0), 1);
        EXPECT_EQ(layer->At(0).y, 0);
    }
    EXPECT_EQ(gBackdropLayer.At(0).x, -1);
    EXPECT_EQ(gBergeLayer.At(0).x, -2);
    EXPECT_EQ(gBuschLayer.At(0).x, -4);
    EXPECT_EQ(gSturm1Layer.At(0).x, 0);  // stage-two layers wait unseen
    EXPECT_EQ(gSturm2Layer.At(0).x, 0);
}

TEST_F(GameTest, TheBackdropsFollowerComesAfterItsSixHundredFortiethStep)
{
    gStageLevel = 1;
    for (double& f : gBackgroundFlags) f = 2;
    RunLayers(game, 640, 8);
    EXPECT_EQ(gBackdropLayer.At(0).x, -640);
    EXPECT_EQ(gBackdropLayer.Bound(0), 1);
    EXPECT_EQ(gBackgroundFlags[BG_BACKDROP], 0);
    EXPECT_EQ(RunLayers(game, 1, 8), (std::vector<std::string>{"draw 8 -641 0", "draw 8 319 0"}));
    EXPECT_EQ(gBackdropLayer.Bound(0), 2);
}

TEST_F(GameTest, StageTwoLayersInExactDoubles)
{
    gStageLevel = 3;
    for (double& f : gBackgroundFlags) f = 2;
    RunLayers(game, 427, 36);
    EXPECT_EQ(gDune1Layer.At(0).x, -640.5);
    EXPECT_EQ(gDune1Layer.Bound(0), 1);
    RunLayers(game, 640, 36);
    ASSERT_EQ(gDune1Layer.Bound(0), 2);
    EXPECT_EQ(gDune1Layer.At(1).x, -640);
    EXPECT_EQ(gBackgroundFlags[BG_DUNE1], 0);
    // the storm overlay reaches -640 in its 64th moving frame
    EXPECT_EQ(gSturm2Layer.Bound(0), 12);  // 1067 frames: 64, then every 96
}

TEST_F(GameTest, TheStormOverlayReachesMinus640InItsSixtyFourthFrame)
{
    gStageLevel = 3;
    for (double& f : gBackgroundFlags) f = 2;
    RunLayers(game, 63, 43);
    EXPECT_EQ(gBackgroundFlags[BG_STURM2], 1);
    RunLayers(game, 1, 43);
    EXPECT_EQ(gSturm2Layer.At(0).x, -640);
    EXPECT_EQ(gBackgroundFlags[BG_STURM2], 0);
}

TEST_F(GameTest, TheStageTwoBackdropNeverGetsAFollower)
{
    gStageLevel = 3;
    for (double& f : gBackgroundFlags) f = 2;
    RunLayers(game, 8000, 35);
    EXPECT_EQ(gBackdropLayer.Bound(0), 1);
    EXPECT_LT(gBackdropLayer.At(0).x, -799);
}

// The stage-two sky is one piece for the whole stage, so the picture alone must reach the
// screen's right edge until the stage ends: its boss frame, the longest fight the sky allows
// and the defeat timer's run to the interlude.
TEST_F(GameTest, TheStageTwoSkyReachesTheRightEdgeUntilTheStageEnds)
{
    const MediaImage* sky = FindMediaImageBySlot(35);
    ASSERT_NE(sky, nullptr);
    EXPECT_GE(STAGE_TWO_SKY_FRAMES, STAGE_TWO_BOSS_FRAME + 9 * 60 * 60 + DEFEAT_TIMER_INTERLUDE);
    gStageLevel = 3;
    for (double& f : gBackgroundFlags) f = 1;  // the backdrop alone: the other layers stay empty
    gBackgroundFlags[BG_BACKDROP] = 2;
    for (int frame = 1; frame <= STAGE_TWO_SKY_FRAMES; ++frame) {
        game.calls.clear();
        BackgroundLayersSection();
    }
    ASSERT_EQ(gBackdropLayer.Bound(0), 1);
    ASSERT_EQ(game.calls.size(), 1u);
    EXPECT_EQ(game.calls[0].args[0], 35);
    const double left = game.calls[0].args[1];  // drawn at the truncated x
    EXPECT_EQ(left, std::trunc(gBackdropLayer.At(0).x));
    EXPECT_GE(left + sky->width, 320) << "the sky ends at " << left + sky->width;
}

TEST_F(GameTest, PausedLayersStandStillAreDrawnAndPushAPendingFollower)
{
    gStageLevel = 1;
    for (double& f : gBackgroundFlags) f = 2;
    RunLayers(game, 640, 8);
    gPaused = 1;
    EXPECT_EQ(RunLayers(game, 1, 8), (std::vector<std::string>{"draw 8 -640 0", "draw 8 320 0"}));
    EXPECT_EQ(RunLayers(game, 5, 8), (std::vector<std::string>{"draw 8 -640 0", "draw 8 320 0"}));
    EXPECT_EQ(gBackdropLayer.Bound(0), 2);
}

TEST_F(GameTest, NoLayerMovesOrShowsInTheInterludes)
{
    gStageLevel = 2;
    for (double& f : gBackgroundFlags) f = 2;
    const size_t mark = game.calls.size();
    RunLayers(game, 10, 8);
    EXPECT_EQ(game.calls.size(), mark);
    EXPECT_EQ(gBackdropLayer.At(0).x, 0);
}

}  // namespace
