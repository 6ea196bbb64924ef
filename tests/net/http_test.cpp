// HTTP GET against a scripted server on 127.0.0.1: the request bytes, the header's end across
// reads, Content-Length, resets, short bodies, silence, the bounded text, and the target
// file's rules (replaced only by a whole download; local names only).
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http.h"
#include "net/sockets.h"
#include "raw_peer.h"
#include "../support/test_support.h"

namespace {

enum class Ending { CLOSE, RESET, HANG };

struct Chunk {
    std::string bytes;
    int delayMs = 0;  // before these bytes
};

// A one-connection server: records the request, sends the chunks, then ends as told.
class FixtureServer {
public:
    FixtureServer(std::vector<Chunk> chunks, Ending ending = Ending::CLOSE, int hangMs = 0)
        : chunks_(std::move(chunks)), ending_(ending), hangMs_(hangMs)
    {
        EXPECT_TRUE(peer_.Listen());
        thread_ = std::thread([this] { Serve(); });
    }
    ~FixtureServer() { thread_.join(); }
    uint16_t Port() const { return peer_.Port(); }
    // The request as received so far (whole once the download returned); the server's
    // thread may still be running, so the text is copied under the lock.
    std::string Request() const
    {
        std::lock_guard<std::mutex> hold(requestLock_);
        return request_;
    }
    bool Connected() const { return connected_; }

private:
    void Serve()
    {
        if (!peer_.Accept(3000)) return;
        connected_ = true;
        // Only this thread writes request_: its own reads need no lock.
        while (request_.find("\r\n\r\n") == std::string::npos) {
            std::string got = peer_.Read(1, 2000);
            if (got.empty()) break;
            std::lock_guard<std::mutex> hold(requestLock_);
            request_ += got;
        }
        for (const Chunk& c : chunks_) {
            if (c.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
            if (!peer_.Send(c.bytes, 10000)) break;
        }
        if (ending_ == Ending::RESET) peer_.Reset();
        if (ending_ == Ending::HANG) peer_.StaysSilent(hangMs_);
        peer_.Close();
    }

    RawPeer peer_;
    std::vector<Chunk> chunks_;
    Ending ending_;
    int hangMs_;
    mutable std::mutex requestLock_;
    std::string request_;
    std::atomic<bool> connected_{false};
    std::thread thread_;
};

const BasicString LOCAL("127.0.0.1");

std::string Get(FixtureServer& server, int maxLength, int timeoutMs = 3000)
{
    return Str(HttpGetToString(LOCAL, BasicString("/x"), server.Port(), maxLength, timeoutMs));
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSocketLayer(); }
    void TearDown() override
    {
        EXPECT_EQ(SocketInitCount(), 0);  // every download gave its reference back
        EXPECT_EQ(UsedSocketSlots(), 0);
    }
};

}  // namespace

TEST_F(HttpTest, RequestBytesAndAnErrorPageStoredAsBody)
{
    FixtureServer server({{"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno such page"}});
    BasicString body = HttpGetToString(LOCAL, BasicString("/dir/page.txt"), server.Port(), 100, 3000);
    EXPECT_EQ(Str(body), "no such page");
    EXPECT_EQ(server.Request(), "GET /dir/page.txt HTTP/1.0\r\nHost:127.0.0.1\r\nAccept: */*\r\nUser-Agent: Pelorix\r\n\r\n");
}

TEST_F(HttpTest, HeaderEndsAtItsFirstEmptyLineWhereverTheReadsSplitIt)
{
    struct Case {
        std::vector<Chunk> chunks;
        int maxLength;
        std::string body;
    } cases[] = {
        {{{"HTTP/1.0 200 OK\r\nA: b\r\n"}, {"\r\nbody", 80}}, 100, "body"},  // split between the pairs
        {{{"HTTP/1.0 200 OK\r\n\r"}, {"\nrest", 80}}, 100, "rest"},           // split inside a pair
        {{{"HTTP/1.0 200 OK\n\nbare"}}, 100, "bare"},                          // bare line feeds
        {{{"HTTP/1.0 200 OK\r\n\r\nabcdef"}}, 3, "abc"},                       // cut in the header's read
        {{{"HTTP/1.0 200 OK\r\n\r\nab"}, {"cdef", 80}}, 3, "abc"},             // cut across reads
        {{{"HTTP/1.0 200 OK\r\nNo-Empty-Line: x\r\n"}}, 100, ""},             // nothing is body
        {{{std::string("HTTP/1.0 200 OK\r\n\r\nab\0cd", 24)}, {"ef", 80}}, 100, "ab"},      // text ends at a NUL
        {{}, 100, ""},                                                         // closed at once
    };
    for (Case& c : cases) {
        FixtureServer server(c.chunks);
        EXPECT_EQ(Get(server, c.maxLength), c.body) << c.chunks.size();
    }
}

TEST_F(HttpTest, MaxLengthAtTheEdges)
{
    for (int maxLength : {-5, -2, -1, 0, 3, INT_MAX - 1, INT_MAX}) {
        FixtureServer server({{"HTTP/1.0 200 OK\r\n\r\nabcdef"}});
        const std::string expected = maxLength <= 0 ? "" : std::string("abcdef").substr(0, size_t(std::min(maxLength, 6)));
        EXPECT_EQ(Get(server, maxLength), expected) << maxLength;
    }
}

TEST_F(HttpTest, CutTransfersFailAndKeepTheOldTarget)
{
    ScratchFolder dir;
    const std::string target = dir.Path("page.txt");
    WriteFileBytes(target, "old");
    {
        FixtureServer reset({{"HTTP/1.0 200 OK\r\n\r\npart"}, {"more", 50}}, Ending::RESET);
        EXPECT_EQ(HttpGetToFile(LOCAL, BasicString("/"), reset.Port(), BasicString(target.c_str()), 3000), 0);
        EXPECT_EQ(GetSocketError(), SOCKET_ERR_RESET);
    }
    {
        FixtureServer shortBody({{"HTTP/1.0 200 OK\r\nconTent-LENGTH:  100\r\n\r\n" + std::string(60, 'b')}});
        EXPECT_EQ(HttpGetToFile(LOCAL, BasicString("/"), shortBody.Port(), BasicString(target.c_str()), 3000), 0);
        EXPECT_EQ(GetSocketError(), SOCKET_ERR_RESET);
    }
    {
        FixtureServer silent({{"HTTP/1.0 200 OK\r\n\r\nsome"}}, Ending::HANG, 1500);
        EXPECT_EQ(HttpGetToFile(LOCAL, BasicString("/"), silent.Port(), BasicString(target.c_str()), 300), 0);
        EXPECT_EQ(GetSocketError(), SOCKET_ERR_TIMED_OUT);
    }
    {
        FixtureServer cut({{"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n12345"}}, Ending::RESET);
        EXPECT_EQ(Get(cut, 100), "");  // a cut body does not read like a whole one
    }
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no leftovers
    {
        FixtureServer whole({{"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nnew and more"}});
        EXPECT_EQ(HttpGetToFile(LOCAL, BasicString("/"), whole.Port(), BasicString(target.c_str()), 3000), 1);
    }
    EXPECT_EQ(ReadFileBytes(target), "new and more");  // bytes beyond the length are kept
}

// An answer whose header never ends before the close (cut inside a line, or 4 MB without a line
// feed) is a failed download: 0 to a file (the old one kept, nothing left beside it) and to a
// text. A whole answer gives 1, its body, and socket error 0.
TEST_F(HttpTest, HeaderThatNeverEndsFailsAndAWholeAnswerLeavesNoError)
{
    ScratchFolder dir;
    const std::string target = dir.Path("page.txt");
    WriteFileBytes(target, "old");
    for (const std::string& answer : {std::string("HTTP/1.0 200 OK\r\nContent-Ty"), std::string(4 << 20, 'h')}) {
        SCOPED_TRACE(answer.size());
        {
            FixtureServer server({{answer}});
            EXPECT_EQ(HttpGetToFile(LOCAL, BasicString("/"), server.Port(), BasicString(target.c_str()), 3000), 0);
        }
        {
            FixtureServer server({{answer}});
            HttpTextSink sink;
            sink.room = 100;
            EXPECT_EQ(HttpGet("127.0.0.1", "/", server.Port(), nullptr, &sink, 3000), 0);
        }
    }
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no leftovers
    {
        FixtureServer whole({{"HTTP/1.0 200 OK\r\n\r\nfresh"}, {" and more", 50}});
        EXPECT_EQ(HttpGetToFile(LOCAL, BasicString("/"), whole.Port(), BasicString(target.c_str()), 3000), 1);
        EXPECT_EQ(GetSocketError(), 0);
    }
    EXPECT_EQ(ReadFileBytes(target), "fresh and more");
    {
        FixtureServer whole({{"HTTP/1.0 200 OK\r\n\r\nfresh"}, {" and more", 50}});
        EXPECT_EQ(Get(whole, 100), "fresh and more");
        EXPECT_EQ(GetSocketError(), 0);
    }
}

TEST_F(HttpTest, LargeBodyArrivesWhole)
{
    ScratchFolder dir;
    std::string body(10 * 1024 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 131 >> 3);
    FixtureServer server({{"HTTP/1.0 200 OK\r\n\r\n"}, {body}});
    ASSERT_EQ(HttpGetToFile(LOCAL, BasicString("/big"), server.Port(), BasicString(dir.Path("big.bin").c_str()), 3000), 1);
    EXPECT_TRUE(ReadFileBytes(dir.Path("big.bin")) == body);
}

TEST_F(HttpTest, TargetNamesAreLocalPathsOfTheFileLayer)
{
    ScratchFolder dir(true);
    std::filesystem::create_directory(dir.path() / "sub");
    WriteFileBytes(dir.Path("Data.txt"), "old");
    const std::string answer = "HTTP/1.0 200 OK\r\n\r\nfresh";
    for (const char* name : {"sub/x.txt", "sub\\y.txt", "data.txt"}) {
        FixtureServer server({{answer}});
        EXPECT_EQ(HttpGetToFile(LOCAL, BasicString("/"), server.Port(), BasicString(name), 3000), 1) << name;
    }
    EXPECT_EQ(ReadFileBytes(dir.Path("sub/x.txt")), "fresh");
    EXPECT_EQ(ReadFileBytes(dir.Path("sub/y.txt")), "fresh");
    EXPECT_EQ(ReadFileBytes(dir.Path("Data.txt")), "fresh");  // the existing name, found without case
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data.txt"));

    // Refused before anything is sent: a memory file, a missing folder.
    for (const char* name : {"mem://       4.  1000", "missing/x.txt"}) {
        RawPeer listener;
        ASSERT_TRUE(listener.Listen());
        EXPECT_EQ(HttpGetToFile(LOCAL, BasicString("/"), listener.Port(), BasicString(name), 3000), 0) << name;
        EXPECT_FALSE(listener.Accept(100)) << name;
    }
}

TEST(HttpParts, PortRule)
{
    EXPECT_EQ(HttpPort(0), 80);
    EXPECT_EQ(HttpPort(65536), 80);
    EXPECT_EQ(HttpPort(65536 + 81), 81);
    EXPECT_EQ(HttpPort(8080), 8080);
}

TEST(HttpParts, ContentLengthIsReadOnlyFromWholeLinesThatFit)
{
    struct Case {
        std::string header;
        int64_t length;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 42\r\n\r\n", 42},
        {"HTTP/1.0 200 OK\r\nCONTENT-LENGTH:7\r\n\r\n", 7},
        {"HTTP/1.0 200 OK\r\nContent-Length: 4x\r\n\r\n", -1},
        {"HTTP/1.0 200 OK\r\nContent-Length: -4\r\n\r\n", -1},
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 5\r\n\r\n", -1},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5" + std::string(300, ' ') + "\r\n\r\n", -1},  // too long a line
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", int64_t(1) << 53},
    };
    for (const Case& c : cases) {
        HttpAnswerState state;
        const int used = HttpScanHeader(state, c.header.data(), int(c.header.size()));
        EXPECT_EQ(used, int(c.header.size()));
        EXPECT_TRUE(state.headerDone);
        EXPECT_EQ(state.contentLength, c.length) << c.header;
    }
}
