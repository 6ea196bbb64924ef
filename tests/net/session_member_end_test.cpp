// A member's end beside a stand-in host on a plain socket. A host that reads the member slowly,
// at a set rate, and relays it a text every 200 ms shows that it runs its rounds: it gets every
// text the member sent before it ended, then its leave, whatever the steps in which the system
// reports what it took. A host that takes nothing (it neither reads nor sends) holds the
// member's end at most the patience for a peer, SocketPeerPatienceMs (on loopback about 10 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/session_commands.h"
#include "net/sockets.h"
#include "platform/sockets.h"
#include "raw_peer.h"
#include "session_fixture.h"
#include "stand_in_host.h"

namespace {

constexpr int WAIT_MS = 20000;  // for whatever a loaded machine may take a while to move
constexpr int TEXTS = 5000;
constexpr size_t TEXT_BYTES = 60;
constexpr uint16_t MEMBER_ID = 200;
constexpr int RELAY_EVERY_MS = 200;

struct StandIn {
    const char* name;
    int bytesPerSecond;  // what the host reads of the member; 0: it neither reads nor sends
    int receiveBuffer;   // of the host's socket; 0: the system's
};

using MemberEndTest = LiveSessionTest;

}  // namespace

// A member sends 5,000 texts of 60 bytes to everyone, leaves and ends its session, beside a
// stand-in host that reads it at 40 KB and 100 KB a second and relays it a text every 200 ms:
// the host gets every text in order, then the leave, and the end is over within its bound for
// what the member had sent. Beside one that neither reads nor sends, whose socket took only part
// of them, the end is over after the connection's patience at most, and the host holds an in-order
// prefix.
TEST_F(MemberEndTest, EndFollowsAHostThatRunsItsRoundsAndLeavesOneThatShowsNothing)
{
    // The stopped host's socket takes little, so that most of the texts still wait in the
    // member's socket when its end begins.
    const StandIn hosts[] = {
        {"reads 40 KB a second", 40000, 0}, {"reads 100 KB a second", 100000, 0}, {"stopped", 0, 16384}};
    for (const StandIn& in : hosts) {
        SCOPED_TRACE(in.name);
        RawPeer host;
        ASSERT_TRUE(host.Listen(10, in.receiveBuffer));
        NetSession& member = Make();
        ASSERT_TRUE(StartMember(member, host.Port()));
        ASSERT_TRUE(host.Accept());
        const int patienceMs = SocketPeerPatienceMs(Locked(member, [&] { return member.connectionSlot; }));
        auto* p = new NetPlayer();
        p->id = MEMBER_ID;
        std::strcpy(p->name, "member");
        MutexLock(&member.lock);
        member.localPlayers.Append(p);
        MutexUnlock(&member.lock);
        StandInHost how;
        how.bytesPerSecond = in.bytesPerSecond;
        how.relayEveryMs = in.bytesPerSecond > 0 ? RELAY_EVERY_MS : 0;
        how.memberId = MEMBER_ID;
        how.lastMs = SocketClockMs() + 3 * WAIT_MS;  // for what 5,000 texts take at 40 KB a second, and more
        std::atomic<bool> stop{false};
        StandInTaken taken;
        std::thread serving([&] { ServeAsStandIn(host, how, stop, taken); });
        int64_t sent = 0;
        for (int k = 0; k < TEXTS; ++k) {
            const std::string text = Numbered(k, TEXT_BYTES);
            if (NetSendText(member, MEMBER_ID, 0, BasicString(text.c_str())) != 1) {
                ADD_FAILURE() << "text " << k << " not sent";
                break;
            }
            sent += int64_t(NET_HEADER_BYTES + text.size());
        }
        NetPlayerLeave(member, MEMBER_ID);
        const GapWatch gaps;
        const int64_t start = SocketClockMs();
        NetSessionEnd(member);
        const int64_t took = SocketClockMs() - start;
        EXPECT_EQ(NetSessionRunning(member), 0);
        if (in.bytesPerSecond > 0) {
            // The member's end was over within its bound for all it sent; the host then reads
            // the rest of what its own socket holds.
            EXPECT_LE(took, NetMemberEndMs(int(sent)) + 1000 + gaps.LongestMs()) << "the longest gap " << gaps.LongestMs() << " ms";
            serving.join();  // at the connection's end, or after its own bound
            EXPECT_TRUE(taken.ended);
            EXPECT_EQ(int(taken.numbers.size()), TEXTS);
            for (int k = 0; k < int(taken.numbers.size()); ++k) ASSERT_EQ(taken.numbers[size_t(k)], k);
            EXPECT_TRUE(taken.leave);
            EXPECT_FALSE(taken.afterLeave);
        } else {
            EXPECT_LE(took, patienceMs + 1500) << "a host that takes nothing holds the end this long";
            stop = true;
            serving.join();
            // What reached the host, read now: an in-order prefix.
            std::string bytes = host.Read(int(sent) + 64, 2000);
            TakeStandInFrames(bytes, MEMBER_ID, taken);
            for (int k = 0; k < int(taken.numbers.size()); ++k) ASSERT_EQ(taken.numbers[size_t(k)], k);
        }
        std::printf("[ host     ] %s: %zu of %d texts, leave %d, the end took %lld ms\n", in.name, taken.numbers.size(),
                    TEXTS, int(taken.leave), static_cast<long long>(took));
    }
}
