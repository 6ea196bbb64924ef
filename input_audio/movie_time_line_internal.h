// A movie file's streams on one time line: where each packet's stamps go, whatever the file's
// stamps do (files joined end to end, broken recordings, a stream stamped apart from the other).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

// The length of one tick of a stream's stamps, in seconds: num / den (both above 0).
struct MovieTick {
    int64_t num = 1;
    int64_t den = 1;
};

// Each stream (0: the pictures, 1: the sound) is held to its own continuation: where its packets
// so far end. A packet stamped more than BACK_MAX_S behind it (in decoding order, so that
// B-pictures' reordering and sound stored ahead of or behind its pictures stay within) is a
// break. A packet further ahead of it than a sane length (AHEAD_MAX_DISCONTINUOUS_S where the
// container lets its stamps start again, AHEAD_MAX_S elsewhere) is a break too, unless it is within
// that length of where the other stream's packets so far end: the other stream shows that time
// went on (a still, a hole in the sound), and the packet is in line. At a break that stream's
// stamps are moved from then on by the difference, so that the packet follows on where the stream
// had reached; the other stream is left where it is. A lone stray stamp (a break, and the packet
// after it back where the stream was) is placed in line, and the stream goes on from where it was,
// without a gap. A gap in line stays a gap (silence, a held picture); but where the packets after
// it (lasting STEP_MAX_S at most) are followed by one back where the stream would be had they come
// in line, they strayed, and the stream goes on from there.
// A stream's first stamp further than the sane length from the other stream's is brought onto the
// line: at the file's opening, a stream that starts that far after the other starts with it; a
// stream whose first packet comes later starts at the other stream's latest stamp, and the file's
// first packet stamped that far from the file's stated start starts there.
// Stamps of any size are taken: the sums are made in long double, and moved stamps saturate.
class MovieTimeLine {
public:
    static constexpr double BACK_MAX_S = 0.1;
    // The ffmpeg tool's dts_delta_threshold, and ffplay's longest picture elsewhere.
    static constexpr double AHEAD_MAX_DISCONTINUOUS_S = 10.0;
    static constexpr double AHEAD_MAX_S = 3600.0;
    // A step between a stream's stamps longer than this is not a packet's duration.
    static constexpr double STEP_MAX_S = 1.0;
    static constexpr int STREAMS = 2;

    // discontinuous: the container lets its stamps start again (MPEG program and transport
    // streams, Ogg).
    explicit MovieTimeLine(bool discontinuous = false);
    double AheadMaxS() const { return aheadMax_; }

    // The streams' first stamps as the file states them, and the file's start, in seconds (none:
    // unknown): the later stream starts with the earlier one when they are further apart than
    // the sane length.
    void Begin(std::optional<long double> pictureStartS, std::optional<long double> soundStartS,
               std::optional<long double> originS = std::nullopt);
    // A packet of the stream, stamped stamp ticks of tick (none: unstamped, moved as the packets
    // before it) and duration ticks long (0 or less, or longer than the sane length: unknown,
    // then the stream's last step between stamps). Its stamps are then moved by Move.
    void Take(int stream, std::optional<int64_t> stamp, int64_t duration, MovieTick tick);
    // Moved stamps saturate at this (ticks), far inside int64_t, so that no sum the libraries
    // make of a stamp and a duration overflows.
    static constexpr int64_t MOVED_MAX = int64_t{1} << 62;
    // The stamp moved onto the line (within MOVED_MAX either way).
    int64_t Move(int stream, int64_t stamp, MovieTick tick) const;
    // Seconds: where the streams' packets end on the line, the later of the two (none before any
    // packet).
    std::optional<long double> EndS() const;

private:
    // Whether a packet of the stream at (s, moved as the stream is) ahead of its continuation is a
    // break: further than the sane length from its continuation and from the other stream's.
    bool Breaks(int stream, long double at) const;

    struct Stream {
        long double offset = 0;                // s added to the stream's stamps
        std::optional<long double> latest;     // s, moved: the latest stamp
        std::optional<long double> end;        // s, moved: the continuation
        std::optional<long double> statedEnd;  // s, moved: the latest end a packet stated
        long double step = 0;                  // s: the last step between stamps
        bool begun = false;                    // a stamped packet came
        std::optional<long double> beforeBreak;  // s: the offset before the last packet's break
        // s: the continuation before the stream's last gap ahead, and the length of the packets
        // since (while it is at most STEP_MAX_S).
        std::optional<long double> gapFrom;
        long double gapRun = 0;
    };

    double aheadMax_;
    std::optional<long double> origin_;  // s: the file's start as it states it
    Stream streams_[STREAMS];
};

// The times decoded pictures are shown at, in ms from the start, in presentation order. The
// packets' stamps are on the line already; a picture's presentation stamp further than the sane
// length from the picture before it (the first: from the start, where firstFromStart) and from
// its own decoding stamp (which the line placed) is a stray of its own (a decoding stamp in line
// with a presentation stamp far out): it is shown one picture after the one before, and the
// pictures after it follow it by their stamps' steps. Otherwise pictures go by their stamps, never
// earlier than the picture before them; where the pictures after a gap (GAP_RUN_MAX at most) are
// followed by one back where they would be had they come in line, they strayed, and are placed in
// line again (Revised). A picture without a stamp follows the one before by that one's length
// (from where that one's stamp placed it).
class MoviePicturePlaces {
public:
    explicit MoviePicturePlaces(double aheadMaxS = MovieTimeLine::AHEAD_MAX_S, bool firstFromStart = true)
        : aheadMaxMs_(aheadMaxS * 1000.0), firstFromStart_(firstFromStart)
    {
    }
    // The next picture, stamped stampMs from the start (none, or not finite: unstamped), its
    // decoding stamp decodedMs (on the line too, from the start; none: unknown), and durationMs
    // long as its packet states it or by its frame rate and repeat field (0 or less: unknown, then
    // the last step).
    long double Place(std::optional<long double> stampMs, double durationMs,
                      std::optional<long double> decodedMs = std::nullopt);
    // The times the pictures placed before the last one are placed at again (oldest first; the
    // last of them the one just before it): empty but where that Place found a stray run.
    const std::vector<long double>& Revised() const { return revised_; }

    static constexpr int GAP_RUN_MAX = 32;

private:
    long double aheadMaxMs_;
    bool firstFromStart_;
    long double offset_ = 0;
    std::optional<long double> last_;
    // ms: where the last picture's stamp placed it, before it was held behind the one before it
    // (an unstamped picture: where it follows that).
    std::optional<long double> stamped_;
    long double step_ = 0;
    // ms: where the picture after the one before the last gap was due, the step then, and the
    // pictures placed since.
    std::optional<long double> gapFrom_;
    long double gapStep_ = 0;
    int gapCount_ = 0;
    std::vector<long double> revised_;
};
