// The session wire protocol: exact frame bytes, the payload decoders, the framed send and
// the frame reader fed in pieces, by a loopback peer and by a scripted source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/sockets.h"
#include "raw_peer.h"

namespace {

std::string WireBytes(const NetMessage& m)
{
    uint8_t h[NET_HEADER_BYTES];
    EncodeNetHeader(m.header, h);
    return std::string(reinterpret_cast<char*>(h), NET_HEADER_BYTES) + std::string(m.payload, m.header.length);
}

// A byte source that hands out its bytes in the chunk sizes it is given, then reports
// "nothing waiting" (or a close once closed is set).
struct ScriptedSource {
    std::string bytes;
    size_t pos = 0;
    std::vector<int> chunks;  // at most this many bytes per read, in turn; empty: no limit
    size_t chunk = 0;
    bool closed = false;
    int reads = 0;

    static int Receive(void* context, void* buffer, int size)
    {
        auto* s = static_cast<ScriptedSource*>(context);
        ++s->reads;
        if (s->pos >= s->bytes.size()) return s->closed ? 0 : -2;
        int n = std::min<int>(size, int(s->bytes.size() - s->pos));
        if (s->chunk < s->chunks.size()) n = std::min(n, s->chunks[s->chunk++]);
        std::memcpy(buffer, s->bytes.data() + s->pos, size_t(n));
        s->pos += size_t(n);
        return n;
    }
};

NetMessage TextMessage(const std::string& text, uint16_t to, uint16_t from)
{
    NetMessage m;
    MakeNetMessage(m, NET_MSG_DATA, to, from, text.data(), int(text.size()));
    return m;
}

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSocketLayer();
        SocketsInit();
    }
    void TearDown() override { ResetSocketLayer(); }
};

}  // namespace

TEST(NetWire, FramesAreLittleEndianFieldByField)
{
    EXPECT_EQ(WireBytes(TextMessage("hello", 102, 101)), std::string("\x03\x05\x00\x66\x00\x65\x00hello", 12));
    NetMessage m;
    MakeU16Message(m, NET_MSG_HELLO, 101, NET_ID_SERVER, 1);
    EXPECT_EQ(WireBytes(m), std::string("\x68\x02\x00\x65\x00\x00\x00\x01\x00", 9));
    MakeNetMessage(m, NET_MSG_PLAYER_NAME, 101, NET_ID_SERVER, "NO_DATA", 7);
    EXPECT_EQ(WireBytes(m), std::string("\x67\x07\x00\x65\x00\x00\x00NO_DATA", 14));
    EXPECT_EQ(m.payload[7], '\0');  // the NUL after the payload, never sent

    MakeRegisterMessage(m, "abc", false);
    std::string expected("\x01\x94\x00\x00\x00\x00\x00", 7);                  // 148 bytes to the host
    expected += std::string("\xFF\xFF\xFF\xFF\xFE\xFF\x00\x00", 8);             // slot -1, id PENDING, named, 0
    expected += std::string("abc") + std::string(125, '\0') + std::string(12, '\0');
    EXPECT_EQ(WireBytes(m), expected);
    MakeRegisterMessage(m, nullptr, true);
    EXPECT_EQ(m.payload[6], 1);
    EXPECT_EQ(m.payload[8], '\0');

    NetMessageHeader h = DecodeNetHeader(reinterpret_cast<const uint8_t*>("\x03\x01\x04\xFF\xFF\x34\x12"));
    EXPECT_EQ(h.type, 3);
    EXPECT_EQ(h.length, 0x0401);
    EXPECT_EQ(h.to, 0xFFFF);
    EXPECT_EQ(h.from, 0x1234);
}

TEST(NetWire, DecodersNeedTheirWholePayload)
{
    NetMessage full;
    MakeRegisterMessage(full, std::string(200, 'n').c_str(), true);  // the name is cut to 127
    for (int length : {0, 1, 2, 147, 148}) {
        NetMessage m = full;
        m.header.length = uint16_t(length);
        NetRegistration r{};
        EXPECT_EQ(DecodeRegisterPayload(m, &r), length == 148) << length;
        uint16_t v = 7;
        EXPECT_EQ(DecodeU16Payload(m, &v), length >= 2) << length;
        if (length < 2) {
            EXPECT_EQ(v, 0);
            EXPECT_EQ(ReadU16Answer(m), 0);
        }
    }
    NetRegistration r{};
    ASSERT_TRUE(DecodeRegisterPayload(full, &r));
    EXPECT_EQ(r.isQuery, 1);
    EXPECT_EQ(std::string(r.name), std::string(127, 'n'));
    // A name without a NUL in its 128 bytes is cut to 127 characters.
    std::memset(full.payload + 8, 'k', NET_NAME_BYTES);
    ASSERT_TRUE(DecodeRegisterPayload(full, &r));
    EXPECT_EQ(std::string(r.name), std::string(127, 'k'));

    NetMessage answer;
    MakeU16Message(answer, NET_MSG_COUNT, 101, 0, 0xBEEF);
    EXPECT_EQ(ReadU16Answer(answer), 0xBEEF);
    MakeNetMessage(answer, NET_MSG_COUNT, 101, 0, "\x05", 1);  // bytes after it are not read
    answer.payload[1] = 9;
    EXPECT_EQ(ReadU16Answer(answer), 0);
}

TEST(NetFrameReaderTest, FramesSplitAtEveryOffsetArriveWhole)
{
    const std::string frame = WireBytes(TextMessage(std::string(40, 'x') + "end", NET_ID_ALL, 0x1234));
    for (size_t split = 1; split < frame.size(); ++split) {
        ScriptedSource src;
        src.bytes = frame.substr(0, split);
        NetFrameReader reader;
        NetMessage m;
        EXPECT_EQ(reader.ReadFrom(ScriptedSource::Receive, &src, m), -2) << split;
        src.bytes = frame;
        int r = reader.ReadFrom(ScriptedSource::Receive, &src, m);
        if (r == -2) r = reader.ReadFrom(ScriptedSource::Receive, &src, m);  // header, then payload
        ASSERT_EQ(r, 1) << split;
        EXPECT_EQ(WireBytes(m), frame) << split;
        EXPECT_EQ(m.payload[m.header.length], '\0');
    }
    // One byte per read, and frames back to back in arbitrary chunks.
    ScriptedSource src;
    for (int i = 0; i < 5; ++i) src.bytes += frame;
    src.chunks = std::vector<int>(200, 1);
    NetFrameReader reader;
    NetMessage m;
    int whole = 0;
    for (int calls = 0; calls < 2000 && whole < 5; ++calls) whole += reader.ReadFrom(ScriptedSource::Receive, &src, m) == 1;
    EXPECT_EQ(whole, 5);
}

TEST(NetFrameReaderTest, EmptyFramesOversizeHeadersAndCloses)
{
    NetMessage leave;
    MakeNetMessage(leave, NET_MSG_LEAVE, 0, 101, nullptr, 0);
    ScriptedSource src;
    src.bytes = WireBytes(leave) + WireBytes(leave) + WireBytes(leave);
    NetFrameReader reader;
    NetMessage m;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(reader.ReadFrom(ScriptedSource::Receive, &src, m), 1);
        EXPECT_EQ(m.header.type, NET_MSG_LEAVE);
        EXPECT_EQ(m.header.length, 0);
        EXPECT_EQ(m.payload[0], '\0');
    }
    EXPECT_EQ(reader.ReadFrom(ScriptedSource::Receive, &src, m), -2);

    ScriptedSource oversize;
    oversize.bytes = std::string("\x03\x01\x04\x00\x00\x00\x00", 7) + std::string(2000, 'p');  // length 1025
    reader.Reset();
    EXPECT_EQ(reader.ReadFrom(ScriptedSource::Receive, &oversize, m), -1);
    const size_t readOnce = oversize.pos;  // one read at most: the header ends the stream
    EXPECT_LE(readOnce, size_t(NET_FRAME_MAX));
    EXPECT_EQ(reader.ReadFrom(ScriptedSource::Receive, &oversize, m), -1);
    EXPECT_EQ(oversize.pos, readOnce);

    ScriptedSource cut;
    cut.bytes = WireBytes(TextMessage("twelve bytes", 1, 2)).substr(0, 10);
    cut.closed = true;
    reader.Reset();
    EXPECT_EQ(reader.ReadFrom(ScriptedSource::Receive, &cut, m), -2);
    EXPECT_EQ(reader.ReadFrom(ScriptedSource::Receive, &cut, m), 0);
}

TEST(NetFrameReaderTest, FramesThatCameTogetherComeOutOneByOneWithoutReads)
{
    // Three small frames and the first part of a fourth arrive in one read.
    const std::string a = WireBytes(TextMessage("a", 101, 102));
    const std::string b = WireBytes(TextMessage("bb", 102, 101));
    const std::string c = WireBytes(TextMessage(std::string(300, 'c'), 103, 101));
    const std::string d = WireBytes(TextMessage(std::string(900, 'd'), 104, 101));
    ScriptedSource src;
    src.bytes = a + b + c + d.substr(0, 10);
    NetFrameReader reader;
    NetMessage m;
    EXPECT_FALSE(reader.HoldsFrame());
    ASSERT_EQ(reader.ReadFrom(ScriptedSource::Receive, &src, m), 1);
    EXPECT_EQ(WireBytes(m), a);
    EXPECT_EQ(src.reads, 1);
    EXPECT_TRUE(reader.Drained()) << "the read found fewer bytes than it had room for";
    EXPECT_TRUE(reader.HoldsFrame());
    ASSERT_EQ(reader.ReadFrom(ScriptedSource::Receive, &src, m), 1);
    EXPECT_EQ(WireBytes(m), b);
    ASSERT_EQ(reader.ReadFrom(ScriptedSource::Receive, &src, m), 1);
    EXPECT_EQ(WireBytes(m), c);
    EXPECT_EQ(src.reads, 1);
    EXPECT_FALSE(reader.HoldsFrame());
    EXPECT_EQ(reader.Pending(), 10);
    // The rest of the fourth, then a close: the frame comes out before the close does.
    src.bytes += d.substr(10);
    src.closed = true;
    ASSERT_EQ(reader.ReadFrom(ScriptedSource::Receive, &src, m), 1);
    EXPECT_EQ(WireBytes(m), d);
    EXPECT_EQ(reader.ReadFrom(ScriptedSource::Receive, &src, m), 0);
}

TEST(NetFrameReaderTest, AFullReadIsNotDrainedAndHeldFramesComeBeforeABrokenHeader)
{
    // Whole frames filling more than one read: the first read is full, so more may wait.
    const std::string big = WireBytes(TextMessage(std::string(NET_PAYLOAD_MAX, 'x'), 101, 102));
    const std::string small = WireBytes(TextMessage("s", 101, 102));
    ScriptedSource src;
    src.bytes = big + small + std::string("\x03\x01\x04\x00\x00\x00\x00", 7);  // then length 1025
    NetFrameReader reader;
    NetMessage m;
    ASSERT_EQ(reader.ReadFrom(ScriptedSource::Receive, &src, m), 1);
    EXPECT_EQ(WireBytes(m), big);
    EXPECT_FALSE(reader.Drained());
    ASSERT_EQ(reader.ReadFrom(ScriptedSource::Receive, &src, m), 1);
    EXPECT_EQ(WireBytes(m), small);
    EXPECT_EQ(reader.ReadFrom(ScriptedSource::Receive, &src, m), -1);
    EXPECT_TRUE(reader.Broken());
    reader.Reset();
    EXPECT_FALSE(reader.Broken());
    EXPECT_EQ(reader.Pending(), 0);
}

TEST_F(ProtocolTest, FrameSplitOverALoopbackConnection)
{
    RawPeer peer;
    ASSERT_TRUE(peer.Listen());
    int slot = SocketConnectTcp(ResolveHost("127.0.0.1", peer.Port()), 2000);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(peer.Accept());
    const std::string frame = WireBytes(TextMessage("0123456789", 7, 8));
    NetFrameReader reader;
    NetMessage m;
    for (size_t split = 1; split < frame.size(); ++split) {
        ASSERT_TRUE(peer.Send(frame.substr(0, split)));
        SocketsWaitReadable(&slot, 1, 2000);
        EXPECT_EQ(reader.Read(slot, m), -2) << split;
        ASSERT_TRUE(peer.Send(frame.substr(split)));
        int r = -2;
        for (int tries = 0; tries < 100 && r == -2; ++tries) {
            SocketsWaitReadable(&slot, 1, 20);
            r = reader.Read(slot, m);
        }
        ASSERT_EQ(r, 1) << split;
        EXPECT_EQ(WireBytes(m), frame);
    }
    // A header, then silence: the reader returns at once and keeps what it has.
    ASSERT_TRUE(peer.Send(frame.substr(0, NET_HEADER_BYTES)));
    SocketsWaitReadable(&slot, 1, 2000);
    EXPECT_EQ(reader.Read(slot, m), -2);
    EXPECT_EQ(reader.Read(slot, m), -2);
    EXPECT_EQ(reader.Pending(), NET_HEADER_BYTES);
    // A close in the middle of the frame.
    peer.CloseConnection();
    SocketsWaitReadable(&slot, 1, 2000);
    EXPECT_EQ(reader.Read(slot, m), 0);
}

TEST_F(ProtocolTest, FullTextFrameThroughNetSendMessage)
{
    RawPeer peer;
    ASSERT_TRUE(peer.Listen());
    int slot = SocketConnectTcp(ResolveHost("127.0.0.1", peer.Port()), 2000);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(peer.Accept());
    std::string text(NET_PAYLOAD_MAX, 't');
    text[0] = 'A';
    text[NET_PAYLOAD_MAX - 1] = 'Z';
    EXPECT_EQ(NetSendMessage(slot, TextMessage(text, NET_ID_ALL, 101)), 1);
    NetMessage got;
    ASSERT_EQ(peer.ReadFrame(got), 1);
    EXPECT_EQ(got.header.length, NET_PAYLOAD_MAX);
    EXPECT_EQ(std::string(got.payload, NET_PAYLOAD_MAX), text);
    // A peer that sends a reset: the reader sees a close.
    NetFrameReader reader;
    peer.Reset();
    SocketsWaitReadable(&slot, 1, 2000);
    EXPECT_EQ(reader.Read(slot, got), 0);
    EXPECT_EQ(NetSendMessage(slot, TextMessage("late", 1, 2)), 0);
}

TEST_F(ProtocolTest, SendStoppedByItsStopCheck)
{
    SocketWaitLimits limits;
    limits.sendStallMs = 60000;
    SetSocketWaitLimits(limits);
    RawPeer peer;
    ASSERT_TRUE(peer.Listen());
    int slot = SocketConnectTcp(ResolveHost("127.0.0.1", peer.Port()), 2000);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(peer.Accept());
    // Fill the peer's buffers, then ask once more with a stop already requested.
    std::vector<char> chunk(1 << 20, 'f');
    SocketSendBounds quick;
    quick.totalMs = 200;
    int filled = 0;
    while (filled < 1000 && SocketSendBounded(slot, chunk.data(), int(chunk.size()), nullptr, quick) > 0) ++filled;
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_TIMED_OUT);
    SocketSendBounds stop;
    stop.stopRequested = [](void*) { return true; };
    const int64_t start = SocketClockMs();
    EXPECT_EQ(SocketSendBounded(slot, chunk.data(), int(chunk.size()), nullptr, stop), -1);
    EXPECT_EQ(GetSocketError(), SOCKET_ERR_INTERRUPTED);
    EXPECT_LT(SocketClockMs() - start, 5000);
    SetSocketWaitLimits(SocketWaitLimits{});
}
