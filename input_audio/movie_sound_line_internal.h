// A movie's sound on its time line: decoded frames go in with their stamps, and sound and
// silence come out in place, device frame n of a pass sounding n / AUDIO_RATE s after its start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/audio.h"

// A stamp this far (device frames, 0.1 s) or further from where the sound has reached marks a
// jump in the stamps; nearer ones are the stamps' noise and change nothing.
inline constexpr int64_t SOUND_JUMP_MIN = AUDIO_RATE / 10;
// A jump stands when this many frames after it agree on the new place (within SOUND_JUMP_MIN);
// one that the next frame contradicts was a stray stamp.
inline constexpr int SOUND_JUMP_AGREEING = 2;
// Device frames: a jump counts at most SOUND_JUMP_MAX, the sound's place on the time line at
// most SOUND_PLACE_MAX, so no sum of a file's stamps overflows.
inline constexpr int64_t SOUND_JUMP_MAX = int64_t{1} << 52;
inline constexpr int64_t SOUND_PLACE_MAX = int64_t{1} << 60;
// Parts of sound (each a jump's silence and the sound after it) held at most before they are
// given out: a reader stops there until they are taken.
inline constexpr size_t SOUND_PARTS_MAX = 256;

// The sound is laid out frame after frame as it is made, without a break. The first stamp places
// its start (a late start is silence, sound before the start is dropped); a later stamp moves it
// only at a jump of SOUND_JUMP_MIN or more on which the frames after it agree: a hole is then
// silence, a jump back makes later stamps count later. Silence is held as a count and made only
// as it is asked for, so a hole of any length costs no memory.
class MovieSoundLine {
public:
    // onlyFirstStamp: the stamps after the first are counted from the bytes (AVI's are), so only
    // the first counts.
    explicit MovieSoundLine(bool onlyFirstStamp = false) : onlyFirstStamp_(onlyFirstStamp) {}

    // A decoded frame begins: its stamp as a place on the time line in device frames (none:
    // unstamped; a place that is not finite counts as where the sound has reached), and the
    // frames still to come of the frames before it (what a resampler holds).
    void Stamp(std::optional<double> at, int64_t held);
    // Made sound, 16-bit stereo, follows what came before it.
    void Append(const int16_t* stereo, size_t frames);
    // The next frames of the line (the next sound Give would give out) have passed: they are
    // dropped instead, silence without being made.
    void Pass(int64_t frames);
    // Appends the line's sound to sound, up to a part still pending: made sound whole, silence
    // only until sound holds soundWanted values (and MOVIE_SOUND_AHEAD_MAX frames), the rest on
    // later calls. ended: nothing more will come, so a pending jump is settled (it stands when a
    // frame after it agreed, or when it is the sound's start).
    void Give(std::vector<int16_t>& sound, size_t soundWanted, bool ended);
    // Stereo frames made and not given out.
    size_t Held() const;
    // SOUND_PARTS_MAX parts are held: no more jumps are taken until they are given out.
    bool PartsFull() const { return parts_.size() >= SOUND_PARTS_MAX; }
    bool Empty() const { return parts_.empty(); }

private:
    // Silence, then sound.
    struct Part {
        int64_t silence = 0;
        std::vector<int16_t> samples;
    };

    int64_t Gap(std::optional<double> at, int64_t held) const;
    void Settle(bool stands);
    std::vector<int16_t>& Out();

    bool onlyFirstStamp_;
    bool stamped_ = false;  // the first stamp was taken
    // Device frames laid out since the start (sound made and silence), and the backward jumps of
    // the stamps (later stamps count that much later).
    int64_t placed_ = 0;
    int64_t stampJumps_ = 0;
    // In time order. The last part is pending while it begins at a jump not yet confirmed: it
    // waits for the frames after it to tell a jump (they agree on the new place) from a stray stamp.
    std::deque<Part> parts_;
    bool jumpPending_ = false;
    int64_t pendingJump_ = 0;  // device frames: a hole when positive
    int agreeing_ = 0;
    bool pendingAtStart_ = false;  // the jump is the sound's start
    int64_t passed_ = 0;           // frames to drop instead of giving out
};
