// The last boss and its letters: the boss as a descriptor of the enemy engine (entry, slow
// animation, throws, death into the defeat timer) and the letter walk; section 19.
#include "core/maths.h"
#include "game/enemy_engine.h"
#include "game/game.h"

namespace {

constexpr int kBossFrame[] = {4200};  // gStage3Counter value that appends the boss
constexpr double THROW_EVERY = 40;    // unpaused frames in the throwing modes
constexpr double FIRST_LETTER_SLOT = 83;

void SpawnBoss(EnemyRecord& r) { r.y = 70; }

// Steps in to x 230, paused or not, then never moves again.
void BossEntry(EnemyRecord& r)
{
    if (IsAlive(r) && r.x > 230) r.x -= 2;
}

bool BossNeverLeaves(const EnemyRecord&) { return false; }

// Two pictures, a step every 41 unpaused frames.
int AnimateBoss(EnemyRecord& r)
{
    if (gPaused == 0) r.animTimer += 1;
    if (r.animTimer > 40) {
        r.frame += 1;
        r.animTimer = 0;
    }
    if (r.frame == 2) r.frame = 0;
    return TURN_GO_ON;
}

// Boss mode 2 and 3 letters keep a random height (up to 310, so some fly below the screen);
// mode 4 letters start from the boss's hand and drift by dir. The slot is drawn first.
void ThrowLetter(const EnemyRecord& boss, double bossMode)
{
    ShotRecord letter;
    letter.x = boss.x + 4;
    letter.kind = FIRST_LETTER_SLOT + RandomInt(26);
    if (bossMode == 4) {
        letter.mode = 3;
        letter.y = boss.y + 40;
        letter.dir = RandomInt(4);
    } else {
        letter.mode = bossMode - 1;
        letter.y = RandomInt(310);
    }
    gBossLetterList.Push(letter);
}

// One count per unpaused frame in modes 2 to 4, kept through mode 1 and across modes; only a
// throw resets it, so a count that passes 40 during the explosion never throws again.
int BossThrows(EnemyRecord& r)
{
    for (double m = 2; m <= 4; m += 1) {
        if (gBoss3Mode == m && gPaused == 0) gBoss3ThrowTimer += 1;
        if (gBoss3ThrowTimer == THROW_EVERY && IsAlive(r) && r.dead == 0 && gBoss3Mode == m) {
            ThrowLetter(r, m);
            gBoss3ThrowTimer = 0;
        }
    }
    return TURN_GO_ON;
}

void BossDeathTick(EnemyRecord& r)
{
    if (r.deathTimer == 10) rt::PlaySound(2, 0, gMusicVolume + 0.4);
}

// The defeat timer takes over; the first boss's mode is written too, to no effect.
void BossDeathEnd(EnemyRecord&)
{
    gBoss3DefeatTimer = 1;
    gBoss1Mode = 0;
}

EnemyKind MakeLastBoss()
{
    EnemyKind k;
    k.name = "gBoss3List";
    k.list = &gBoss3List;
    k.stageCounter = &gStage3Counter;
    k.triggerFrames = kBossFrame;
    k.spawnX = 330;
    k.hitsNeeded = 150;
    k.spawn = SpawnBoss;
    k.turnStart = BossEntry;
    k.leaves = BossNeverLeaves;
    k.frameCount = 2;
    k.animate = AnimateBoss;
    k.body = EnemyBox{71, 114, 0, 0};
    k.contactWhen = WHEN_ALIVE;
    k.contactRule = ContactRule::STAY;
    k.sprite = 82;
    k.drawWhen = WHEN_ALIVE;
    k.fire = BossThrows;
    k.singleBox = k.body;
    for (EnemyBox& b : k.bulletBox) b = k.body;
    k.explosionSprite = 110;
    k.explosionCells = 4;
    k.explosionLastStep = 40;
    k.explosionEndAfter = 45;
    k.explosionOnlyWhileNotDead = false;
    k.ending = EnemyEnding::REMOVE;
    k.deathTick = BossDeathTick;
    k.deathEnd = BossDeathEnd;
    return k;
}

const EnemyKind kLastBossKind = MakeLastBoss();

// Mode 1 moves before the removal test, modes 2 and 3 after it: a spinning letter that passes
// -8 is still drawn and tested in that frame. Spinning goes on while paused.
int LetterTurn(ShotRecord& s)
{
    if (gPaused == 0 && s.mode == 1) s.x -= 3;
    if (s.x < -8) return TURN_REMOVE;
    if (gPaused == 0) {
        if (s.mode == 2) s.x -= 4;
        if (s.mode == 3) {
            s.x -= 4;
            if (s.dir == 0) s.y -= 1;
            if (s.dir == 1) s.y -= 2;
            if (s.dir == 2) s.y += 1;
            if (s.dir == 3) s.y += 2;
        }
    }
    if (s.mode == 1) rt::DrawSprite(s.kind, s.x, s.y);
    if (s.mode == 2 || s.mode == 3) {
        s.angle += 1;
        rt::DrawSpriteRotated(s.kind, s.x, s.y, s.angle);
    }
    if (HeroBoxOverlaps(s.x, s.y, 10, 12)) {
        gLives -= 1;
        return TURN_REMOVE;
    }
    return TURN_GO_ON;
}

}  // namespace

void LastBossSection()
{
    UpdateEnemyKind(kLastBossKind);
    WalkList(gBossLetterList, LetterTurn);
}
