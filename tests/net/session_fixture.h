// Shared pieces of the session tests: records with live receiver threads on the real clock,
// conditions awaited with deadlines, and a member started on a raw host without a handshake.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/session.h"
#include "net/session_commands.h"

// Defined in a build with the thread sanitizer, whose runs are slower and take more memory.
#if defined(__SANITIZE_THREAD__)
#define RUCKUS_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RUCKUS_THREAD_SANITIZER 1
#endif
#endif

// Polls condition every 2 ms until it holds or ms have passed; its last value.
bool WaitFor(const std::function<bool()>& condition, int ms = 3000);

// Reads a value of the record under its lock.
template <typename F>
auto Locked(NetSession& s, F read)
{
    MutexLock(&s.lock);
    auto value = read();
    MutexUnlock(&s.lock);
    return value;
}

// A received text as a standard string.
inline std::string Text(const BasicString& s) { return std::string(s.c_str(), s.len); }

// Texts of n bytes whose text starts with its number.
inline std::string Numbered(int n, size_t bytes)
{
    std::string text = std::to_string(n) + " ";
    text.resize(bytes, '.');
    return text;
}

// The machine's gaps as a thread of this process sees them: a thread that sleeps a millisecond
// at a time and keeps the longest time between two of its wakes since the last Restart. A time
// bound on what the session does is its own bound plus this, so that it holds on a loaded
// machine, where any thread may wait long for a core, and still fails when the session itself
// is held up.
class GapWatch {
public:
    GapWatch();
    ~GapWatch();
    GapWatch(const GapWatch&) = delete;
    GapWatch& operator=(const GapWatch&) = delete;
    void Restart();
    // The longest gap since the last Restart, including the one still open.
    int64_t LongestMs() const;

private:
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> lastWakeMs_;
    std::atomic<int64_t> longestMs_{0};
    std::thread thread_;
};

// Messages waiting for the local player id; -1 when there is no such player.
int QueueCount(NetSession& s, uint16_t id);

class LiveSessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new record of this test; ended and freed by TearDown.
    NetSession& Make();
    // A member on a connection to 127.0.0.1:port (accepted by a raw host), with its thread
    // running and no handshake; false when it could not connect.
    bool StartMember(NetSession& s, uint16_t port);
    // A host on a free loopback port; that port, or 0.
    uint16_t Host(NetSession& s);
    // The socket layer's references held before the test.
    int baseReferences_ = 0;

private:
    std::vector<NetSession*> sessions_;
};

// A live test that starts with a host on a free loopback port.
class HostedSessionTest : public LiveSessionTest {
protected:
    void SetUp() override;
    NetSession& host_ = Make();
    uint16_t port_ = 0;
};

// A raw member's registration: its REGISTERED id, or 0 when none came within ms.
class RawPeer;
uint16_t RegisterRaw(RawPeer& peer, const char* name, int ms = 2000);
// The host's answer to a count request from id over peer; -1 when none came within ms.
int CountVia(RawPeer& peer, uint16_t id, int ms = 3000);
// The same answered after all peer sent before it: -1 when none came, the host having read
// none of peer's bytes for patienceMs.
int CountAfterBacklog(RawPeer& peer, uint16_t id, int patienceMs);
// A raw member connected to 127.0.0.1:port and registered under name: its id, or 0.
uint16_t JoinRaw(RawPeer& peer, uint16_t port, const char* name);
