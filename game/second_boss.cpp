// The second boss and its homing rockets: the boss as a descriptor of the enemy engine (drift,
// roll-in, rockets in mode 2, death into the defeat timer) and the rocket walk; section 17.
#include "core/maths.h"
#include "game/enemy_engine.h"
#include "game/game.h"
#include "game/stage_frames.h"

namespace {

constexpr int kBossFrame[] = {STAGE_TWO_BOSS_FRAME};  // gStage2Counter value that appends the boss
constexpr double BOSS_Y = 130;
constexpr double BOSS_HITS = 90;
constexpr int BOSS_W = 64;
constexpr int BOSS_H = 39;
constexpr double ENTRY_STOP_X = 250;

constexpr double CHOOSE_DIRECTION_AT = 70;  // drift-timer value that picks a new direction
constexpr double FIRE_AT = 40;              // fire-timer value that launches a rocket
constexpr double FIRE_MODE = 2;

// gBoss2Direction values
constexpr double DRIFT_UP = 1;
constexpr double DRIFT_DOWN = 2;
constexpr double DRIFT_LEFT = 3;
constexpr double DRIFT_RIGHT = 4;

// Drift timer, drift and roll-in run paused or not. The three globals are never reset, so the
// first boss of a run drifts only from its 70th turn.
void DriftAndEnter(EnemyRecord& r)
{
    gBoss2MoveTimer = gBoss2MoveTimer + 1;
    if (gBoss2MoveTimer == CHOOSE_DIRECTION_AT) {
        gBoss2Direction = RandomInt(3) + 1;
        gBoss2MoveTimer = 0;
    }
    // Each bound is tested before the half-pixel step.
    if (gBoss2Direction == DRIFT_UP && r.y > 100) r.y = r.y - 0.5;
    if (gBoss2Direction == DRIFT_DOWN && r.y < 180) r.y = r.y + 0.5;
    if (gBoss2Direction == DRIFT_LEFT && r.x > 200) r.x = r.x - 0.5;
    if (gBoss2Direction == DRIFT_RIGHT && r.x < 250) r.x = r.x + 0.5;
    if (IsAlive(r) && r.x > ENTRY_STOP_X) r.x = r.x - 2;
}

void DrawBossAndWeapon(EnemyRecord& r)
{
    rt::DrawAnimFrame(80, r.frame, r.x, r.y);
    rt::DrawSprite(81, r.x, r.y + 20);
}

// A timer that passes 40 while the boss explodes is not reset: no later second boss fires.
int FireRocket(EnemyRecord& r)
{
    if (gBoss2Mode == FIRE_MODE && gPaused == 0) gBoss2FireTimer = gBoss2FireTimer + 1;
    if (gBoss2FireTimer == FIRE_AT && IsAlive(r) && r.dead == 0) {
        ShotRecord rocket;
        rocket.x = r.x + 4;
        rocket.y = r.y + 16;
        rocket.kind = RandomInt(2);
        gBoss2RocketList.Push(rocket);
        gBoss2FireTimer = 0;
    }
    return TURN_GO_ON;
}

EnemyKind MakeSecondBoss()
{
    EnemyKind k = BossKind({.name = "gBoss2List",
                            .list = &gBoss2List,
                            .stageCounter = &gStage2Counter,
                            .appearAt = kBossFrame,
                            .x = 330,
                            .y = BOSS_Y,
                            .hitsNeeded = BOSS_HITS,
                            .body = EnemyBox{BOSS_W, BOSS_H},
                            .defeatTimer = &gBoss2DefeatTimer});
    k.turnStart = DriftAndEnter;
    k.frameCount = 4;
    k.draw = DrawBossAndWeapon;
    k.fire = FireRocket;
    return k;
}

const EnemyKind kSecondBossKind = MakeSecondBoss();

// The homing step comes from the turn class in every update, paused or not; the rocket moves
// only while unpaused, up first, then down on the new y.
void MoveRocket(ShotRecord& s)
{
    if (s.kind == 0) s.speed = 0.4;
    if (s.kind == 1) s.speed = 0.5;
    if (s.kind == 2) s.speed = 0.6;
    if (gPaused != 0) return;
    s.x = s.x - 3;
    if (s.y > gHeroY) s.y = s.y - s.speed;
    if (s.y < gHeroY) s.y = s.y + s.speed;
}

void DrawRocket(const ShotRecord& s) { rt::DrawAnimFrame(55, 1, s.x, s.y); }

ProjectileKind MakeRocketKind()
{
    ProjectileKind k;
    k.name = "gBoss2RocketList";
    k.list = &gBoss2RocketList;
    k.move = MoveRocket;
    k.moveWhilePaused = true;  // MoveRocket tests the pause itself
    k.draw = DrawRocket;
    k.box = EnemyBox{12, 3};
    return k;
}

const ProjectileKind kBoss2RocketKind = MakeRocketKind();

}  // namespace

void SecondBossSection()
{
    UpdateEnemyKind(kSecondBossKind);
    UpdateProjectiles(kBoss2RocketKind);
}
