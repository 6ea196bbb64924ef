// The session commands of the program interface: host or join a session, create players,
// send and receive texts, ask the host about players, end the session. Each command works on
// a session record; the forms without one use gNetSession (and fail without it).
#pragma once
#include "core/basic_string.h"
#include "net/session.h"

// Registrations and requests poll this many times, this far apart, for their answer.
inline constexpr int NET_ANSWER_POLLS = 250;
inline constexpr int NET_ANSWER_POLL_MS = 20;
// Hosting and joining connect within this long.
inline constexpr int NET_CONNECT_WAIT_MS = 5000;
// NetGetPlayerName gives at most this many characters.
inline constexpr int NET_NAME_ANSWER_MAX = 255;

extern int gNetLastSender;  // from of the last text NetReceiveText took

// 1 when hosting started on port (below 1: 27910; else its low 16 bits), else 0.
int NetHostSession(NetSession& session, int port);
int NetHostSession(int port);
// 1 when the host at host:port answered the handshake, else 0 (no session left running).
int NetJoinSession(NetSession& session, const char* host, int port);
int NetJoinSession(const BasicString& host, int port);
// Ends the session within 5 s: SocketsShutdown's result when this call gave the socket
// reference back, else 0.
int NetSessionEnd(NetSession& session);
int NetSessionEnd();
int NetSessionRunning(NetSession& session);
int NetSessionRunning();
void NetSetAcceptPlayers(NetSession& session, int flag);
void NetSetAcceptPlayers(int flag);
// Registers a local player (null name: the process's query player); its id, 0 on failure.
int NetRegister(NetSession& session, const char* name);
int NetCreatePlayer(NetSession& session, const char* name);
int NetCreatePlayer(const BasicString& name);
// A leave for id (0 and ids from 0xFF00 up are ignored); the local record stays.
void NetPlayerLeave(NetSession& session, int id);
void NetPlayerLeave(int id);
// A text from one player to another (to 0: every named player). 1 when the kernel took it;
// 0 without a session or for a text over 1024 bytes.
int NetSendText(NetSession& session, int from, int to, const BasicString& text);
int NetSendText(int from, int to, const BasicString& text);
// The oldest text for the local player id, "" when none (gNetLastSender then unchanged).
BasicString NetReceiveText(NetSession& session, int id);
BasicString NetReceiveText(int id);
int NetLastSender();
// The number of named players; 0 on failure and at once without a session.
int NetGetPlayerCount(NetSession& session);
int NetGetPlayerCount();
// The id of the n-th named player (from 0); 0 on failure.
int NetGetPlayerId(NetSession& session, int n);
int NetGetPlayerId(int n);
// The name of player id; "NO_DATA" on failure.
BasicString NetGetPlayerName(NetSession& session, int id);
BasicString NetGetPlayerName(int id);
// The newest id among the players who left (host only); 0 when none.
int NetPopLeftPlayer(NetSession& session);
int NetPopLeftPlayer();
