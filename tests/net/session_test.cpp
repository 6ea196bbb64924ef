// The session record: its start values, the leave messages and socket references of its end,
// and the bounded wait for a session thread that never stops or is stuck.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/session.h"
#include "net/sockets.h"
#include "raw_peer.h"
#include "platform/clock.h"
#include "platform/testing/fakes.h"

namespace {

NetPlayer* AddLocalPlayer(NetSession& s, uint16_t id)
{
    auto* p = new NetPlayer();
    p->id = id;
    s.localPlayers.Append(p);
    return p;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = &UseFakeClock();
        ResetSocketLayer();
        for (int i = 0; i < REFERENCES; ++i) SocketsInit();
    }
    // SocketsShutdown calls since SetUp.
    int ShutdownCalls() const { return REFERENCES - SocketInitCount(); }
    static constexpr int REFERENCES = 40;
    void TearDown() override
    {
        FreeNetSession(gNetSession);
        gNetSession = nullptr;
        UseRealClock();
        ResetSocketLayer();
    }
    FakeClock* clock_ = nullptr;
};

}  // namespace

TEST_F(SessionTest, CreateThenDestroy)
{
    NetSession* s = NetSessionCreate();
    ASSERT_EQ(gNetSession, s);
    EXPECT_EQ(s->nextPlayerId, 101);
    EXPECT_EQ(s->ownId, 0);
    EXPECT_EQ(s->listenSlot, -1);
    EXPECT_EQ(s->connectionSlot, -1);
    EXPECT_EQ(s->isHost, 0);
    EXPECT_EQ(s->stopRequest, 1);
    EXPECT_EQ(s->running, 0);
    EXPECT_EQ(s->acceptPlayers, 1);
    EXPECT_EQ(s->holdsSocketRef, 0);
    EXPECT_NE(s->lock, nullptr);
    EXPECT_EQ(s->localPlayers.count + s->hostPlayers.count + s->inbox.count + s->replies.count + s->leaveEvents.count, 0);
    NetSessionDestroy();
    EXPECT_EQ(gNetSession, nullptr);
    EXPECT_EQ(ShutdownCalls(), 1 + 16);
}

TEST_F(SessionTest, DestroyWithoutRecordStillShutsDownSixteenTimes)
{
    NetSessionDestroy();
    EXPECT_EQ(ShutdownCalls(), 16);
}

TEST_F(SessionTest, LeaveMessagesOnlyForRealIdsAndOnlyWithAConnection)
{
    RawPeer host;
    ASSERT_TRUE(host.Listen());
    NetSession* s = NetSessionCreate();
    for (uint16_t id : {uint16_t{101}, uint16_t{0}, NET_ID_NEW, uint16_t{0xFEFF}, NET_ID_PENDING}) AddLocalPlayer(*s, id);
    AddLocalPlayer(*s, 102)->queue.Append(new NetQueueNode());
    s->connectionSlot = SocketConnectTcp(ResolveHost("127.0.0.1", host.Port()), 2000);
    s->listenSlot = SocketListenTcp(0);
    ASSERT_GE(s->connectionSlot, 0);
    ASSERT_GE(s->listenSlot, 0);
    ASSERT_TRUE(host.Accept());
    s->holdsSocketRef = 1;
    NetSessionDestroy();
    EXPECT_EQ(host.Read(22, 2000), std::string("\x04\x00\x00\x00\x00\x65\x00"
                                              "\x04\x00\x00\x00\x00\xFF\xFE"
                                              "\x04\x00\x00\x00\x00\x66\x00", 21));
    EXPECT_EQ(UsedSocketSlots(), 0);
    EXPECT_EQ(ShutdownCalls(), 1 + 1 + 16);  // the reference, once more, then sixteen
}

TEST_F(SessionTest, NoLeaveMessagesWithoutAConnection)
{
    NetSession* s = NetSessionCreate();
    AddLocalPlayer(*s, 101);
    int listener = SocketListenTcp(0);
    s->listenSlot = listener;
    NetSessionDestroy();
    EXPECT_EQ(gSocketTable[listener].handle, -1);
    EXPECT_EQ(ShutdownCalls(), 1 + 16);
}

TEST_F(SessionTest, ThreadThatNeverStopsIsGivenUpAfterFiveSeconds)
{
    NetSession* s = NetSessionCreate();
    s->running = 1;  // a receiver that never clears it
    s->stopRequest = 0;
    NetSessionDestroy();
    EXPECT_EQ(gNetSession, nullptr);
    EXPECT_EQ(clock_->SleptMs(), 100 * 50);
    EXPECT_EQ(s->stopRequest, 1);
    EXPECT_NE(s->lock, nullptr);  // not destroyed: the thread may still use it
    EXPECT_EQ(ShutdownCalls(), 16);
    gNetSession = s;  // the fixture frees it
}

TEST_F(SessionTest, EndingAStoppedSessionResetsTheRecord)
{
    NetSession* s = NetSessionCreate();
    s->nextPlayerId = 140;
    s->ownId = 120;
    s->acceptPlayers = 0;
    s->holdsSocketRef = 1;
    EXPECT_EQ(EndNetSession(*s, -1), REFERENCES - 1);  // SocketsShutdown's result
    EXPECT_EQ(s->nextPlayerId, 101);
    EXPECT_EQ(s->ownId, 0);
    EXPECT_EQ(s->acceptPlayers, 1);
    EXPECT_EQ(s->holdsSocketRef, 0);
    EXPECT_EQ(ShutdownCalls(), 1);
    EXPECT_EQ(EndNetSession(*s, -1), 0);
    EXPECT_EQ(ShutdownCalls(), 1);  // the reference goes back once
}

TEST(NetHeader, LeaveHeaderIsSevenLittleEndianBytes)
{
    uint8_t bytes[NET_HEADER_BYTES];
    EncodeNetHeader(NetMessageHeader{3, 5, 0x66, 0x65}, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 7), std::string("\x03\x05\x00\x66\x00\x65\x00", 7));
}

// Ending waits for a thread at work however long its end runs, and gives up only on one that
// made no pass for the wait's limit: here stand-ins for the thread that pass every 10 ms until
// they end, or stop passing (stuck) and never end. On the real clock, both at once.
TEST(SessionEndWait, AThreadAtWorkIsWaitedForAndAStuckOneGivenUpAfterTheLimitWithoutAPass)
{
    constexpr int LIMIT_MS = 3000;
    struct Case {
        const char* what;
        int passingMs;  // how long the stand-in passes
        bool ends;      // then clears running (or passes no more and never ends)
    };
    const Case cases[] = {{"at work past the limit", LIMIT_MS + 1000, true}, {"stuck after a while", 500, false}};
    std::vector<std::thread> runs;
    for (const Case& c : cases) {
        runs.emplace_back([c] {
            NetSession* s = NewNetSession();
            s->running = 1;
            s->stopRequest = 0;
            std::atomic<bool> given{false};
            // One clock for the stand-in's passes and the wait, started before the stand-in, so
            // that a stand-in thread slow to start cannot pass before the wait's clock begins.
            const int64_t start = SocketClockMs();
            std::thread stand([&] {
                while (SocketClockMs() - start < c.passingMs) {
                    s->passes.fetch_add(1);
                    ThreadSleep(10);
                }
                if (!c.ends) {
                    while (!given) ThreadSleep(10);
                }
                MutexLock(&s->lock);
                s->running = 0;
                MutexUnlock(&s->lock);
            });
            EndNetSession(*s, LIMIT_MS);
            const int64_t took = SocketClockMs() - start;
            MutexLock(&s->lock);
            const bool running = s->running != 0;
            MutexUnlock(&s->lock);
            given = true;
            stand.join();
            SCOPED_TRACE(c.what);
            EXPECT_EQ(running, !c.ends);
            EXPECT_GE(took, c.passingMs + (c.ends ? 0 : LIMIT_MS - 100));
            EXPECT_EQ(s->stopRequest, 1);
            EXPECT_GT(s->stopAskedMs, 0);
            FreeNetSession(s);
        });
    }
    for (std::thread& t : runs) t.join();
}
