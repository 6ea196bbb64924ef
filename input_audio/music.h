// Music: one music player at a time, looped without a gap by the player itself (a file shorter
// than the shortest loop period by a restart on a deadline of the millisecond clock that the
// frame loop checks), with the volume sent only when it changes.
#pragma once
#include "core/basic_string.h"
#include "input_audio/music_player.h"

// The current music's player; null when none (or when its file could not be decoded).
extern MusicPlayer* gMusicWindow;
// ms on ClockMs: 0 not looping, > 0 the next restart, < 0 looping but paused (negated).
extern double gMusicLoopDeadline;
// The last volume sent; -1.0 none sent to this player yet.
extern double gMusicVolumeCache;
// ClockMs when looping music was paused.
extern double gMusicPausedAt;

// The resolved path of the current music, created on first use.
BasicString& MusicPathRef();
// Back to empty, buffer released (at exit).
void DestroyMusicPath();

// Stops the old music, resolves the file through the media archive and plays it, looping
// when loop is not 0; it sounds from the second MusicLoopStep on (the end of the program's
// next frame), at the volume set by then. Error 3 only when the file does not resolve; an
// undecodable file sets no error and leaves no player.
void PlayMusic(const BasicString& file, int loop);
void StopMusic();
// v becomes the volume trunc(v * 1000) when it differs from the last one sent.
void SetMusicVolume(double v);
// 1 while looping music is armed, or while the player's position is before its end.
int IsMusicPlaying();
// pause not 0 pauses, 0 resumes; a looping deadline moves by the paused time.
void PauseMusic(int pause);
void RestartMusic();
// Starts a new track when due; moves the loop deadline on once it has passed, restarting
// music that does not loop itself. The frame loop and wait loops call it.
void MusicLoopStep();
