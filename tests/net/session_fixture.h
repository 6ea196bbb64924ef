// Shared pieces of the session tests: records with live receiver threads on the real clock,
// conditions awaited with deadlines, and a member started on a raw host without a handshake.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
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

// Ends s and frees it. A thread that outlives NetSessionEnd's wait (its end took longer on a
// loaded machine) is awaited, and named on the output, before the record goes, so that nothing
// the test does next (freeing the record, closing the socket layer) pulls its sockets away
// while it still uses them; a thread that never stops keeps its record.
void EndAndFree(NetSession* s);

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
