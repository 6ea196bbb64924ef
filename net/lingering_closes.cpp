// The lingering closes of a session host's dropped member connections.
#include "net/lingering_closes_internal.h"

#include <algorithm>

#include "net/sockets.h"

namespace {

// How often the bytes a peer has still to take are looked at: a bound of seconds needs no more.
constexpr int UNSENT_LOOK_MS = 50;

}  // namespace

void NetLingeringCloses::Close(int slot, bool peerEnded, int64_t now)
{
    SocketShutdownSending(slot);
    if (peerEnded) SocketCloseReadingAway(slot);
    else Add(slot, now);
}

void NetLingeringCloses::Add(int slot, int64_t now)
{
    if (limit_ <= 0) {
        SocketCloseReadingAway(slot);
        return;
    }
    if (int(kept_.size()) >= limit_) {
        SocketCloseReadingAway(kept_.front().slot);
        kept_.erase(kept_.begin());
    }
    Kept k{slot, now, {}, now, true, byGrain_ ? std::max(quietMs_, SocketPeerPatienceMs(slot)) : quietMs_};
    k.progress.Start(slot, 0, now);
    kept_.push_back(k);
}

bool NetLingeringCloses::Serve(int64_t now)
{
    bool read = false;
    for (size_t i = 0; i < kept_.size();) {
        Kept& k = kept_[i];
        // Nothing more is written to it: what its peer takes shows as its unsent bytes falling.
        const bool look = now - k.lookedMs >= UNSENT_LOOK_MS;
        if (look) k.lookedMs = now;
        SocketPeerProgress::Look what;
        what.readAway = k.ready;
        what.readIsProgress = true;
        what.taken = look;
        const int n = k.progress.Follow(k.slot, what, now, read);
        const bool ended = n == 0 || n == -1;  // the peer closed, or the connection failed
        if (k.ready) k.ready = n > 0;          // the reads stopped at their count: more may wait
        if (ended || k.progress.QuietMs(now) >= k.quietMs || now - k.sinceMs >= totalMs_) {
            SocketCloseReadingAway(k.slot);
            kept_.erase(kept_.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
    }
    return read;
}

std::vector<int> NetLingeringCloses::TakeAll()
{
    std::vector<int> slots;
    for (const Kept& k : kept_) slots.push_back(k.slot);
    kept_.clear();
    return slots;
}

void NetLingeringCloses::CloseAll()
{
    for (const Kept& k : kept_) SocketCloseReadingAway(k.slot);
    kept_.clear();
}
