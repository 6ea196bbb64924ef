// Names, addresses and texts of the socket layer: resolution, the local address list, dotted
// texts and error texts. The text buffers belong to the calling thread.
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/sockets.h"

namespace {

constexpr int HOST_TEXT_BYTES = 2048;  // the host name, then the address list
constexpr int HOST_NAME_BYTES = 128;
constexpr int FIRST_LINE_MAX = 1023;

thread_local char gIpText[16];
thread_local char gHostAddressText[HOST_TEXT_BYTES];
thread_local char gSocketErrorText[640];

// One lookup; false (gSocketError set) when the name does not resolve.
bool Lookup(const char* name, uint32_t* addressNet)
{
    int code = ResolveIpv4(name, addressNet);
    gSocketError = code;
    return code == 0;
}

}  // namespace

SocketAddress ResolveHost(const char* name, uint16_t port)
{
    uint32_t address = 0;
    bool found = false;
    if (!name || !*name) {
        int count = 0;
        const char* list = LocalIpList(&count, "\n");
        if (list && count >= 1) {
            char first[FIRST_LINE_MAX + 1];
            size_t n = strcspn(list, "\n");
            if (n > FIRST_LINE_MAX) n = FIRST_LINE_MAX;
            std::memcpy(first, list, n);
            first[n] = '\0';
            found = Lookup(first, &address);
        }
        if (!found) found = Lookup("127.0.0.1", &address);
        if (!found) found = Lookup("localhost.local", &address);
    } else {
        found = Lookup(name, &address);
    }
    if (!found) return SocketNoOp();
    return SocketAddress{address, NetOrder16(port)};
}

const char* LocalIpList(int* count, const char* separator)
{
    *count = 0;
    if (!separator) separator = "";
    if (ReadHostName(gHostAddressText, HOST_NAME_BYTES) != 0) {
        gSocketError = LastSocketFailure();
        return nullptr;
    }
    // The addresses of the interfaces that are up; the host name alone often maps to
    // 127.0.1.1 here, which would hide every real address.
    std::vector<uint32_t> addresses;
    bool listed = ListInterfaceAddresses(addresses);
    gSocketError = LastSocketFailure();
    if (!listed) return nullptr;
    gHostAddressText[0] = '\0';
    const size_t sepLength = strlen(separator);
    size_t total = 0;  // counts the skipped loopback addresses too
    size_t used = 0;
    for (uint32_t a : addresses) {
        const char* text = IpToText(&a);
        const size_t length = strlen(text);
        if (total + length + sepLength > HOST_TEXT_BYTES - 1) break;
        total += length + sepLength;
        if (std::strncmp(text, "127.", 4) == 0) continue;
        std::memcpy(gHostAddressText + used, text, length);
        std::memcpy(gHostAddressText + used + length, separator, sepLength);
        used += length + sepLength;
        gHostAddressText[used] = '\0';
        ++*count;
    }
    return gHostAddressText;
}

const char* IpToText(const uint32_t* addressNet)
{
    uint8_t b[4];
    std::memcpy(b, addressNet, 4);  // network order: the most significant byte first
    std::snprintf(gIpText, sizeof gIpText, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return gIpText;
}

uint32_t AddressIp(SocketAddress a) { return NetOrder32(a.address); }

uint16_t AddressPort(SocketAddress a) { return NetOrder16(a.port); }

SocketAddress MakeSocketAddress(int a, int b, int c, int d, int port)
{
    uint32_t host = uint32_t(a & 0xFF) << 24 | uint32_t(b & 0xFF) << 16 | uint32_t(c & 0xFF) << 8 | uint32_t(d & 0xFF);
    return SocketAddress{NetOrder32(host), NetOrder16(uint16_t(port))};
}

SocketAddress SocketNoOp() { return SocketAddress{0, 0}; }

const char* SocketErrorText()
{
    const int code = gSocketError;
    const char* text = SocketErrorMessage(code);
    if (!*text) {
        gSocketErrorText[0] = '\0';
        return gSocketErrorText;
    }
    std::snprintf(gSocketErrorText, sizeof gSocketErrorText, "%d %.511s", code, text);
    return gSocketErrorText;
}
