// Framed session messages on loopback: a ping-pong between two threads through the socket
// table (NetSendMessage and the frame reader) against a raw blocking TCP ping-pong with the
// same 7-byte framing. Both run in the same benchmark, in alternating batches, so load on the
// machine falls on both alike; "ratio" is the table's rate over the raw one. The same for a
// whole session (a member's player to a host's player and back, through both receiver
// threads), and a one-way stream through a session until it is drained, both against raw
// frames. The session side waits with AwaitNetText, then takes each text with NetReceiveText.
// Last, the delay of a host's answers to one member while another floods it with requests and
// never reads the answers, and the delay of the host program's own answers while reading
// members broadcast at full speed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"
#include "net/session_commands.h"
#include "net/sockets.h"
#include "net_bench_support.h"

namespace {

constexpr int BATCH = 200;  // round trips per batch of each kind
using Clock = std::chrono::steady_clock;

// The messages per second of the raw kind and of the other kind (counter name), and "ratio":
// the other kind's rate over the raw one.
void ReportRates(benchmark::State& state, double messages, double rawSeconds, double seconds, const char* name)
{
    state.counters["raw_msgs/s"] = messages / rawSeconds;
    state.counters[name] = messages / seconds;
    state.counters["ratio"] = rawSeconds / seconds;
}

// Blocking exact writes and reads on a plain descriptor; false on a close or failure.
bool RawWrite(int fd, const uint8_t* p, int n)
{
    for (int w; n > 0; p += w, n -= w) {
        if ((w = SendOnSocket(fd, p, n, nullptr)) <= 0) return false;
    }
    return true;
}

bool RawRead(int fd, uint8_t* p, int n)
{
    for (int r; n > 0; p += r, n -= r) {
        if ((r = ReceiveOnSocket(fd, p, n, nullptr)) <= 0) return false;
    }
    return true;
}

// One framed message read whole into frame; its total size, or 0.
int RawReadFrame(int fd, uint8_t* frame)
{
    if (!RawRead(fd, frame, NET_HEADER_BYTES)) return 0;
    const int length = frame[1] | frame[2] << 8;
    if (length > NET_PAYLOAD_MAX || !RawRead(fd, frame + NET_HEADER_BYTES, length)) return 0;
    return NET_HEADER_BYTES + length;
}

// A whole frame from the slot, waiting for it as a receiver does (wait, then read); false on
// a close or failure.
bool ReadWhole(NetFrameReader& reader, int slot, NetMessage& m, const std::atomic<bool>* stop)
{
    for (;;) {
        if (SocketsWaitReadable(&slot, 1, 100) < 0) return false;
        int r = reader.Read(slot, m);
        if (r == 1) return true;
        if (r != -2 || (stop && *stop)) return false;
    }
}

// Echoes every frame it reads.
void EchoFrames(int fd)
{
    uint8_t frame[NET_FRAME_MAX];
    for (int n; (n = RawReadFrame(fd, frame)) > 0;) {
        if (!RawWrite(fd, frame, n)) break;
    }
}

// A raw blocking connection pair with a thread serving its server side (an echo unless told
// otherwise). Both ends send without delay, as the session's connections do.
struct RawPair {
    int listener = CreateSocket(false);
    int client = CreateSocket(false);
    int server = -1;
    std::thread echo;

    explicit RawPair(std::function<void(int fd)> serve = EchoFrames)
    {
        BindSocket(listener, 0, nullptr);
        ListenOnSocket(listener, 1);
        ConnectSocket(client, LoopbackEndpoint(NetOrder16(SocketLocalPort(listener))));
        WaitSockets(&listener, 1, false, 2000);
        server = AcceptOnSocket(listener, nullptr);
        WaitSockets(&client, 1, true, 2000);
        SetSocketDescriptorBlocking(client, true);
        SetSocketDescriptorBlocking(server, true);
        SetSocketNoDelay(client);
        SetSocketNoDelay(server);
        echo = std::thread([fd = server, serve] { serve(fd); });
    }
    ~RawPair()
    {
        ShutdownSocket(client);
        echo.join();
        CloseSocket(client);
        CloseSocket(server);
        CloseSocket(listener);
    }
};

// A connection pair in the socket table with an echo thread on its server slot; both ends
// send without delay, like the raw pair.
struct TablePair {
    int listener = -1;
    int client = -1;
    int server = -1;
    std::atomic<bool> stop{false};
    std::thread echo;

    TablePair()
    {
        SocketsInit();
        listener = SocketListenTcp(0);
        const uint16_t port = NetOrder16(SocketLocalPort(gSocketTable[listener].handle));
        client = SocketConnectTcp(MakeSocketAddress(127, 0, 0, 1, port), 2000);
        while (server < 0 && SocketsWaitReadable(&listener, 1, 2000) > 0) server = SocketAccept(listener, nullptr);
        SocketSetNoDelay(client);
        SocketSetNoDelay(server);
        echo = std::thread([this] {
            NetFrameReader reader;
            NetMessage m;
            while (ReadWhole(reader, server, m, &stop)) {
                if (!NetSendMessage(server, m)) break;
            }
        });
    }
    ~TablePair()
    {
        stop = true;
        SocketClose(client);
        echo.join();
        SocketsShutdown();
    }
};

void BM_FramedPingPong(benchmark::State& state)
{
    SetSocketLoopbackOnly(true);
    RawPair raw;
    TablePair table;
    NetMessage m;
    const std::string payload(size_t(state.range(0)), 'p');
    MakeNetMessage(m, NET_MSG_DATA, 102, 101, payload.data(), int(payload.size()));
    const int frameBytes = NET_HEADER_BYTES + int(payload.size());
    uint8_t out[NET_FRAME_MAX];
    uint8_t in[NET_FRAME_MAX];
    EncodeNetHeader(m.header, out);
    std::memcpy(out + NET_HEADER_BYTES, m.payload, payload.size());
    NetFrameReader reader;
    NetMessage reply;
    double rawSeconds = 0;
    double tableSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < BATCH; ++i) {
            if (!RawWrite(raw.client, out, frameBytes) || RawReadFrame(raw.client, in) != frameBytes) {
                state.SkipWithError("raw ping-pong failed");
                return;
            }
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < BATCH; ++i) {
            if (!NetSendMessage(table.client, m) || !ReadWhole(reader, table.client, reply, nullptr) ||
                reply.header.length != m.header.length) {
                state.SkipWithError("table ping-pong failed");
                return;
            }
        }
        const auto t2 = Clock::now();
        rawSeconds += std::chrono::duration<double>(t1 - t0).count();
        tableSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    ReportRates(state, double(state.iterations()) * BATCH, rawSeconds, tableSeconds, "table_msgs/s");
}

// A host and a member in this process, each with one player.
struct SessionPair {
    NetSession* host = NewNetSession();
    NetSession* member = NewNetSession();
    int hostPlayer = 0;
    int memberPlayer = 0;

    SessionPair()
    {
        SetSocketLoopbackOnly(true);
        const uint16_t port = FreeLoopbackPort();
        if (NetHostSession(*host, port) != 1) return;
        hostPlayer = NetCreatePlayer(*host, "h");
        if (NetJoinSession(*member, "127.0.0.1", port) == 1) memberPlayer = NetCreatePlayer(*member, "m");
    }
    ~SessionPair()
    {
        NetSessionEnd(*member);
        NetSessionEnd(*host);
        FreeNetSession(member);
        FreeNetSession(host);
    }
    bool Ready() const { return hostPlayer != 0 && memberPlayer != 0; }
};

// The next text for a local player, awaited for at most 2 s; false when none came.
bool Await(NetSession& s, int id)
{
    return AwaitNetText(s, uint16_t(id), 2000) && NetReceiveText(s, id).len != 0;
}

const BasicString PING("p");  // a frame of 7 header bytes and 1 text byte

void BM_SessionPingPong(benchmark::State& state)
{
    SessionPair session;
    if (!session.Ready()) {
        state.SkipWithError("no session");
        return;
    }
    RawPair raw;
    uint8_t out[NET_FRAME_MAX];
    uint8_t in[NET_FRAME_MAX];
    EncodeNetHeader(NetMessageHeader{NET_MSG_DATA, 1, 102, 101}, out);
    out[NET_HEADER_BYTES] = 'p';
    double rawSeconds = 0;
    double sessionSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < BATCH; ++i) {
            if (!RawWrite(raw.client, out, NET_HEADER_BYTES + 1) || RawReadFrame(raw.client, in) != NET_HEADER_BYTES + 1) {
                state.SkipWithError("raw ping-pong failed");
                return;
            }
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < BATCH; ++i) {
            if (!NetSendText(*session.member, session.memberPlayer, session.hostPlayer, PING) ||
                !Await(*session.host, session.hostPlayer) ||
                !NetSendText(*session.host, session.hostPlayer, session.memberPlayer, PING) ||
                !Await(*session.member, session.memberPlayer)) {
                state.SkipWithError("session ping-pong failed");
                return;
            }
        }
        const auto t2 = Clock::now();
        rawSeconds += std::chrono::duration<double>(t1 - t0).count();
        sessionSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    ReportRates(state, double(state.iterations()) * BATCH, rawSeconds, sessionSeconds, "session_msgs/s");
}

// A member's player sends a burst to a host's player, which then takes them all; against a
// raw connection whose server reads a burst of the same frames and then answers one byte.
void BM_SessionStream(benchmark::State& state)
{
    SessionPair session;
    if (!session.Ready()) {
        state.SkipWithError("no session");
        return;
    }
    const int burst = int(state.range(0));
    RawPair raw([burst](int fd) {
        uint8_t frame[NET_FRAME_MAX];
        for (int got = 0; RawReadFrame(fd, frame) > 0;) {
            if (++got < burst) continue;
            got = 0;
            if (!RawWrite(fd, frame, 1)) break;
        }
    });
    std::vector<uint8_t> frames(size_t(burst) * (NET_HEADER_BYTES + 1));
    for (size_t at = 0; at < frames.size(); at += NET_HEADER_BYTES + 1) {
        EncodeNetHeader(NetMessageHeader{NET_MSG_DATA, 1, 102, 101}, &frames[at]);
        frames[at + NET_HEADER_BYTES] = 'p';
    }
    double rawSeconds = 0;
    double sessionSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // One frame per send, as NetSendText sends them.
        for (size_t at = 0; at < frames.size(); at += NET_HEADER_BYTES + 1) {
            if (!RawWrite(raw.client, &frames[at], NET_HEADER_BYTES + 1)) {
                state.SkipWithError("raw stream failed");
                return;
            }
        }
        uint8_t done;
        if (!RawRead(raw.client, &done, 1)) {
            state.SkipWithError("raw stream failed");
            return;
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < burst; ++i) NetSendText(*session.member, session.memberPlayer, session.hostPlayer, PING);
        for (int i = 0; i < burst; ++i) {
            if (!Await(*session.host, session.hostPlayer)) {
                state.SkipWithError("stream lost a message");
                return;
            }
        }
        const auto t2 = Clock::now();
        rawSeconds += std::chrono::duration<double>(t1 - t0).count();
        sessionSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    ReportRates(state, double(state.iterations()) * burst, rawSeconds, sessionSeconds, "session_msgs/s");
}

// A connection to the host at port in the socket table with a registered player: its id, or
// 0 (the slot is then closed).
uint16_t RegisterMember(uint16_t port, int& slot, NetFrameReader& reader)
{
    slot = SocketConnectTcp(MakeSocketAddress(127, 0, 0, 1, port), 2000);
    if (slot < 0) return 0;
    SocketSetNoDelay(slot);
    NetMessage m;
    MakeRegisterMessage(m, "m", false);
    NetMessage answer;
    if (NetSendMessage(slot, m) == 1 && ReadWhole(reader, slot, answer, nullptr) &&
        answer.header.type == NET_MSG_REGISTERED) {
        return answer.header.to;
    }
    SocketClose(slot);
    slot = -1;
    return 0;
}

// Each iteration: one member floods the host with count requests and never reads, until the
// host drops it; meanwhile another member asks for the count every millisecond and waits for
// each answer. "answer_ms" is the mean delay of those answers, "answer_max_ms" the longest,
// "flood_s" how long a flood lasted (until the drop, at most 20 s), "dropped" how many
// flooders the host dropped.
void BM_AnswerDelayUnderFlood(benchmark::State& state)
{
    SetSocketLoopbackOnly(true);
    SocketsInit();
    NetSession* host = NewNetSession();
    const uint16_t port = FreeLoopbackPort();
    NetFrameReader reader;
    int member = -1;
    const uint16_t memberId = NetHostSession(*host, port) == 1 ? RegisterMember(port, member, reader) : 0;
    double delays = 0;
    double longest = 0;
    double answers = 0;
    double floodSeconds = 0;
    double drops = 0;
    NetMessage request;
    MakeNetMessage(request, NET_MSG_COUNT, NET_ID_SERVER, memberId, nullptr, 0);
    for (auto _ : state) {
        NetFrameReader floodReader;
        int flooder = -1;
        const uint16_t floodId = memberId ? RegisterMember(port, flooder, floodReader) : 0;
        if (!floodId) {
            state.SkipWithError("no session");
            break;
        }
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            std::vector<uint8_t> chunk(4096 * NET_HEADER_BYTES);
            for (size_t at = 0; at < chunk.size(); at += NET_HEADER_BYTES) {
                EncodeNetHeader(NetMessageHeader{NET_MSG_COUNT, 0, NET_ID_SERVER, floodId}, &chunk[at]);
            }
            for (size_t at = 0; !stop;) {
                const int n = SocketSendNow(flooder, chunk.data() + at, int(chunk.size() - at));
                if (n == -1) break;  // dropped by the host
                if (n > 0) at = (at + size_t(n)) % chunk.size();
                else ThreadSleep(1);
            }
        });
        const auto dropped = [&] {
            MutexLock(&host->lock);
            const bool gone = FindNetPlayer(host->hostPlayers, floodId) == nullptr;
            MutexUnlock(&host->lock);
            return gone;
        };
        const auto start = Clock::now();
        bool failed = false;
        while (!dropped() && Clock::now() - start < std::chrono::seconds(20)) {
            const auto t0 = Clock::now();
            NetMessage answer;
            if (NetSendMessage(member, request) != 1 || !ReadWhole(reader, member, answer, nullptr)) {
                failed = true;
                break;
            }
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            delays += ms;
            longest = std::max(longest, ms);
            answers += 1;
            ThreadSleep(1);
        }
        floodSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        stop = true;
        flood.join();
        SocketClose(flooder);
        if (failed) {
            state.SkipWithError("an answer did not come");
            break;
        }
        drops += dropped() ? 1 : 0;
    }
    state.counters["answer_ms"] = answers > 0 ? delays / answers : 0;
    state.counters["answer_max_ms"] = longest;
    state.counters["answers"] = answers;
    state.counters["dropped"] = drops;
    state.counters["flood_s"] = state.iterations() > 0 ? floodSeconds / double(state.iterations()) : 0;
    if (member >= 0) SocketClose(member);
    NetSessionEnd(*host);
    FreeNetSession(host);
    SocketsShutdown();
}

// The host program's count request over its connection to itself, its answer awaited in fine
// steps (the command polls every 20 ms): the count, or -1 when none came within 5 s.
int HostCount(NetSession& host, uint16_t ownId)
{
    NetMessage request;
    MakeNetMessage(request, NET_MSG_COUNT, NET_ID_SERVER, ownId, nullptr, 0);
    MutexLock(&host.lock);
    host.replies.FreeAll();
    const int slot = host.connectionSlot;
    MutexUnlock(&host.lock);
    if (NetSendMessage(slot, request) != 1) return -1;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        int count = -1;
        MutexLock(&host.lock);
        if (NetQueueNode* n = host.replies.first) {
            count = ReadU16Answer(n->message);
            host.replies.Remove(n);
        }
        MutexUnlock(&host.lock);
        if (count >= 0) return count;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return -1;
}

// A member of the storm: its slot, its player and its broadcasts, sent round and round.
struct StormMember {
    int slot = -1;
    uint16_t id = 0;
    std::vector<uint8_t> frames;
    size_t at = 0;
    bool closed = false;
};

// Sends each member's broadcasts as fast as its socket takes them and reads (and drops)
// whatever comes, until stop; waits on the sockets when nothing moved. The bytes read.
double RunStorm(std::vector<StormMember*> members, const std::atomic<bool>& stop)
{
    std::vector<uint8_t> scratch(1 << 16);
    std::vector<int> slots;
    std::vector<uint8_t> events;
    std::vector<uint8_t> ready(members.size());
    double read = 0;
    while (!stop) {
        bool moved = false;
        for (StormMember* m : members) {
            if (m->closed) continue;
            const int sent = SocketSendNow(m->slot, m->frames.data() + m->at, int(m->frames.size() - m->at));
            if (sent > 0) {
                m->at = (m->at + size_t(sent)) % m->frames.size();
                moved = true;
            }
            for (int n; !m->closed;) {
                int failure = 0;
                n = SocketReceiveNow(m->slot, scratch.data(), int(scratch.size()), &failure);
                if (n <= 0) {
                    m->closed = n == 0 || n == -1 || sent == -1;
                    break;
                }
                read += n;
                moved = true;
            }
        }
        if (moved) continue;
        slots.clear();
        events.clear();
        for (StormMember* m : members) {
            if (m->closed) continue;
            slots.push_back(m->slot);
            events.push_back(SOCKET_WAIT_READ | SOCKET_WAIT_WRITE);
        }
        if (slots.empty()) break;
        SocketsWait(slots.data(), events.data(), int(slots.size()), 5, ready.data());
    }
    return read;
}

// Each iteration: range(0) members, each with a player, broadcast 1 KiB texts at full speed for
// STORM_SECONDS and read everything they are sent; meanwhile the host program, with
// HOST_PLAYERS players whose texts it takes, asks for the count and waits for each answer.
// "answer_ms" is the mean delay of those answers, "answer_max_ms" the longest, "wrong_counts"
// answers other than the number of named players, "dropped" the reading members the host
// dropped, "storm_MB/s" what the members read per second, "host_texts/s" the texts the host
// program took per second.
void BM_AnswerDelayUnderBroadcastStorm(benchmark::State& state)
{
    constexpr int HOST_PLAYERS = 20;
    constexpr int STORM_SECONDS = 3;
    constexpr int STORM_THREADS = 4;
    constexpr int FRAMES_PER_MEMBER = 8;
    const int memberCount = int(state.range(0));
    SetSocketLoopbackOnly(true);
    SocketsInit();
    NetSession* host = NewNetSession();
    const uint16_t port = FreeLoopbackPort();
    std::vector<int> own;
    if (NetHostSession(*host, port) == 1) {
        for (int i = 0; i < HOST_PLAYERS; ++i) own.push_back(NetCreatePlayer(*host, "h"));
    }
    const bool ready = own.size() == size_t(HOST_PLAYERS) && std::count(own.begin(), own.end(), 0) == 0 &&
                       NetGetPlayerCount(*host) == HOST_PLAYERS;
    MutexLock(&host->lock);
    const uint16_t ownId = host->ownId;
    MutexUnlock(&host->lock);
    double delays = 0;
    double longest = 0;
    double answers = 0;
    double wrong = 0;
    double drops = 0;
    double stormBytes = 0;
    double hostTexts = 0;
    double seconds = 0;
    const std::string kib(NET_PAYLOAD_MAX, 'b');
    for (auto _ : state) {
        std::vector<StormMember> members(static_cast<size_t>(memberCount));
        for (StormMember& m : members) {
            NetFrameReader reader;
            m.id = ready ? RegisterMember(port, m.slot, reader) : 0;
            if (m.id == 0) break;
            NetMessage b;
            MakeNetMessage(b, NET_MSG_DATA, NET_ID_ALL, m.id, kib.data(), int(kib.size()));
            uint8_t frame[NET_FRAME_MAX];
            const int bytes = EncodeNetFrame(b, frame);
            for (int i = 0; i < FRAMES_PER_MEMBER; ++i) m.frames.insert(m.frames.end(), frame, frame + bytes);
        }
        if (std::any_of(members.begin(), members.end(), [](const StormMember& m) { return m.id == 0; })) {
            state.SkipWithError("no session");
            for (StormMember& m : members) {
                if (m.slot >= 0) SocketClose(m.slot);
            }
            break;
        }
        std::atomic<bool> stop{false};
        std::vector<std::thread> storm;
        std::vector<double> read(STORM_THREADS, 0);
        for (int t = 0; t < STORM_THREADS; ++t) {
            std::vector<StormMember*> group;
            for (size_t i = size_t(t); i < members.size(); i += STORM_THREADS) group.push_back(&members[i]);
            storm.emplace_back([&read, &stop, t, group] { read[size_t(t)] = RunStorm(group, stop); });
        }
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(STORM_SECONDS)) {
            const auto t0 = Clock::now();
            const int count = HostCount(*host, ownId);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            delays += ms;
            longest = std::max(longest, ms);
            answers += 1;
            wrong += count != HOST_PLAYERS + memberCount;
            for (int id : own) {
                while (NetReceiveText(*host, id).len != 0) hostTexts += 1;
            }
            ThreadSleep(1);
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        stop = true;
        for (std::thread& t : storm) t.join();
        for (double r : read) stormBytes += r;
        MutexLock(&host->lock);
        for (const StormMember& m : members) drops += m.closed || !FindNetPlayer(host->hostPlayers, m.id);
        MutexUnlock(&host->lock);
        for (StormMember& m : members) SocketClose(m.slot);
        // The host sees the closes before the next iteration registers anew.
        while (NetGetPlayerCount(*host) != HOST_PLAYERS && Clock::now() - start < std::chrono::seconds(STORM_SECONDS + 10)) {
            ThreadSleep(10);
        }
    }
    state.counters["answer_ms"] = answers > 0 ? delays / answers : 0;
    state.counters["answer_max_ms"] = longest;
    state.counters["answers"] = answers;
    state.counters["wrong_counts"] = wrong;
    state.counters["dropped"] = drops;
    state.counters["storm_MB/s"] = seconds > 0 ? stormBytes / seconds / 1e6 : 0;
    state.counters["host_texts/s"] = seconds > 0 ? hostTexts / seconds : 0;
    NetSessionEnd(*host);
    FreeNetSession(host);
    SocketsShutdown();
}

}  // namespace

BENCHMARK(BM_FramedPingPong)->Arg(16)->Arg(256)->Arg(1024)->UseRealTime();
BENCHMARK(BM_SessionPingPong)->UseRealTime();
BENCHMARK(BM_SessionStream)->Arg(1000)->UseRealTime();
BENCHMARK(BM_AnswerDelayUnderFlood)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerDelayUnderBroadcastStorm)->Arg(30)->Arg(100)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
