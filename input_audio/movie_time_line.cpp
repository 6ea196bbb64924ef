// A movie file's streams on one time line: breaks in each stream's stamps, and pictures whose
// presentation stamps stray.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "input_audio/movie_time_line_internal.h"

MovieTimeLine::MovieTimeLine(bool discontinuous) : aheadMax_(discontinuous ? AHEAD_MAX_DISCONTINUOUS_S : AHEAD_MAX_S) {}

void MovieTimeLine::Begin(std::optional<long double> pictureStartS, std::optional<long double> soundStartS,
                          std::optional<long double> originS)
{
    if (originS && std::isfinite(*originS)) origin_ = originS;
    if (!pictureStartS || !soundStartS || !std::isfinite(*pictureStartS) || !std::isfinite(*soundStartS)) return;
    const long double apart = *soundStartS - *pictureStartS;
    if (std::fabs(apart) <= aheadMax_) return;
    // The later stream starts with the earlier.
    if (apart > 0) {
        streams_[1].offset = -apart;
    } else {
        streams_[0].offset = apart;
    }
}

void MovieTimeLine::Take(int stream, std::optional<int64_t> stamp, int64_t duration, MovieTick tick)
{
    if (stream < 0 || stream >= STREAMS || !stamp || tick.num <= 0 || tick.den <= 0) return;
    Stream& s = streams_[stream];
    const long double tickS = static_cast<long double>(tick.num) / static_cast<long double>(tick.den);
    const long double raw = static_cast<long double>(*stamp) * tickS;
    long double at = raw + s.offset;
    long double stated = duration > 0 ? static_cast<long double>(duration) * tickS : 0;
    if (!(stated <= aheadMax_)) stated = 0;
    if (!s.begun) {
        // A first stamp far from the other stream's latest (before any: from the file's start)
        // starts there.
        const Stream& other = streams_[1 - stream];
        const std::optional<long double> reached = other.latest ? other.latest : origin_;
        if (reached && std::fabs(at - *reached) > aheadMax_) {
            s.offset += *reached - at;
            at = *reached;
        }
        s.begun = true;
    } else if (s.beforeBreak && std::fabs(raw + *s.beforeBreak - *s.end) <= BACK_MAX_S) {
        // The packet after a break goes on where the stream was before it: the packet that broke
        // was a stray, placed in line, and the stream keeps its place.
        s.offset = *s.beforeBreak;
        at = raw + s.offset;
        s.beforeBreak.reset();
    } else {
        s.beforeBreak.reset();
        // Behind: the ends packets stated, and the latest stamp (a step guessed may be longer
        // than the next packet's).
        const long double reached = std::max(*s.latest, s.statedEnd.value_or(*s.latest));
        const bool behind = at + BACK_MAX_S < reached;
        if (behind && s.gapFrom && std::fabs(at - (*s.gapFrom + s.gapRun)) <= BACK_MAX_S) {
            // Back where the stream would be had the packets since its last gap come in line:
            // they strayed on their own, and the stream goes on from here.
            s.latest.reset();
            s.end.reset();
            s.statedEnd.reset();
            s.gapFrom.reset();
        } else if (behind || Breaks(stream, at)) {
            s.beforeBreak = s.offset;
            s.offset += *s.end - at;
            at = *s.end;
            s.gapFrom.reset();
        } else if (at > *s.end + BACK_MAX_S) {
            // A gap: within the sane length of the stream's continuation, or of where the other
            // stream has reached (a still, a hole in the sound).
            s.gapFrom = *s.end;
            s.gapRun = 0;
        } else if (at > *s.latest && at - *s.latest <= STEP_MAX_S) {
            s.step = at - *s.latest;
        }
    }
    const long double length = stated > 0 ? stated : s.step;
    s.latest = std::max(s.latest.value_or(at), at);
    s.end = std::max(s.end.value_or(at + length), at + length);
    if (stated > 0) s.statedEnd = std::max(s.statedEnd.value_or(at + stated), at + stated);
    if (s.gapFrom) {
        s.gapRun += length;
        if (s.gapRun > STEP_MAX_S) s.gapFrom.reset();
    }
}

bool MovieTimeLine::Breaks(int stream, long double at) const
{
    const Stream& s = streams_[stream];
    if (!(at > *s.end + aheadMax_)) return false;
    // Where the other stream's latest packets end, time went on.
    const Stream& other = streams_[1 - stream];
    return !other.end || !(std::fabs(at - *other.end) <= aheadMax_);
}

int64_t MovieTimeLine::Move(int stream, int64_t stamp, MovieTick tick) const
{
    if (stream < 0 || stream >= STREAMS || tick.num <= 0 || tick.den <= 0) return std::clamp(stamp, -MOVED_MAX, MOVED_MAX);
    const long double offset = streams_[stream].offset;
    const long double moved =
        static_cast<long double>(stamp) + offset * static_cast<long double>(tick.den) / static_cast<long double>(tick.num);
    const long double bound = static_cast<long double>(MOVED_MAX);
    return static_cast<int64_t>(std::llroundl(std::clamp(moved, -bound, bound)));
}

std::optional<long double> MovieTimeLine::EndS() const
{
    std::optional<long double> end;
    for (const Stream& s : streams_) {
        if (s.end) end = std::max(end.value_or(*s.end), *s.end);
    }
    return end;
}

long double MoviePicturePlaces::Place(std::optional<long double> stampMs, double durationMs,
                                      std::optional<long double> decodedMs)
{
    revised_.clear();
    const bool known = std::isfinite(durationMs) && durationMs > 0;
    if (!stampMs || !std::isfinite(*stampMs)) {
        // One picture after the one before, by that one's length: after its stamp where that was
        // behind the pictures before it (a stamp the decoder gave a neighbour of its picture), so
        // that the pictures after it come back in line.
        const long double follows = stamped_ ? *stamped_ + step_ : 0;
        const long double at = std::max(follows, last_.value_or(follows));
        if (known) step_ = durationMs;
        stamped_ = follows;
        last_ = at;
        if (gapFrom_ && ++gapCount_ > GAP_RUN_MAX) gapFrom_.reset();
        return at;
    }
    // A presentation stamp near its decoding stamp goes where the line put that, by itself.
    const bool withDecoding = decodedMs && std::isfinite(*decodedMs) && std::fabs(*stampMs - *decodedMs) <= aheadMaxMs_;
    if (withDecoding) offset_ = 0;
    long double at = *stampMs + offset_;
    const bool held = last_ || firstFromStart_;
    const long double before = last_.value_or(0);
    const long double back = MovieTimeLine::BACK_MAX_S * 1000;
    if (held && !(std::fabs(at - before) <= aheadMaxMs_) && !withDecoding) {
        // One picture after the one before: the last step, which stray stamps do not set.
        at = last_ ? before + step_ : 0;
        offset_ = at - *stampMs;
        gapFrom_.reset();
    } else if (gapFrom_ && gapCount_ > 0 && at + back < before && std::fabs(at - (*gapFrom_ + gapCount_ * gapStep_)) <= back) {
        // Back where the pictures would be had those since the last gap come in line: they
        // strayed on their own, and are placed in line, a step apart.
        for (int k = 0; k < gapCount_; ++k) revised_.push_back(*gapFrom_ + k * gapStep_);
        last_ = revised_.back();
        gapFrom_.reset();
    } else if (last_ && at > before + step_ + back) {
        gapFrom_ = before + step_;
        gapStep_ = step_;
        gapCount_ = 0;
    } else if (last_ && at > before) {
        step_ = at - before;
    }
    if (known) step_ = durationMs;
    stamped_ = at;
    at = std::max(at, last_.value_or(at));
    last_ = at;
    if (gapFrom_ && ++gapCount_ > GAP_RUN_MAX) gapFrom_.reset();
    return at;
}
