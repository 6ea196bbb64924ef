// Where stamps that start again or stray continue a movie's time line.
#include <algorithm>
#include <cmath>
#include <limits>

#include "input_audio/movie_stamp_restarts_internal.h"

double MovieStampRestarts::Offset(int slot, double atS, double durationS)
{
    // Stamps pass unmoved where restarts are not allowed, or where the slot is neither stream.
    if (!allowed_ || slot < 0 || slot > 1) return 0;
    // An unstamped packet takes the current offset and changes no stream's state.
    if (!std::isfinite(atS)) return offset_;
    const std::optional<double>& other = latest_[1 - slot];
    std::optional<double>& latest = latest_[slot];
    std::optional<double>& end = ends_[slot];
    double at = atS + offset_;
    // With a history, a stream jumps when more than BACK_MIN_S behind its latest or more than
    // JUMP_MIN_S past its end. A first stamp is tested against the other stream's latest instead.
    const bool jump = latest ? at + BACK_MIN_S < *latest || at > *end + JUMP_MIN_S
                             : other && std::abs(at - *other) > JUMP_MIN_S;
    if (jump) {
        const double lowest = -std::numeric_limits<double>::infinity();
        const double later = std::max(ends_[0].value_or(lowest), ends_[1].value_or(lowest));
        // Moves this packet onto the later end: with end 20 and at 3, the offset grows by 17.
        offset_ = std::clamp(offset_ + later - at, -OFFSET_MAX_S, OFFSET_MAX_S);
        at = atS + offset_;
    } else if (latest && at > *latest && at - *latest <= STEP_MAX_S) {
        steps_[slot] = at - *latest;
    }
    // An unknown duration falls back on the stream's last step.
    const double duration = std::isfinite(durationS) && durationS > 0 ? durationS : steps_[slot];
    latest = std::max(latest.value_or(at), at);
    end = std::max(end.value_or(at + duration), at + duration);
    return offset_;
}

double MoviePictureTimes::Place(std::optional<double> stampMs, double durationMs)
{
    if (!stampMs || !std::isfinite(*stampMs)) return last_.value_or(0);
    double at = *stampMs + offset_;
    const bool held = last_ || firstFromStart_;
    const double before = last_.value_or(0);
    if (held && std::abs(at - before) > gapMax_) {
        // One picture after the one before: the last step, which stray stamps do not set.
        const double pace = last_ ? before + step_ : 0;
        // The offset lands this stamp at pace; a first picture held from the start lands at 0.
        offset_ = std::clamp(pace - *stampMs, -OFFSET_MAX_MS, OFFSET_MAX_MS);
        at = *stampMs + offset_;
    } else if (last_ && at > before) {
        step_ = at - before;
    }
    if (std::isfinite(durationMs) && durationMs > 0) step_ = durationMs;
    // Never earlier than the picture before, whatever the stamp says.
    at = std::max(at, last_.value_or(at));
    last_ = at;
    return at;
}
