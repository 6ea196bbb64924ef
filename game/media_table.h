// The game's media in one table: every image load in load order, the two sounds and the three
// tunes, with the sizes and contents the media generator draws them at. Plain data only.
#pragma once
#include <span>

inline constexpr const char* MEDIA_FOLDER = "media";  // beside the executable
inline constexpr int MEDIA_KEY_COLOUR = 0xFF00FF;     // magenta, r | g << 8 | b << 16
inline constexpr int MEDIA_IMAGE_LOADS = 113;
inline constexpr int MEDIA_SOUND_COUNT = 2;
inline constexpr int MEDIA_MUSIC_COUNT = 3;
inline constexpr int MEDIA_SOUND_RATE = 22050;  // WAVs and tunes, the device rate

// What a picture shows; the generator draws each kind its own way.
enum class MediaArt : unsigned char {
    HeroShip, HeroShot, Flier, Hearts, Sky, Mountains, Bushes, StoneBlock, QuestionBox,
    FallingEnemy, HomingEnemy, BulletEnemy, Explosion, BossOneAttack, BossOne, BossOneThrow,
    Screen, Star, Logo, StageTitle, Tile, Cursor, MenuLine, Coin, DesertSky, Dunes, Soldier,
    Gunner, RocketSoldier, Storm, Rocket, AsciiBackdrop, Ghost, Jelly, Mite, Saucer, HeartItem,
    SpreadItem, Fireball, EnemyShot, Bullet, Credits, BossTwo, BossTwoGun, LastBoss, Letter,
    LetterBox, EndingAnimation, Confetti,
};

// One image load. cellWidth 0 means one picture (LoadSprite); otherwise the image is one
// row of cellCount cells (LoadAnimation), width = cellWidth * cellCount, height = cellHeight.
struct MediaImage {
    const char* file;  // name in the media folder, byte-exact (spaces and case kept)
    int slot;          // sprite slot
    int width;
    int height;
    int cellWidth;
    int cellHeight;
    int cellCount;        // frames the game draws; 0 for one picture
    bool opaque;          // fills its whole rectangle: no magenta (backdrops, screens, tiles)
    MediaArt art;
    int variant;          // colour, count or density choice within the art kind
    const char* label;    // text the picture shows, or null
    const char* content;  // what it is, for people
};

// One sound load (LoadSound with `buffers` buffers).
struct MediaSound {
    const char* file;
    int slot;
    int buffers;
    double seconds;  // length the generator synthesises
    const char* content;
};

// One music file (PlayMusic).
struct MediaTune {
    const char* file;
    double seconds;
    const char* content;
};

// The 113 image loads in load order (slots 3 and 99 absent).
std::span<const MediaImage> GetMediaImages();
// The two sounds in load order (slots 1 and 2).
std::span<const MediaSound> GetMediaSounds();
// The three tunes: stage one, stage two and the ending, stage three.
std::span<const MediaTune> GetMediaTunes();
// The load that fills a sprite slot; null for a slot nothing loads into.
const MediaImage* FindMediaImageBySlot(int slot);
// True for a LoadAnimation row.
inline bool IsAnimationImage(const MediaImage& image) { return image.cellWidth > 0; }
