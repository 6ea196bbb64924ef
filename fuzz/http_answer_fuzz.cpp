// libFuzzer target for the handling of HTTP answers: the answer split into reads the input
// chooses must give the same header end, Content-Length and bounded text as the answer read
// whole, and the text never exceeds its room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/http.h"

namespace {

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

struct Result {
    bool headerDone;
    int64_t contentLength;
    std::string body;
    std::string text;
};

// Feeds the answer in reads of the given sizes (cycled; 0 means one byte).
Result Feed(const uint8_t* p, size_t n, const uint8_t* sizes, size_t sizeCount, int64_t room)
{
    HttpAnswerState state;
    HttpTextSink sink;
    sink.room = room;
    Result r{};
    size_t at = 0;
    for (size_t k = 0; at < n; ++k) {
        size_t size = sizeCount ? sizes[k % sizeCount] : n;
        if (size == 0) size = 1;
        size = std::min(size, n - at);
        const char* read = reinterpret_cast<const char*>(p + at);
        const int header = state.headerDone ? 0 : HttpScanHeader(state, read, int(size));
        Check(header >= 0 && size_t(header) <= size);
        if (state.headerDone) {
            r.body.append(read + header, size - size_t(header));
            HttpCopyPiece(sink, read + header, int(size) - header);
        }
        at += size;
    }
    r.headerDone = state.headerDone;
    r.contentLength = state.contentLength;
    r.text = sink.text;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t sizeCount = data[0] % 8;
    const int64_t room = data[1] % 64;
    if (size < 2 + sizeCount) return 0;
    const uint8_t* sizes = data + 2;
    const uint8_t* answer = sizes + sizeCount;
    const size_t n = size - 2 - sizeCount;

    const Result whole = Feed(answer, n, nullptr, 0, room);
    const Result split = Feed(answer, n, sizes, sizeCount, room);
    Check(whole.headerDone == split.headerDone);
    Check(whole.contentLength == split.contentLength);
    Check(whole.body == split.body);
    Check(whole.text == split.text);
    // The text is the body's start, up to a NUL, within room less one byte.
    Check(int64_t(split.text.size()) <= std::max<int64_t>(0, room - 1));
    Check(split.body.compare(0, split.text.size(), split.text) == 0);
    Check(std::memchr(split.text.data(), '\0', split.text.size()) == nullptr);
    return 0;
}
