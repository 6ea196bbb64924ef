// The hero: its step with the clamp before the move, the two weapons on the millisecond clock,
// the walks of its shots, and its animation (sections 11, 12 and 20).
#include "game/game.h"
#include "game/enemy_engine.h"

namespace {

void AppendSingleShot()
{
    ShotRecord shot;
    shot.x = gHeroX + 30;
    shot.y = gHeroY + 20;
    gSingleShotList.Push(shot);
}

void AppendSpreadShot()
{
    SpreadShotRecord shot;
    shot.x1 = shot.x2 = shot.x3 = gHeroX + 30;
    shot.y1 = shot.y2 = shot.y3 = gHeroY + 20;
    gSpreadShotList.Push(shot);
}

}  // namespace

void HeroMovementSection()
{
    gHeroSpeed = rt::KeyDown(gKeyLeftShift) ? 2 : 3;
    double dx = 0;
    double dy = 0;
    if (gPaused == 0) {
        if (rt::KeyDown(gKeyLeft)) dx = -1;
        if (rt::KeyDown(gKeyRight)) dx = 1;
        if (rt::KeyDown(gKeyUp)) dy = -1;
        if (rt::KeyDown(gKeyDown)) dy = 1;
    }
    // the clamp holds the position before this frame's step
    if (gHeroX > 290) gHeroX = 290;
    if (gHeroX < -20) gHeroX = -20;
    if (gHeroY < 0) gHeroY = 0;
    if (gHeroY > 220) gHeroY = 220;
    gHeroX += dx * gHeroSpeed;
    gHeroY += dy * gHeroSpeed;

    // each weapon reads the key and the clock itself; both share gNextShotTime
    if (rt::KeyDown(gKeyX) && rt::MsSinceStart() > gNextShotTime && gWeapon == 1 && gPaused == 0) {
        AppendSingleShot();
        gNextShotTime = rt::MsSinceStart() + 200;
    }
    if (rt::KeyDown(gKeyX) && rt::MsSinceStart() > gNextShotTime && gWeapon == 2 && gPaused == 0) {
        AppendSpreadShot();
        gNextShotTime = rt::MsSinceStart() + 150;
    }
}

void HeroShotsSection()
{
    WalkList(gSingleShotList, [](ShotRecord& s) {
        if (gPaused == 0) s.x += 5;
        if (s.x > 320) return TURN_REMOVE;
        rt::DrawSprite(1, s.x, s.y);
        return TURN_GO_ON;
    });
    // one walk per bullet: all first bullets are drawn, then all second, then all third
    WalkList(gSpreadShotList, [](SpreadShotRecord& s) {
        if (gPaused == 0) s.x1 += 5;
        if (s.x1 > 320) return TURN_REMOVE;
        rt::DrawSprite(1, s.x1, s.y1);
        return TURN_GO_ON;
    });
    WalkList(gSpreadShotList, [](SpreadShotRecord& s) {
        if (gPaused == 0) {
            s.x2 += 5;
            s.y2 += 1;
        }
        if (s.x2 > 320) return TURN_REMOVE;
        rt::DrawSprite(1, s.x2, s.y2);
        return TURN_GO_ON;
    });
    WalkList(gSpreadShotList, [](SpreadShotRecord& s) {
        if (gPaused == 0) {
            s.x3 += 5;
            s.y3 -= 1;
        }
        if (s.x3 > 320) return TURN_REMOVE;
        rt::DrawSprite(1, s.x3, s.y3);
        return TURN_GO_ON;
    });
}

void HeroDrawingSection()
{
    if (gPaused == 0) gHeroAnimTimer += 1;
    if (gHeroAnimTimer > 10) {
        gHeroFrame += 1;
        gHeroAnimTimer = 0;
    }
    if (gHeroFrame == 8) gHeroFrame = 1;
    rt::DrawAnimFrame(0, gHeroFrame, gHeroX, gHeroY);
}
