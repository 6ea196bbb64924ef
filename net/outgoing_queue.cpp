// A connection's outgoing frames on a session host.
#include "net/outgoing_queue_internal.h"

#include <algorithm>

#include "net/sockets.h"

namespace {

// How often what the peer took is looked at while frames wait: a patience of seconds needs no
// more.
constexpr int64_t TAKEN_LOOK_MS = 250;

}  // namespace

bool NetOutgoingQueue::Push(int slot, const NetMessage& m, int64_t now)
{
    if (failed_) return false;
    uint8_t frame[NET_FRAME_MAX];
    const size_t n = size_t(EncodeNetFrame(m, frame));
    // The bound counts only what the socket did not take: it is offered the queue first.
    if (Waiting() + n > limit_ && Waiting() > 0) Write(slot, now);
    if (failed_) return false;
    if (judged_ && Waiting() + n > limit_) {
        Fail();
        return false;
    }
    if (Waiting() == 0) {
        out_.clear();
        sentTo_ = 0;
        progressMs_ = now;
    }
    out_.insert(out_.end(), frame, frame + n);
    return true;
}

bool NetOutgoingQueue::Write(int slot, int64_t now)
{
    if (failed_ || Waiting() == 0) return false;
    const int n = SocketSendNow(slot, out_.data() + sentTo_, int(Waiting()));
    if (n == -1) {
        Fail();  // the connection failed: its reader sees the same
        return false;
    }
    if (n > 0) {
        sentTo_ += size_t(n);
        written_ += uint64_t(n);
        progressMs_ = now;
    }
    if (Waiting() == 0) {
        // A queue that grew large gives its memory back once it has drained.
        if (out_.capacity() > limit_ / 16) out_ = {};
        else out_.clear();
        sentTo_ = 0;
        full_ = false;
        return n > 0;
    }
    full_ = true;
    if (sentTo_ >= out_.size() / 2) {
        out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(sentTo_));
        sentTo_ = 0;
    }
    return n > 0;
}

bool NetOutgoingQueue::Stuck(int slot, int64_t now, int patienceMs)
{
    if (failed_) return true;
    if (!judged_ || Waiting() == 0) return false;
    if (now - lookedMs_ >= TAKEN_LOOK_MS || now - progressMs_ >= patienceMs) {
        const int unsent = SocketUnsentBytes(slot);
        if (unsent >= 0) {
            const uint64_t taken = written_ - std::min<uint64_t>(written_, uint64_t(unsent));
            // Only what it took since a look within the wait counts: a first look sets the mark.
            if (lookedMs_ >= progressMs_ && taken > taken_) progressMs_ = now;
            taken_ = taken;
            lookedMs_ = now;
        }
    }
    return now - progressMs_ >= patienceMs;
}

void NetOutgoingQueue::Fail()
{
    failed_ = true;
    out_ = {};
    sentTo_ = 0;
    full_ = false;  // no wait for room on its socket
}
