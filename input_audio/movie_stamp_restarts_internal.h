// Stamps that start again in a movie file: where they continue the time line.
#pragma once
#include <optional>

// Files joined end to end where the container allows its stamps to start again (MPEG program and
// transport streams, Ogg): a stream's stamp more than RESTART_BACK_MIN_S before the end of its
// packets so far continues the time line where it was. From then on every stream's stamps are
// moved by the same amount, so that the first packet after the jump follows the later end of the
// streams played, and their pictures and sound stay in step as the file has them. Elsewhere the
// stamps are left as they are.
class MovieStampRestarts {
public:
    // A jump back shorter than this is the stamps' own order (B-pictures, sound stored behind).
    static constexpr double RESTART_BACK_MIN_S = 1.0;
    // Seconds the stamps are moved by at most, so that no sum of a file's stamps overflows.
    static constexpr double OFFSET_MAX_S = 1e12;

    // allowed: the container allows its stamps to start again.
    explicit MovieStampRestarts(bool allowed = false) : allowed_(allowed) {}

    // A packet of stream slot (0: the pictures, 1: the sound) stamped atS seconds (its decoding
    // stamp, else its presentation stamp) and durationS long: the seconds its stamps are moved by.
    double Offset(int slot, double atS, double durationS);

private:
    bool allowed_;
    double offset_ = 0;
    std::optional<double> ends_[2];  // s: the end of each stream's packets so far, moved
};
