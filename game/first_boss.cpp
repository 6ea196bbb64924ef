// The first boss: its two launchers (bullet enemies and stars), the sweep set-up, the boss as a
// descriptor of the enemy engine (bob, five animations on one frame counter, coins, death into
// the defeat timer) and the coin walk; section 14.
#include "core/maths.h"
#include "game/enemy_engine.h"
#include "game/game.h"
#include "game/stage_frames.h"
#include "game/stage_one_enemies.h"

namespace {

constexpr int kBossFrame[] = {STAGE_ONE_BOSS_FRAME};  // gStage1Counter value that appends the boss
constexpr double BOSS_Y = 93;
constexpr double BOSS_HITS = 160;
constexpr double ENTRY_STOP_X = 280;
constexpr int BOSS_W = 27;
constexpr int BOSS_H = 39;

constexpr double BULLET_ENEMY_EVERY = 20;
constexpr double STAR_EVERY = 30;
constexpr double COIN_EVERY = 50;

// gBoss1Mode values
constexpr double MODE_PLAIN = 1;
constexpr double MODE_BULLET_ENEMIES = 2;
constexpr double MODE_STARS = 3;
constexpr double MODE_SWEEP = 4;
// gBoss1Anim values that run an animation; 3 is the attack loop they hand over to
constexpr double ANIM_BOMB = 2;
constexpr double ANIM_ATTACK_LOOP = 3;
constexpr double ANIM_STAR = 4;
constexpr double ANIM_COIN = 5;
constexpr double ANIM_LAST_FRAME = 14;  // frames 0..14; reaching 15 hands over
constexpr double LOOP_LAST_FRAME = 4;

constexpr double PLAIN_SPRITE = 20;
constexpr double LOOP_SPRITE = 19;
constexpr double COIN_SPRITE = 34;

// The sweep's legs: 120 frames while the sweep timer is below 120, 240 above it.
constexpr double SWEEP_TURN = 120;

// Both launchers follow the globals alone, not the boss record; a timer is reset only by its
// own launch, so a later attack period may launch early.
void Launch(DimArray<EnemyRecord>& list, double& timer, double mode, double every, double hits)
{
    if (gBoss1Mode != mode || gPaused != 0 || gStageLevel != 1) return;
    timer = timer + 1;
    if (timer != every) return;
    EnemyRecord fresh;
    fresh.x = 320;
    fresh.y = 20 + RandomInt(200);
    fresh.hitsNeeded = hits;
    list.Push(fresh);
    timer = 0;
}

// The sweep set-up and the phase reset, every frame before the spawn test.
void SweepSetUp()
{
    bool sweeping = gBoss1Mode == MODE_SWEEP;
    if (sweeping && gPaused == 0) gBoss1SweepTimer = gBoss1SweepTimer + 1;
    if (sweeping && gPaused == 0) {
        gBoss1BobStep = 1;
    } else {
        gBoss1BobStep = 0.1;
        gBoss1BobHalf = 20;
    }
    if (gBoss1SweepTimer < SWEEP_TURN && sweeping) gBoss1BobHalf = 120;
    if (gBoss1SweepTimer > SWEEP_TURN && sweeping) gBoss1BobHalf = 240;
    // At exactly 120 the leg starts over downwards.
    for (int i = 0; i < gBoss1List.Bound(0); ++i) {
        if (gBoss1SweepTimer == SWEEP_TURN && sweeping) gBoss1List.At(i).phase = 240;
    }
}

// Phase in every turn; bob and entry while alive, paused too.
void BobAndEnter(EnemyRecord& r)
{
    r.phase = r.phase + 1;
    if (!IsAlive(r)) return;
    if (r.phase < gBoss1BobHalf) r.y = r.y - gBoss1BobStep;
    if (r.phase > gBoss1BobHalf) r.y = r.y + gBoss1BobStep;
    if (r.phase == gBoss1BobHalf * 2) r.phase = 0;
    if (r.x > ENTRY_STOP_X) r.x = r.x - 2;
}

// The animation timer alone: no wrap, each animation tests the frame itself.
void StepTimer(EnemyRecord& r)
{
    if (gPaused == 0) r.animTimer = r.animTimer + 1;
    if (r.animTimer > 10) {
        r.animTimer = 0;
        r.frame = r.frame + 1;
    }
}

// One of the three one-shot animations, drawn 20 pixels higher; at frame 15 it hands over to
// the attack loop, which then steps the same timer again in this turn.
void RunOneShotAnimation(EnemyRecord& r, double anim, double sprite)
{
    if (gBoss1Anim != anim) return;
    StepTimer(r);
    if (r.frame == ANIM_LAST_FRAME + 1) gBoss1Anim = ANIM_ATTACK_LOOP;
    if (IsAlive(r) && gBoss1Anim == anim) rt::DrawAnimFrame(sprite, r.frame, r.x, r.y - 20);
}

// Animations and drawing share one frame counter, in this order.
int AnimateAndDraw(EnemyRecord& r)
{
    RunOneShotAnimation(r, ANIM_BOMB, 21);
    RunOneShotAnimation(r, ANIM_STAR, 25);
    RunOneShotAnimation(r, ANIM_COIN, 33);
    if (gBoss1Anim == ANIM_ATTACK_LOOP) {
        StepTimer(r);
        if (r.frame > LOOP_LAST_FRAME) r.frame = 0;
        if (IsAlive(r)) rt::DrawAnimFrame(LOOP_SPRITE, r.frame, r.x, r.y);
    }
    if (IsAlive(r) && gBoss1Mode == MODE_PLAIN) rt::DrawSprite(PLAIN_SPRITE, r.x, r.y);
    return TURN_GO_ON;
}

void DrawnWithAnimations(EnemyRecord&) {}

// The coin timer is reset only by a throw: one that passes 50 while the boss explodes stays
// above 50, and no later first boss throws coins.
int ThrowCoins(EnemyRecord& r)
{
    if (gBoss1Mode == MODE_SWEEP && gPaused == 0) gBoss1CoinTimer = gBoss1CoinTimer + 1;
    if (gBoss1CoinTimer == COIN_EVERY && IsAlive(r) && r.dead == 0) {
        FireProjectile(gBoss1CoinList, r.x + 4, r.y + 16);
        gBoss1CoinTimer = 0;
    }
    return TURN_GO_ON;
}

// The explosion is drawn at the boss's own y, whatever animation was running.
EnemyKind MakeFirstBoss()
{
    EnemyKind k = BossKind({.name = "gBoss1List",
                            .list = &gBoss1List,
                            .stageCounter = &gStage1Counter,
                            .appearAt = kBossFrame,
                            .x = 320,
                            .y = BOSS_Y,
                            .hitsNeeded = BOSS_HITS,
                            .body = EnemyBox{BOSS_W, BOSS_H},
                            .defeatTimer = &gBoss1DefeatTimer});
    k.beforeWalk = SweepSetUp;
    k.turnStart = BobAndEnter;
    k.animate = AnimateAndDraw;
    k.draw = DrawnWithAnimations;
    k.fire = ThrowCoins;
    return k;
}

const EnemyKind kFirstBossKind = MakeFirstBoss();

int CoinTurn(ShotRecord& coin)
{
    if (gPaused == 0) coin.x = coin.x - 1.1;
    if (coin.x < -8) return TURN_REMOVE;
    rt::DrawSprite(COIN_SPRITE, coin.x, coin.y);
    if (HeroBoxOverlaps(coin.x, coin.y, 12, 12)) {
        gLives = gLives - 1;
        return TURN_REMOVE;
    }
    return TURN_GO_ON;
}

}  // namespace

void BulletEnemyLauncher() { Launch(gBulletEnemyList, gBulletEnemyTimer, MODE_BULLET_ENEMIES, BULLET_ENEMY_EVERY, 3); }

void StarLauncher() { Launch(gStarList, gStarTimer, MODE_STARS, STAR_EVERY, 2); }

void FirstBossSection()
{
    UpdateEnemyKind(kFirstBossKind);
    WalkList(gBoss1CoinList, CoinTurn);
}
