// The socket table and the socket commands on loopback: open, connect, accept, send, receive
// and close, the table's limits and references, bounded waits and peers that misbehave.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"
#include "net/socket_commands.h"
#include "net/sockets.h"
#include "raw_peer.h"

namespace {

// Each test starts from a freshly reset socket layer holding one SockInit reference. TearDown puts
// back the default wait limits and the machine's own interface addresses before resetting again,
// so one test's short limits or scripted addresses cannot leak into the next.
class SocketsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSocketLayer();
        // SockInit returns 1 for this first reference. The reference counts checked in later tests
        // (2 after one more SocketsInit, 1 after NetLocalIpList) start from it.
        ASSERT_EQ(SockInit(), 1);
    }
    void TearDown() override
    {
        SetSocketWaitLimits(SocketWaitLimits{});
        SetScriptedInterfaceAddresses(nullptr);
        ResetSocketLayer();
    }
    // A connected pair: a table slot and a raw peer accepted on the other side.
    int ConnectToPeer(RawPeer& peer)
    {
        // Each step's failure gives -1, so callers only need to assert the slot is not negative.
        if (!peer.Listen()) return -1;
        int slot = SockConnect("127.0.0.1", peer.Port(), 2000);
        if (slot < 0 || !peer.Accept()) return -1;
        return slot;
    }
};

// These 300 ms bounds on send stalls, receive silence and blocking calls make the time-out tests
// end quickly instead of waiting for the default limits.
SocketWaitLimits ShortLimits()
{
    SocketWaitLimits limits;
    limits.sendStallMs = 300;
    limits.peerFloorRate = 0;
    limits.receiveSilenceMs = 300;
    limits.blockingMs = 300;
    return limits;
}

}  // namespace

TEST_F(SocketsTest, ListenConnectAcceptSendReceiveClose)
{
    // Port 0 gets a free port from the system, which is then read back with SlotPort.
    int listener = SockListen(0);
    ASSERT_GE(listener, 0);
    int client = SockConnect("127.0.0.1", SlotPort(listener), 2000);
    ASSERT_GE(client, 0);
    int peerIp = 0;
    int server = -1;
    // SockAccept does not wait: it returns a negative value until the connection is queued. Up to
    // 200 tries with a 10 ms readable wait between them bound the loop to about two seconds.
    for (int i = 0; i < 200 && server < 0; ++i) {
        server = SockAccept(listener, peerIp);
        if (server < 0) SocketsWaitReadable(&listener, 1, 10);
    }
    ASSERT_GE(server, 0);
    // The peer address comes back in host order.
    EXPECT_EQ(peerIp, int(LOOPBACK_HOST_ORDER));
    EXPECT_EQ(SockSend(client, "hello"), 5);
    BasicString got;
    SocketsWaitReadable(&server, 1, 2000);
    EXPECT_EQ(SockReceive(server, got, 100), 5);
    EXPECT_STREQ(got.c_str(), "hello");
    EXPECT_EQ(SockClose(client), 1);
    SocketsWaitReadable(&server, 1, 2000);
    // After the peer's orderly close, a receive returns 0 and leaves the string empty.
    EXPECT_EQ(SockReceive(server, got, 100), 0);  // the peer closed
    EXPECT_STREQ(got.c_str(), "");
    EXPECT_EQ(SockClose(server), 1);
    EXPECT_EQ(SockClose(listener), 1);
    EXPECT_EQ(UsedSocketSlots(), 0);
}

TEST_F(SocketsTest, TableFillsAtOneThousandTwentyFourAndHandsOutTheLowestFreeSlot)
{
    // Slots are handed out lowest free first, so filling the table returns 0 through
    // SOCKET_SLOT_COUNT - 1 in order.
    for (int i = 0; i < SOCKET_SLOT_COUNT; ++i) ASSERT_EQ(SockOpenUdp(0), i);
    EXPECT_EQ(SockOpenUdp(0), -1);
    // A full table fails with its own error code, not an operating-system one.
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_NO_FREE_SLOT);
    EXPECT_EQ(FindFreeSocketSlot(), -1);
    // Closing 700 and then 3 gives them back as 3 and then 700: reuse follows slot number, not the
    // order of closing.
    EXPECT_EQ(SockClose(700), 1);  // a UDP slot reports 1
    EXPECT_EQ(SockClose(3), 1);
    EXPECT_EQ(SockOpenUdp(0), 3);
    EXPECT_EQ(SockOpenUdp(0), 700);
}

TEST_F(SocketsTest, ReferencesCountAndTheLastShutdownClosesEverything)
{
    int slot = SockOpenUdp(0);
    ASSERT_GE(slot, 0);
    // Every SocketsInit adds a reference and every SocketsShutdown returns the count left. Only
    // the shutdown that reaches zero closes the open slots.
    EXPECT_EQ(SocketsInit(), 1);
    EXPECT_EQ(SocketInitCount(), 2);
    EXPECT_EQ(SocketsShutdown(), 1);
    EXPECT_NE(gSocketTable[slot].handle, -1);  // nothing closed yet
    EXPECT_EQ(SocketsShutdown(), 0);
    EXPECT_EQ(gSocketTable[slot].handle, -1);
    EXPECT_EQ(SocketInitCount(), 0);
    // A shutdown with no reference left reports SOCKET_ERR_NOT_STARTED and leaves the count at 0
    // instead of going negative.
    EXPECT_EQ(SocketsShutdown(), SOCKET_ERR_NOT_STARTED);
    EXPECT_EQ(SocketInitCount(), 0);
    // A stopped layer opens nothing.
    EXPECT_EQ(SockOpenUdp(0), -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_NOT_STARTED);
    EXPECT_EQ(SockListen(0), -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_NOT_STARTED);
}

TEST_F(SocketsTest, RefusedConnectFailsAtOnceAndLeavesNoSlot)
{
    const int64_t start = SocketClockMs();
    // No one listens on the free port, so the connect is refused. The check of under 10000 ms
    // against a 20000 ms limit shows the refusal ends the wait early and frees the slot it took.
    EXPECT_EQ(SockConnect("127.0.0.1", FreeLoopbackPort(), 20000), -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_REFUSED);
    EXPECT_LT(SocketClockMs() - start, 10000);  // not the time-out: the refusal itself
    EXPECT_EQ(UsedSocketSlots(), 0);
    // The error text begins with the numeric code and a space.
    EXPECT_TRUE(std::string(NetErrorText().c_str()).starts_with("10061 "));
}

TEST_F(SocketsTest, ConnectToAFullBacklogTimesOut)
{
    RawPeer full;
    ASSERT_TRUE(full.Listen(0));
    RawPeer first;
    // Connections queued but never accepted fill the listener's queue, so the connect at 375 can
    // only wait out its 300 ms.
    ASSERT_TRUE(first.Connect(full.Port()));  // fills the queue; never accepted
    RawPeer second;
    second.Connect(full.Port(), 200);  // a second one, in case the queue holds one more
    EXPECT_EQ(SockConnect("127.0.0.1", full.Port(), 300), -1);
    // A connect that times out reports SOCKET_ERR_IN_PROGRESS and gives its slot back.
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_IN_PROGRESS);
    EXPECT_EQ(UsedSocketSlots(), 0);
}

TEST(SocketConnectTimeout, ClampsToThirtySeconds)
{
    // Values of zero or less, and values above 30000, become 30000. Values from 1 to 30000 pass
    // through, for example 300 stays 300 and 30001 becomes 30000.
    const int cases[][2] = {{0, 30000}, {-5, 30000}, {40000, 30000}, {30001, 30000}, {1, 1}, {300, 300}, {30000, 30000}};
    for (const auto& c : cases) EXPECT_EQ(ClampConnectTimeout(c[0]), c[1]) << c[0];
}

TEST_F(SocketsTest, UdpRecordsTheSenderAndRefusesOversizeDatagrams)
{
    const uint16_t port = FreeLoopbackPort();
    int receiver = SockOpenUdp(port);
    int sender = SockOpenUdp(0);  // unbound, still able to send
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    EXPECT_EQ(SockSendUdp(sender, "ping", int(LOOPBACK_HOST_ORDER), port), 4);
    ASSERT_EQ(SocketsWaitReadable(&receiver, 1, 2000), 1);
    BasicString got;
    EXPECT_EQ(SockReceive(receiver, got, 100), 4);
    EXPECT_STREQ(got.c_str(), "ping");
    // A receive on a UDP slot stores the sender's address in the slot in network order, hence the
    // NetOrder conversions before comparing.
    EXPECT_EQ(NetOrder32(gSocketTable[receiver].address.address), LOOPBACK_HOST_ORDER);
    EXPECT_EQ(NetOrder16(gSocketTable[receiver].address.port), SlotPort(sender));

    std::string big(100, 'x');
    // With 'A' as the first byte, the check at 408 shows that the ten bytes copied are the start
    // of the datagram.
    big[0] = 'A';
    EXPECT_EQ(SockSendUdp(sender, big.c_str(), int(LOOPBACK_HOST_ORDER), port), 100);
    ASSERT_EQ(SocketsWaitReadable(&receiver, 1, 2000), 1);
    char buffer[10] = {};
    // A datagram larger than the buffer fails with SOCKET_ERR_MESSAGE_SIZE, yet the buffer still
    // receives its first ten bytes.
    EXPECT_EQ(SocketReceive(receiver, buffer, 10, false), -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_MESSAGE_SIZE);
    EXPECT_EQ(std::string(buffer, 10), big.substr(0, 10));

    // TCP-only commands refuse a UDP slot, as does a UDP send to address 0 and port 0. An accept
    // on a UDP slot returns -1 but leaves the error at 0, unlike a slot number that is out of
    // range.
    EXPECT_EQ(SockSend(sender, "tcp only"), -1);
    EXPECT_EQ(SockSendUdp(sender, "x", 0, 0), -1);
    int ip = 0;
    EXPECT_EQ(SockAccept(receiver, ip), -1);
    EXPECT_EQ(GetSocketError(), 0);
}

TEST_F(SocketsTest, SlotNumbersOutOfRangeAreRefused)
{
    // Numbers outside 0..1023 and a slot never opened (17) are handled alike. Clearing the error
    // before each call proves that the call itself set SOCKET_ERR_NOT_SOCKET. SockReceive also
    // empties the string, SockClose returns 0 instead of -1, and both stubs return 0.
    for (int slot : {-1, 1024, 5000, INT_MIN, 17 /* free */}) {
        BasicString s("old");
        int ip = 0;
        SetSocketError(0);
        EXPECT_EQ(SockAccept(slot, ip), -1) << slot;
        EXPECT_EQ(GetSocketError(), SOCKET_ERR_NOT_SOCKET);
        EXPECT_EQ(SockSend(slot, "x"), -1) << slot;
        EXPECT_EQ(SockSendUdp(slot, "x", int(LOOPBACK_HOST_ORDER), 9), -1) << slot;
        SetSocketError(0);
        EXPECT_EQ(SockReceive(slot, s, 10), -1) << slot;
        EXPECT_EQ(GetSocketError(), SOCKET_ERR_NOT_SOCKET);
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(SockClose(slot), 0) << slot;
        EXPECT_EQ(SockSetBlocking(slot, 1), -1) << slot;
        EXPECT_EQ(GetSocketError(), SOCKET_ERR_NOT_SOCKET);
        EXPECT_EQ(SockStubA(slot) + SockStubB(slot), 0);
    }
}

TEST_F(SocketsTest, ReceiveSizesNothingWaitingAndNegative)
{
    RawPeer peer;
    int slot = ConnectToPeer(peer);
    ASSERT_GE(slot, 0);
    BasicString s("old");
    // Nothing waiting gives -2 and an emptied string. Negative sizes, INT_MIN included, give -1
    // with SOCKET_ERR_INVALID.
    EXPECT_EQ(SockReceive(slot, s, 10), -2);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(SockReceive(slot, s, -1), -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_INVALID);
    EXPECT_EQ(SockReceive(slot, s, INT_MIN), -1);
    ASSERT_TRUE(peer.Send("abcdef"));
    SocketsWaitReadable(&slot, 1, 2000);
    // A size of 0 returns 0 even with six bytes waiting, and consumes none of them: the reads of 4
    // that follow get "abcd" and then the remaining 2, "ef".
    EXPECT_EQ(SockReceive(slot, s, 0), 0);  // one read of 0 bytes
    EXPECT_EQ(SockReceive(slot, s, 4), 4);
    EXPECT_STREQ(s.c_str(), "abcd");
    EXPECT_EQ(SockReceive(slot, s, 4), 2);
    EXPECT_STREQ(s.c_str(), "ef");
    peer.Reset();
    SocketsWaitReadable(&slot, 1, 2000);
    // A reset from the peer returns 0, the same as an orderly close.
    EXPECT_EQ(SockReceive(slot, s, 4), 0);  // a reset reads as a close
}

TEST_F(SocketsTest, WaitTellsWhichSlotsAreReadable)
{
    RawPeer quiet;
    RawPeer talker;
    RawPeer closer;
    // FindFreeSocketSlot gives an unopened slot number, which the wait skips and reports as 0.
    const int slots[4] = {ConnectToPeer(quiet), ConnectToPeer(talker), ConnectToPeer(closer), FindFreeSocketSlot()};
    for (int i = 0; i < 3; ++i) ASSERT_GE(slots[i], 0) << i;
    uint8_t readable[4] = {9, 9, 9, 9};
    // Each entry of readable is overwritten, from 9 to 0 here. The return is 1 when any slot is
    // readable and 0 when none is, not a count: it stays 1 once both talker and closer are
    // readable.
    EXPECT_EQ(SocketsWaitReadable(slots, 4, 0, readable), 0);
    for (uint8_t r : readable) EXPECT_EQ(r, 0);
    ASSERT_TRUE(talker.Send("x"));
    EXPECT_EQ(SocketsWaitReadable(slots, 4, 2000, readable), 1);
    closer.CloseConnection();  // a close counts: the read would see it
    for (int tries = 0; tries < 50 && !readable[2]; ++tries) ASSERT_EQ(SocketsWaitReadable(slots, 4, 100, readable), 1);
    EXPECT_EQ(readable[2], 1);
    EXPECT_EQ(readable[0], 0);
    EXPECT_EQ(readable[1], 1);
    EXPECT_EQ(readable[3], 0) << "a free slot is left out";
}

// A send that never waits takes what fits; the wait then tells when there is room again, and
// reports only what each slot was asked for.
TEST_F(SocketsTest, SendNowTakesWhatFitsAndTheWaitTellsWhenRoomComes)
{
    RawPeer peer;
    const int slot = ConnectToPeer(peer);
    ASSERT_GE(slot, 0);
    // SocketsWait takes a mask per slot and reports in ready only the bits that were asked for and
    // are ready.
    const uint8_t both = SOCKET_WAIT_READ | SOCKET_WAIT_WRITE;
    uint8_t ready = 0;
    ASSERT_EQ(SocketsWait(&slot, &both, 1, 2000, &ready), 1);
    EXPECT_EQ(ready, SOCKET_WAIT_WRITE);  // room, nothing to read

    const std::vector<char> chunk(1 << 16, 'n');
    long long taken = 0;
    int n = 0;
    // SocketSendNow returns the bytes the system took, or -2 with SOCKET_ERR_WOULD_BLOCK once the
    // buffers are full. The loop is capped at 4096 chunks of 64 KiB.
    for (int i = 0; i < 4096 && (n = SocketSendNow(slot, chunk.data(), int(chunk.size()))) > 0; ++i) taken += n;
    ASSERT_EQ(n, -2);  // the peer, not reading, stopped taking bytes
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_WOULD_BLOCK);
    // With the buffers full and nothing to read, a zero-time wait reports nothing.
    EXPECT_EQ(SocketsWait(&slot, &both, 1, 0, &ready), 0);

    ASSERT_TRUE(peer.Send("x"));
    ASSERT_EQ(SocketsWait(&slot, &both, 1, 2000, &ready), 1);
    EXPECT_EQ(ready, SOCKET_WAIT_READ);
    // The peer drains exactly the bytes taken, which frees room, so the next wait reports both
    // read and write.
    EXPECT_EQ(long(peer.Read(int(taken), 5000).size()), long(taken));
    ASSERT_EQ(SocketsWait(&slot, &both, 1, 2000, &ready), 1);
    EXPECT_EQ(ready, both);
}

TEST_F(SocketsTest, SendToAClosedPeerFailsWithoutEndingTheProcess)
{
    RawPeer peer;
    int slot = ConnectToPeer(peer);
    ASSERT_GE(slot, 0);
    // After the peer closes, the first sends may still be taken by the system. Later ones fail
    // with SOCKET_ERR_RESET, and reaching the checks at all shows the process survived the send.
    peer.Close();
    BasicString chunk(std::string(4096, 'z').c_str());
    int result = 0;
    for (int i = 0; i < 200 && result >= 0; ++i) result = SockSend(slot, chunk);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_RESET);
}

TEST_F(SocketsTest, SendToAPeerThatNeverReadsGivesUpIdly)
{
    SetSocketWaitLimits(ShortLimits());
    RawPeer peer;
    int slot = ConnectToPeer(peer);
    ASSERT_GE(slot, 0);
    const int bytes = 64 << 20;
    BasicString big;
    // The 64 MiB buffer is filled directly: its length and terminating zero are set by hand
    // instead of by copying a string.
    char* p = big.WritableBuffer(bytes);
    std::memset(p, 'q', size_t(bytes));
    big.len = uint32_t(bytes);
    p[bytes] = '\0';
    const std::clock_t cpuStart = std::clock();
    const int64_t wallStart = SocketClockMs();
    EXPECT_EQ(SockSend(slot, big), -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_TIMED_OUT);
    const double cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
    const int64_t wallMs = SocketClockMs() - wallStart;
    EXPECT_GE(wallMs, 300);
    // With the stall limit at 300 ms, the send gives up with SOCKET_ERR_TIMED_OUT. Using less than
    // half the wall time in CPU shows it waited instead of spinning.
    EXPECT_LT(cpuMs, 0.5 * double(wallMs));  // waited in poll, not in a busy loop
    EXPECT_TRUE(peer.Read(10, 1000) == "qqqqqqqqqq");  // bytes already sent stay sent
}

TEST_F(SocketsTest, BlockingSlotAndStalledReceivesEndAfterTheirBound)
{
    SetSocketWaitLimits(ShortLimits());
    RawPeer peer;
    int slot = ConnectToPeer(peer);
    ASSERT_GE(slot, 0);
    char buffer[16];
    // A waiting receive returns -2 at once when nothing has arrived. Once some bytes arrive, it
    // waits for the rest, and here fails after 300 ms of silence with 3 of the 10 bytes received.
    EXPECT_EQ(SocketReceive(slot, buffer, 10, true), -2);  // nothing yet: no wait
    ASSERT_TRUE(peer.Send("abc"));
    SocketsWaitReadable(&slot, 1, 2000);
    EXPECT_EQ(SocketReceive(slot, buffer, 10, true), -1);  // 3 of 10, then silence
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_TIMED_OUT);
    // On a slot set to blocking, SockReceive and, on a listener, SockAccept are both bounded by
    // blockingMs and report SOCKET_ERR_TIMED_OUT.
    EXPECT_EQ(SockSetBlocking(slot, 1), 0);
    BasicString s;
    EXPECT_EQ(SockReceive(slot, s, 10), -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_TIMED_OUT);
    int listener = SockListen(0);
    ASSERT_GE(listener, 0);
    EXPECT_EQ(SockSetBlocking(listener, 1), 0);
    int ip = 0;
    EXPECT_EQ(SockAccept(listener, ip), -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_TIMED_OUT);
    ASSERT_TRUE(peer.Send("0123456789"));
    EXPECT_EQ(SocketReceive(slot, buffer, 10, true), 10);
}

TEST_F(SocketsTest, NamesAndAddressTexts)
{
    // Addresses come back in host order as an int: 2130706433 prints as 127.0.0.1.
    EXPECT_EQ(SockHostIp("127.0.0.1"), 2130706433);
    EXPECT_STREQ(SockIpText(2130706433).c_str(), "127.0.0.1");
    EXPECT_EQ(SockHostIp("localhost"), 2130706433);
    EXPECT_EQ(SockHostIp("200.1.2.3"), int(0xC8010203u));  // negative as an int
    EXPECT_STREQ(SockIpText(SockHostIp("200.1.2.3")).c_str(), "200.1.2.3");
    EXPECT_STREQ(SockIpText(-1).c_str(), "255.255.255.255");
    // ResolveHost stores the address and port in network order, while AddressIp and AddressPort
    // return host order. MakeSocketAddress built from the four octets gives the same fields.
    SocketAddress a = ResolveHost("127.0.0.1", 27910);
    EXPECT_EQ(AddressIp(a), LOOPBACK_HOST_ORDER);
    EXPECT_EQ(AddressPort(a), 27910);
    SocketAddress m = MakeSocketAddress(127, 0, 0, 1, 27910);
    EXPECT_EQ(m.address, a.address);
    EXPECT_EQ(m.port, a.port);
    EXPECT_EQ(SocketNoOp().address | SocketNoOp().port, 0u);
    EXPECT_EQ(AddressIp(ResolveHost("", 0)), LOOPBACK_HOST_ORDER);  // loopback-only: 127.0.0.1
}

TEST_F(SocketsTest, LocalIpListSkipsLoopbackAndKeepsTheOrder)
{
    const std::vector<uint32_t> onlyLoopback = {NetOrder32(LOOPBACK_HOST_ORDER)};
    // The scripted addresses, in network order, replace the machine's interface list. Loopback
    // entries are dropped.
    SetScriptedInterfaceAddresses(&onlyLoopback);
    EXPECT_STREQ(NetLocalIpList().c_str(), "");
    const std::vector<uint32_t> several = {NetOrder32(0x0A000005), NetOrder32(LOOPBACK_HOST_ORDER), NetOrder32(0xC0A80102)};
    SetScriptedInterfaceAddresses(&several);
    // NetLocalIpList puts "|" only between addresses. LocalIpList puts the separator after each
    // one and reports the count.
    EXPECT_STREQ(NetLocalIpList().c_str(), "10.0.0.5|192.168.1.2");
    int count = 0;
    EXPECT_STREQ(LocalIpList(&count, ", "), "10.0.0.5, 192.168.1.2, ");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(AddressIp(ResolveHost(nullptr, 0)), 0x0A000005u);  // the first listed address
    EXPECT_EQ(SocketInitCount(), 1);  // NetLocalIpList gave its reference back
    // The running total stops the walk before 2047 characters.
    const std::vector<uint32_t> many(300, NetOrder32(0xC0A80102));
    SetScriptedInterfaceAddresses(&many);
    EXPECT_EQ(std::strlen(LocalIpList(&count, "|")), 170u * 12);  // "192.168.1.2|" is 12
    EXPECT_EQ(count, 170);
}

TEST_F(SocketsTest, ErrorTextsHaveTheCodeAndALineEnd)
{
    // Each listed code gives a text that begins with the code and a space and ends with "\r\n".
    for (int code : {0, 8, 10004, 10013, 10014, 10022, 10024, 10035, 10036, 10037, 10038, 10040, 10042, 10047,
                     10048, 10049, 10050, 10051, 10053, 10054, 10055, 10056, 10057, 10060, 10061, 10065, 10093,
                     11001, 11002, 11003, 11004}) {
        SetSocketError(code);
        std::string text = NetErrorText().c_str();
        EXPECT_TRUE(text.starts_with(std::to_string(code) + " ")) << code;
        EXPECT_TRUE(text.ends_with("\r\n")) << code;
    }
    SetSocketError(12345);
    // A code without a text gives an empty string.
    EXPECT_STREQ(NetErrorText().c_str(), "");
}

TEST_F(SocketsTest, TwoThreadsClaimingSlotsNeverShareOne)
{
    const int before = SocketInitCount();
    std::atomic<int> owners[SOCKET_SLOT_COUNT] = {};
    std::atomic<int> shared{0};
    std::atomic<int> failures{0};
    // Two threads each open and close a UDP slot 10000 times. The exchange on owners catches any
    // slot that was handed to both at once. The counts at the end show no slot is left open and
    // the reference count is unchanged.
    auto work = [&](int id) {
        for (int i = 0; i < 10000; ++i) {
            int slot = SocketOpenUdp(0);
            if (slot < 0) {
                ++failures;
                continue;
            }
            if (owners[slot].exchange(id) != 0) ++shared;
            owners[slot] = 0;
            SocketClose(slot);
        }
    };
    std::thread a(work, 1), b(work, 2);
    a.join();
    b.join();
    EXPECT_EQ(shared, 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(UsedSocketSlots(), 0);
    EXPECT_EQ(SocketInitCount(), before);
}

TEST_F(SocketsTest, TwoThreadsSendingOnOneSlotKeepTheirFramesWhole)
{
    RawPeer peer;
    int slot = ConnectToPeer(peer);
    ASSERT_GE(slot, 0);
    constexpr int FRAMES = 10000;
    // Each frame's `to` field carries its sequence number (MakeNetMessage takes the recipient and
    // then the sender), so the reader can check each sender's frames arrive whole and in order.
    auto send = [&](uint16_t from) {
        NetMessage m;
        std::string payload(300, char(from));
        for (int i = 0; i < FRAMES; ++i) {
            MakeNetMessage(m, NET_MSG_DATA, uint16_t(i), from, payload.data(), int(payload.size()));
            if (!NetSendMessage(slot, m)) return;
        }
    };
    std::thread a(send, uint16_t(1)), b(send, uint16_t(2));
    int next[3] = {0, 0, 0};
    int whole = 0;
    NetMessage m;
    while (whole < 2 * FRAMES && peer.ReadFrame(m, 5000) == 1) {
        const uint16_t from = m.header.from;
        // A frame is intact when it comes from 1 or 2, is 300 bytes long, has the next expected
        // number and a payload of only the sender's byte. Bytes from the two threads interleaved
        // within a frame would fail this check and stop the loop.
        const bool intact = (from == 1 || from == 2) && m.header.length == 300 && m.header.to == next[from] &&
                            std::string(m.payload, 300) == std::string(300, char(from));
        if (!intact) break;
        ++next[from];
        ++whole;
    }
    // Closing here also releases a sender still blocked on the stream after a failed check, so the
    // joins cannot hang.
    peer.Close();  // a sender stuck on a broken stream ends too
    a.join();
    b.join();
    EXPECT_EQ(whole, 2 * FRAMES);
}

TEST_F(SocketsTest, CloseEndsASendWaitingInAnotherThread)
{
    // A sender that the close did not wake would wait far longer than the close may take.
    SocketWaitLimits limits = GetSocketWaitLimits();
    // A 60 s stall limit means only the close can end the send within the 2000 ms bound.
    limits.sendStallMs = 60000;
    SetSocketWaitLimits(limits);
    RawPeer peer;  // never reads
    int slot = ConnectToPeer(peer);
    ASSERT_GE(slot, 0);
    const int bytes = 64 << 20;
    std::vector<char> big(size_t(bytes), 'w');
    std::atomic<int> result{1};
    std::atomic<int64_t> endedAt{0};
    std::thread sender([&] {
        result = SocketSend(slot, big.data(), bytes, nullptr);
        endedAt = SocketClockMs();
    });
    while (peer.StaysSilent(0)) SocketsWaitReadable(&slot, 1, 10);  // bytes are flowing
    // After the peer sees the first bytes, 200 ms more gives the sender time to fill the buffers
    // and wait.
    SocketsWaitReadable(&slot, 1, 200);
    // GapWatch measures the longest stretch this process was not run, which widens the bound on a
    // busy machine.
    const GapWatch gaps;
    const int64_t closedAt = SocketClockMs();
    EXPECT_EQ(SockClose(slot), 1);
    sender.join();
    EXPECT_EQ(result, -1);
    // Not the stall limit: the close's own time, and the longest gap the machine gave this
    // process meanwhile.
    EXPECT_LT(endedAt - closedAt, 2000 + gaps.LongestMs()) << "the longest gap " << gaps.LongestMs() << " ms";
    EXPECT_EQ(UsedSocketSlots(), 0);
}

TEST_F(SocketsTest, SecondListenerOnAPortInUseIsRefused)
{
    int first = SockListen(0);
    ASSERT_GE(first, 0);
    // Listening on a port another slot already holds fails with SOCKET_ERR_ADDRESS_IN_USE and
    // takes no slot.
    EXPECT_EQ(SockListen(SlotPort(first)), -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_ADDRESS_IN_USE);
    EXPECT_EQ(UsedSocketSlots(), 1);
}
