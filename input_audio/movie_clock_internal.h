// A movie's clock: which clock leads (the sound the mixer has taken, or milliseconds), where it
// stands, and where the play ends.
#pragma once
#include <cstdint>
#include <limits>

// ms since the movie's start. While the sound leads, the clock is the sound the mixer has taken
// (stereo frames) from an offset; once the sound has run dry, milliseconds lead on from where it
// left the clock, until sound comes again. The player tells the clock which leads; reading it
// changes nothing.
//
// The play ends once nothing more is to come and the last picture shown has had its time, and
// at the latest at a bound the player sets once the decoder has nothing more to decode, so that
// stamps far out in time (a broken file's) are not waited for without end.
class MovieClock {
public:
    // Back to 0, stopped, with no picture shown and no bound on the end: led by the sound when
    // soundLeads.
    void Reset(bool soundLeads);
    // Milliseconds (while they lead) go on from nowMs (ClockMs), or stand from then on.
    void Start(double nowMs);
    void Stop(int64_t taken, double nowMs);
    bool SoundLeads() const { return soundLeads_; }
    // ms since the start, taken being the frames the mixer has taken and nowMs ClockMs.
    int64_t Ms(int64_t taken, double nowMs) const;
    // The same in stereo frames of sound.
    int64_t Frames(int64_t taken, double nowMs) const;
    // The sound has run dry: milliseconds lead on from where the clock stands.
    void LeadByMs(int64_t taken, double nowMs);
    // Sound goes on from frame atFrames of the time line, the mixer having taken taken frames: the
    // sound leads again.
    void LeadBySound(int64_t atFrames, int64_t taken);

    // A picture from timeMs, durationMs long (0: unknown, then as long as the gap before it) was
    // shown.
    void Shown(int64_t timeMs, int64_t durationMs);
    // The end of the last picture shown (0 before any).
    int64_t ShownUntil() const { return shownUntil_; }
    // The play ends by endMs whatever is left; an earlier bound stands.
    void EndBy(int64_t endMs);
    bool EndBound() const { return endBy_ != std::numeric_limits<int64_t>::max(); }
    // The play has ended: nothingLeft (everything decoded has been shown and the mixer has taken
    // all the sound) and the last picture shown has had its time, or the bound is reached.
    bool Ended(bool nothingLeft, int64_t taken, double nowMs) const;

private:
    bool soundLeads_ = false;
    bool running_ = false;
    int64_t soundOffset_ = 0;  // frames: the clock is soundOffset_ + taken while the sound leads
    int64_t msBase_ = 0;       // while milliseconds lead: the clock at msStart_
    double msStart_ = 0.0;
    int64_t lastShownMs_ = -1;
    int64_t shownUntil_ = 0;
    int64_t endBy_ = std::numeric_limits<int64_t>::max();
};
