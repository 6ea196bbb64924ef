// The game's record types: plain sequences of doubles held in record lists.
// A new element holds the member defaults; copies go number by number.
#pragma once

// One piece of a scrolling background layer.
struct BackgroundPiece {
    double x = 0.0;
    double y = 120.0;
};

// An obstacle block; the two spare numbers are carried but never read.
struct BlockRecord {
    double x = 0.0;
    double y = 0.0;
    double hitsTaken = 0.0;
    double spare1 = 0.0;
    double spare2 = 0.0;
};

// A power-up box or item.
struct PowerUpRecord {
    double x = 0.0;
    double y = 0.0;
    double hitsTaken = 0.0;
    double roll = 0.0;
    double state = 0.0;
};

// One enemy of any kind, bosses included.
struct EnemyRecord {
    double x = 0.0;               // top-left corner in screen pixels
    double y = 0.0;
    double hitsTaken = 0.0;
    double phase = 0.0;           // frame counter of a movement or fire pattern
    double animTimer = 0.0;       // frames since the last animation step
    double frame = 0.0;
    double explosionFrame = 0.0;
    double deathTimer = 0.0;      // frames since destruction (a mode for some kinds)
    double hitsNeeded = 0.0;
    double dead = 0.0;            // 1 once a record that stays listed has finished exploding
    double variant = 0.0;         // kind-specific selector 1..3
    double cycleTimer = 0.0;
};

// A single projectile: hero shots, fireballs, rockets, coins, letters.
struct ShotRecord {
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;
    double animTimer = 0.0;
    double frame = 0.0;
    double kind = 0.0;
    double speed = 0.0;
    double mode = 0.0;
    double dir = 0.0;
};

// The three bullets of one spread shot.
struct SpreadShotRecord {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    double x3 = 0.0;
    double y3 = 0.0;
};

// Doubles only, so the sizes are the same on every target.
static_assert(sizeof(BackgroundPiece) == 16);
static_assert(sizeof(BlockRecord) == 40);
static_assert(sizeof(PowerUpRecord) == 40);
static_assert(sizeof(EnemyRecord) == 96);
static_assert(sizeof(ShotRecord) == 72);
static_assert(sizeof(SpreadShotRecord) == 48);
