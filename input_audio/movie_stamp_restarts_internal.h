// Stamps that start again or jump in a movie file: where they continue the time line.
#pragma once
#include <optional>

// Where the container allows its stamps to start again (MPEG program and transport streams, Ogg:
// files joined end to end, broken recordings), a stream's stamp more than BACK_MIN_S before its
// latest one, or more than JUMP_MIN_S either way from the end of its packets so far, is a
// discontinuity, as the ffmpeg tool takes it; so is a stream's first stamp JUMP_MIN_S or more
// from the other stream's latest. The time line then continues where it was: from then on every
// stream's stamps are moved by the same amount, so that the packet follows the later end of the
// streams played, and their pictures and sound stay in step as the file has them. A lone stray
// stamp is two discontinuities, out and back. Elsewhere the stamps are left as they are.
class MovieStampRestarts {
public:
    // A stream's jump back by less than this is the stamps' own noise (a sound frame stamped a
    // frame off); a stream's own stamps are in decoding order, so B-pictures do not go back.
    static constexpr double BACK_MIN_S = 0.1;
    // A jump either way by more than this is no gap in an honest stream (the ffmpeg tool's
    // dts_delta_threshold).
    static constexpr double JUMP_MIN_S = 10.0;
    // Seconds the stamps are moved by at most, so that no sum of a file's stamps overflows.
    static constexpr double OFFSET_MAX_S = 1e12;
    // A step between a stream's stamps longer than this does not stand for a packet's duration.
    static constexpr double STEP_MAX_S = 1.0;

    // allowed: the container allows its stamps to start again.
    explicit MovieStampRestarts(bool allowed = false) : allowed_(allowed) {}

    // A packet of stream slot (0: the pictures, 1: the sound) stamped atS seconds (its decoding
    // stamp; not finite: unstamped) and durationS long (0 or less: unknown, then the stream's last
    // step between stamps): the seconds its stamps are moved by.
    double Offset(int slot, double atS, double durationS);

private:
    bool allowed_;
    double offset_ = 0;
    std::optional<double> ends_[2];    // s: the end of each stream's packets so far, moved
    std::optional<double> latest_[2];  // s: each stream's latest stamp, moved
    double steps_[2] = {0, 0};         // s: each stream's last step between stamps
};

// The times decoded pictures are shown at, in ms from the start, as a player paces them: a
// picture stamped further than a sane picture's length from the picture before it (for the
// first picture, from the start) is a stray stamp, placed one picture after the picture before
// it, and the pictures after it follow it by their stamps' steps; so a lone stray stamp is not
// waited for and does not hold the honest pictures after it. Within that length, pictures go by
// their stamps, never earlier than the picture before them.
class MoviePictureTimes {
public:
    // The length of a sane picture (ffplay's max_frame_duration) where the container allows its
    // stamps to start again, and elsewhere.
    static constexpr double GAP_MAX_DISCONTINUOUS_MS = 10.0 * 1000;
    static constexpr double GAP_MAX_MS = 3600.0 * 1000;
    // ms the pictures are moved by at most.
    static constexpr double OFFSET_MAX_MS = 1e15;

    // gapMaxMs: a sane picture's length; firstFromStart: the first picture too is held to it,
    // from the start.
    explicit MoviePictureTimes(double gapMaxMs = GAP_MAX_MS, bool firstFromStart = true)
        : gapMax_(gapMaxMs), firstFromStart_(firstFromStart)
    {
    }

    // The time of the next picture in presentation order, stamped stampMs from the start (none:
    // unstamped, then with the picture before it) and durationMs long by its frame rate (0 or
    // less: unknown, then the last step between pictures).
    double Place(std::optional<double> stampMs, double durationMs);

private:
    double gapMax_;
    bool firstFromStart_;
    double offset_ = 0;
    std::optional<double> last_;  // ms: the time of the picture before
    double step_ = 0;             // ms: the last step between pictures
};
