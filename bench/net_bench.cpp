// Framed session messages on loopback: a ping-pong between two threads through the socket
// table (NetSendMessage and the frame reader) against a raw blocking TCP ping-pong with the
// same 7-byte framing, in the same run. The table's counter "ratio" is its rate over the raw one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "net/protocol.h"
#include "net/sockets.h"

namespace {

std::map<int64_t, double> gRawRates;  // payload bytes -> round trips per second

double RoundTripsPerSecond(const benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds > 0 ? double(state.iterations()) / seconds : 0;
}

SocketEndpoint LoopbackEndpoint(uint16_t port)
{
    return SocketEndpoint{SOCKET_FAMILY_IPV4, NetOrder16(port), NetOrder32(0x7F000001), {}};
}

// Blocking exact reads and writes on a plain descriptor; false on a close or failure.
bool RawWrite(int fd, const uint8_t* p, int n)
{
    while (n > 0) {
        int w = SendOnSocket(fd, p, n, nullptr);
        if (w <= 0) return false;
        p += w;
        n -= w;
    }
    return true;
}

bool RawRead(int fd, uint8_t* p, int n)
{
    while (n > 0) {
        int r = ReceiveOnSocket(fd, p, n, nullptr);
        if (r <= 0) return false;
        p += r;
        n -= r;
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

void BM_RawFramedPingPong(benchmark::State& state)
{
    SetSocketLoopbackOnly(true);
    int listener = CreateSocket(false);
    BindSocket(listener, 0, nullptr);
    ListenOnSocket(listener, 1);
    const uint16_t port = NetOrder16(SocketLocalPort(listener));
    int client = CreateSocket(false);
    ConnectSocket(client, LoopbackEndpoint(port));
    WaitSockets(&listener, 1, false, 2000);
    int server = AcceptOnSocket(listener, nullptr);
    WaitSockets(&client, 1, true, 2000);
    SetSocketDescriptorBlocking(client, true);
    SetSocketDescriptorBlocking(server, true);
    std::thread echo([server] {
        uint8_t frame[NET_FRAME_MAX];
        for (int n; (n = RawReadFrame(server, frame)) > 0;) {
            if (!RawWrite(server, frame, n)) break;
        }
    });
    NetMessage m;
    const std::string payload(size_t(state.range(0)), 'p');
    MakeNetMessage(m, NET_MSG_DATA, 102, 101, payload.data(), int(payload.size()));
    uint8_t out[NET_FRAME_MAX];
    EncodeNetHeader(m.header, out);
    std::memcpy(out + NET_HEADER_BYTES, m.payload, payload.size());
    uint8_t in[NET_FRAME_MAX];
    const int frameBytes = NET_HEADER_BYTES + int(payload.size());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!RawWrite(client, out, frameBytes) || RawReadFrame(client, in) != frameBytes) {
            state.SkipWithError("raw ping-pong failed");
            break;
        }
    }
    const double rate = RoundTripsPerSecond(state, start);
    ShutdownSocket(client);
    echo.join();
    CloseSocket(client);
    CloseSocket(server);
    CloseSocket(listener);
    gRawRates[state.range(0)] = rate;
    state.counters["msgs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations());
}

// A whole frame from the slot, waiting for it; false on a close or failure.
bool ReadWhole(NetFrameReader& reader, int slot, NetMessage& m, const std::atomic<bool>* stop)
{
    for (;;) {
        int r = reader.Read(slot, m);
        if (r == 1) return true;
        if (r != -2 || (stop && *stop)) return false;
        SocketsWaitReadable(&slot, 1, 100);
    }
}

void BM_TableFramedPingPong(benchmark::State& state)
{
    SetSocketLoopbackOnly(true);
    SocketsInit();
    int listener = SocketListenTcp(0);
    const uint16_t port = NetOrder16(SocketLocalPort(gSocketTable[listener].handle));
    int client = SocketConnectTcp(MakeSocketAddress(127, 0, 0, 1, port), 2000);
    int server = -1;
    while (server < 0 && SocketsWaitReadable(&listener, 1, 2000) > 0) server = SocketAccept(listener, nullptr);
    std::atomic<bool> stop{false};
    std::thread echo([server, &stop] {
        NetFrameReader reader;
        NetMessage m;
        while (ReadWhole(reader, server, m, &stop)) {
            if (!NetSendMessage(server, m)) break;
        }
    });
    NetMessage m;
    const std::string payload(size_t(state.range(0)), 'p');
    MakeNetMessage(m, NET_MSG_DATA, 102, 101, payload.data(), int(payload.size()));
    NetFrameReader reader;
    NetMessage reply;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!NetSendMessage(client, m) || !ReadWhole(reader, client, reply, nullptr) ||
            reply.header.length != m.header.length) {
            state.SkipWithError("table ping-pong failed");
            break;
        }
    }
    const double rate = RoundTripsPerSecond(state, start);
    stop = true;
    SocketClose(client);
    echo.join();
    SocketsShutdown();
    if (gRawRates[state.range(0)] > 0) state.counters["ratio"] = rate / gRawRates[state.range(0)];
    state.counters["msgs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_RawFramedPingPong)->Arg(16)->Arg(256)->Arg(1024)->UseRealTime();
BENCHMARK(BM_TableFramedPingPong)->Arg(16)->Arg(256)->Arg(1024)->UseRealTime();
