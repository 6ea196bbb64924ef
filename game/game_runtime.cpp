// The game's default binding: the runtime's own commands.
#include "game/game_runtime.h"

#include "runtime/clock.h"
#include "app/frame_loop.h"
#include "app/startup.h"
#include "files/file_ops.h"
#include "input_audio/input.h"
#include "input_audio/music.h"
#include "input_audio/sound.h"
#include "render2d/graphics_commands.h"

namespace {

// Gives the keyDown member a function with exactly the int(int) shape it holds.
int KeyDownByCode(int code) { return KeyDown(code); }
void SetColourKey(int colour) { SetTransparentColour(colour); }

// Positional initialization must follow GameRuntime's member order: the 17th entry,
// PrefetchSprites, fills prefetchSprites.
const GameRuntime kRuntimeCommands = {
    SetWorkingDirectory, SetScreenMode, SetColourKey,  LoadSprite, LoadAnimation, LoadSound,
    KeyDownByCode,       MsSinceStart,  DrawSprite,    DrawAnimFrame, DrawSpriteRotated, PlaySound,
    PlayMusic,           StopMusic,     SetMusicVolume, EndProgram,    PrefetchSprites,
};

// This copy is what the rt:: calls read. SetGameRuntime overwrites it, and ResetGameRuntime
// restores it.
GameRuntime gBinding = kRuntimeCommands;

}  // namespace

const GameRuntime& RuntimeCommands() { return kRuntimeCommands; }

const GameRuntime& ActiveGameRuntime() { return gBinding; }

// The binding is stored by value, so the caller's struct need not outlive this call.
void SetGameRuntime(const GameRuntime& binding) { gBinding = binding; }

void ResetGameRuntime() { gBinding = kRuntimeCommands; }
