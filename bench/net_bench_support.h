// Shared by the network benchmarks: loopback addresses and a free port to host on.
#pragma once
#include <cstdint>

#include "net/sockets.h"

inline SocketEndpoint LoopbackEndpoint(uint16_t port)
{
    return SocketEndpoint{SOCKET_FAMILY_IPV4, NetOrder16(port), NetOrder32(0x7F000001), {}};
}

// A port on the loopback address that was free a moment ago.
inline uint16_t FreeLoopbackPort()
{
    const int probe = CreateSocket(false);
    BindSocket(probe, 0, nullptr);
    const uint16_t port = NetOrder16(SocketLocalPort(probe));
    CloseSocket(probe);
    return port;
}
