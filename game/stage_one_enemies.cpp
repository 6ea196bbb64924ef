// Stage-one enemies: the kinds' numbers and movement hooks for the enemy engine, and section
// 13, which updates their lists in the fixed order.
#include "game/stage_one_enemies.h"

#include "game/game.h"
#include "game/spawn_schedule.h"

namespace {

// The homing kinds drift toward the hero's height, alive or not.
void Homing(EnemyRecord& r)
{
    // Equal heights leave y alone; otherwise it steps 0.5 per frame toward gHeroY.
    if (r.y > gHeroY) r.y -= 0.5;
    if (r.y < gHeroY) r.y += 0.5;
}

void MoveLeft2(EnemyRecord& r) { r.x -= 2; }
void MoveLeft3(EnemyRecord& r) { r.x -= 3; }

void MoveGegner1n2(EnemyRecord& r)
{
    r.x -= 2;
    // phase counts the frames while x drops; MakeGegner1n2 gives this kind fireAt 30 for the
    // engine's shooter step.
    r.phase += 1;
}

void MoveGegner2(EnemyRecord& r)
{
    // From y = -36 it first exceeds 240 after 185 frames: 184 steps of 1.5 land exactly on 240,
    // which Gegner2Leaves does not count.
    r.x -= 0.5;
    r.y += 1.5;
}

void MoveGegner3(EnemyRecord& r)
{
    Homing(r);
    // Homing runs first, so a destroyed record keeps drifting toward the hero's height but no
    // longer moves left.
    if (IsAlive(r)) r.x -= 2.5;
}

void MoveGegner1n3(EnemyRecord& r)
{
    // phase advances even for dead records. An alive record rises on phases 1 to 39, holds at 40,
    // sinks on 41 to 80, and then restarts from 0.
    r.phase += 1;
    if (!IsAlive(r)) return;
    if (r.phase < 40) r.y -= 1;
    if (r.phase > 40) r.y += 1;
    if (r.phase == 80) r.phase = 0;
    r.x -= 2;
}

void MoveGegner3n3(EnemyRecord& r)
{
    Homing(r);
    if (!IsAlive(r)) return;
    r.x -= 2;
    // Dead records stop counting, so phase only nears FireGegner3n3's test at 30 while the record
    // is alive.
    r.phase += 1;
}

// gGegner2List enters from above, at the schedule's coordinate as x.
void SpawnGegner2(EnemyRecord& r)
{
    // MakeGegner2 sets no coordIndex, so element 15 is read here directly; y = -36 puts the kind's
    // 36-high body wholly above y = 0.
    r.x = gSpawnY[15];
    r.y = -36;
}

bool Gegner2Leaves(const EnemyRecord& r) { return r.x < 0 || r.y > 240; }

// Its shots move and draw only inside the turn of each of its records, paused or not.
int FireGegner3n3(EnemyRecord& r)
{
    // A shot fires only when phase is exactly 30, and resetting phase to 0 spaces the shots 30
    // frames apart.
    if (r.phase == 30 && IsAlive(r) && r.x > 30 && r.dead == 0) {
        FireProjectile(gGegner3n3ShotList, r.x + 4, r.y + 16);
        r.phase = 0;
    }
    // Each record's turn calls this, so with three turns in a frame the shots step 3 pixels three
    // times, 9 in all.
    UpdateProjectiles(kGegner3n3ShotKind);
    return TURN_GO_ON;
}

void MoveProjectileLeft3(ShotRecord& s) { s.x -= 3; }

constexpr EnemyBox Box(int w, int h) { return EnemyBox{w, h, 0, 0}; }

// Shared shape of the stage-one kinds; each kind below changes what differs. The trigger
// frames (values of gStage1Counter that append without a flag) are the schedule's.
EnemyKind StageOneKind(const char* name, DimArray<EnemyRecord>* list, int sprite, int frames, double hits)
{
    EnemyKind k;
    k.name = name;
    k.list = list;
    k.stageCounter = &gStage1Counter;
    // The lookup goes by name, so name must equal the schedule's kind string, or the kind gets an
    // empty span and no trigger frames.
    k.triggerFrames = ScheduleTriggerFrames(name);
    k.sprite = sprite;
    k.frameCount = frames;
    k.hitsNeeded = hits;
    k.move = MoveLeft2;
    k.leaveX = -50;
    k.body = Box(31, 35);
    k.contactWhen = WHEN_ALIVE;
    k.contactRule = ContactRule::REMOVE;
    k.drawWhen = WHEN_ALIVE;
    k.singleBox = Box(29, 26);
    k.bulletBox[0] = Box(29, 26);
    k.bulletBox[1] = Box(29, 26);
    // The third bullet box is the transpose of the first two.
    k.bulletBox[2] = Box(26, 29);
    k.ending = EnemyEnding::REMOVE;
    return k;
}

void SameShotBoxes(EnemyKind& k, EnemyBox box)
{
    k.singleBox = box;
    for (EnemyBox& b : k.bulletBox) b = box;
}

EnemyKind MakeGegner1()
{
    EnemyKind k = StageOneKind("gGegner1List", &gGegner1List, 2, 4, 2);
    // Element 18 is the flag that StageOneCounterSection clears on every frame before the schedule
    // lines run.
    k.flagIndex = 18;
    k.coordIndex = 19;
    k.contactWhen = WHEN_NOT_DEAD;  // also while exploding
    k.drawWhen = WHEN_ALIVE | WHEN_NOT_DEAD;
    SameShotBoxes(k, Box(31, 35));
    k.ending = EnemyEnding::KEEP;
    return k;
}

EnemyKind MakeGegner1n2()
{
    EnemyKind k = StageOneKind("gGegner1n2List", &gGegner1n2List, 13, 4, 1);
    k.flagIndex = 13;
    k.coordIndex = 16;
    k.move = MoveGegner1n2;
    k.contactWhen = WHEN_NO_HITS | WHEN_ALIVE | WHEN_NOT_DEAD;
    k.contactRule = ContactRule::EXPLODE;
    k.drawWhen = WHEN_ALIVE | WHEN_NOT_DEAD;
    k.shots = &gFireballList;  // the engine's shooter step
    k.fireAt = 30;
    k.shotDy = 16;
    k.hitNeedsXBelow320 = true;
    k.ending = EnemyEnding::KEEP;
    return k;
}

EnemyKind MakeGegner2()
{
    EnemyKind k = StageOneKind("gGegner2List", &gGegner2List, 14, 0, 2);
    k.flagIndex = 14;
    k.spawn = SpawnGegner2;
    k.move = MoveGegner2;
    k.leaves = Gegner2Leaves;
    k.body = Box(23, 36);
    SameShotBoxes(k, Box(23, 36));
    return k;
}

EnemyKind MakeGegner3()
{
    EnemyKind k = StageOneKind("gGegner3List", &gGegner3List, 15, 5, 2);
    k.flagIndex = 12;
    k.coordIndex = 14;
    k.move = MoveGegner3;
    k.moveWhileDestroyed = true;
    k.body = Box(29, 26);
    return k;
}

EnemyKind MakeBulletEnemy()
{
    EnemyKind k = StageOneKind("gBulletEnemyList", &gBulletEnemyList, 16, 2, 3);
    k.stageCounter = nullptr;  // appended by the launcher only
    k.leaveX = -39;
    k.body = Box(40, 19);
    SameShotBoxes(k, Box(40, 19));
    return k;
}

EnemyKind MakeGegner1n3()
{
    EnemyKind k = StageOneKind("gGegner1n3List", &gGegner1n3List, 17, 4, 2);
    k.flagIndex = 15;
    k.coordIndex = 12;
    k.move = MoveGegner1n3;
    k.moveWhileDestroyed = true;
    return k;
}

EnemyKind MakeGegner3n3()
{
    EnemyKind k = StageOneKind("gGegner3n3List", &gGegner3n3List, 22, 5, 2);
    k.flagIndex = 11;
    k.coordIndex = 11;
    k.move = MoveGegner3n3;
    k.moveWhileDestroyed = true;
    k.contactWhen = WHEN_NO_HITS | WHEN_ALIVE | WHEN_NOT_DEAD;
    k.contactRule = ContactRule::EXPLODE;
    k.drawWhen = WHEN_ALIVE | WHEN_NOT_DEAD;
    k.fire = FireGegner3n3;
    k.hitNeedsXBelow320 = true;
    k.ending = EnemyEnding::KEEP;
    return k;
}

EnemyKind MakeStar()
{
    EnemyKind k = StageOneKind("gStarList", &gStarList, 24, 8, 2);
    k.stageCounter = nullptr;  // appended by the launcher only
    k.move = MoveLeft3;
    k.leaveX = -39;
    k.body = Box(15, 15);
    SameShotBoxes(k, Box(15, 15));
    return k;
}

ProjectileKind MakeFireball()
{
    ProjectileKind p;
    p.name = "gFireballList";
    p.list = &gFireballList;
    p.move = MoveProjectileLeft3;
    p.frameCount = 3;
    p.sprite = 71;
    p.animSprite = true;
    return p;
}

ProjectileKind MakeGegner3n3Shot()
{
    ProjectileKind p;
    p.name = "gGegner3n3ShotList";
    p.list = &gGegner3n3ShotList;
    p.move = MoveProjectileLeft3;
    p.moveWhilePaused = true;
    p.sprite = 1;
    return p;
}

}  // namespace

const EnemyKind kGegner1Kind = MakeGegner1();
const EnemyKind kGegner1n2Kind = MakeGegner1n2();
const EnemyKind kGegner2Kind = MakeGegner2();
const EnemyKind kGegner3Kind = MakeGegner3();
const EnemyKind kBulletEnemyKind = MakeBulletEnemy();
const EnemyKind kGegner1n3Kind = MakeGegner1n3();
const EnemyKind kGegner3n3Kind = MakeGegner3n3();
const EnemyKind kStarKind = MakeStar();
const ProjectileKind kFireballKind = MakeFireball();
const ProjectileKind kGegner3n3ShotKind = MakeGegner3n3Shot();

void StageOneEnemiesSection()
{
    // Each launcher runs right before its list's walk. Fireballs are updated right after
    // gGegner1n2List, which fires them. The gGegner3n3ShotList shots have no call here because
    // FireGegner3n3 updates them.
    UpdateEnemyKind(kGegner1Kind);
    UpdateEnemyKind(kGegner1n2Kind);
    UpdateProjectiles(kFireballKind);
    UpdateEnemyKind(kGegner2Kind);
    UpdateEnemyKind(kGegner3Kind);
    BulletEnemyLauncher();
    UpdateEnemyKind(kBulletEnemyKind);
    UpdateEnemyKind(kGegner1n3Kind);
    UpdateEnemyKind(kGegner3n3Kind);
    StarLauncher();
    UpdateEnemyKind(kStarKind);
}
