// Member connections a session host has dropped while their members may still send: closed as
// a lingering close does. A close with bytes unread, or one that bytes reach afterwards, is a
// reset, and a reset throws away what the host's socket still holds for the member; so each
// one's sending side is shut after what its socket holds, and it is kept and read away round by
// round until its member closes or a bound passes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/sockets.h"

class NetLingeringCloses {
public:
    // quietMs: a socket is closed once no byte was read from it, and its peer took none, for this
    // long (with byGrain, for its peer's patience where that is longer: SocketPeerPatienceMs);
    // totalMs: and this long after it came, however much it still sends. At most limit are
    // kept: a further one closes the oldest.
    NetLingeringCloses(int quietMs, int totalMs, int limit, bool byGrain = false)
        : quietMs_(quietMs), totalMs_(totalMs), limit_(limit), byGrain_(byGrain)
    {
    }
    ~NetLingeringCloses() { CloseAll(); }
    NetLingeringCloses(const NetLingeringCloses&) = delete;
    NetLingeringCloses& operator=(const NetLingeringCloses&) = delete;

    // Closes a dropped TCP slot: its sending side ends; when its peer closed it or it failed,
    // it is closed at once (what waits read away), otherwise it is kept from now on.
    void Close(int slot, bool peerEnded, int64_t now);
    int Count() const { return int(kept_.size()); }
    int Slot(int i) const { return kept_[size_t(i)].slot; }
    // A wait's answer for Slot(i): bytes, a close or an error wait, or not.
    void NoteReady(int i, bool ready) { kept_[size_t(i)].ready = ready; }
    // What waits on the ready sockets is read away, a bounded amount from each; those whose peer
    // closed or failed, or that passed a bound, are closed. True when bytes were read.
    bool Serve(int64_t now);
    // The kept slots, given up by this list (for the session's orderly close at its end).
    std::vector<int> TakeAll();

private:
    struct Kept {
        int slot;
        int64_t sinceMs;
        SocketPeerProgress progress;  // a byte read from it, or one its peer took
        int64_t lookedMs;             // when its unsent bytes were last looked at
        bool ready;
        int quietMs;
    };
    void Add(int slot, int64_t now);
    void CloseAll();

    std::vector<Kept> kept_;  // oldest first
    int quietMs_;
    int totalMs_;
    int limit_;
    bool byGrain_;
};
