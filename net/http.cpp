// HTTP/1.0 GET: the request, the header skipped up to its first empty line (only its
// Content-Length is read), the body to a replacement file or a bounded text.
#include "net/http.h"

#include <algorithm>
#include <cstring>

#include "files/memory_files.h"
#include "net/sockets.h"
#include "platform/ascii_case.h"
#include "platform/file_ops.h"
#include "platform/files.h"

namespace {

constexpr char CONTENT_LENGTH[] = "content-length";
constexpr int64_t LENGTH_CAP = int64_t(1) << 53;  // larger values read as this

// A "Content-Length: digits" line (name without regard to case); its value, else -1.
int64_t ContentLengthOf(const char* line, int n)
{
    const int nameLength = int(sizeof CONTENT_LENGTH) - 1;
    if (n <= nameLength) return -1;
    for (int i = 0; i < nameLength; ++i) {
        if (FoldAsciiCase(static_cast<unsigned char>(line[i])) != CONTENT_LENGTH[i]) return -1;
    }
    int at = nameLength;
    while (at < n && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= n || line[at++] != ':') return -1;
    while (at < n && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= n || line[at] < '0' || line[at] > '9') return -1;
    int64_t value = 0;
    for (; at < n && line[at] >= '0' && line[at] <= '9'; ++at) value = std::min(LENGTH_CAP, value * 10 + (line[at] - '0'));
    while (at < n && (line[at] == ' ' || line[at] == '\t')) ++at;
    return at == n ? value : -1;
}

void EndHeaderLine(HttpAnswerState& s)
{
    if (!s.lineTooLong) {
        const int64_t value = ContentLengthOf(s.line, s.lineLength);
        if (value >= 0) s.contentLength = value;
    }
    s.lineLength = 0;
    s.lineTooLong = false;
}

// The download's state from the connect to the result.
struct Download {
    int slot = -1;
    bool started = false;  // the socket layer's reference is held
    FileReplacement file;
    bool hasFile = false;
    HttpTextSink* text = nullptr;
    HttpAnswerState answer;
    int64_t bodyBytes = 0;
    bool answered = false;  // bytes of the answer came

    bool TakeBody(const char* piece, int n)
    {
        bodyBytes += n;
        if (text) HttpCopyPiece(*text, piece, n);
        return !hasFile || n <= 0 || FileWrite(file.fd, piece, n) == n;
    }

    void Release()
    {
        if (slot != -1) SocketClose(slot);
        slot = -1;
        if (started) SocketsShutdown();
        started = false;
    }

    // Closes the slot, gives the reference back and drops an unfinished file; 0.
    int CleanUp()
    {
        // The reason survives the clean-up.
        const int error = GetSocketError();
        Release();
        SetSocketError(error);
        if (hasFile) FileAbandonReplacement(file);
        return 0;
    }

    // A whole download: the new file replaces the target, and the socket error is 0 as the
    // layer's shutdown leaves it.
    int Succeed()
    {
        if (hasFile && !FileCommitReplacement(file)) {
            hasFile = false;  // the commit removed the new file
            return CleanUp();
        }
        hasFile = false;
        Release();
        SetSocketError(0);
        return 1;
    }

    // Reads until the server closes; 1 or 0 as HttpGet.
    int Receive(int silenceMs)
    {
        char buffer[HTTP_READ_BYTES + 1];
        for (;;) {
            int failure = 0;
            const int n = SocketReceiveNow(slot, buffer, HTTP_READ_BYTES, &failure);
            if (n == -2) {
                const int r = SocketsWaitReadable(&slot, 1, silenceMs);
                if (r == 0) SetSocketError(SOCKET_ERR_TIMED_OUT);
                if (r <= 0) return CleanUp();
                continue;
            }
            if (n == -1) return CleanUp();  // a reset included: 10054
            if (n == 0) {
                // An orderly close before the header or the announced body ended is a cut
                // transfer too (a close before any byte is an empty answer).
                const bool headerCut = answered && !answer.headerDone;
                if (headerCut || (answer.contentLength >= 0 && bodyBytes < answer.contentLength)) {
                    SetSocketError(SOCKET_ERR_RESET);
                    return CleanUp();
                }
                return Succeed();
            }
            answered = true;
            const int header = answer.headerDone ? 0 : HttpScanHeader(answer, buffer, n);
            if (answer.headerDone && !TakeBody(buffer + header, n - header)) return CleanUp();
        }
    }
};

}  // namespace

int HttpScanHeader(HttpAnswerState& s, const char* data, int n)
{
    for (int i = 0; i < n && !s.headerDone; ++i) {
        const char c = data[i];
        if (c == '\r') continue;
        if (c == '\n') {
            EndHeaderLine(s);
            if (++s.lineFeeds == 2) {
                s.headerDone = true;
                return i + 1;
            }
            continue;
        }
        s.lineFeeds = 0;
        if (s.lineLength < HTTP_HEADER_LINE_BYTES - 1) s.line[s.lineLength++] = c;
        else s.lineTooLong = true;
    }
    return s.headerDone ? 0 : n;
}

void HttpCopyPiece(HttpTextSink& sink, const char* piece, int n)
{
    if (n <= 0 || sink.room < 2) return;
    const int take = int(std::min<int64_t>(n, sink.room - 1));
    sink.room -= take;
    if (sink.ended) return;
    const char* nul = static_cast<const char*>(std::memchr(piece, '\0', size_t(take)));
    sink.text.append(piece, nul ? size_t(nul - piece) : size_t(take));
    sink.ended = nul != nullptr;
}

int HttpPort(int port)
{
    port &= 0xFFFF;
    return port == 0 ? HTTP_DEFAULT_PORT : port;
}

int HttpGet(const char* host, const char* path, int port, const char* fileName, HttpTextSink* text, int timeoutMs)
{
    Download d;
    d.text = text;
    const uint16_t p = uint16_t(HttpPort(port));
    if (fileName) {
        // A memory file is read-only; a target that cannot be made fails before anything is sent.
        if (IsMemoryFileName(fileName) || !FileBeginReplacement(fileName, d.file)) return 0;
        d.hasFile = true;
    }
    SocketsInit();
    d.started = true;
    const SocketAddress address = ResolveHost(host ? host : "", p);
    if (address.address == 0 && address.port == 0) return d.CleanUp();
    d.slot = SocketConnectTcp(address, timeoutMs);
    if (d.slot == -1) return d.CleanUp();
    SocketSetBlocking(d.slot, false);
    std::string request = "GET ";
    request += path ? path : "";
    request += " HTTP/1.0\r\nHost:";
    request += host ? host : "";
    request += "\r\nAccept: */*\r\nUser-Agent: Pelorix\r\n\r\n";
    if (SocketSend(d.slot, request.data(), int(request.size()), nullptr) < 1) return d.CleanUp();
    return d.Receive(ClampConnectTimeout(timeoutMs));
}

int HttpGetToFile(const BasicString& host, const BasicString& path, int port, const BasicString& fileName, int timeoutMs)
{
    return HttpGet(host.c_str(), path.c_str(), port, fileName.c_str(), nullptr, timeoutMs);
}

BasicString HttpGetToString(const BasicString& host, const BasicString& path, int port, int maxLength, int timeoutMs)
{
    // The text grows with the body, never beyond maxLength characters.
    HttpTextSink sink;
    sink.room = std::max<int64_t>(0, int64_t(maxLength) + 1);
    BasicString out;
    if (HttpGet(host.c_str(), path.c_str(), port, nullptr, &sink, timeoutMs) == 1 && !sink.text.empty()) {
        out = sink.text.c_str();
    }
    return out;
}
