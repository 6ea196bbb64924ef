// The media table: the game's loads and the generator's drawing list in one place.
#include "game/media_table.h"

#include <cstddef>

#include "game/stage_frames.h"

namespace {

using A = MediaArt;

// One picture on magenta, or opaque.
constexpr MediaImage Pic(const char* file, int slot, int width, int height, MediaArt art, int variant,
                         const char* label, const char* content, bool opaque = false)
{
    // The cell width, height and count stay 0, and IsAnimationImage reads that as one picture
    // loaded whole, so width and height are the size of the entire file. If the last argument is
    // left out, the picture is keyed on magenta rather than opaque.
    return {file, slot, width, height, 0, 0, 0, opaque, art, variant, label, content};
}

// One row of `count` cells on magenta.
constexpr MediaImage Anim(const char* file, int slot, int cellWidth, int cellHeight, int count, MediaArt art,
                          int variant, const char* content)
{
    // The image width is the row of cells laid side by side. gegner1.png gives 31 × 4 = 124 by 35,
    // and "held animation.png" gives 61 × 8 = 488 by 34. A row is never opaque and never has a
    // label, and its cellWidth above 0 is what marks it as a LoadAnimation row.
    return {file, slot, cellWidth * count, cellHeight, cellWidth, cellHeight, count, false, art, variant, nullptr,
            content};
}

// Every thrown letter has the same 10 by 12 size as the box in bossbox1.png, so a letter and a box
// can be drawn in the same space.
constexpr MediaImage Letter(const char* file, int slot, const char* letter)
{
    // Opaque is set, so each letter fills its whole rectangle without magenta keying. The variant
    // stays 0, which leaves the label as the only thing that tells the generator which letter to
    // draw.
    return Pic(file, slot, 10, 12, A::Letter, 0, letter, "a letter thrown by the last boss", true);
}

// Sizes: boxes the game tests, layout spacing, or a free choice where nothing fixes one.
constexpr MediaImage kImages[MEDIA_IMAGE_LOADS] = {
    Pic("shoot.png", 1, 8, 8, A::HeroShot, 0, nullptr, "hero shot"),
    Anim("gegner1.png", 2, 31, 35, 4, A::Flier, 0, "green flier"),
    Anim("held animation.png", 0, 61, 34, 8, A::HeroShip, 0, "hero ship: frame 0 start, 1-7 flight loop"),
    Pic("leben3.png", 4, 48, 12, A::Hearts, 3, nullptr, "three hearts"),
    Pic("leben2.png", 5, 48, 12, A::Hearts, 2, nullptr, "two hearts"),
    Pic("leben1.png", 6, 48, 12, A::Hearts, 1, nullptr, "one heart"),
    Pic("leben0.png", 7, 48, 12, A::Hearts, 0, nullptr, "no heart left"),
    Pic("BG1.png", 8, 960, 240, A::Sky, 0, nullptr, "sky with clouds, tiles every 960", true),
    Pic("berge.png", 9, 960, 240, A::Mountains, 0, nullptr, "mountains"),
    Pic("busch.png", 10, 960, 240, A::Bushes, 0, nullptr, "bushes"),
    Pic("block1.png", 11, 17, 17, A::StoneBlock, 0, nullptr, "stone block", true),
    Pic("block2.png", 12, 17, 17, A::QuestionBox, 0, "?", "closed question box", true),
    Anim("gegner1n2.png", 13, 31, 35, 4, A::Flier, 1, "orange flier"),
    Pic("gegner2.png", 14, 23, 36, A::FallingEnemy, 0, nullptr, "falling enemy"),
    Anim("gegner3.png", 15, 29, 26, 5, A::HomingEnemy, 0, "homing enemy"),
    Anim("bullet billy.png", 16, 40, 19, 2, A::BulletEnemy, 0, "bullet enemy"),
    Anim("gegner1n3.png", 17, 31, 35, 4, A::Flier, 2, "blue flier"),
    Anim("explosion.png", 18, 30, 30, 4, A::Explosion, 0, "explosion"),
    Anim("mario angriff21.png", 19, 27, 39, 5, A::BossOneAttack, 0, "first boss attack loop"),
    Pic("mario normal.png", 20, 27, 39, A::BossOne, 0, nullptr, "first boss"),
    Anim("mario bomberani.png", 21, 27, 59, 15, A::BossOneThrow, 0, "first boss throwing bombs"),
    Anim("gegner3n3.png", 22, 29, 26, 5, A::HomingEnemy, 1, "red homing enemy"),
    Pic("menubg.png", 23, 320, 240, A::Screen, 0, nullptr, "menu background", true),
    Anim("star.png", 24, 15, 15, 8, A::Star, 0, "spinning star"),
    Anim("mario strenani.png", 25, 27, 59, 15, A::BossOneThrow, 1, "first boss throwing stars"),
    Pic("logo.png", 26, 240, 90, A::Logo, 0, "RUCKUS_ACE", "game logo"),
    Pic("gameover.png", 27, 320, 240, A::Screen, 1, "GAME OVER", "game-over screen", true),
    Pic("level1.png", 28, 320, 240, A::StageTitle, 0, "STAGE 1", "stage one title"),
    Pic("bg.png", 29, 16, 16, A::Tile, 0, nullptr, "tile (never drawn)", true),
    Pic("cursor.png", 30, 16, 10, A::Cursor, 0, nullptr, "menu cursor arrow"),
    Pic("start.png", 31, 120, 20, A::MenuLine, 0, "START", "menu line"),
    Pic("end.png", 32, 120, 20, A::MenuLine, 0, "END", "menu line"),
    Anim("mario munzenani.png", 33, 27, 59, 15, A::BossOneThrow, 2, "first boss throwing coins"),
    Pic("munze.png", 34, 12, 12, A::Coin, 0, nullptr, "coin"),
    Pic("bg2.png", 35, StageTwoSkyWidth(), 240, A::DesertSky, 0, nullptr,
        "desert sky, one piece for the whole of stage two", true),
    Pic("dune1.png", 36, 960, 240, A::Dunes, 0, nullptr, "near dunes"),
    Pic("dune2.png", 37, 960, 240, A::Dunes, 1, nullptr, "middle dunes"),
    Pic("dune3.png", 38, 960, 240, A::Dunes, 2, nullptr, "far dunes"),
    Anim("soldier1.png", 39, 21, 34, 5, A::Soldier, 0, "green soldier walking"),
    Anim("soldier2.png", 40, 21, 34, 5, A::Soldier, 1, "khaki soldier walking"),
    Pic("pause.png", 41, 84, 30, A::MenuLine, 1, "PAUSE", "pause title"),
    Pic("sturm1.png", 42, 960, 240, A::Storm, 1, nullptr, "storm streaks"),
    Pic("sturm2.png", 43, 960, 240, A::Storm, 0, nullptr, "sparse storm streaks over the play"),
    Anim("soldier4.png", 44, 19, 36, 3, A::Soldier, 2, "grey soldier"),
    Anim("soldier4_2.png", 45, 19, 36, 3, A::Soldier, 3, "red soldier"),
    Anim("machine1.png", 46, 23, 34, 5, A::Gunner, 0, "gunner A, green"),
    Anim("machine2.png", 47, 23, 34, 5, A::Gunner, 1, "gunner A, khaki"),
    Anim("machine3.png", 48, 23, 34, 5, A::Gunner, 2, "gunner A, grey"),
    Anim("machine1_1.png", 49, 21, 34, 3, A::Gunner, 3, "gunner B, green, kneeling"),
    Anim("machine2_1.png", 50, 21, 34, 3, A::Gunner, 4, "gunner B, khaki, kneeling"),
    Anim("machine3_1.png", 51, 21, 34, 3, A::Gunner, 5, "gunner B, grey, kneeling"),
    Anim("rpg1.png", 52, 21, 34, 5, A::RocketSoldier, 0, "rocket soldier A"),
    Anim("rpg1.png", 53, 21, 34, 5, A::RocketSoldier, 0, "rocket soldier A"),
    Anim("rpg1.png", 54, 21, 34, 5, A::RocketSoldier, 0, "rocket soldier A"),
    Anim("rocket.png", 55, 12, 3, 2, A::Rocket, 0, "rocket (cell 1 drawn)"),
    Anim("rpg1_1.png", 56, 21, 34, 3, A::RocketSoldier, 1, "rocket soldier B"),
    Anim("rpg1_2.png", 57, 21, 34, 3, A::RocketSoldier, 2, "rocket soldier B, red"),
    Pic("try_again.png", 58, 120, 20, A::MenuLine, 0, "TRY AGAIN", "menu line"),
    Pic("level2.png", 59, 320, 240, A::StageTitle, 0, "STAGE 2", "stage two title"),
    Pic("asciibg.png", 60, 960, 240, A::AsciiBackdrop, 0, nullptr, "text-art backdrop, tiles every 960", true),
    Anim("agegner1.png", 61, 29, 38, 3, A::Ghost, 0, "text ghost"),
    Anim("agegner2.png", 62, 33, 43, 3, A::Jelly, 0, "bobbing jelly"),
    Pic("agegner3.png", 63, 10, 12, A::Mite, 0, nullptr, "small mite"),
    Anim("agegner4.png", 64, 52, 25, 3, A::Saucer, 0, "wide saucer"),
    Pic("level3.png", 65, 320, 240, A::StageTitle, 0, "STAGE 3", "stage three title"),
    Pic("explosion2.png", 66, 16, 16, A::Explosion, 0, nullptr, "small explosion (never drawn)"),
    Pic("explosion3.png", 67, 16, 16, A::Explosion, 1, nullptr, "small explosion (never drawn)"),
    Pic("explosion4.png", 68, 16, 16, A::Explosion, 2, nullptr, "small explosion (never drawn)"),
    Anim("leben_powerup.png", 69, 7, 7, 3, A::HeartItem, 0, "heart item (cell 2 drawn)"),
    Pic("powerup1I3.png", 70, 17, 17, A::SpreadItem, 0, nullptr, "spread-shot item", true),
    Anim("fireball.png", 71, 9, 7, 3, A::Fireball, 0, "fireball"),
    Anim("explosion5.png", 72, 34, 45, 3, A::Explosion, 0, "stage-three explosion"),
    Anim("explosion6.png", 73, 95, 119, 4, A::Explosion, 0, "large explosion"),
    Pic("splash_320.png", 74, 320, 240, A::Screen, 2, "RUCKUS_ACE", "splash page", true),
    Pic("sponsor_320.png", 75, 320, 240, A::Screen, 3, "A RUCKUS PRODUCTION", "sponsor page", true),
    Pic("shoot3.png", 76, 9, 3, A::EnemyShot, 0, nullptr, "enemy shot"),
    Pic("kugel1.png", 77, 8, 8, A::Bullet, 0, nullptr, "gunner bullet"),
    Pic("Creditbutton.png", 78, 120, 20, A::MenuLine, 0, "CREDITS", "menu line"),
    Pic("credits.png", 79, 320, 1740, A::Credits, 0, nullptr, "credit lines; bottom meets the screen at -1500"),
    Anim("boss2ani.png", 80, 64, 39, 4, A::BossTwo, 0, "second boss, a tank"),
    Pic("boss2weapon.png", 81, 24, 10, A::BossTwoGun, 0, nullptr, "second boss's gun"),
    Anim("bossani.png", 82, 71, 114, 2, A::LastBoss, 0, "last boss"),
    Letter("bossA.png", 109, "A"),
    Letter("bossB.png", 83, "B"),
    Letter("bossC.png", 84, "C"),
    Letter("bossD.png", 85, "D"),
    Letter("bossE.png", 86, "E"),
    Letter("bossF.png", 87, "F"),
    Letter("bossG.png", 88, "G"),
    Letter("bossH.png", 89, "H"),
    Letter("bossJ.png", 90, "J"),
    Letter("bossK.png", 91, "K"),
    Letter("bossL.png", 92, "L"),
    Letter("bossM.png", 93, "M"),
    Letter("bossN.png", 94, "N"),
    Letter("bossO.png", 95, "O"),
    Letter("bossP.png", 96, "P"),
    Letter("bossQ.png", 97, "Q"),
    Letter("bossR.png", 98, "R"),
    Letter("bossS.png", 100, "S"),
    Letter("bossT.png", 101, "T"),
    Letter("bossU.png", 102, "U"),
    Letter("bossV.png", 103, "V"),
    Letter("bossW.png", 104, "W"),
    Letter("bossX.png", 105, "X"),
    Letter("bossY.png", 106, "Y"),
    Letter("bossZ.png", 107, "Z"),
    Pic("bossbox1.png", 108, 10, 12, A::LetterBox, 0, nullptr, "a box thrown by the last boss", true),
    Anim("explosion6.png", 110, 95, 119, 4, A::Explosion, 0, "large explosion"),
    Pic("end1.png", 111, 320, 240, A::Screen, 4, "THE END", "closing picture", true),
    Anim("held_animated.png", 112, 320, 240, 7, A::EndingAnimation, 0, "hero flying over the closing picture"),
    Pic("konfetti1.png", 113, 320, 320, A::Confetti, 0, nullptr, "confetti"),
    Pic("konfetti2.png", 114, 320, 320, A::Confetti, 1, nullptr, "confetti"),
};

// Each sound gives its file, slot, buffer count, synthesised length and description. Slot 1 is the
// kick that menus.cpp plays as STEP_SOUND on each menu step. Both sounds load with one buffer; the
// kick is 0.15 seconds long and the explosion 1.5.
constexpr MediaSound kSounds[MEDIA_SOUND_COUNT] = {
    {"75842__Tarpen__LM1_Kick.wav", 1, 1, 0.15, "kick drum, each menu step"},
    {"51464__Lindqvar__bombexplosion.wav", 2, 1, 1.5, "explosion noise burst, a boss destroyed"},
};

// Tunes have no slot, so callers choose one by its index here. Index 1 is shared by stage two and
// the ending, and each of the three is synthesised 12 seconds long.
constexpr MediaTune kTunes[MEDIA_MUSIC_COUNT] = {
    {"Brasswind_-_03_-_Straw_Fields.mp3", 12.0, "stage one: bright brass-like march"},
    {"Quillfox1_-_01_-_Chiptuned.mp3", 12.0, "stage two and the ending: fast square-wave chiptune"},
    {"bleepbloop.mp3", 12.0, "stage three: minor-key sine bleeps"},
};

}  // namespace

// The fixed-size array converts to a span over all MEDIA_IMAGE_LOADS entries. Because the array
// has a declared bound, a longer initialiser list would not compile and a shorter one would be
// zero-filled; the 113 entries listed fill it exactly.
std::span<const MediaImage> GetMediaImages() { return kImages; }

// Two entries, in the order the sounds load.
std::span<const MediaSound> GetMediaSounds() { return kSounds; }

// Three entries; callers index into this span directly.
std::span<const MediaTune> GetMediaTunes() { return kTunes; }

// Table order is load order, not slot order. For example, bossA.png loads into slot 109 before
// bossB.png loads into 83. The slot therefore cannot index the array, and the lookup scans it
// instead.
const MediaImage* FindMediaImageBySlot(int slot)
{
    // Each slot from 0 to 114 except 3 and 99 appears exactly once in the table, so the first
    // match is the only match.
    for (const MediaImage& image : kImages)
        if (image.slot == slot) return &image;
    // Null is returned for slot 3, slot 99, any negative slot and any slot above 114.
    return nullptr;
}
