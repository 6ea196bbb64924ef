// The socket commands of the program interface, over the socket table. Slot numbers from a
// program are checked: one outside 0..1023 gives the command's failure result and 10038.
#pragma once
#include "core/basic_string.h"

// 1 when the socket layer started (or was started already), else 0.
int SockInit();
// SocketsShutdown's result.
int SockShutdown();
// A TCP listener on port's low 16 bits; the slot or -1.
int SockListen(int port);
// Resolves host and connects within ms; the slot or -1.
int SockConnect(const BasicString& host, int port, int ms);
// A waiting connection; peerIp gets its address in host order. The slot or -1.
int SockAccept(int slot, int& peerIp);
// The string's bytes on a TCP slot; the count sent or -1 (a UDP slot: -1).
int SockSend(int slot, const BasicString& data);
// A UDP socket on port's low 16 bits (0: unbound); the slot or -1.
int SockOpenUdp(int port);
// The string as one datagram to the host-order address and port; the count or -1.
int SockSendUdp(int slot, const BasicString& data, int ip, int port);
// One read of at most size bytes into out (its bytes, or "" when none came). The count,
// 0 for a close, -2 when nothing waits, -1 on failure (a negative size: 10022).
int SockReceive(int slot, BasicString& out, int size);
// The host-order address of a name; -1 when unresolved.
int SockHostIp(const BasicString& host);
// The dotted text of a host-order address.
BasicString SockIpText(int ip);
// 1 when the slot was closed, else 0.
int SockClose(int slot);
// 0, or -1 for a slot that is not in use.
int SockSetBlocking(int slot, int blocking);
int SockStubA(int slot);
int SockStubB(int slot);
// This machine's non-loopback addresses separated by "|"; "" when there are none.
BasicString NetLocalIpList();
// The text of the last socket error ("code text\r\n"), or "".
BasicString NetErrorText();
