// Where stamps that start again continue a movie's time line.
#include <algorithm>
#include <cmath>

#include "input_audio/movie_stamp_restarts_internal.h"

double MovieStampRestarts::Offset(int slot, double atS, double durationS)
{
    if (!allowed_ || slot < 0 || slot > 1 || !std::isfinite(atS)) return 0;
    std::optional<double>& end = ends_[slot];
    double at = atS + offset_;
    if (end && at < *end - RESTART_BACK_MIN_S) {
        const double later = std::max(ends_[0].value_or(*end), ends_[1].value_or(*end));
        offset_ = std::clamp(offset_ + later - at, -OFFSET_MAX_S, OFFSET_MAX_S);
        at = atS + offset_;
    }
    const double last = at + (std::isfinite(durationS) ? std::max(durationS, 0.0) : 0.0);
    end = std::max(end.value_or(last), last);
    return offset_;
}
