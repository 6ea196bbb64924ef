// HTTP/1.0 GET over one slot of the socket table: the body of the answer to a file, which
// replaces the target only when the download completed, or to a string. The header reader and
// the bounded body copy are plain functions over a sequence of reads.
#pragma once
#include <cstdint>
#include <string>

#include "core/basic_string.h"

inline constexpr int HTTP_DEFAULT_PORT = 80;
inline constexpr int HTTP_READ_BYTES = 1023;
inline constexpr int HTTP_HEADER_LINE_BYTES = 256;

// What the header seen so far tells, carried from one read to the next.
struct HttpAnswerState {
    int lineFeeds = 0;         // line feeds with nothing but carriage returns between them
    bool headerDone = false;
    int64_t contentLength = -1;  // -1: the header named none
    char line[HTTP_HEADER_LINE_BYTES] = {};
    int lineLength = 0;
    bool lineTooLong = false;  // the current line does not fit: it is skipped
};

// Reads header bytes of one read: the count of bytes that belong to the header (all n while
// the header goes on; the rest of the read is the body's first piece).
int HttpScanHeader(HttpAnswerState& state, const char* data, int n);

// A body copied as text into room bytes that count its terminating NUL: each piece while at
// least 2 bytes of room remain, cut to the room less one; the text ends at a NUL of the data.
struct HttpTextSink {
    std::string text;
    int64_t room = 0;
    bool ended = false;  // a NUL was met: later bytes only use up room
};
void HttpCopyPiece(HttpTextSink& sink, const char* piece, int n);

// The port's low 16 bits; 0 means 80.
int HttpPort(int port);

// Downloads path from host: the body goes to fileName (when given) and into text (when
// given). 1 when the request went out and the server closed in order after the whole body;
// 0 on every failure (gSocketError tells why: 10054 for a reset or a body shorter than its
// Content-Length, 10060 when nothing arrived for the time-out). timeoutMs limits the connect
// and every silence (1..30000; anything else 30000).
int HttpGet(const char* host, const char* path, int port, const char* fileName, HttpTextSink* text, int timeoutMs);

// The program's commands.
int HttpGetToFile(const BasicString& host, const BasicString& path, int port, const BasicString& fileName, int timeoutMs);
// At most maxLength characters of the body; "" when nothing arrived or the download failed.
BasicString HttpGetToString(const BasicString& host, const BasicString& path, int port, int maxLength, int timeoutMs);
