// A queue of a movie's compressed packets in file order, and the memory and the stretch of the
// time line they hold.
#pragma once
#include <cstddef>
#include <deque>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Packets held, compressed and in file order, the memory they hold (their buffers whole, which
// parsers may share between packets) and, where each was given one, the stretch of the time line
// from the first to the last (each packet's place there: the time line's end once it was read,
// in seconds, which only grows).
class PacketQueue {
public:
    PacketQueue() = default;
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;
    ~PacketQueue();
    // Takes the packet's data over (the packet is left blank); false when out of memory.
    bool Push(AVPacket* p, std::optional<double> atS = std::nullopt);
    AVPacket* Front() const { return packets_.front().packet; }
    void Pop();
    // Moves the oldest packet's data into p (left blank before) and drops it from the queue.
    void PopInto(AVPacket* p);
    bool Empty() const { return packets_.empty(); }
    size_t Bytes() const { return bytes_; }
    // Seconds of the time line from the oldest packet's place to the newest's; 0 where either has
    // none.
    double SpanS() const;

private:
    struct Held {
        AVPacket* packet;
        std::optional<double> atS;
    };
    static size_t Cost(const AVPacket* p);

    std::deque<Held> packets_;
    size_t bytes_ = 0;
};
