// A movie's clock: the sound the mixer has taken or milliseconds, and the end of the play.
#include <algorithm>

#include "input_audio/movie_clock_internal.h"
#include "platform/audio.h"

void MovieClock::Reset(bool soundLeads)
{
    *this = MovieClock{};
    soundLeads_ = soundLeads;
}

void MovieClock::Start(double nowMs)
{
    // A second Start while running keeps the first msStart_, so the milliseconds are not
    // restarted.
    if (running_) return;
    running_ = true;
    msStart_ = nowMs;
}

void MovieClock::Stop(int64_t taken, double nowMs)
{
    // While the sound leads, the clock follows taken and needs nothing kept. Otherwise the clock
    // is frozen at where it stands, and Ms returns msBase_ until the next Start.
    if (!soundLeads_) msBase_ = Ms(taken, nowMs);
    running_ = false;
}

int64_t MovieClock::Ms(int64_t taken, double nowMs) const
{
    // Integer division truncates toward the lower whole millisecond of the frame count.
    if (soundLeads_) return (soundOffset_ + taken) * 1000 / AUDIO_RATE;
    if (!running_) return msBase_;
    return msBase_ + static_cast<int64_t>(nowMs - msStart_);
}

int64_t MovieClock::Frames(int64_t taken, double nowMs) const
{
    if (soundLeads_) return soundOffset_ + taken;
    return Ms(taken, nowMs) * AUDIO_RATE / 1000;
}

void MovieClock::LeadByMs(int64_t taken, double nowMs)
{
    if (!soundLeads_) return;
    // Ms is read while soundLeads_ is still true, so msBase_ takes the sound's position; clearing
    // soundLeads_ first would read the old msBase_ instead.
    msBase_ = Ms(taken, nowMs);
    msStart_ = nowMs;
    soundLeads_ = false;
}

void MovieClock::LeadBySound(int64_t atFrames, int64_t taken)
{
    // The offset makes Frames equal atFrames at the current taken: atFrames 1000 with taken 400
    // gives 600, and taken 500 later reads 1100.
    soundOffset_ = atFrames - taken;
    soundLeads_ = true;
}

void MovieClock::Shown(int64_t timeMs, int64_t durationMs)
{
    // With no previous picture (lastShownMs_ -1), the gap is 0. Pictures 1000 then 1040 with no
    // duration give shownUntil_ 1080. A stamp going back gives a negative gap, clamped to 0.
    const int64_t gap = lastShownMs_ >= 0 ? timeMs - lastShownMs_ : 0;
    shownUntil_ = timeMs + (durationMs > 0 ? durationMs : std::max<int64_t>(gap, 0));
    lastShownMs_ = timeMs;
}

// endBy_ starts at the int64 maximum, so the first call always sets it.
void MovieClock::EndBy(int64_t endMs) { endBy_ = std::min(endBy_, endMs); }

bool MovieClock::Ended(bool nothingLeft, int64_t taken, double nowMs) const
{
    const int64_t now = Ms(taken, nowMs);
    return (nothingLeft && now >= shownUntil_) || now >= endBy_;
}
