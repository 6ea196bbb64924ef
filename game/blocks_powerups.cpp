// Obstacle blocks and power-up boxes: stage-one lists that scroll, cost a life on contact and
// absorb hero shots; a box opens after four hits into nothing, an extra life or the spread weapon.
#include "game/blocks_powerups.h"

#include "core/maths.h"
#include "game/enemy_engine.h"
#include "game/game.h"
#include "game/spawn_schedule.h"

namespace {

constexpr double BLOCK_SPRITE = 11;
constexpr double BOX_SPRITE = 12;
constexpr double LIFE_SPRITE = 69;  // an animation; the item is its cell 2
constexpr double SPREAD_SPRITE = 70;
constexpr int BODY_SIZE = 17;   // picture and contact box
constexpr int SHOT_WIDTH = 31;  // shots are tested against a larger box from the same corner
constexpr int SHOT_HEIGHT = 35;
constexpr double LEAVE_X = -17;
constexpr double HITS_TO_OPEN = 4;
constexpr double ROLL_LIFE = 5;
constexpr double ROLL_SPREAD = 6;

// Stage-one frames that append a block or a box without a flag: the schedule's trigger frames.
const std::span<const int> kBlockTriggerFrames = ScheduleTriggerFrames("gBlockList");
const std::span<const int> kPowerUpTriggerFrames = ScheduleTriggerFrames("gPowerUpList");

bool TouchesHero(double x, double y) { return HeroBoxOverlaps(x, y, BODY_SIZE, BODY_SIZE); }

// The engine's shot step against a stand-in record that is always alive (blocks and boxes
// take shots with no alive condition) and whose shot boxes are 31 x 35 for every bullet.
EnemyKind MakeAbsorberKind()
{
    EnemyKind k;
    k.name = "absorber";
    k.singleBox = EnemyBox{SHOT_WIDTH, SHOT_HEIGHT};
    for (EnemyBox& b : k.bulletBox) b = k.singleBox;
    return k;
}
const EnemyKind kAbsorberKind = MakeAbsorberKind();

// Every shot that touches the 31 x 35 box is spent; true when any was.
bool AbsorbsHeroShots(double x, double y)
{
    EnemyRecord target;
    target.x = x;
    target.y = y;
    target.hitsNeeded = 1;
    return TakeHeroShotHits(kAbsorberKind, target);
}

void SpawnBlock()
{
    if (gPaused != 0) return;
    if (!IsTriggerFrame(kBlockTriggerFrames, gStage1Counter) && gSpawnFlags[17] != 1) return;
    BlockRecord block;
    block.x = 320;
    block.y = gSpawnY[18];
    gBlockList.Push(block);
}

int BlockTurn(BlockRecord& block)
{
    if (gPaused == 0) block.x = block.x - 2;
    if (block.x < LEAVE_X) return TURN_REMOVE;
    rt::DrawSprite(BLOCK_SPRITE, block.x, block.y);
    if (TouchesHero(block.x, block.y)) {
        gLives = gLives - 1;
        return TURN_REMOVE;
    }
    // The count is kept but never read: a block cannot be destroyed.
    if (AbsorbsHeroShots(block.x, block.y)) block.hitsTaken = block.hitsTaken + 1;
    return TURN_GO_ON;
}

void SpawnPowerUp()
{
    if (gPaused != 0) return;
    if (!IsTriggerFrame(kPowerUpTriggerFrames, gStage1Counter) && gSpawnFlags[16] != 1) return;
    PowerUpRecord box;
    box.x = 320;
    box.y = gSpawnY[17];
    box.roll = RandomInt(6);
    box.state = POWERUP_BOX;
    gPowerUpList.Push(box);
}

void DrawPowerUp(const PowerUpRecord& item)
{
    if (item.state == POWERUP_BOX) rt::DrawSprite(BOX_SPRITE, item.x, item.y);
    if (item.state == POWERUP_LIFE) rt::DrawAnimFrame(LIFE_SPRITE, 2, item.x, item.y);
    if (item.state == POWERUP_SPREAD) rt::DrawSprite(SPREAD_SPRITE, item.x, item.y);
}

// The three contact tests in their order; true when the record was taken away.
bool TouchPowerUp(const PowerUpRecord& item)
{
    if (item.state == POWERUP_BOX && TouchesHero(item.x, item.y)) {
        gLives = gLives - 1;
        return true;
    }
    if (item.state == POWERUP_LIFE && TouchesHero(item.x, item.y) && gLives < 3) {
        gLives = gLives + 1;
        return true;
    }
    if (item.state == POWERUP_SPREAD && TouchesHero(item.x, item.y)) {
        gWeapon = 2;
        return true;
    }
    return false;
}

int PowerUpTurn(PowerUpRecord& item)
{
    if (gPaused == 0) item.x = item.x - 2;
    if (item.x < LEAVE_X) return TURN_REMOVE;
    DrawPowerUp(item);
    if (TouchPowerUp(item)) return TURN_REMOVE;
    // At most one hit per frame, and only a closed box takes shots.
    if (item.state == POWERUP_BOX && AbsorbsHeroShots(item.x, item.y)) item.hitsTaken = item.hitsTaken + 1;
    // Tested again in every later frame while the count stays 4, to no further effect.
    if (item.hitsTaken == HITS_TO_OPEN) {
        if (item.roll == ROLL_LIFE) item.state = POWERUP_LIFE;
        if (item.roll == ROLL_SPREAD) item.state = POWERUP_SPREAD;
        if (item.roll < ROLL_LIFE) return TURN_REMOVE;  // opens into nothing, no explosion
    }
    return TURN_GO_ON;
}

}  // namespace

void BlocksAndPowerUpsSection()
{
    SpawnBlock();
    WalkList(gBlockList, BlockTurn);
    SpawnPowerUp();
    WalkList(gPowerUpList, PowerUpTurn);
}
