// The music player: one open music file decoded into a stream of the mixer, behind the small
// set of operations the music commands use (times in milliseconds, int32 as they compare them).
// Decoding runs ahead on a thread of the player's own; the audio thread only copies.
#pragma once
#include <cstdint>
#include <memory>

class MusicPlayer {
public:
    virtual ~MusicPlayer() = default;
    // The file's length; -1 when unknown.
    virtual int Length() = 0;
    // Where playback stands; End once the file has played out.
    virtual int Position() = 0;
    // The position at which the file ends (its length; start is 0).
    virtual int End() = 0;
    // From the current position; nothing at the end.
    virtual void Play() = 0;
    // To the start, stopped.
    virtual void SeekToStart() = 0;
    virtual void Stop() = 0;
    // Pause keeps the position; Resume plays on from a pause only.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // 0..1000 (clamped): linear amplitude volume / 1000.
    virtual void SetVolume(int volume) = 0;
    // With loop set, the player goes on from the file's start the moment it ends, decoding
    // ahead across the restart, so that no gap or cut is heard. True when it loops so; false
    // when it cannot, and the caller restarts it.
    virtual bool SetLooping(bool loop)
    {
        (void)loop;
        return false;
    }
    // Waits until decoding has filled the player's buffer or reached the end of the file;
    // false when timeoutMs of real time passed first.
    virtual bool WaitForDecoding(int timeoutMs)
    {
        (void)timeoutMs;
        return true;
    }
};

// Decoded music at AUDIO_RATE in 16-bit stereo, read in order.
class MusicSource {
public:
    virtual ~MusicSource() = default;
    // Up to frames stereo frames into out; fewer only at the end (or where the stream cannot
    // be decoded further).
    virtual int Decode(int16_t* out, int frames) = 0;
    // Back to the first frame.
    virtual void Rewind() = 0;
    // Back to the first frame right after the last, as a loop goes on: what the source holds
    // to join frames smoothly (a resampler's history) is kept.
    virtual void WrapToStart() { Rewind(); }
    // ms; -1 when unknown.
    virtual int LengthMs() const = 0;
};

// A player over the source, attached to the mixer; null when its decoding thread cannot start.
std::unique_ptr<MusicPlayer> MakeMusicPlayer(std::unique_ptr<MusicSource> source);

// Opens a music file with the decoders (MP3); null when none takes it or no audio device is
// open. The file is read whole at once, so a temporary file may go away afterwards.
std::unique_ptr<MusicPlayer> OpenMusicPlayer(const char* path);

// Tests replace the opener; null puts the decoders back.
using MusicPlayerOpener = std::unique_ptr<MusicPlayer> (*)(const char* path);
void SetMusicPlayerOpener(MusicPlayerOpener opener);
