// Stage-three enemies: the four kinds and the short shots of the wide one, as descriptors of the
// enemy engine, and section 18, which updates their lists in the fixed order.
#include "game/enemy_engine.h"
#include "game/game.h"

namespace {

constexpr EnemyBox Box(int w, int h) { return EnemyBox{w, h, 0, 0}; }

void SameShotBoxes(EnemyKind& k, EnemyBox box)
{
    k.singleBox = box;
    for (EnemyBox& b : k.bulletBox) b = box;
}

// The stage's own explosion: slot 72, three cells stepping at 10, 20 and 30, 36 frames, no
// sound; the record then stays inert.
void StageThreeExplosion(EnemyKind& k)
{
    k.explosionSprite = 72;
    k.explosionCells = 3;
    k.explosionLastStep = 30;
    k.explosionEndAfter = 35;
    k.explosionOnlyWhileNotDead = true;
    k.ending = EnemyEnding::KEEP;
}

// Shared shape: flag-spawned at x 320 from the kind's own flag and coordinate element,
// contact while alive removes, drawn while alive.
EnemyKind StageThreeKind(const char* name, DimArray<EnemyRecord>* list, int element, double hits, int sprite,
                         int frames, EnemyBox box)
{
    EnemyKind k;
    k.name = name;
    k.list = list;
    k.flagIndex = element;
    k.coordIndex = element;
    k.spawnX = 320;
    k.hitsNeeded = hits;
    k.sprite = sprite;
    k.frameCount = frames;
    k.leaveX = -39;
    k.body = box;
    k.contactWhen = WHEN_ALIVE;
    k.contactRule = ContactRule::REMOVE;
    k.drawWhen = WHEN_ALIVE;
    SameShotBoxes(k, box);
    StageThreeExplosion(k);
    return k;
}

void MoveAgegner1(EnemyRecord& r) { r.x -= 1.5; }

// Rises for 49 frames, holds one, sinks for 50: each cycle ends one pixel lower.
void MoveAgegner2(EnemyRecord& r)
{
    r.cycleTimer += 1;
    if (r.cycleTimer < 50) r.y -= 1;
    if (r.cycleTimer > 50) r.y += 1;
    if (r.cycleTimer == 100) r.cycleTimer = 0;
    r.x -= 2;
}

void MoveAgegner4(EnemyRecord& r)
{
    r.x -= 2;
    r.phase += 1;
}

// Enters from x 350 with phase 20: the first shot comes after 10 moving frames.
void SpawnAgegner4(EnemyRecord& r) { r.phase = 20; }

void MoveShotLeft3(ShotRecord& s) { s.x -= 3; }

EnemyKind MakeAgegner1()
{
    EnemyKind k = StageThreeKind("gAgegner1List", &gAgegner1List, 3, 3, 61, 3, Box(29, 38));
    k.move = MoveAgegner1;
    return k;
}

EnemyKind MakeAgegner2()
{
    EnemyKind k = StageThreeKind("gAgegner2List", &gAgegner2List, 2, 3, 62, 3, Box(33, 43));
    k.move = MoveAgegner2;
    return k;
}

// Small and static; five hits, then inert at once with no explosion.
EnemyKind MakeAgegner3()
{
    EnemyKind k = StageThreeKind("gAgegner3List", &gAgegner3List, 1, 5, 63, 0, Box(10, 12));
    k.move = MoveAgegner1;
    k.ending = EnemyEnding::INERT_AT_ONCE;
    return k;
}

// The contact needs no hitsTaken 0: a hit record still explodes on contact.
EnemyKind MakeAgegner4()
{
    EnemyKind k = StageThreeKind("gAgegner4List", &gAgegner4List, 0, 2, 64, 3, Box(52, 25));
    k.spawnX = 350;
    k.spawn = SpawnAgegner4;
    k.move = MoveAgegner4;
    k.leaveX = -50;
    k.contactWhen = WHEN_ALIVE | WHEN_NOT_DEAD;
    k.contactRule = ContactRule::EXPLODE;
    k.drawWhen = WHEN_ALIVE | WHEN_NOT_DEAD;
    k.shots = &gShoot3List;  // the engine's shooter step
    k.fireAt = 30;
    k.shotDy = 12;
    k.hitNeedsXBelow320 = true;
    return k;
}

ProjectileKind MakeShoot3()
{
    ProjectileKind p;
    p.name = "gShoot3List";
    p.list = &gShoot3List;
    p.move = MoveShotLeft3;
    p.sprite = 76;
    p.box = Box(9, 3);
    return p;
}

const EnemyKind kAgegner1Kind = MakeAgegner1();
const EnemyKind kAgegner2Kind = MakeAgegner2();
const EnemyKind kAgegner3Kind = MakeAgegner3();
const EnemyKind kAgegner4Kind = MakeAgegner4();
const ProjectileKind kShoot3Kind = MakeShoot3();

}  // namespace

void StageThreeEnemiesSection()
{
    UpdateEnemyKind(kAgegner1Kind);
    UpdateEnemyKind(kAgegner2Kind);
    UpdateEnemyKind(kAgegner3Kind);
    UpdateEnemyKind(kAgegner4Kind);
    UpdateProjectiles(kShoot3Kind);
}
