// The shared enemy engine: spawn test, walk and the eight steps of a record's turn, driven by
// the kind's descriptor; and the projectile update. Exact doubles, the steps in fixed order.
#include "game/enemy_engine.h"

#include "core/maths.h"
#include "game/game_globals.h"
#include "game/game_runtime.h"
#include "game/spawn_schedule.h"

namespace {

// Each double coordinate goes through rt::ToInt before the integer BoxesOverlap test, so records
// at fractional positions are compared at whole pixels.
bool Overlaps(double x1, double y1, int w1, int h1, double x2, double y2, int w2, int h2)
{
    return BoxesOverlap(rt::ToInt(x1), rt::ToInt(y1), w1, h1, rt::ToInt(x2), rt::ToInt(y2), w2, h2) != 0;
}

// A hero shot is always tested as an 8 by 8 box at its own position, against the kind's box offset
// from the record.
bool ShotHits(double sx, double sy, const EnemyBox& box, const EnemyRecord& r)
{
    return Overlaps(sx, sy, 8, 8, r.x + box.dx, r.y + box.dy, box.w, box.h);
}

// With hitNeedsXBelow320 set, a record still entering at x 320 or more passes shots through
// untouched, e.g. the stage-three shooter that spawns at 350.
bool HitAllowed(const EnemyKind& kind, const EnemyRecord& r)
{
    return IsAlive(r) && (!kind.hitNeedsXBelow320 || r.x < 320);
}

// Step 8; TURN_REMOVE when the remove ending is reached.
int DeathSequence(const EnemyKind& kind, EnemyRecord& r)
{
    // Only a record whose hitsTaken equals hitsNeeded exactly runs the sequence; every other
    // record leaves this step unchanged.
    if (!IsDestroyed(r)) return TURN_GO_ON;
    if (kind.ending == EnemyEnding::INERT_AT_ONCE) {
        r.dead = 1;
        return TURN_GO_ON;
    }
    // Example with explosionLastStep 30 and explosionCells 3: the cell becomes 1 at deathTimer 10
    // and 2 at 20, then 3 at 30, which wraps straight back to 0.
    r.deathTimer += 1;
    if (kind.deathSound >= 0 && r.deathTimer == 10) rt::PlaySound(kind.deathSound, 0, gMusicVolume + 0.4);
    for (int step = 10; step <= kind.explosionLastStep; step += 10) {
        if (r.deathTimer == step) r.explosionFrame += 1;
    }
    if (r.explosionFrame == kind.explosionCells) r.explosionFrame = 0;
    if (!kind.explosionOnlyWhileNotDead || r.dead == 0) {
        rt::DrawAnimFrame(kind.explosionSprite, r.explosionFrame, r.x, r.y);
    }
    // With explosionEndAfter 35 the ending comes at deathTimer 36; a KEEP record sets dead each
    // later turn, so its explosion is no longer drawn when explosionOnlyWhileNotDead is set.
    if (r.deathTimer > kind.explosionEndAfter) {
        if (kind.defeatTimer) {
            *kind.defeatTimer = 1;
            gBoss1Mode = 0;  // written by every boss's defeat, to no effect but for the first
        }
        if (kind.ending == EnemyEnding::REMOVE) return TURN_REMOVE;
        r.dead = 1;
    }
    return TURN_GO_ON;
}

// A shooter's shot at its fire value; the phase starts over.
void ShooterFires(const EnemyKind& kind, EnemyRecord& r)
{
    // Phase must equal fireAt exactly; resetting it to 0 means the next shot waits another fireAt
    // phase steps.
    if (r.phase == kind.fireAt && IsAlive(r) && r.x > 30 && r.dead == 0 && gPaused == 0) {
        FireProjectile(*kind.shots, r.x + 4, r.y + kind.shotDy);
        r.phase = 0;
    }
}

}  // namespace

bool HeroBoxOverlaps(double x, double y, int w, int h)
{
    // The hero's box sits at the HERO_BOX offsets from gHeroX and gHeroY.
    return Overlaps(gHeroX + HERO_BOX_DX, gHeroY + HERO_BOX_DY, HERO_BOX_W, HERO_BOX_H, x, y, w, h);
}

// Each set bit is a separate requirement, so WHEN_ANY passes every record.
bool ConditionHolds(unsigned when, const EnemyRecord& r)
{
    if ((when & WHEN_ALIVE) && !IsAlive(r)) return false;
    if ((when & WHEN_NOT_DEAD) && r.dead != 0) return false;
    if ((when & WHEN_NO_HITS) && r.hitsTaken != 0) return false;
    return true;
}

void StepEnemyAnimation(double& animTimer, double& frame, int frameCount)
{
    // The timer only grows while unpaused, so the frame advances once every 11 unpaused frames,
    // while the wrap test still runs during a pause.
    if (gPaused == 0) animTimer += 1;
    if (animTimer > 10) {
        frame += 1;
        animTimer = 0;
    }
    if (frame == frameCount) frame = 0;
}

bool SpawnEnemy(const EnemyKind& kind)
{
    if (gPaused != 0) return false;
    // A trigger frame of the stage counter or a raised gSpawnFlags element makes the spawn due;
    // even when both hold, one record is appended, and the flag is left as it was.
    bool due = kind.stageCounter && IsTriggerFrame(kind.triggerFrames, *kind.stageCounter);
    if (kind.flagIndex >= 0 && gSpawnFlags[kind.flagIndex] == 1) due = true;
    if (!due) return false;
    EnemyRecord fresh;
    fresh.x = kind.spawnX;
    fresh.y = kind.coordIndex >= 0 ? gSpawnY[kind.coordIndex] : kind.spawnY;
    fresh.hitsNeeded = kind.hitsNeeded;
    // The hook runs after the default fields, so it can override x, y or hitsNeeded.
    if (kind.spawn) kind.spawn(fresh);
    kind.list->Push(fresh);
    return true;
}

bool TakeHeroShotHits(const EnemyKind& kind, EnemyRecord& r)
{
    if (!kind.takesHits) return false;
    bool hit = false;
    // Only the list of the current weapon is scanned.
    if (gWeapon == 1) {
        bool flag = false;
        // Every overlapping shot is removed as the walk goes on, but hitsTaken rises by at most
        // one per frame; HitAllowed fails once the record is destroyed, so hitsTaken does not pass
        // hitsNeeded here.
        WalkList(gSingleShotList, [&](ShotRecord& s) {
            if (ShotHits(s.x, s.y, kind.singleBox, r) && HitAllowed(kind, r)) {
                flag = true;
                return TURN_REMOVE;
            }
            return TURN_GO_ON;
        });
        if (flag) {
            r.hitsTaken += 1;
            hit = true;
        }
    }
    if (gWeapon == 2) {
        bool flag = false;
        // Three walks, one per bullet with its own box; any bullet that hits removes the whole
        // spread record, which the later walks then no longer see.
        WalkList(gSpreadShotList, [&](SpreadShotRecord& s) {
            if (ShotHits(s.x1, s.y1, kind.bulletBox[0], r) && HitAllowed(kind, r)) {
                flag = true;
                return TURN_REMOVE;
            }
            return TURN_GO_ON;
        });
        WalkList(gSpreadShotList, [&](SpreadShotRecord& s) {
            if (ShotHits(s.x2, s.y2, kind.bulletBox[1], r) && HitAllowed(kind, r)) {
                flag = true;
                return TURN_REMOVE;
            }
            return TURN_GO_ON;
        });
        WalkList(gSpreadShotList, [&](SpreadShotRecord& s) {
            if (ShotHits(s.x3, s.y3, kind.bulletBox[2], r) && HitAllowed(kind, r)) {
                flag = true;
                return TURN_REMOVE;
            }
            return TURN_GO_ON;
        });
        if (flag) {
            r.hitsTaken += 1;
            hit = true;
        }
    }
    return hit;
}

int EnemyTurn(const EnemyKind& kind, EnemyRecord& r)
{
    // This hook runs every turn, paused or destroyed.
    if (kind.turnStart) kind.turnStart(r);
    // 1. move
    if (kind.move && gPaused == 0 && (kind.moveWhileDestroyed || IsAlive(r))) kind.move(r);
    // 2. leave
    if (kind.leaves ? kind.leaves(r) : r.x < kind.leaveX) return TURN_REMOVE;
    // 3. animate
    if (kind.animate) {
        if (kind.animate(r) == TURN_REMOVE) return TURN_REMOVE;
    } else if (kind.frameCount > 0) {
        StepEnemyAnimation(r.animTimer, r.frame, kind.frameCount);
    }
    // 4. hero contact
    if (kind.contactRule != ContactRule::NONE &&
        HeroBoxOverlaps(r.x + kind.body.dx, r.y + kind.body.dy, kind.body.w, kind.body.h) &&
        ConditionHolds(kind.contactWhen, r)) {
        // A STAY record costs a life in every frame of overlap; EXPLODE makes the record
        // destroyed, so step 8 starts its sequence this same turn.
        gLives -= 1;
        if (kind.contactRule == ContactRule::REMOVE) return TURN_REMOVE;
        if (kind.contactRule == ContactRule::EXPLODE) r.hitsTaken = r.hitsNeeded;
    }
    // 5. draw
    if (ConditionHolds(kind.drawWhen, r)) {
        if (kind.draw) {
            kind.draw(r);
        } else {
            // spriteOf picks a sprite per record; a frameCount of 0 draws a static sprite.
            int sprite = kind.spriteOf ? kind.spriteOf(r) : kind.sprite;
            if (kind.frameCount > 0) {
                rt::DrawAnimFrame(sprite, r.frame, r.x, r.y);
            } else {
                rt::DrawSprite(sprite, r.x, r.y);
            }
        }
    }
    // 6. fire
    if (kind.fire) {
        if (kind.fire(r) == TURN_REMOVE) return TURN_REMOVE;
    } else if (kind.shots) {
        ShooterFires(kind, r);
    }
    // 7. hits from hero shots
    TakeHeroShotHits(kind, r);
    // 8. death sequence
    return DeathSequence(kind, r);
}

void WalkEnemies(const EnemyKind& kind)
{
    // A removal steps the walk back, so the record that moves into the freed index still gets its
    // turn.
    WalkList(*kind.list, [&](EnemyRecord& r) { return EnemyTurn(kind, r); });
}

// A boss has no flag or coordinate element, so it appears only at its trigger frames, at spawnY;
// every hero shot box equals the body box.
EnemyKind BossKind(const BossSpec& boss)
{
    EnemyKind k;
    k.name = boss.name;
    k.list = boss.list;
    k.stageCounter = boss.stageCounter;
    k.triggerFrames = boss.appearAt;
    k.spawnX = boss.x;
    k.spawnY = boss.y;
    k.hitsNeeded = boss.hitsNeeded;
    k.leaveX = NEVER_LEAVES;
    k.body = boss.body;
    k.contactWhen = WHEN_ALIVE;
    k.contactRule = ContactRule::STAY;
    k.drawWhen = WHEN_ALIVE;
    k.singleBox = boss.body;
    for (EnemyBox& b : k.bulletBox) b = boss.body;
    k.explosionOnlyWhileNotDead = false;
    k.ending = EnemyEnding::REMOVE;
    k.deathSound = 2;
    k.defeatTimer = boss.defeatTimer;
    return k;
}

void UpdateEnemyKind(const EnemyKind& kind)
{
    // Spawning before the walk gives a record appended this frame its first turn in the same
    // frame.
    if (kind.beforeWalk) kind.beforeWalk();
    SpawnEnemy(kind);
    WalkEnemies(kind);
}

void FireProjectile(DimArray<ShotRecord>& list, double x, double y)
{
    ShotRecord s;
    s.x = x;
    s.y = y;
    list.Push(s);
}

void UpdateProjectiles(const ProjectileKind& kind)
{
    WalkList(*kind.list, [&](ShotRecord& s) {
        // Order matters: the shot moves, may leave, is drawn, and only then is tested against the
        // hero; a contact costs one life and removes it.
        if (kind.move && (kind.moveWhilePaused || gPaused == 0)) kind.move(s);
        if (s.x < kind.leaveX) return TURN_REMOVE;
        if (kind.frameCount > 0) StepEnemyAnimation(s.animTimer, s.frame, kind.frameCount);
        if (kind.draw) {
            kind.draw(s);
        } else if (kind.animSprite) {
            rt::DrawAnimFrame(kind.sprite, s.frame, s.x, s.y);
        } else {
            rt::DrawSprite(kind.sprite, s.x, s.y);
        }
        if (Overlaps(s.x + kind.box.dx, s.y + kind.box.dy, kind.box.w, kind.box.h, gHeroX + kind.heroBox.dx,
                     gHeroY + kind.heroBox.dy, kind.heroBox.w, kind.heroBox.h)) {
            gLives -= 1;
            return TURN_REMOVE;
        }
        return TURN_GO_ON;
    });
}
