// Placeholders of the socket operations: no socket can be open yet, so nothing is sent or closed.
#include "net/sockets.h"

namespace {

SocketPlaceholderLog gLog;

}  // namespace

int SocketSend(int slot, const void* bytes, int length, const SocketAddress*)
{
    if (length <= 0 || !bytes) return 0;
    gLog.sends.push_back(std::to_string(slot) + ":" + std::string(static_cast<const char*>(bytes), length));
    return 0;
}

int SocketClose(int slot)
{
    gLog.closedSlots.push_back(slot);
    return 0;
}

int SocketsShutdown()
{
    ++gLog.shutdownCalls;
    return 0;
}

SocketPlaceholderLog& SocketPlaceholderCalls() { return gLog; }

void ResetSocketPlaceholderCalls() { gLog = SocketPlaceholderLog{}; }
