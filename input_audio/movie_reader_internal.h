// A movie file's packets read on a thread of their own, ahead of their decoding, into a queue in
// file order bounded in bytes and in time: the player takes them without ever waiting for a read.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "input_audio/movie_packet_queue_internal.h"

// The reader rests once the packets it has read and the player has not taken hold this many
// bytes (the last packet read may pass it), or cover this many seconds of the time line: enough
// for the heaviest pictures' pace, little for a file whose decoding stops (a key, an error).
inline constexpr size_t MOVIE_READ_AHEAD_BYTES_MAX = size_t{8} << 20;
inline constexpr double MOVIE_READ_AHEAD_S = 1.0;
// ms Take waits at most, once the file is ended here (EndHere), for the packets the demuxer and its
// parsers still hold, which a read that fails gives out at once: a read that does not return
// gives none.
inline constexpr double MOVIE_END_HERE_WAIT_MS = 500.0;

class MovieReader {
public:
    // One read, on the reader's thread: 0 with the next packet in p and the time line's end after
    // it (seconds; none while nothing is placed), or below 0 at the file's end or a read error.
    using Read = std::function<int(AVPacket* p, std::optional<double>& lineEndS)>;
    enum class Taken { PACKET, WAITING, ENDED };

    MovieReader() = default;
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;
    // Stops the reader and waits for its thread: see Stop and Finish.
    ~MovieReader();
    // Starts the thread, which reads until the file ends, a read fails or stop is set (set by
    // Stop; the file's reads end once it is: the caller makes them look at it). Without a thread
    // (the system would start none) the reads are made by Take, on the caller's thread.
    void Start(Read read, std::atomic<bool>* stop);
    // Moves the next packet into p (blank before): PACKET; WAITING when none is read by the time
    // ClockMs reaches untilMs (infinity: Take waits until one is read or the reader ends); ENDED
    // once the reader has ended, or was stopped, and every packet read is taken.
    Taken Take(AVPacket* p, double untilMs);
    // The reader reads no more: it ends at its next read (or as the read it is in looks at stop).
    void Stop();
    // The file is taken to end here: its reads fail from now on (stop), and the reader takes
    // what the demuxer and its parsers still hold (a transport stream's last packet, a parser's
    // last picture), as at the file's end, then ends; Take ends with it, or
    // MOVIE_END_HERE_WAIT_MS after this when the read the reader is in does not return.
    void EndHere();
    // Waits for the reader's thread to end (with a read that does not return: without end).
    void Finish();
    // ms the reader has been looking for its next packet without finding one (0 while it rests,
    // and once it has ended).
    double SearchingMs() const;

private:
    using Steady = std::chrono::steady_clock;
    // Full: the reader rests until packets are taken.
    bool Resting() const;
    // Stopped, and not taking what is held (see EndHere).
    bool GivenUp() const { return stop_->load() && !endedHere_; }
    // Nothing more comes of the reader than what it queued.
    bool Over() const;
    void Run();

    Read read_;
    std::atomic<bool>* stop_ = nullptr;
    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    PacketQueue queue_;
    bool ended_ = false;
    std::optional<Steady::time_point> searchingFrom_;
    std::optional<Steady::time_point> endedHere_;  // since EndHere, while the reader takes what is held
};
