// The one seam between the game and the runtime: the commands the game calls, bound to the
// runtime's own by default, to a recorder under test. The rt:: calls take the game's doubles.
#pragma once
#include "core/basic_string.h"
#include "core/saturate.h"

struct GameRuntime {
    // start-up
    double (*setWorkingDirectory)(const BasicString& path);
    void (*setScreenMode)(int width, int height, int fullscreen);
    void (*setTransparentColour)(int colour);
    void (*loadSprite)(const BasicString& file, int slot);
    void (*loadAnimation)(const BasicString& file, int slot, int cellWidth, int cellHeight);
    void (*loadSound)(const BasicString& file, int slot, int buffers);
    // every frame
    int (*keyDown)(int code);
    double (*msSinceStart)();
    void (*drawSprite)(int slot, int x, int y);
    void (*drawAnimFrame)(int slot, int frame, int x, int y);
    void (*drawSpriteRotated)(int slot, int x, int y, double angle);
    int (*playSound)(int slot, double pan, double volume);
    void (*playMusic)(const BasicString& file, int loop);
    void (*stopMusic)();
    void (*setMusicVolume)(double volume);
    void (*endProgram)();  // the real one never returns
    // start-up, optional (null: nothing): the pictures' files read ahead of their loads
    void (*prefetchSprites)(const char* const* files, int count, int colourKey);
};

// The runtime's commands.
const GameRuntime& RuntimeCommands();
// The binding in use; RuntimeCommands until a test installs another.
const GameRuntime& ActiveGameRuntime();
// Installs a binding (a copy is kept); ResetGameRuntime goes back to the runtime's commands.
void SetGameRuntime(const GameRuntime& binding);
void ResetGameRuntime();

// The game's calls. A number becomes an int argument by truncation toward zero, saturating
// outside the int range (-0.5 draws at 0, -1.5 at -1).
namespace rt {

inline int ToInt(double v) { return SaturateToInt(v); }

inline double SetWorkingDirectory(const char* path)
{
    return ActiveGameRuntime().setWorkingDirectory(BasicString(path));
}
inline void SetScreenMode(double w, double h, double full)
{
    ActiveGameRuntime().setScreenMode(ToInt(w), ToInt(h), ToInt(full));
}
inline void SetTransparentColour(double colour) { ActiveGameRuntime().setTransparentColour(ToInt(colour)); }
inline void LoadSprite(const char* file, double slot) { ActiveGameRuntime().loadSprite(BasicString(file), ToInt(slot)); }
inline void LoadAnimation(const char* file, double slot, double cellWidth, double cellHeight)
{
    ActiveGameRuntime().loadAnimation(BasicString(file), ToInt(slot), ToInt(cellWidth), ToInt(cellHeight));
}
inline void LoadSound(const char* file, double slot, double buffers)
{
    ActiveGameRuntime().loadSound(BasicString(file), ToInt(slot), ToInt(buffers));
}
inline bool KeyDown(double code) { return ActiveGameRuntime().keyDown(ToInt(code)) != 0; }
inline double MsSinceStart() { return ActiveGameRuntime().msSinceStart(); }
inline void DrawSprite(double slot, double x, double y)
{
    ActiveGameRuntime().drawSprite(ToInt(slot), ToInt(x), ToInt(y));
}
inline void DrawAnimFrame(double slot, double frame, double x, double y)
{
    ActiveGameRuntime().drawAnimFrame(ToInt(slot), ToInt(frame), ToInt(x), ToInt(y));
}
inline void DrawSpriteRotated(double slot, double x, double y, double angle)
{
    ActiveGameRuntime().drawSpriteRotated(ToInt(slot), ToInt(x), ToInt(y), angle);
}
inline void PlaySound(double slot, double pan, double volume)
{
    ActiveGameRuntime().playSound(ToInt(slot), pan, volume);
}
inline void PlayMusic(const char* file, double loop) { ActiveGameRuntime().playMusic(BasicString(file), ToInt(loop)); }
inline void StopMusic() { ActiveGameRuntime().stopMusic(); }
inline void SetMusicVolume(double volume) { ActiveGameRuntime().setMusicVolume(volume); }
inline void EndProgram() { ActiveGameRuntime().endProgram(); }
inline void PrefetchSprites(const char* const* files, int count, double colourKey)
{
    if (ActiveGameRuntime().prefetchSprites) ActiveGameRuntime().prefetchSprites(files, count, ToInt(colourKey));
}

}  // namespace rt
