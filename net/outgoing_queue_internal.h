// The frames a session host holds for one connection: queued, written as far as the socket
// takes them without waiting, and judged only on what the socket left behind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/protocol.h"

class NetOutgoingQueue {
public:
    // limit: the bytes that may wait behind a full socket. A judged queue that would hold more
    // overflows; an unjudged one (the host's connection to itself, which its own thread reads)
    // only writes its socket first, and is never stuck for its waiting bytes.
    explicit NetOutgoingQueue(size_t limit = 0, bool judged = true) : limit_(limit), judged_(judged) {}

    // Queues the frame behind the waiting bytes. When they would pass the limit, the socket is
    // offered them first; a judged queue that still cannot take the frame overflows: it drops
    // everything and takes nothing more. False once the queue has failed.
    bool Push(int slot, const NetMessage& message, int64_t now);
    // Writes as much as the socket takes, without waiting. True when bytes went out. A socket
    // that takes less than it is offered counts as full until NoteRoom.
    bool Write(int slot, int64_t now);
    // A wait saw room on the socket again.
    void NoteRoom() { full_ = false; }
    // The socket took less than it was offered, and no room has been seen since.
    bool Full() const { return full_; }
    size_t Waiting() const { return out_.size() - sentTo_; }
    // Bytes the socket has taken from the queue in all.
    uint64_t Written() const { return written_; }
    // The connection is to be dropped: its queue overflowed, its socket failed, or (judged)
    // bytes waited while its peer took none of those written to slot for patienceMs (what the
    // peer took is looked at once the queue's own writes have been still that long: a slow
    // peer frees room in steps too small for the system to tell of it).
    bool Stuck(int slot, int64_t now, int patienceMs);
    // The connection is being dropped: what waits is dropped, and nothing more is taken.
    void Stop() { Fail(); }

private:
    void Fail();

    std::vector<uint8_t> out_;  // waiting: the bytes from sentTo_ on
    size_t sentTo_ = 0;
    size_t limit_;
    bool judged_;
    bool full_ = false;
    bool failed_ = false;
    uint64_t written_ = 0;
    int64_t progressMs_ = 0;  // when bytes last went out or were taken, or the first waiting came
    // What the peer had taken of the bytes written at the last look, and when that was (before
    // the first look: long before any time).
    uint64_t taken_ = 0;
    int64_t lookedMs_ = -(int64_t(1) << 60);
};
