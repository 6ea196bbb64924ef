// Frame figures the stages are built on, shared by the game's code and its media table. Header
// only, so that the media generator, which links the table alone, can size pictures from them.
#pragma once

// Stage-counter values that append the bosses.
inline constexpr int STAGE_ONE_BOSS_FRAME = 3000;
inline constexpr int STAGE_TWO_BOSS_FRAME = 4200;
inline constexpr int STAGE_THREE_BOSS_FRAME = 4200;
// Defeat-timer value that ends a stage: from the boss's removal to here the stage goes on.
inline constexpr int DEFEAT_TIMER_INTERLUDE = 200;

inline constexpr int GAME_SCREEN_WIDTH = 320;  // the width of the game's screen mode

// The stage-two backdrop moves this far per frame and, being a sum of tenths in binary
// doubles, never lands on the follower mark: its first piece is the only one of the stage.
inline constexpr double STAGE_TWO_BACKDROP_STEP = 0.1;

// A boss fight has no end of its own (a boss that is never beaten fights on for as long as the
// hero lives). The stage-two sky is drawn for fights up to this long: nine minutes at 60 frames
// a second, which keeps the picture within a 4096-texel texture.
inline constexpr int BOSS_FIGHT_ALLOWANCE = 9 * 60 * 60;

// Frames in which the stage-two backdrop moves: the stage up to its boss, the longest fight
// allowed, then the defeat timer's run up to the interlude.
inline constexpr int STAGE_TWO_SKY_FRAMES = STAGE_TWO_BOSS_FRAME + BOSS_FIGHT_ALLOWANCE + DEFEAT_TIMER_INTERLUDE;

// Width of the stage-two sky: after STAGE_TWO_SKY_FRAMES steps its one piece still reaches the
// screen's right edge (one column to spare for the rounding of the summed steps).
constexpr int StageTwoSkyWidth()
{
    const double travel = STAGE_TWO_SKY_FRAMES * STAGE_TWO_BACKDROP_STEP;
    int whole = static_cast<int>(travel);
    if (whole < travel) ++whole;
    return GAME_SCREEN_WIDTH + whole + 1;
}
