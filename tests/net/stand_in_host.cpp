#include "stand_in_host.h"

#include <algorithm>
#include <cstdlib>

#include "net/protocol.h"
#include "platform/sockets.h"
#include "net/thread_shim.h"
#include "raw_peer.h"

namespace {

constexpr int READ_EVERY_MS = 20;
constexpr uint16_t RELAYED_FROM = 300;

}  // namespace

void TakeStandInFrames(std::string& bytes, uint16_t memberId, StandInTaken& taken)
{
    size_t at = 0;
    // A frame is whole only when the header and h.length payload bytes are all present. A partial
    // frame breaks the loop, and the erase below drops only the frames consumed, so the rest waits
    // for more bytes.
    while (bytes.size() - at >= size_t(NET_HEADER_BYTES)) {
        const NetMessageHeader h = DecodeNetHeader(reinterpret_cast<const uint8_t*>(bytes.data() + at));
        if (bytes.size() - at < size_t(NET_HEADER_BYTES + h.length)) break;
        // This is set before the current frame is examined, so any frame of any type that follows
        // the member's leave marks afterLeave.
        if (taken.leave) taken.afterLeave = true;
        if (h.type == NET_MSG_LEAVE && h.from == memberId) taken.leave = true;
        else if (h.type == NET_MSG_DATA) {
            // atoi takes the number the data text begins with. For example, a payload of "12 rest"
            // adds 12.
            taken.numbers.push_back(std::atoi(bytes.substr(at + NET_HEADER_BYTES, h.length).c_str()));
        }
        at += size_t(NET_HEADER_BYTES + h.length);
    }
    bytes.erase(0, at);
}

void ServeAsStandIn(RawPeer& host, const StandInHost& how, const std::atomic<bool>& stop, StandInTaken& taken)
{
    const int64_t start = SocketClockMs();
    int64_t read = 0;
    int64_t nextRelay = start;
    int64_t nextRound = start + how.roundEveryMs;
    std::string bytes;
    for (int k = 0; !stop && SocketClockMs() < how.lastMs; ++k) {
        const int64_t now = SocketClockMs();
        // Relays stop once a reset has been seen, since every later send would only fail.
        if (how.relayEveryMs > 0 && now >= nextRelay && !taken.reset) {
            NetMessage m;
            const std::string text = "relayed " + std::to_string(k);
            MakeNetMessage(m, NET_MSG_DATA, how.memberId, RELAYED_FROM, text.data(), int(text.size()));
            // Once the member closed, this fails: it is no test of the host. A reset a relay
            // meets is the connection's, which the reads then no longer tell.
            if (!host.SendFrame(m, 100) && LastSocketFailure() != SOCKET_ERR_WOULD_BLOCK) taken.reset = true;
            nextRelay += how.relayEveryMs;
        }
        const bool round = now >= nextRound;
        if (round) nextRound += how.roundEveryMs;
        // A round reads all its rate let pile up since the last one.
        for (int64_t due = int64_t(how.bytesPerSecond) * (now - start) / 1000 - read; round && due > 0;) {
            char chunk[4096];
            const int n = ReceiveOnSocket(host.Connection(), chunk, int(std::min<int64_t>(due, sizeof chunk)), nullptr);
            // A read of 0, or a failure other than would-block, is the member's end. A would-block
            // only ends this round's reading.
            if (n == 0 || (n < 0 && LastSocketFailure() != SOCKET_ERR_WOULD_BLOCK)) {
                taken.ended = true;
                taken.reset = taken.reset || n < 0;
                break;
            }
            if (n < 0) break;
            read += n;
            due -= n;
            bytes.append(chunk, size_t(n));
            TakeStandInFrames(bytes, how.memberId, taken);
        }
        if (taken.ended) break;
        ThreadSleep(READ_EVERY_MS);
    }
    // The connection is closed only after the member's end was seen, and is left open when stop or
    // lastMs ended the loop.
    if (taken.ended) host.CloseConnection();
}
