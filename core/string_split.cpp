// String splitting, URL percent-encoding, hexadecimal digits and the lenient UTF-8 decoder.
#include "core/string_split.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char HEX_UPPER[] = "0123456789ABCDEF";
const char HEX_LOWER[] = "0123456789abcdef";

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unreserved(unsigned char b)
{
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// A result too long for a string's 32-bit length is an allocation failure, as in BasicString.
uint32_t CheckedLength(uint64_t n)
{
    if (n >= UINT32_MAX - 16) throw std::bad_alloc();
    return static_cast<uint32_t>(n);
}

}  // namespace

// ---- Splitting ----

int SplitString(const BasicString& text, DimArray<BasicString>& out, const BasicString& delimiters,
                int dropEmpty)
{
    // The text is copied first, so it may be an element of out itself.
    static BasicString copy;
    static BasicString segment;
    copy = text;
    bool isDelimiter[256] = {};
    for (const char* d = delimiters.buf; *d != '\0'; d++) isDelimiter[static_cast<unsigned char>(*d)] = true;

    out.Redim(0, 0, 0, 0);  // empty, storage kept for reuse
    const char* c = copy.buf;
    const char* end = copy.buf + copy.len;
    while (c < end) {
        if (dropEmpty) {
            const char* d = c;
            while (isDelimiter[static_cast<unsigned char>(*d)]) d++;
            if (*d != '\0') c = d;  // only delimiters left: c stays put
        }
        if (*c == '\0') break;
        const char* r = c;
        while (*r != '\0' && !isDelimiter[static_cast<unsigned char>(*r)]) r++;
        uint32_t n = static_cast<uint32_t>(r - c);
        if (n > 0 || !dropEmpty) {
            segment.Reserve(n + 1, false);
            std::memcpy(segment.buf, c, n);
            segment.buf[n] = '\0';
            segment.len = n;
            out.Push(segment);
        }
        if (*r == '\0') break;  // the rest was the last segment
        c = r + 1;
    }
    return out.Bound(0);
}

// ---- URL encoding ----

BasicString UrlEncode(const BasicString& text)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text.buf);
    uint64_t total = 0;
    for (uint32_t i = 0; i < text.len; i++) total += Unreserved(in[i]) ? 1 : in[i] >= 0x80 ? 6 : 3;
    BasicString result;
    if (total == 0) return result;
    result.Reserve(CheckedLength(total), false);
    char* o = result.buf;
    for (uint32_t i = 0; i < text.len; i++) {
        unsigned char b = in[i];
        if (Unreserved(b)) {
            *o++ = static_cast<char>(b);
        } else if (b >= 0x80) {  // the Latin-1 code point as two UTF-8 bytes
            o += std::snprintf(o, 7, "%%%02x%%%02x", b < 0xC0 ? 0xC2 : 0xC3, 0x80 | (b & 0x3F));
        } else {
            o += std::snprintf(o, 4, "%%%02x", b);
        }
    }
    *o = '\0';
    result.len = static_cast<uint32_t>(total);
    return result;
}

BasicString UrlDecode(const BasicString& text)
{
    BasicString result;
    if (text.len == 0) return result;
    result.Reserve(text.len, false);  // never longer than the text
    const char* in = text.buf;
    uint32_t n = 0;
    for (uint32_t j = 0; j < text.len;) {
        char c = in[j];
        if (c == '%') {
            // Two bytes must remain before the digits are read.
            int high = j + 2 < text.len ? HexValue(in[j + 1]) : -1;
            int low = high >= 0 ? HexValue(in[j + 2]) : -1;
            if (low >= 0) {
                result.buf[n++] = static_cast<char>(16 * high + low);
                j += 3;
            } else {
                j += 2;  // the '%' and the byte after it are dropped
            }
        } else {
            result.buf[n++] = c == '+' ? ' ' : c;
            j++;
        }
    }
    result.buf[n] = '\0';
    result.len = n;
    DecodeUtf8InPlace(result);
    return result;
}

// ---- Hexadecimal and UTF-8 ----

BasicString HexEncode(const unsigned char* bytes, int count, int upper)
{
    BasicString result;
    if (count <= 0 || bytes == nullptr) return result;
    const char* digits = upper ? HEX_UPPER : HEX_LOWER;
    uint32_t n = CheckedLength(2 * static_cast<uint64_t>(count));
    result.Reserve(n, false);
    for (int i = 0; i < count; i++) {
        result.buf[2 * i] = digits[bytes[i] >> 4];
        result.buf[2 * i + 1] = digits[bytes[i] & 15];
    }
    result.buf[n] = '\0';
    result.len = n;
    return result;
}

void DecodeUtf8InPlace(BasicString& text)
{
    // Every form yields at most one byte, so the decoding fits in the text's own buffer.
    if (text.len == 0) return;
    unsigned char* s = reinterpret_cast<unsigned char*>(text.buf);
    uint32_t length = text.len, o = 0;
    for (uint32_t i = 0; i < length;) {
        unsigned b = s[i];
        if (b < 0x80) {
            s[o++] = static_cast<unsigned char>(b);
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < length) {
            unsigned value = (b & 0x1F) << 6 | (s[i + 1] & 0x3F);
            s[o++] = value <= 255 ? static_cast<unsigned char>(value) : ' ';
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < length) {
            unsigned value = (b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
            s[o++] = value <= 255 ? static_cast<unsigned char>(value) : ' ';
            i += 3;
        } else {
            i += 1;  // continuation, 4-byte lead, or a form cut off by the end
        }
    }
    s[o] = '\0';
    text.SyncLength();  // the new text ends at its first NUL, as an assigned text does
}
