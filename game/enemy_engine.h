// The shared enemy engine: one update routine for every enemy list, driven by a per-kind
// descriptor (numbers plus optional hooks), and one for every enemy projectile list.
//
// How a kind plugs in
// -------------------
// 1. Describe the kind once, as a `static const EnemyKind` in the kind's own file:
//      - `list`: the global DimArray<EnemyRecord> it walks;
//      - spawning: `triggerFrames` (values of `*stageCounter` that append without a flag),
//        `flagIndex` (its gSpawnFlags element, -1 for none), `coordIndex` (its gSpawnY
//        element, -1 for none), `spawnX`, `spawnY`, `hitsNeeded`; the default spawn record is
//        every field 0, then x = spawnX, y = gSpawnY[coordIndex] (spawnY without one),
//        hitsNeeded; `spawn` may change it further (random variant, start phase, x taken from
//        the coordinate ...);
//      - the eight steps of a turn: see the fields below; a null hook means the default step.
//    The schedule lines that raise its flag and set its coordinate, and the trigger frames of
//    a stage-one kind, are data in game/spawn_schedule.cpp; a kind takes its trigger frames
//    from there (ScheduleTriggerFrames) and needs no code for its lines.
//    The bosses start from `BossKind`, which fills in what the three of them share.
// 2. Call `UpdateEnemyKind(kind)` from the kind's section, in the section's fixed order, and
//    `UpdateProjectiles(projectileKind)` for each of its projectile lists at its place.
//
// Per record, in this order (every frame, paused or not):
//   0. turnStart hook (every turn, before anything else);
//   1. move: only while unpaused and (alive or moveWhileDestroyed): the move hook;
//   2. leave: leaves hook (default x < leaveX): remove, rest of the turn skipped;
//   3. animate: the animate hook, else the default step when frameCount > 0;
//   4. hero contact: hero box against the body box, with contactWhen and contactRule;
//   5. draw: when drawWhen holds: the draw hook, else DrawAnimFrame/DrawSprite of sprite;
//   6. fire: the fire hook, or a shooter's shot (shots, fireAt, shotDy);
//   7. hits from hero shots (the four shot boxes, hitNeedsXBelow320);
//   8. death sequence while hitsTaken == hitsNeeded: deathTimer += 1, deathSound, the
//      explosion cell steps every 10 frames up to explosionLastStep and wraps at
//      explosionCells, draw (only while dead is 0 when explosionOnlyWhileNotDead), then after
//      explosionEndAfter the defeat timer and the ending.
// Any hook may remove the record it was given by returning TURN_REMOVE (hooks that return
// int); the engine then steps the walk back and deletes it, skipping the rest of the turn.
#pragma once
#include <limits>
#include <span>

#include "core/dim_array.h"
#include "game/records.h"

// The hero box that every enemy, projectile, block and item tests for contact.
inline constexpr double HERO_BOX_DX = 23;
inline constexpr double HERO_BOX_DY = 1;
inline constexpr int HERO_BOX_W = 28;
inline constexpr int HERO_BOX_H = 32;
// BoxesOverlap of the hero box (at gHeroX, gHeroY) and (x, y, w, h), doubles truncated.
bool HeroBoxOverlaps(double x, double y, int w, int h);

// A box of w x h at the record's (x + dx, y + dy).
struct EnemyBox {
    int w = 0;
    int h = 0;
    double dx = 0;
    double dy = 0;
};

// Conditions on the record's own state; combine with |. 0 holds always ("any").
enum EnemyCondition : unsigned {
    WHEN_ANY = 0,
    WHEN_ALIVE = 1,      // hitsTaken < hitsNeeded
    WHEN_NOT_DEAD = 2,   // dead == 0
    WHEN_NO_HITS = 4,    // hitsTaken == 0
};

enum class ContactRule {
    NONE,     // no contact test
    REMOVE,   // life lost, record removed at once (no explosion)
    EXPLODE,  // life lost, hitsTaken = hitsNeeded: the death sequence starts this turn
    STAY,     // life lost, nothing else (the bosses)
};

enum class EnemyEnding {
    KEEP,          // dead = 1 after the explosion; the record stays, inert
    REMOVE,        // removed after the explosion
    INERT_AT_ONCE, // dead = 1 in the frame of the last hit, no explosion
};

// What a hook asks of the walk.
inline constexpr int TURN_GO_ON = 0;
inline constexpr int TURN_REMOVE = 1;

struct EnemyKind {
    const char* name = "";
    DimArray<EnemyRecord>* list = nullptr;

    // ---- spawning (at the head of the update, only while unpaused; at most one per frame)
    const double* stageCounter = nullptr;   // counter the trigger frames compare with
    std::span<const int> triggerFrames{};   // appends without a flag
    int flagIndex = -1;                     // gSpawnFlags element, -1: none
    int coordIndex = -1;                    // gSpawnY element, -1: none
    double spawnX = 320;
    double spawnY = 0;  // the y of a kind without a coordinate element
    double hitsNeeded = 1;
    void (*spawn)(EnemyRecord& fresh) = nullptr;  // after the default fields are set

    // ---- hooks before the spawn test and at the start of every turn
    void (*beforeWalk)() = nullptr;
    void (*turnStart)(EnemyRecord& r) = nullptr;

    // ---- 1. move
    void (*move)(EnemyRecord& r) = nullptr;
    bool moveWhileDestroyed = false;  // the hook runs alive or not and tests it itself

    // ---- 2. leave: x < leaveX, or the hook (NEVER_LEAVES: the record stays)
    double leaveX = -50;
    bool (*leaves)(const EnemyRecord& r) = nullptr;

    // ---- 3. animate: frames 0..frameCount-1, a step every 11 unpaused frames; 0: static
    int frameCount = 0;
    int (*animate)(EnemyRecord& r) = nullptr;  // replaces the default step

    // ---- 4. hero contact
    EnemyBox body{};
    unsigned contactWhen = WHEN_ALIVE;
    ContactRule contactRule = ContactRule::REMOVE;

    // ---- 5. draw
    int sprite = 0;
    int (*spriteOf)(const EnemyRecord& r) = nullptr;  // sprite chosen per record (variant)
    unsigned drawWhen = WHEN_ALIVE;
    void (*draw)(EnemyRecord& r) = nullptr;  // replaces the default draw

    // ---- 6. fire: the hook, else a shooter's shot when `shots` is set: when phase equals
    // fireAt, the record is alive, x > 30, dead is 0 and the game unpaused, a projectile joins
    // `shots` at (x + 4, y + shotDy) and phase = 0. Phase counts only where the kind's move
    // raises it, so a shooter at x 30 or less runs past fireAt and fires no more.
    int (*fire)(EnemyRecord& r) = nullptr;
    DimArray<ShotRecord>* shots = nullptr;
    double fireAt = 0;
    double shotDy = 0;

    // ---- 7. hits from hero shots (while alive)
    EnemyBox singleBox{};
    EnemyBox bulletBox[3]{};  // bullets 1, 2, 3 of a spread shot
    bool hitNeedsXBelow320 = false;
    bool takesHits = true;

    // ---- 8. death sequence
    int explosionSprite = 18;
    int explosionCells = 4;       // explosionFrame wraps to 0 at this value
    int explosionLastStep = 40;   // steps at deathTimer 10, 20, ... up to this value
    int explosionEndAfter = 45;   // the ending once deathTimer exceeds this
    bool explosionOnlyWhileNotDead = true;
    EnemyEnding ending = EnemyEnding::REMOVE;
    int deathSound = -1;  // sound slot played at deathTimer 10 (pan 0, gMusicVolume + 0.4); -1: none
    double* defeatTimer = nullptr;  // set to 1 at the ending, and gBoss1Mode to 0 (a boss's defeat)
};

// The leave limit of a record that never leaves its list by moving.
inline constexpr double NEVER_LEAVES = -std::numeric_limits<double>::infinity();

// What the three bosses share. Each is appended at one frame of its stage's counter, at
// (x, y) with every other field 0; it never leaves by moving; while alive its body box costs a
// life in every frame of contact and it stays; every shot is tested against the body box; its
// explosion shows whatever `dead` is, with the explosion sound (slot 2) at its tenth frame;
// at the end it is removed and its defeat timer starts (writing gBoss1Mode = 0 as well).
struct BossSpec {
    const char* name = "";
    DimArray<EnemyRecord>* list = nullptr;
    const double* stageCounter = nullptr;
    std::span<const int> appearAt{};  // the counter value that appends it
    double x = 0;
    double y = 0;
    double hitsNeeded = 1;
    EnemyBox body{};
    double* defeatTimer = nullptr;
};
EnemyKind BossKind(const BossSpec& boss);

// One enemy projectile list.
struct ProjectileKind {
    const char* name = "";
    DimArray<ShotRecord>* list = nullptr;
    void (*move)(ShotRecord& s) = nullptr;  // while unpaused, or always with moveWhilePaused
    bool moveWhilePaused = false;
    double leaveX = -8;                    // removed when x < leaveX
    int frameCount = 0;                    // animated with ShotRecord::animTimer/frame when > 0
    int sprite = 0;
    bool animSprite = false;               // DrawAnimFrame(sprite, frame, ...) else DrawSprite
    void (*draw)(const ShotRecord& s) = nullptr;  // replaces the default draw
    EnemyBox box{8, 8};
    EnemyBox heroBox{HERO_BOX_W, HERO_BOX_H, HERO_BOX_DX, HERO_BOX_DY};  // at gHeroX, gHeroY
};

// ---- the engine

// A record's state as the walk's conditions test it: alive while it still takes hits,
// destroyed (its death sequence running) once hitsTaken reaches hitsNeeded exactly.
inline bool IsAlive(const EnemyRecord& r) { return r.hitsTaken < r.hitsNeeded; }
inline bool IsDestroyed(const EnemyRecord& r) { return r.hitsTaken == r.hitsNeeded; }
bool ConditionHolds(unsigned when, const EnemyRecord& r);

// The whole update of one kind: beforeWalk, the spawn test, then the walk.
void UpdateEnemyKind(const EnemyKind& kind);
// The spawn test alone; true when a record was appended.
bool SpawnEnemy(const EnemyKind& kind);
// The walk alone.
void WalkEnemies(const EnemyKind& kind);
// One record's turn; TURN_REMOVE when the record must be removed.
int EnemyTurn(const EnemyKind& kind, EnemyRecord& r);
// Step 7 alone: true when the record took a hit (hitsTaken already raised).
bool TakeHeroShotHits(const EnemyKind& kind, EnemyRecord& r);
// The default animation step (timer > 10: next frame; frame == count: 0), while unpaused.
void StepEnemyAnimation(double& animTimer, double& frame, int frameCount);

// The walk and update of one projectile list.
void UpdateProjectiles(const ProjectileKind& kind);
// Appends a projectile with every field 0 but x and y.
void FireProjectile(DimArray<ShotRecord>& list, double x, double y);

// The walk discipline: size re-read before every step, the index advanced when a record is
// taken; a removal steps the index back by one and deletes there. visit returns TURN_REMOVE.
template <typename T, typename Visit>
void WalkList(DimArray<T>& list, Visit visit)
{
    int i = 0;
    while (i < list.Bound(0)) {
        T& item = list.At(i);
        ++i;
        if (visit(item) == TURN_REMOVE) {
            --i;
            list.DeleteAt(i);
        }
    }
}
