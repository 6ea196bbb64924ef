// A movie's sound on its time line: where each decoded frame goes by its stamp, and the sound
// and silence given out in place.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "input_audio/movie.h"
#include "input_audio/movie_sound_line_internal.h"

// Device frames from where the sound has reached (what was laid out, and what is still to come of
// the frames before) to the stamp: positive for a hole before it, negative for an overlap; 0
// without a stamp, and for the counted stamps after the first.
int64_t MovieSoundLine::Gap(std::optional<double> at, int64_t held) const
{
    if (!at || (onlyFirstStamp_ && stamped_)) return 0;
    // In floating point: a file's stamps may be anything.
    const double reached = static_cast<double>(placed_) + static_cast<double>(stampJumps_) + static_cast<double>(held);
    const double gap = *at - reached;
    if (!std::isfinite(gap)) return 0;
    const double most = static_cast<double>(SOUND_JUMP_MAX);
    return static_cast<int64_t>(std::llround(std::clamp(gap, -most, most)));
}

// The pending jump stands (a hole is silence before its part, a jump back makes later stamps
// count later, dropping nothing) or was a stray stamp (its part follows on without a break).
void MovieSoundLine::Settle(bool stands)
{
    if (!jumpPending_) return;
    jumpPending_ = false;
    if (!stands) return;
    if (pendingJump_ > 0) {
        parts_.back().silence = pendingJump_;
        placed_ = std::min(placed_ + pendingJump_, SOUND_PLACE_MAX);
    } else {
        stampJumps_ = std::max(stampJumps_ + pendingJump_, -SOUND_PLACE_MAX);
    }
}

// The frame goes on the line after the sound before it. A stamp off where that sound has reached
// by SOUND_JUMP_MIN or more opens a part that is pending until the frames after it confirm the
// jump or not; a nearer first stamp, and the first of counted stamps, stand alone.
void MovieSoundLine::Stamp(std::optional<double> at, int64_t held)
{
    const bool first = !stamped_ && at.has_value();
    int64_t gap = Gap(at, held);
    if (first) stamped_ = true;
    if (first && (gap < SOUND_JUMP_MIN || onlyFirstStamp_)) {
        // The first stamp places the sound's start: a late start is silence, sound before the
        // movie's start (an encoder's lead-in) is dropped.
        if (gap > 0) {
            parts_.emplace_back().silence = gap;
            placed_ = std::min(placed_ + gap, SOUND_PLACE_MAX);
        } else {
            stampJumps_ = std::max(stampJumps_ + gap, -SOUND_PLACE_MAX);
            passed_ = std::min(passed_ - gap, SOUND_PLACE_MAX);
        }
        gap = 0;
    }
    if (jumpPending_) {
        if (std::abs(gap - pendingJump_) < SOUND_JUMP_MIN) {
            if (++agreeing_ >= SOUND_JUMP_AGREEING) Settle(true);
        } else {
            Settle(false);
        }
        if (!jumpPending_) gap = Gap(at, held);
    }
    if (!jumpPending_ && std::abs(gap) >= SOUND_JUMP_MIN && !PartsFull()) {
        parts_.emplace_back();
        jumpPending_ = true;
        pendingJump_ = gap;
        agreeing_ = 0;
        pendingAtStart_ = first;
    }
}

// Where made sound goes: the last part.
std::vector<int16_t>& MovieSoundLine::Out()
{
    if (parts_.empty()) parts_.emplace_back();
    return parts_.back().samples;
}

void MovieSoundLine::Append(const int16_t* stereo, size_t frames)
{
    if (frames == 0) return;
    std::vector<int16_t>& out = Out();
    out.insert(out.end(), stereo, stereo + frames * 2);
    placed_ = std::min(placed_ + static_cast<int64_t>(std::min<size_t>(frames, SOUND_PLACE_MAX)), SOUND_PLACE_MAX);
}

void MovieSoundLine::Pass(int64_t frames)
{
    passed_ = std::min(passed_ + std::clamp<int64_t>(frames, 0, SOUND_PLACE_MAX), SOUND_PLACE_MAX);
}

size_t MovieSoundLine::Held() const
{
    size_t held = 0;
    for (const Part& part : parts_) held += part.samples.size() / 2;
    return held;
}

// Sound whose time has passed is dropped first; silence is made only up to what is wanted, and
// never beyond MOVIE_SOUND_AHEAD_MAX frames, so that a hole of any length costs no more memory
// than that.
void MovieSoundLine::Give(std::vector<int16_t>& sound, size_t soundWanted, bool ended)
{
    if (jumpPending_ && ended) Settle(agreeing_ > 0 || pendingAtStart_);
    const size_t wanted = std::min(soundWanted / 2, MOVIE_SOUND_AHEAD_MAX);
    while (!parts_.empty() && !(jumpPending_ && parts_.size() == 1)) {
        Part& part = parts_.front();
        const int64_t passed = std::min(passed_, part.silence);
        part.silence -= passed;
        passed_ -= passed;
        if (part.silence > 0) {
            const size_t room = wanted > sound.size() / 2 ? wanted - sound.size() / 2 : 0;
            const int64_t n = std::min(part.silence, static_cast<int64_t>(room));
            sound.resize(sound.size() + static_cast<size_t>(n) * 2, 0);
            part.silence -= n;
            if (part.silence > 0) return;
        }
        const size_t drop = static_cast<size_t>(std::min<int64_t>(passed_, static_cast<int64_t>(part.samples.size() / 2)));
        passed_ -= static_cast<int64_t>(drop);
        sound.insert(sound.end(), part.samples.begin() + static_cast<ptrdiff_t>(drop) * 2, part.samples.end());
        parts_.pop_front();
    }
}
