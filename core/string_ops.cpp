// String append, concatenation and comparisons, and the runtime's number-text rules:
// ints in decimal, doubles with 10 significant digits, text read by its decimal prefix.
#include "core/basic_string.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>

namespace {

const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

// len + n must leave room for the NUL in a 32-bit capacity.
uint32_t CombinedLength(uint32_t len, size_t n)
{
    // The sum is taken in 64 bits so it cannot wrap; len 4294967290 plus n 5 reaches UINT32_MAX
    // and throws, since len + 1 bytes would no longer fit a 32-bit capacity.
    uint64_t total = uint64_t{len} + n;
    if (total >= UINT32_MAX) throw std::bad_alloc();
    return static_cast<uint32_t>(total);
}

bool IsBlank(char c)
{
    // The six bytes are the blanks of the "C" locale, tested directly so no locale changes the
    // result.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the leading decimal number after the blanks at text[0..start); 0 when none.
// Only blanks, sign, digits, point and exponent: no hex, no "inf" or "nan".
size_t DecimalPrefixEnd(const char* text, size_t start)
{
    size_t i = start;
    // Example: "  -1.5e3x" with start 2: the sign moves i to 3, the digits and point take it to 6,
    // the exponent to 8, and TextToNumber reads the 6 bytes "-1.5e3".
    if (text[i] == '+' || text[i] == '-') ++i;
    size_t digits = 0;
    while (IsDigit(text[i])) ++i, ++digits;
    if (text[i] == '.') {
        ++i;
        while (IsDigit(text[i])) ++i, ++digits;
    }
    // A lone sign or point, as in "-." or "+", has no digits and counts as no number. Any number
    // ends past index 0, so 0 is free to mean none.
    if (digits == 0) return 0;
    if (text[i] == 'e' || text[i] == 'E') {
        size_t j = i + 1;
        if (text[j] == '+' || text[j] == '-') ++j;
        // An exponent is taken only with a digit after it: "2e+" reads as "2".
        if (IsDigit(text[j])) {
            while (IsDigit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

// The "C" locale object, so the point is '.' whatever locale the process runs in.
locale_t CLocale()
{
    // Made on the first call and kept for the process; if creation fails it is null and
    // TextToNumber falls back to plain strtod.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// The two fix-ups of the double text: the whole text ".0" becomes "0", else a final point goes.
void FixNumberText(char* text)
{
    size_t n = std::strlen(text);
    if (std::strcmp(text, ".0") == 0) {
        // The NUL goes in first, then the '0', giving the one-character "0".
        text[1] = '\0';
        text[0] = '0';
    } else if (n > 0 && text[n - 1] == '.') {
        text[n - 1] = '\0';
    }
}

}  // namespace

// ---- Number to text ----

BasicString::BasicString(int value) : buf(gSharedEmptyText), cap(0), len(0)
{
    // "-2147483648", the longest int, is 11 characters, so 15 is enough; bounding to_chars at cap
    // - 1 keeps a byte for the NUL written at the returned end.
    Reserve(15, false);
    auto end = std::to_chars(buf, buf + cap - 1, value).ptr;
    *end = '\0';
    SyncLength();
}

BasicString::BasicString(double value) : buf(gSharedEmptyText), cap(0), len(0)
{
    Reserve(63, false);
    // 10 significant digits: 1.0 / 3 gives "0.3333333333". 63 bytes leave room for a sign, a point
    // and an exponent.
    gcvt(value, 10, buf);
    // A trailing point, as in "5.", is cut to "5" before the length is taken.
    FixNumberText(buf);
    SyncLength();
}

// The float is widened first, so it shows the double's digits: 0.1f gives "0.1000000015".
BasicString::BasicString(float value) : BasicString(static_cast<double>(value)) {}

// ---- Append ----

void BasicString::AppendBytes(const char* bytes, uint32_t n)
{
    // An empty append returns before any reservation, so a string still on the shared empty text
    // gets no buffer of its own.
    if (n == 0) return;
    uint32_t total = CombinedLength(len, n);
    // Bytes inside this buffer (the string itself, or a piece of it) are found again by their
    // offset after a reallocation.
    uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    uintptr_t base = reinterpret_cast<uintptr_t>(buf);
    // cap 0 means buf is the shared empty text, which is never this string's own storage, so no
    // offset is taken from it.
    bool inside = cap != 0 && at >= base && at < base + cap;
    size_t offset = inside ? static_cast<size_t>(at - base) : 0;
    // ReserveForAppend may move buf, which is why the offset is recorded before it and the source
    // is rebuilt after it.
    ReserveForAppend(total);
    const char* src = inside ? buf + offset : bytes;
    // memmove, because the source may lie in this same buffer.
    std::memmove(buf + len, src, n);
    len = total;
    buf[len] = '\0';
}

BasicString& BasicString::operator+=(const char* text)
{
    // A null text appends nothing; a length that cannot fit the 32-bit length is an allocation
    // failure, as in CombinedLength.
    size_t n = text ? std::strlen(text) : 0;
    if (n >= UINT32_MAX) throw std::bad_alloc();
    AppendBytes(text, static_cast<uint32_t>(n));
    return *this;
}

BasicString& BasicString::operator+=(const BasicString& other)
{
    // Appending a string to itself doubles it: its length is taken before the growth.
    AppendBytes(other.buf, other.len);
    return *this;
}

BasicString& BasicString::operator+=(int value)
{
    // The number goes in as its text: "x" += 5 gives "x5" and "x" += 2.5 gives "x2.5".
    return *this += BasicString(value);
}

BasicString& BasicString::operator+=(float value)
{
    return *this += BasicString(value);
}

BasicString& BasicString::operator+=(double value)
{
    return *this += BasicString(value);
}

// ---- Concatenation ----

namespace {

template <typename L, typename R>
BasicString Join(const L& a, const R& b)
{
    // The left operand is built by the matching constructor, so Concat(3, "a") gives "3a" and
    // Concat(0.5, "s") gives "0.5s".
    BasicString result(a);
    result += b;
    return result;
}

}  // namespace

BasicString Concat(const char* a, const char* b) { return Join(a, b); }
BasicString Concat(const char* a, const BasicString& b) { return Join(a, b); }
BasicString Concat(const char* a, int b) { return Join(a, b); }
BasicString Concat(const char* a, float b) { return Join(a, b); }
BasicString Concat(const char* a, double b) { return Join(a, b); }
BasicString Concat(const BasicString& a, const char* b) { return Join(a, b); }
BasicString Concat(const BasicString& a, const BasicString& b) { return Join(a, b); }
BasicString Concat(const BasicString& a, int b) { return Join(a, b); }
BasicString Concat(const BasicString& a, float b) { return Join(a, b); }
BasicString Concat(const BasicString& a, double b) { return Join(a, b); }
BasicString Concat(int a, const char* b) { return Join(a, b); }
BasicString Concat(int a, const BasicString& b) { return Join(a, b); }
BasicString Concat(float a, const char* b) { return Join(a, b); }
BasicString Concat(float a, const BasicString& b) { return Join(a, b); }
BasicString Concat(double a, const char* b) { return Join(a, b); }
BasicString Concat(double a, const BasicString& b) { return Join(a, b); }

// ---- Text comparisons ----

namespace {

int Compare(const char* a, const char* b)
{
    // A null side compares as "", so TextEqual(nullptr, "") is 1. strcmp orders bytes as unsigned
    // char, so a byte from 0x80 sorts after 'z'.
    return std::strcmp(OrEmpty(a), OrEmpty(b));
}

}  // namespace

int CompareText(const BasicString& s, const char* text)
{
    // The sign of strcmp, not only -1, 0 or 1. The comparison stops at the first NUL, whatever len
    // says.
    return Compare(s.buf, text);
}

int TextEqual(const char* a, const char* b) { return Compare(a, b) == 0; }
int TextEqual(const char* a, const BasicString& b) { return Compare(a, b.buf) == 0; }
int TextEqual(const BasicString& a, const char* b) { return Compare(a.buf, b) == 0; }

// Each use defines the four pairings of char pointer and BasicString, all through Compare, so null
// and NUL handling match TextEqual.
#define RUCKUS_TEXT_COMPARE(name, op)                                                      \
    int name(const char* a, const char* b) { return Compare(a, b) op 0; }                  \
    int name(const char* a, const BasicString& b) { return Compare(a, b.buf) op 0; }       \
    int name(const BasicString& a, const char* b) { return Compare(a.buf, b) op 0; }       \
    int name(const BasicString& a, const BasicString& b) { return Compare(a.buf, b.buf) op 0; }
RUCKUS_TEXT_COMPARE(TextNotEqual, !=)
RUCKUS_TEXT_COMPARE(TextLess, <)
RUCKUS_TEXT_COMPARE(TextGreater, >)
RUCKUS_TEXT_COMPARE(TextLessEqual, <=)
RUCKUS_TEXT_COMPARE(TextGreaterEqual, >=)
#undef RUCKUS_TEXT_COMPARE

// ---- Text against number ----

#define RUCKUS_NUMBER_COMPARE(name, op)                                                              \
    int name(const BasicString& s, double x) { return TextToNumber(s) op x; }                        \
    int name(const BasicString& s, float x) { return TextToNumber(s) op static_cast<double>(x); }    \
    int name(double x, const BasicString& s) { return x op TextToNumber(s); }                        \
    int name(float x, const BasicString& s) { return static_cast<double>(x) op TextToNumber(s); }    \
    int name(const char* s, double x) { return TextToNumber(s) op x; }                               \
    int name(const char* s, float x) { return TextToNumber(s) op static_cast<double>(x); }           \
    int name(double x, const char* s) { return x op TextToNumber(s); }                               \
    int name(float x, const char* s) { return static_cast<double>(x) op TextToNumber(s); }
RUCKUS_NUMBER_COMPARE(NumberEqual, ==)
RUCKUS_NUMBER_COMPARE(NumberNotEqual, !=)
RUCKUS_NUMBER_COMPARE(NumberLess, <)
RUCKUS_NUMBER_COMPARE(NumberGreater, >)
RUCKUS_NUMBER_COMPARE(NumberLessEqual, <=)
RUCKUS_NUMBER_COMPARE(NumberGreaterEqual, >=)
#undef RUCKUS_NUMBER_COMPARE

#define RUCKUS_INT_COMPARE(name, op)                                          \
    int name(const BasicString& s, int x) { return TextToInt(s) op x; }       \
    int name(int x, const BasicString& s) { return x op TextToInt(s); }       \
    int name(const char* s, int x) { return TextToInt(s) op x; }              \
    int name(int x, const char* s) { return x op TextToInt(s); }
RUCKUS_INT_COMPARE(IntEqual, ==)
RUCKUS_INT_COMPARE(IntNotEqual, !=)
RUCKUS_INT_COMPARE(IntLess, <)
RUCKUS_INT_COMPARE(IntGreater, >)
RUCKUS_INT_COMPARE(IntLessEqual, <=)
RUCKUS_INT_COMPARE(IntGreaterEqual, >=)
#undef RUCKUS_INT_COMPARE

int CompareTextNumber(const BasicString& s, const double& x)
{
    // Text without a leading number reads as 0: "abc" against 1 gives -1, and "7 items" against 7
    // gives 0.
    double v = TextToNumber(s);
    if (v < x) return -1;
    if (v > x) return 1;
    return 0;  // equal, or unordered
}

int CompareTextInt(const BasicString& s, const int& x)
{
    // The text is read as an int, so "2.9" against 2 gives 0.
    int v = TextToInt(s);
    return v < x ? -1 : (v > x ? 1 : 0);
}

// ---- Text to number ----

double TextToNumber(const char* text)
{
    text = OrEmpty(text);
    size_t start = 0;
    while (IsBlank(text[start])) ++start;
    size_t end = DecimalPrefixEnd(text, start);
    // "abc", "" and "-" all give 0.0.
    if (end == 0) return 0.0;
    // strtod would read past the prefix ("0x10" as hex), so it gets the prefix alone.
    size_t n = end - start;
    // Prefixes under 128 bytes are copied to the stack; longer ones go to the heap string.
    char small[128];
    std::string large;
    const char* prefix = small;
    if (n < sizeof small) {
        std::memcpy(small, text + start, n);
        small[n] = '\0';
    } else {
        large.assign(text + start, n);
        prefix = large.c_str();
    }
    locale_t c = CLocale();
    // strtod's own range rules apply: "1e999" gives HUGE_VAL.
    return c ? strtod_l(prefix, nullptr, c) : std::strtod(prefix, nullptr);
}

double TextToNumber(const BasicString& s)
{
    return TextToNumber(s.buf);
}

int TextToInt(const char* text)
{
    text = OrEmpty(text);
    size_t i = 0;
    while (IsBlank(text[i])) ++i;
    // Only sign and digits are read: "12.7" gives 12 and "1e3" gives 1.
    bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    // Stop accumulating past the int range; the clamp below saturates.
    int64_t value = 0;
    for (; IsDigit(text[i]); ++i) {
        // Once value passes INT32_MAX no further digits are added, so it stays below INT32_MAX *
        // 10 + 10 and int64 cannot overflow.
        if (value <= INT32_MAX) value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    // "99999999999" stops at 9999999999 and clamps to 2147483647; "-2147483648" builds 2147483648,
    // negates it and returns INT32_MIN exactly.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int>(value);
}

int TextToInt(const BasicString& s)
{
    return TextToInt(s.buf);
}
