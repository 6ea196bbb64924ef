// The lingering closes of a session host's dropped member connections.
#include "net/lingering_closes_internal.h"

#include <algorithm>

#include "net/sockets.h"

namespace {

// A call reads at most this many reads of this many bytes.
constexpr int SCRAP_BYTES = 16384;
constexpr int SCRAP_READS_PER_PASS = 16;
// How often the bytes a peer has still to take are looked at: a bound of seconds needs no more.
constexpr int UNSENT_LOOK_MS = 50;

}  // namespace

int NetReadAway(int slot, bool& read)
{
    char scrap[SCRAP_BYTES];
    int failure = 0;
    int n = -2;
    for (int r = 0; r < SCRAP_READS_PER_PASS && (n = SocketReceiveNow(slot, scrap, SCRAP_BYTES, &failure)) > 0; ++r) {
        read = true;
    }
    return n;
}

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
    kept_.push_back(Kept{slot, now, now, now, std::max(SocketUnsentBytes(slot), 0), true});
}

bool NetLingeringCloses::Serve(int64_t now)
{
    bool read = false;
    for (size_t i = 0; i < kept_.size();) {
        Kept& k = kept_[i];
        bool ended = false;
        if (k.ready) {
            bool got = false;
            const int n = NetReadAway(k.slot, got);
            if (got) {
                read = true;
                k.progressMs = now;
            }
            ended = n == 0 || n == -1;  // the peer closed, or the connection failed
            k.ready = n > 0;            // the reads stopped at their count: more may wait
        }
        if (!ended && now - k.lookedMs >= UNSENT_LOOK_MS) {
            k.lookedMs = now;
            const int unsent = std::max(SocketUnsentBytes(k.slot), 0);
            if (unsent < k.unsent) k.progressMs = now;
            k.unsent = unsent;
        }
        if (ended || now - k.progressMs >= quietMs_ || now - k.sinceMs >= totalMs_) {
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
