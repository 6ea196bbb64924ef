// The ending scene: closing picture, its animation, two confetti layers, the rising credits and
// the music fade, then the program's end. Nothing here is ever reset: it is entered once.
#include "game/game.h"

namespace {

constexpr double ANIMATION_FROM = 200;  // frames of the closing picture alone
constexpr double ANIMATION_CELLS = 7;
constexpr double CONFETTI_FROM = 600;
constexpr double CREDITS_SET_AT = 999;  // whatever the credits screen left
constexpr double CREDITS_FROM = 1000;
constexpr double FADE_BELOW = -1900;
constexpr double END_BELOW = -2050;

}  // namespace

void EndingBlock()
{
    gEndingTimer = gEndingTimer + 1;
    rt::DrawSprite(111, 0, 0);
    if (gEndingTimer > ANIMATION_FROM) {
        // Counts only unpaused frames; nothing here clears a pause left from the game.
        if (gPaused == 0) gEndingAnimTimer = gEndingAnimTimer + 1;
        if (gEndingAnimTimer > 40) {
            gEndingAnimFrame = gEndingAnimFrame + 1;
            gEndingAnimTimer = 0;
        }
        if (gEndingAnimFrame == ANIMATION_CELLS) gEndingAnimFrame = 0;
        rt::DrawAnimFrame(112, gEndingAnimFrame, 0, 0);
    }
    if (gEndingTimer > CONFETTI_FROM) {
        if (gConfettiY1 < 320) {
            rt::DrawSprite(113, 0, gConfettiY1);
            gConfettiY1 = gConfettiY1 + 1;
        }
        // The second layer keeps being drawn once it has fallen below the screen.
        if (gConfettiY1 > 0) {
            rt::DrawSprite(114, 0, gConfettiY2);
            gConfettiY2 = gConfettiY2 + 1;
        }
        if (gEndingTimer == CREDITS_SET_AT) gCreditsY = 320;
        if (gEndingTimer > CREDITS_FROM) {
            rt::DrawSprite(79, 0, gCreditsY);
            gCreditsY = gCreditsY - 0.5;
            // Unclamped: the frame head sends the value on as it is, below 0 too.
            if (gCreditsY < FADE_BELOW) gMusicVolume = gMusicVolume - 0.001;
            if (gCreditsY < END_BELOW) rt::EndProgram();
        }
    }
}
