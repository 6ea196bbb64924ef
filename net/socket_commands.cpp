// The program's socket commands: argument checks and conversions around the socket table.
#include "net/socket_commands.h"

#include <cstring>

#include "net/sockets.h"

namespace {

// Room for the "|"-separated address list; a longer list is cut to 4095 bytes.
constexpr int LOCAL_LIST_BYTES = 4096;

// A program's slot number is checked before it reaches the table.
bool ValidSlot(int slot)
{
    // Outside the table's range, gSocketError becomes SOCKET_ERR_NOT_SOCKET and each command
    // returns its own failure value (-1, or 0 for SockClose).
    if (slot >= 0 && slot < SOCKET_SLOT_COUNT) return true;
    gSocketError = SOCKET_ERR_NOT_SOCKET;
    return false;
}

// A string with no capacity has no buffer for a terminator, so it is left untouched.
void MakeEmpty(BasicString& s)
{
    if (s.cap > 0) {
        s.buf[0] = '\0';
        s.len = 0;
    }
}

}  // namespace

int SockInit() { return SocketsInit() == 1 ? 1 : 0; }

int SockShutdown() { return SocketsShutdown(); }

int SockListen(int port) { return SocketListenTcp(uint16_t(port)); }

int SockConnect(const BasicString& host, int port, int ms)
{
    SocketAddress a = ResolveHost(host.c_str(), uint16_t(port));
    // ResolveHost returns the all-zero address when the name does not resolve, so that pair means
    // failure here.
    if (a.address == 0 && a.port == 0) return -1;
    return SocketConnectTcp(a, ms);
}

int SockAccept(int slot, int& peerIp)
{
    if (!ValidSlot(slot)) return -1;
    SocketAddress peer{};
    int accepted = SocketAccept(slot, &peer);
    // peerIp is written only for an accepted connection.
    if (accepted >= 0) peerIp = int(AddressIp(peer));
    return accepted;
}

int SockSend(int slot, const BasicString& data)
{
    if (!ValidSlot(slot)) return -1;
    return SocketSend(slot, data.buf, int(data.len), nullptr);
}

int SockOpenUdp(int port) { return SocketOpenUdp(uint16_t(port)); }

int SockSendUdp(int slot, const BasicString& data, int ip, int port)
{
    if (!ValidSlot(slot)) return -1;
    SocketAddress to{NetOrder32(uint32_t(ip)), NetOrder16(uint16_t(port))};
    return SocketSend(slot, data.buf, int(data.len), &to);
}

int SockReceive(int slot, BasicString& out, int size)
{
    if (!ValidSlot(slot)) {
        MakeEmpty(out);
        return -1;
    }
    if (size < 0) {
        // recv would take it for a huge size and write past the string.
        MakeEmpty(out);
        gSocketError = SOCKET_ERR_INVALID;
        return -1;
    }
    // At size INT_MAX, need is 2^31, which still fits the uint32_t reserve.
    const int64_t need = int64_t(size) + 1;  // no int overflow at INT_MAX
    out.Reserve(uint32_t(need), false);
    int n = SocketReceive(slot, out.buf, size, false);
    // Only a positive count ends the text at n; 0 (close), -2 (nothing waiting) and -1 leave out
    // empty.
    if (n >= 1) {
        out.buf[n] = '\0';
        out.len = uint32_t(n);
    } else {
        MakeEmpty(out);
    }
    return n;
}

int SockHostIp(const BasicString& host)
{
    SocketAddress a = ResolveHost(host.c_str(), 0);
    if (a.address == 0 && a.port == 0) return -1;
    return int(AddressIp(a));
}

BasicString SockIpText(int ip)
{
    const uint32_t net = NetOrder32(uint32_t(ip));
    return BasicString(IpToText(&net));
}

int SockClose(int slot)
{
    if (!ValidSlot(slot)) return 0;
    // SocketClose gives 0 for a closed slot, which becomes the program's 1.
    return SocketClose(slot) == 0 ? 1 : 0;
}

int SockSetBlocking(int slot, int blocking)
{
    if (!ValidSlot(slot)) return -1;
    return SocketSetBlocking(slot, blocking != 0);
}

int SockStubA(int) { return 0; }

int SockStubB(int) { return 0; }

BasicString NetLocalIpList()
{
    // Its own start and stop keep the layer's count as it was, so the list works whether or not
    // the program started sockets.
    SocketsInit();
    char text[LOCAL_LIST_BYTES];
    text[0] = '\0';
    int count = 0;
    if (const char* list = LocalIpList(&count, "|")) {
        std::strncpy(text, list, sizeof text - 1);
        text[sizeof text - 1] = '\0';
    }
    char* last = std::strrchr(text, '|');
    if (last) *last = '\0';
    else text[0] = '\0';
    SocketsShutdown();
    return BasicString(text);
}

BasicString NetErrorText() { return BasicString(SocketErrorText()); }
