// The socket operations the network session uses. Until the socket table exists they are
// placeholders that send and close nothing; they count their calls for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// An IPv4 address and port, both in network byte order; both zero: unresolved.
struct SocketAddress {
    uint32_t address;
    uint16_t port;
};

// Bytes sent, 0 for a length of 0 or less, -1 on error. The placeholder sends nothing: 0.
int SocketSend(int slot, const void* bytes, int length, const SocketAddress* destination);
// The slot becomes free; the placeholder's result is 0.
int SocketClose(int slot);
// Drops one reference to the socket layer; the placeholder's result is 0.
int SocketsShutdown();

// What the placeholders were asked to do since the last reset.
struct SocketPlaceholderLog {
    int shutdownCalls = 0;
    std::vector<int> closedSlots;
    std::vector<std::string> sends;  // "slot:" followed by the bytes
};
SocketPlaceholderLog& SocketPlaceholderCalls();
void ResetSocketPlaceholderCalls();
