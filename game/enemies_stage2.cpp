// The seven stage-two enemy kinds (soldiers, gunners, rocket soldiers) and their four projectile
// lists, as descriptors of the shared enemy engine; section 16.
#include "core/maths.h"
#include "game/enemy_engine.h"
#include "game/game.h"

namespace {

constexpr double GUNNER_FIRE_AT = 30;  // phase value that fires, moving frames only
constexpr double ROCKET_FIRE_AT = 70;
constexpr double ROCKET_START_PHASE = 50;  // so the first rocket comes after 20 moving frames

// A RandomInt result of 0 is stored as 1: variant 1 comes twice as often as each other.
double RandomVariant(int n)
{
    double v = RandomInt(n);
    if (v == 0) v = 1;
    return v;
}

// ---- movement

void MarchLeft(EnemyRecord& r) { r.x = r.x - 2; }

void MarchAndCount(EnemyRecord& r)
{
    r.x = r.x - 2;
    r.phase = r.phase + 1;
}

// Soldier 4: the phase counts in every turn, paused or dead; a pause past 20 leaves it above
// 20, and the soldier then sinks in every later moving frame.
void CountSoldierPhase(EnemyRecord& r) { r.phase = r.phase + 1; }

void SoldierBob(EnemyRecord& r)
{
    if (r.phase < 10) r.y = r.y - 0.2;
    if (r.phase > 10) r.y = r.y + 0.2;
    if (r.phase == 20) r.phase = 0;
    r.x = r.x - 2;
}

// Gunners B: 20-frame cycles that rise 9 frames, hold one and sink 10.
void GunnerBob(EnemyRecord& r)
{
    r.cycleTimer = r.cycleTimer + 1;
    if (r.cycleTimer < 10) r.y = r.y - 0.2;
    if (r.cycleTimer > 10) r.y = r.y + 0.2;
    if (r.cycleTimer == 20) r.cycleTimer = 0;
    r.x = r.x - 2;
    r.phase = r.phase + 1;
}

// ---- spawn fields

void SpawnSoldier4(EnemyRecord& r)
{
    r.phase = 1;
    r.variant = RandomVariant(2);
}
void SpawnGunnerA(EnemyRecord& r) { r.variant = RandomVariant(3); }
void SpawnGunnerB(EnemyRecord& r)
{
    r.variant = RandomVariant(3);
    r.cycleTimer = 1;
}
void SpawnRocketA(EnemyRecord& r)
{
    r.phase = ROCKET_START_PHASE;
    r.variant = RandomVariant(3);
}
void SpawnRocketB(EnemyRecord& r)
{
    r.phase = ROCKET_START_PHASE;
    r.variant = RandomVariant(2);
    r.cycleTimer = 1;
}

// ---- sprites by variant

int Soldier4Sprite(const EnemyRecord& r) { return 43 + rt::ToInt(r.variant); }  // 44, 45
int GunnerASprite(const EnemyRecord& r) { return 45 + rt::ToInt(r.variant); }   // 46..48
int GunnerBSprite(const EnemyRecord& r) { return 48 + rt::ToInt(r.variant); }   // 49..51
int RocketASprite(const EnemyRecord& r) { return 51 + rt::ToInt(r.variant); }   // 52..54
int RocketBSprite(const EnemyRecord& r) { return 55 + rt::ToInt(r.variant); }   // 56, 57

// ---- kinds

// Soldiers: removed after their explosion; a contact counts in any state, also while exploding.
EnemyKind MakeSoldier(const char* name, DimArray<EnemyRecord>* list, int flag, int sprite)
{
    EnemyKind k;
    k.name = name;
    k.list = list;
    k.flagIndex = flag;
    k.coordIndex = flag;
    k.hitsNeeded = 3;
    k.move = MarchLeft;
    k.leaveX = -39;
    k.frameCount = 5;
    k.body = EnemyBox{31, 35};
    k.contactWhen = WHEN_ANY;
    k.contactRule = ContactRule::REMOVE;
    k.sprite = sprite;
    k.drawWhen = WHEN_ALIVE;
    // The single shot has a narrower box than the three bullets.
    k.singleBox = EnemyBox{21, 34};
    for (EnemyBox& b : k.bulletBox) b = EnemyBox{31, 35};
    k.ending = EnemyEnding::REMOVE;
    return k;
}

EnemyKind MakeSoldier4()
{
    EnemyKind k = MakeSoldier("gSoldier4List", &gSoldier4List, 8, 0);
    k.spawn = SpawnSoldier4;
    k.turnStart = CountSoldierPhase;
    k.move = SoldierBob;
    k.frameCount = 3;
    k.body = EnemyBox{19, 36};
    k.spriteOf = Soldier4Sprite;
    k.singleBox = k.body;
    for (EnemyBox& b : k.bulletBox) b = k.body;
    return k;
}

// Gunners and rocket soldiers: hit only below x 320; a contact needs no hit taken yet and
// explodes them; they stay inert after the explosion. They fire with the engine's shooter step.
EnemyKind MakeShooter(const char* name, DimArray<EnemyRecord>* list, int flag, double hits, int frames,
                      EnemyBox box, DimArray<ShotRecord>* shots, double fireAt, double shotDy)
{
    EnemyKind k;
    k.name = name;
    k.list = list;
    k.flagIndex = flag;
    k.coordIndex = flag;
    k.hitsNeeded = hits;
    k.move = MarchAndCount;
    k.leaveX = -50;
    k.frameCount = frames;
    k.body = box;
    k.contactWhen = WHEN_NO_HITS | WHEN_ALIVE | WHEN_NOT_DEAD;
    k.contactRule = ContactRule::EXPLODE;
    k.drawWhen = WHEN_ALIVE | WHEN_NOT_DEAD;
    k.singleBox = box;
    for (EnemyBox& b : k.bulletBox) b = box;
    k.hitNeedsXBelow320 = true;
    k.ending = EnemyEnding::KEEP;
    k.shots = shots;
    k.fireAt = fireAt;
    k.shotDy = shotDy;
    return k;
}

EnemyKind MakeGunnerA()
{
    EnemyKind k = MakeShooter("gMachineAList", &gMachineAList, 7, 1, 5, EnemyBox{23, 34}, &gMachineABulletList,
                              GUNNER_FIRE_AT, 16);
    k.spawn = SpawnGunnerA;
    k.spriteOf = GunnerASprite;
    return k;
}

EnemyKind MakeGunnerB()
{
    EnemyKind k = MakeShooter("gMachineBList", &gMachineBList, 6, 1, 3, EnemyBox{23, 34}, &gMachineBBulletList,
                              GUNNER_FIRE_AT, 16);
    k.spawn = SpawnGunnerB;
    k.move = GunnerBob;
    k.spriteOf = GunnerBSprite;
    return k;
}

EnemyKind MakeRocketSoldierA()
{
    EnemyKind k = MakeShooter("gRpgAList", &gRpgAList, 5, 2, 5, EnemyBox{21, 34}, &gRpgARocketList, ROCKET_FIRE_AT,
                              13);
    k.spawn = SpawnRocketA;
    k.spriteOf = RocketASprite;
    return k;
}

EnemyKind MakeRocketSoldierB()
{
    EnemyKind k = MakeShooter("gRpgBList", &gRpgBList, 4, 2, 3, EnemyBox{23, 34}, &gRpgBRocketList, ROCKET_FIRE_AT,
                              13);
    k.spawn = SpawnRocketB;
    k.move = GunnerBob;
    k.spriteOf = RocketBSprite;
    return k;
}

const EnemyKind kSoldier1Kind = MakeSoldier("gSoldier1List", &gSoldier1List, 10, 39);
const EnemyKind kSoldier2Kind = MakeSoldier("gSoldier2List", &gSoldier2List, 9, 40);
const EnemyKind kSoldier4Kind = MakeSoldier4();
const EnemyKind kMachineAKind = MakeGunnerA();
const EnemyKind kMachineBKind = MakeGunnerB();
const EnemyKind kRpgAKind = MakeRocketSoldierA();
const EnemyKind kRpgBKind = MakeRocketSoldierB();

// ---- projectiles

void BulletMove(ShotRecord& s) { s.x = s.x - 3; }

// Up first, then down on the new y: a rocket less than 0.1 above the hero ends below it.
void RocketMove(ShotRecord& s)
{
    s.x = s.x - 3;
    if (s.y > gHeroY) s.y = s.y - 0.1;
    if (s.y < gHeroY) s.y = s.y + 0.1;
}

void DrawRocket(const ShotRecord& s) { rt::DrawAnimFrame(55, 1, s.x, s.y); }

ProjectileKind MakeBullets(const char* name, DimArray<ShotRecord>* list)
{
    ProjectileKind k;
    k.name = name;
    k.list = list;
    k.move = BulletMove;
    k.sprite = 77;
    return k;
}

ProjectileKind MakeRockets(const char* name, DimArray<ShotRecord>* list, EnemyBox box, EnemyBox heroBox)
{
    ProjectileKind k;
    k.name = name;
    k.list = list;
    k.move = RocketMove;
    k.draw = DrawRocket;
    k.box = box;
    k.heroBox = heroBox;
    return k;
}

const ProjectileKind kMachineABulletKind = MakeBullets("gMachineABulletList", &gMachineABulletList);
const ProjectileKind kMachineBBulletKind = MakeBullets("gMachineBBulletList", &gMachineBBulletList);
// The A rockets meet a narrower 21 x 34 box at the hero box's corner; the B rockets are 8 x 8
// against the whole hero box.
const ProjectileKind kRpgARocketKind =
    MakeRockets("gRpgARocketList", &gRpgARocketList, EnemyBox{12, 3}, EnemyBox{21, 34, HERO_BOX_DX, HERO_BOX_DY});
const ProjectileKind kRpgBRocketKind = MakeRockets("gRpgBRocketList", &gRpgBRocketList, EnemyBox{8, 8},
                                                   EnemyBox{HERO_BOX_W, HERO_BOX_H, HERO_BOX_DX, HERO_BOX_DY});

}  // namespace

void StageTwoEnemiesSection()
{
    UpdateEnemyKind(kSoldier1Kind);
    UpdateEnemyKind(kSoldier2Kind);
    UpdateEnemyKind(kSoldier4Kind);
    UpdateEnemyKind(kMachineAKind);
    UpdateProjectiles(kMachineABulletKind);
    UpdateEnemyKind(kMachineBKind);
    UpdateProjectiles(kMachineBBulletKind);
    UpdateEnemyKind(kRpgAKind);
    UpdateProjectiles(kRpgARocketKind);
    UpdateEnemyKind(kRpgBKind);
    UpdateProjectiles(kRpgBRocketKind);
}
