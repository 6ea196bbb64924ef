// The string record: ownership, growth, assignment, the platform-writer protocol,
// substring and the Latin-1 wide conversions. Number text lives in string_ops.cpp.
#include "core/basic_string.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

const char kEmptyText[1] = "";

// A buffer larger than the 32-bit capacity field can describe is an allocation failure.
uint32_t CapacityFor(uint64_t need)
{
    uint64_t cap = ((need + 1) & ~uint64_t{15}) + 16;
    if (cap > UINT32_MAX) throw std::bad_alloc();
    return static_cast<uint32_t>(cap);
}

bool Owned(const char* p)
{
    return p != nullptr && p != gSharedEmptyText;
}

void Release(char* p)
{
    if (Owned(p)) delete[] p;
}

size_t RawLength(const char* text)
{
    return text ? std::strlen(text) : 0;
}

}  // namespace

// Constant-initialized, so strings built by other globals' constructors can use it.
char* const gSharedEmptyText = const_cast<char*>(kEmptyText);
wchar_t gWideScratch[WIDE_SCRATCH_CHARS];

// ---- Construction and destruction ----

BasicString::BasicString() : buf(gSharedEmptyText), cap(0), len(0) {}

BasicString::BasicString(const char* text) : buf(gSharedEmptyText), cap(0), len(0)
{
    size_t n = RawLength(text);
    if (n == 0) return;
    if (n >= UINT32_MAX) throw std::bad_alloc();
    Reserve(static_cast<uint32_t>(n), false);
    std::memcpy(buf, text, n);
    len = static_cast<uint32_t>(n);
    buf[len] = '\0';
}

BasicString::BasicString(const BasicString& other) : buf(gSharedEmptyText), cap(0), len(0)
{
    if (other.len == 0) return;
    Reserve(other.len, false);
    std::memcpy(buf, other.buf, other.len);
    len = other.len;
    buf[len] = '\0';
}

BasicString::BasicString(BasicString&& other) noexcept : buf(other.buf), cap(other.cap), len(other.len)
{
    other.buf = gSharedEmptyText;
    other.cap = 0;
    other.len = 0;
}

BasicString::BasicString(const wchar_t* text) : buf(gSharedEmptyText), cap(0), len(0)
{
    *this = text;
}

BasicString::~BasicString()
{
    Clear();
}

void BasicString::Clear()
{
    Release(buf);
    buf = gSharedEmptyText;
    cap = 0;
    len = 0;
}

// ---- Assignment ----

BasicString& BasicString::operator=(const BasicString& other)
{
    if (buf == other.buf) return *this;
    if (other.len == 0) {
        if (Owned(buf)) buf[0] = '\0';
        len = 0;
        return *this;
    }
    Reserve(other.len, false);
    len = other.len;
    std::memcpy(buf, other.buf, len);
    buf[len] = '\0';
    return *this;
}

// Takes the other buffer only where a copy would have reallocated anyway; otherwise
// copies into the buffer held, so an empty or short source keeps it as copying does.
BasicString& BasicString::operator=(BasicString&& other) noexcept
{
    if (this == &other) return *this;
    if (other.len == 0 || uint64_t{cap} >= uint64_t{other.len} + 1) {
        if (other.len == 0) {
            if (Owned(buf)) buf[0] = '\0';
            len = 0;
        } else {
            std::memcpy(buf, other.buf, other.len);
            len = other.len;
            buf[len] = '\0';
        }
        other.Clear();
        return *this;
    }
    Release(buf);
    buf = other.buf;
    cap = other.cap;
    len = other.len;
    other.buf = gSharedEmptyText;
    other.cap = 0;
    other.len = 0;
    return *this;
}

void BasicString::operator=(const char* text)
{
    // The copy is made before the old buffer goes, so text may point into it.
    BasicString fresh(text);
    std::swap(buf, fresh.buf);
    std::swap(cap, fresh.cap);
    std::swap(len, fresh.len);
}

void BasicString::AssignExact(const char* text)
{
    size_t n = RawLength(text);
    if (n == 0) {
        Clear();
        return;
    }
    if (n >= UINT32_MAX) throw std::bad_alloc();
    // Copy before releasing: the source may lie in the old buffer.
    char* exact = new char[n + 1];
    std::memcpy(exact, text, n);
    exact[n] = '\0';
    Release(buf);
    buf = exact;
    cap = static_cast<uint32_t>(n + 1);
    len = static_cast<uint32_t>(n);
}

// Latin-1: a code point up to 0xFF is its byte; anything else becomes '?'.
void BasicString::operator=(const wchar_t* text)
{
    if (text == nullptr) text = L"";
    size_t n = std::wcslen(text) + 1;
    if (n >= UINT32_MAX) throw std::bad_alloc();
    Reserve(static_cast<uint32_t>(n), false);
    uint32_t i = 0;
    for (; text[i] != L'\0'; ++i) {
        wchar_t w = text[i];
        buf[i] = (w >= 0 && w <= 0xFF) ? static_cast<char>(static_cast<unsigned char>(w)) : '?';
    }
    buf[i] = '\0';
    len = i;
}

// ---- Growth and platform writers ----

void BasicString::Reserve(uint32_t need, bool keep)
{
    if (need == 0) return;
    if (uint64_t{cap} >= uint64_t{need} + 1) return;
    uint32_t newCap = CapacityFor(need);
    char* fresh = new char[newCap];
    if (keep && len > 0 && buf != nullptr) {
        std::memcpy(fresh, buf, len);
        fresh[len] = '\0';
    } else {
        std::memset(fresh, 0, 4);
    }
    Release(buf);
    buf = fresh;
    cap = newCap;
}

void BasicString::ReserveForAppend(uint32_t total)
{
    if (uint64_t{cap} >= uint64_t{total} + 1) return;
    uint64_t need = total;
    if (cap >= STRING_GEOMETRIC_FROM) {
        // Half as much again, but never so much that a text which fits is refused.
        uint64_t grown = std::min<uint64_t>(uint64_t{cap} + cap / 2, UINT32_MAX - 32);
        need = std::max(need, grown);
    }
    Reserve(static_cast<uint32_t>(need), true);
}

char* BasicString::WritableBuffer(int n)
{
    // At least one byte, so the caller never receives the read-only shared text.
    Reserve(n < 1 ? 1u : static_cast<uint32_t>(n), true);
    return buf;
}

void BasicString::SyncLength()
{
    len = 0;
    if (cap == 0 || buf == nullptr || buf[0] == '\0') return;
    const void* nul = std::memchr(buf + 1, '\0', cap - 1);
    len = nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - buf) : cap;
    if (len >= cap) {
        // A writer filled every byte: the last one gives way to the NUL.
        buf[cap - 1] = '\0';
        len = cap - 1;
    }
}

void BasicString::AppendChar(char c)
{
    ReserveForAppend(len + 1);
    buf[len] = c;
    buf[len + 1] = '\0';
    ++len;
}

// ---- Queries and pieces ----

int BasicString::TextLength() const
{
    size_t n = RawLength(buf);
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

bool BasicString::EqualBytes(const BasicString& a, const BasicString& b)
{
    if (a.len != b.len) return false;
    return a.len == 0 || std::memcmp(a.buf, b.buf, a.len) == 0;
}

void BasicString::Truncate(int n)
{
    if (n < 0 || static_cast<uint32_t>(n) >= len) return;
    len = static_cast<uint32_t>(n);
    buf[len] = '\0';
}

wchar_t* BasicString::ToWideStatic() const
{
    uint32_t i = 0;
    if (buf != nullptr) {
        for (; i < len && i < WIDE_SCRATCH_CHARS - 1 && buf[i] != '\0'; ++i)
            gWideScratch[i] = static_cast<unsigned char>(buf[i]);
    }
    gWideScratch[i] = L'\0';
    return gWideScratch;
}

BasicString Substring(const BasicString& s, int start, int count)
{
    BasicString result;
    // 64-bit, so start + count cannot wrap for "the rest" calls with INT_MAX.
    int64_t length = s.len;
    int64_t first = start;
    int64_t n = count < 0 ? length : count;
    if (first + n > length) n = length - first;
    if (n < 1 || first >= length || first < 0) return result;
    result.Reserve(static_cast<uint32_t>(n + 1), true);
    std::memcpy(result.buf, s.buf + first, static_cast<size_t>(n));
    result.len = static_cast<uint32_t>(n);
    result.buf[result.len] = '\0';
    return result;
}

void* CopyBytes(void* dst, const void* src, uint32_t n)
{
    if (n != 0) std::memcpy(dst, src, n);
    return dst;
}
