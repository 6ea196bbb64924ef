// String functions on BasicString and raw texts; every search goes through FindBytes.
#include "core/string_functions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/saturate.h"
#include "platform/ascii_case.h"

namespace {

// A double has at most 1074 fractional digits, so more decimals only add zeros.
constexpr int MAX_PRINTED_DECIMALS = 1100;
// Sign, 309 integer digits, point and the capped decimals fit.
constexpr int PRINT_SCRATCH = 1536;
// The room FormatFixed asks Reserve for; BoundedWriter then stops at cap - 1, so a result longer
// than the buffer's room is cut there.
constexpr uint32_t FORMAT_ROOM = 128;

// A null text counts as empty, so the raw-text search overloads pass length 0 and FindBytes
// answers -1.
uint32_t RawLength(const char* text)
{
    return text ? static_cast<uint32_t>(std::strlen(text)) : 0;
}

// A negative start searches from 0, and a start at or past the end gives -1. The offset found in
// the tail is shifted back by start: "abcabc", "c", start 3 searches "abc", finds 2 and returns 5.
int64_t FindFromBytes(const char* hay, uint32_t hayLen, const char* needle, uint32_t needleLen, int64_t start)
{
    if (start < 0) start = 0;
    if (start >= hayLen) return -1;
    const uint32_t from = static_cast<uint32_t>(start);
    const int64_t found = FindBytes(hay + from, hayLen - from, needle, needleLen);
    return found < 0 ? -1 : found + start;
}

// A negative index means the last position where the needle still fits (hayLen - needleLen).
// Forward searches, each one byte past the previous hit, keep the last hit not beyond that limit:
// "aaaa", "aa", index -1 gives limit 2, hits 0, 1, 2, result 2. A needle longer than the text
// makes the limit negative, so the result is -1.
int64_t FindLastBytes(const char* hay, uint32_t hayLen, const char* needle, uint32_t needleLen, int64_t index)
{
    int64_t limit = index;
    if (limit < 0) limit = static_cast<int64_t>(hayLen) - needleLen;
    if (limit < 0) return -1;
    int64_t last = -1;
    uint32_t p = 0;
    for (;;) {
        const int64_t offset = FindBytes(hay ? hay + p : hay, hayLen - p, needle, needleLen);
        if (offset < 0) break;
        const int64_t found = p + offset;
        if (found > limit) break;
        last = found;
        p = static_cast<uint32_t>(found) + 1;  // overlapping occurrences count
    }
    return last;
}

// An empty set matches nothing. memchr runs over len bytes, so a zero byte inside the set counts
// as a member.
bool InSet(char c, const BasicString& set)
{
    return set.len > 0 && std::memchr(set.buf, c, set.len) != nullptr;
}

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char LowerAscii(char c)
{
    return static_cast<char>(FoldAsciiCase(static_cast<unsigned char>(c)));
}

// Any other character gives its own code read as signed char. HexPairToByte takes that value as it
// stands, so 'G' and '0' give 71 * 16 = 1136.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return static_cast<signed char>(c);
}

// Writes into a fixed buffer and silently drops what does not fit.
struct BoundedWriter {
    // Room for bytes; in FormatFixed limit is cap - 1, which keeps one slot for the terminator.
    char* out;
    uint32_t limit;
    uint32_t used = 0;

    // A zero or negative count writes nothing.
    void Repeat(char c, int64_t count)
    {
        while (count-- > 0 && used < limit) out[used++] = c;
    }
    void Bytes(const char* text, uint32_t n)
    {
        // used never passes limit, so limit - used cannot wrap, and take is what still fits.
        const uint32_t take = std::min(n, limit - used);
        std::memcpy(out + used, text, take);
        used += take;
    }
};

// Boyer-Moore-Horspool over one needle (at least one byte): the window moves by the distance
// of its last byte from the needle's end. The skip table is built once for every search.
class ByteSearch {
public:
    // A byte not among the first m_ - 1 bytes shifts by the whole length. Later positions
    // overwrite earlier ones, so each byte keeps its distance to the end from its last position
    // before the final byte. For "abcab" that gives a = 1, c = 2, b = 3, and every other byte 5.
    ByteSearch(const char* needle, uint32_t length)
        : pat_(reinterpret_cast<const unsigned char*>(needle)), m_(length)
    {
        for (uint32_t& entry : skip_) entry = m_;
        for (uint32_t i = 0; i + 1 < m_; ++i) skip_[pat_[i]] = m_ - 1 - i;
    }

    // Offset of the first occurrence in the haystack, or -1.
    int64_t In(const char* haystack, uint32_t length) const
    {
        // The loop runs while a whole window fits. Each round compares the window's last byte,
        // then walks left through the rest. Whether or not the window matched, it moves by the
        // skip of its last byte, which is at least 1, so the search ends.
        const auto* hay = reinterpret_cast<const unsigned char*>(haystack);
        uint32_t offset = 0;
        while (length - offset >= m_) {
            const unsigned char c = hay[offset + m_ - 1];
            if (c == pat_[m_ - 1]) {
                uint32_t i = m_ - 1;
                while (i > 0 && hay[offset + i - 1] == pat_[i - 1]) --i;
                if (i == 0) return offset;
            }
            offset += skip_[c];
        }
        return -1;
    }

private:
    // Only the pointer is kept, so the needle's bytes must outlive the search object.
    const unsigned char* pat_;
    uint32_t m_;
    uint32_t skip_[256];
};

}  // namespace

// --- Search ---

int64_t FindBytes(const char* haystack, uint32_t haystackLength, const char* needle, uint32_t needleLength)
{
    // An empty needle or a null pointer gives -1. When the lengths are equal, one memcmp decides
    // and no skip table is built.
    if (needleLength == 0 || !haystack || !needle) return -1;
    if (haystackLength < needleLength) return -1;
    if (haystackLength == needleLength) return std::memcmp(haystack, needle, needleLength) == 0 ? 0 : -1;
    return ByteSearch(needle, needleLength).In(haystack, haystackLength);
}

// All four overloads only pick lengths: strlen for raw texts (0 for null) and len for BasicString.
int64_t FindFrom(const char* haystack, const char* needle, int64_t start)
{
    return FindFromBytes(haystack, RawLength(haystack), needle, RawLength(needle), start);
}

int64_t FindFrom(const char* haystack, const BasicString& needle, int64_t start)
{
    return FindFromBytes(haystack, RawLength(haystack), needle.buf, needle.len, start);
}

int64_t FindFrom(const BasicString& haystack, const char* needle, int64_t start)
{
    return FindFromBytes(haystack.buf, haystack.len, needle, RawLength(needle), start);
}

int64_t FindFrom(const BasicString& haystack, const BasicString& needle, int64_t start)
{
    return FindFromBytes(haystack.buf, haystack.len, needle.buf, needle.len, start);
}

int64_t FindLastUpTo(const char* haystack, const char* needle, int64_t index)
{
    return FindLastBytes(haystack, RawLength(haystack), needle, RawLength(needle), index);
}

int64_t FindLastUpTo(const char* haystack, const BasicString& needle, int64_t index)
{
    return FindLastBytes(haystack, RawLength(haystack), needle.buf, needle.len, index);
}

int64_t FindLastUpTo(const BasicString& haystack, const char* needle, int64_t index)
{
    return FindLastBytes(haystack.buf, haystack.len, needle, RawLength(needle), index);
}

int64_t FindLastUpTo(const BasicString& haystack, const BasicString& needle, int64_t index)
{
    return FindLastBytes(haystack.buf, haystack.len, needle.buf, needle.len, index);
}

// --- Replace ---

// One pass over the text: each occurrence is found after the previous one, the
// replacement is never searched again (so 'a' -> 'aa' ends), and the result only grows.
BasicString ReplaceAll(const BasicString& text, const BasicString& find, const BasicString& replacement)
{
    // An empty find, or one longer than the text, returns the text unchanged.
    if (find.len == 0 || find.len > text.len) return text;
    const ByteSearch search(find.buf, find.len);
    // With equal lengths, the copy is overwritten in place and needs no growth. Scanning resumes
    // after the written replacement.
    if (find.len == replacement.len) {
        BasicString result(text);
        for (uint32_t scan = 0; scan < result.len;) {
            const int64_t offset = search.In(result.buf + scan, result.len - scan);
            if (offset < 0) break;
            const uint32_t pos = scan + static_cast<uint32_t>(offset);
            CopyBytes(result.buf + pos, replacement.buf, replacement.len);
            scan = pos + replacement.len;
        }
        return result;
    }
    // Otherwise the result is assembled from each gap and replacement: "aXbX" with "X" -> "yy"
    // gives "ayybyy".
    BasicString result;
    uint32_t scan = 0;
    while (scan < text.len) {
        const int64_t offset = search.In(text.buf + scan, text.len - scan);
        if (offset < 0) break;
        const uint32_t pos = scan + static_cast<uint32_t>(offset);
        result.AppendBytes(text.buf + scan, pos - scan);
        result.AppendBytes(replacement.buf, replacement.len);
        scan = pos + find.len;
    }
    // scan is still 0 only when nothing was found, because every hit moves it by at least
    // find.len.
    if (scan == 0) return text;  // no occurrence
    result.AppendBytes(text.buf + scan, text.len - scan);
    return result;
}

BasicString Replace(const BasicString& text, const BasicString& find, const BasicString& replacement)
{
    return ReplaceAll(text, find, replacement);
}

// --- Character sets ---

const char* FirstCharInSet(const char* text, const char* set)
{
    // A null text or set gives nullptr. The loop stops at the terminator, so strchr never looks
    // for the zero byte.
    if (!text || !set) return nullptr;
    for (const char* p = text; *p; ++p)
        if (std::strchr(set, *p)) return p;
    return nullptr;
}

const char* FirstCharNotInSet(const char* text, const char* set)
{
    if (!text) return nullptr;
    // A null set counts as empty, so the first character is returned.
    if (!set) set = "";
    for (const char* p = text; *p; ++p)
        if (!std::strchr(set, *p)) return p;
    return nullptr;
}

// --- Case ---

void ToUpperInPlace(BasicString& s)
{
    // Runs over len bytes, so bytes after an embedded zero change too.
    for (uint32_t i = 0; i < s.len; ++i) s.buf[i] = UpperAscii(s.buf[i]);
}

void ToLowerInPlace(BasicString& s)
{
    for (uint32_t i = 0; i < s.len; ++i) s.buf[i] = LowerAscii(s.buf[i]);
}

BasicString ToUpperCopy(const BasicString& s)
{
    BasicString copy(s);
    ToUpperInPlace(copy);
    return copy;
}

BasicString ToLowerCopy(const BasicString& s)
{
    BasicString copy(s);
    ToLowerInPlace(copy);
    return copy;
}

// --- Trimming ---

BasicString TrimLeftSet(const BasicString& text, const BasicString& set)
{
    // A text made only of set bytes gives an empty string. With nothing to trim, the text is
    // returned as it is.
    uint32_t first = 0;
    while (first < text.len && InSet(text.buf[first], set)) ++first;
    if (first == text.len) return BasicString();
    if (first == 0) return text;
    return Substring(text, static_cast<int>(first), -1);
}

BasicString TrimRightSet(const BasicString& text, const BasicString& set)
{
    // The same three outcomes as TrimLeftSet, taken from the end.
    uint32_t end = text.len;  // one past the last kept byte
    while (end > 0 && InSet(text.buf[end - 1], set)) --end;
    if (end == 0) return BasicString();
    if (end == text.len) return text;
    return Substring(text, 0, static_cast<int>(end));
}

void TrimControlTail(BasicString& s)
{
    // Compared unsigned, so Latin-1 letters (0x80 and up) stop the trim.
    while (s.len > 0 && static_cast<unsigned char>(s.buf[s.len - 1]) <= 0x1F) {
        // Each removed byte becomes a terminator, so buf stays zero-terminated at len.
        s.buf[s.len - 1] = '\0';
        --s.len;
    }
}

// --- Codes and numbers ---

int HexPairToByte(char high, char low)
{
    // '4' and '1' give 4 * 16 + 1 = 65.
    return HexValue(high) * 16 + HexValue(low);
}

int CharCode(const BasicString& s)
{
    // A null buffer gives 0. Otherwise the first byte is read unsigned, so 0xE9 gives 233.
    return s.buf ? static_cast<unsigned char>(s.buf[0]) : 0;
}

BasicString CharFromCode(int code)
{
    static BasicString scratch("x");  // released at exit by its destructor
    // Only the low 8 bits count: 321 gives 65, 'A'. Every call rewrites the same one-byte static
    // string.
    scratch.buf[0] = static_cast<char>(code & 0xFF);
    return scratch;
}

BasicString FormatFixed(double width, double decimals, double value)
{
    static BasicString print;  // released at exit by its destructor
    // A positive width pads on the left and a negative one on the right. Negative decimals count
    // as 0. At most 1100 decimals are printed; the rest are appended as '0' characters. Width 8,
    // decimals 2 and 3.14159 print "3.14" and four spaces before it.
    const int fieldWidth = SaturateToInt(width);
    const int places = std::max(0, SaturateToInt(decimals));
    const int printed = std::min(places, MAX_PRINTED_DECIMALS);

    char digits[PRINT_SCRATCH];
    int n = std::snprintf(digits, sizeof digits, "%.*f", printed, value);
    // A failed snprintf (-1) becomes 0 bytes, and a length past the scratch is cut to what it
    // holds.
    n = std::clamp(n, 0, PRINT_SCRATCH - 1);

    // Padding comes from the full width and length, as the unbounded format would print them.
    const int64_t zeros = static_cast<int64_t>(places) - printed;
    const int64_t fullLength = n + zeros;
    // Negated in 64 bits, so a width of INT_MIN does not overflow.
    const int64_t fieldAbs = fieldWidth < 0 ? -static_cast<int64_t>(fieldWidth) : fieldWidth;
    const int64_t pad = std::max<int64_t>(0, fieldAbs - fullLength);

    print.Reserve(FORMAT_ROOM, true);
    BoundedWriter out{print.buf, print.cap - 1};
    if (fieldWidth > 0) out.Repeat(' ', pad);
    out.Bytes(digits, static_cast<uint32_t>(n));
    out.Repeat('0', zeros);
    if (fieldWidth < 0) out.Repeat(' ', pad);
    print.buf[out.used] = '\0';
    print.SyncLength();
    return print;
}
