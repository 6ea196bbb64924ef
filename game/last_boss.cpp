// The last boss and its letters: the boss as a descriptor of the enemy engine (entry, slow
// animation, throws, death into the defeat timer) and the letter walk; section 19.
#include "core/maths.h"
#include "game/enemy_engine.h"
#include "game/game.h"
#include "game/stage_frames.h"

namespace {

constexpr int kBossFrame[] = {STAGE_THREE_BOSS_FRAME};  // gStage3Counter value that appends the boss
constexpr double THROW_EVERY = 40;    // unpaused frames in the throwing modes
constexpr double FIRST_LETTER_SLOT = 83;

// Steps in to x 230, paused or not, then never moves again.
void BossEntry(EnemyRecord& r)
{
    if (IsAlive(r) && r.x > 230) r.x -= 2;
}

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

// The defeat timer leads to the ending; the large explosion.
EnemyKind MakeLastBoss()
{
    EnemyKind k = BossKind({.name = "gBoss3List",
                            .list = &gBoss3List,
                            .stageCounter = &gStage3Counter,
                            .appearAt = kBossFrame,
                            .x = 330,
                            .y = 70,
                            .hitsNeeded = 150,
                            .body = EnemyBox{71, 114, 0, 0},
                            .defeatTimer = &gBoss3DefeatTimer});
    k.turnStart = BossEntry;
    k.frameCount = 2;
    k.animate = AnimateBoss;
    k.sprite = 82;
    k.fire = BossThrows;
    k.explosionSprite = 110;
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
