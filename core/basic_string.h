// The dialect's string value: an owned, NUL-terminated 8-bit (Latin-1) text with its
// length and capacity, and the operators and number-text rules built on it.
#pragma once
#include <cstdint>
#include <cwchar>

// The one read-only empty text that every string without a buffer points at.
extern char* const gSharedEmptyText;

// From this capacity on, an append that must grow a string grows it by at least half, so
// n appends cost time linear in n. Smaller strings grow by the 16-byte steps alone.
inline constexpr uint32_t STRING_GEOMETRIC_FROM = 4096;

// Scratch buffer of ToWideStatic; valid until the next call.
inline constexpr int WIDE_SCRATCH_CHARS = 512;
extern wchar_t gWideScratch[WIDE_SCRATCH_CHARS];

struct BasicString {
    char* buf;
    uint32_t cap;  // bytes allocated; 0 while buf is gSharedEmptyText
    uint32_t len;  // bytes of text before the terminating NUL

    BasicString();
    BasicString(const char* text);  // null reads as ""
    BasicString(const BasicString& other);
    BasicString(BasicString&& other) noexcept;
    explicit BasicString(int value);
    explicit BasicString(double value);
    explicit BasicString(float value);
    BasicString(const wchar_t* text);
    ~BasicString();

    BasicString& operator=(const BasicString& other);
    BasicString& operator=(BasicString&& other) noexcept;
    void operator=(const char* text);  // safe when text lies in this string's own buffer
    void operator=(const wchar_t* text);
    // Releases the buffer, then holds exactly n + 1 bytes.
    void AssignExact(const char* text);
    // Back to the shared empty text (same as destruction).
    void Clear();

    // Makes cap >= need + 1 (16-byte steps); with keep the text survives a reallocation.
    void Reserve(uint32_t need, bool keep);
    // Keeps the text and makes room for total bytes, as appends grow (see STRING_GEOMETRIC_FROM).
    void ReserveForAppend(uint32_t total);
    // An owned buffer with room for n bytes and a NUL; call SyncLength after writing.
    char* WritableBuffer(int n);
    // Recomputes len after an outside write into buf.
    void SyncLength();
    void AppendChar(char c);
    // Appends n bytes, NULs included; they may lie in this string's own buffer.
    void AppendBytes(const char* bytes, uint32_t n);
    // Bytes before the first NUL, whatever len says.
    int TextLength() const;
    // Equal lengths and equal bytes (NULs within len included).
    static bool EqualBytes(const BasicString& a, const BasicString& b);
    // When 0 <= n < len: cut the text at n; the buffer stays.
    void Truncate(int n);
    // The text as wide characters in gWideScratch (at most 511 characters and a NUL).
    wchar_t* ToWideStatic() const;

    BasicString& operator+=(const char* text);
    BasicString& operator+=(const BasicString& other);
    BasicString& operator+=(int value);
    BasicString& operator+=(float value);
    BasicString& operator+=(double value);

    const char* c_str() const { return buf; }
};

// count bytes of s from start (count < 0: the rest); empty when out of range.
BasicString Substring(const BasicString& s, int start, int count);
// memcpy of non-overlapping ranges; returns dst.
void* CopyBytes(void* dst, const void* src, uint32_t n);

// Concatenation: every mix of raw text, string and number except number with number.
BasicString Concat(const char* a, const char* b);
BasicString Concat(const char* a, const BasicString& b);
BasicString Concat(const char* a, int b);
BasicString Concat(const char* a, float b);
BasicString Concat(const char* a, double b);
BasicString Concat(const BasicString& a, const char* b);
BasicString Concat(const BasicString& a, const BasicString& b);
BasicString Concat(const BasicString& a, int b);
BasicString Concat(const BasicString& a, float b);
BasicString Concat(const BasicString& a, double b);
BasicString Concat(int a, const char* b);
BasicString Concat(int a, const BasicString& b);
BasicString Concat(float a, const char* b);
BasicString Concat(float a, const BasicString& b);
BasicString Concat(double a, const char* b);
BasicString Concat(double a, const BasicString& b);

// Text comparisons: unsigned bytes up to the first NUL; 1 or 0. A null raw text reads as "".
int TextEqual(const char* a, const char* b);
int TextEqual(const char* a, const BasicString& b);
int TextEqual(const BasicString& a, const char* b);
#define RUCKUS_TEXT_COMPARE(name)                    \
    int name(const char* a, const char* b);          \
    int name(const char* a, const BasicString& b);   \
    int name(const BasicString& a, const char* b);   \
    int name(const BasicString& a, const BasicString& b);
RUCKUS_TEXT_COMPARE(TextNotEqual)
RUCKUS_TEXT_COMPARE(TextLess)
RUCKUS_TEXT_COMPARE(TextGreater)
RUCKUS_TEXT_COMPARE(TextLessEqual)
RUCKUS_TEXT_COMPARE(TextGreaterEqual)
#undef RUCKUS_TEXT_COMPARE
// strcmp's value unchanged (only its sign is meaningful).
int CompareText(const BasicString& s, const char* text);

// Text against number: the text is converted first, then compared; 1 or 0.
#define RUCKUS_NUMBER_COMPARE(name)                  \
    int name(const BasicString& s, double x);        \
    int name(const BasicString& s, float x);         \
    int name(double x, const BasicString& s);        \
    int name(float x, const BasicString& s);         \
    int name(const char* s, double x);               \
    int name(const char* s, float x);                \
    int name(double x, const char* s);               \
    int name(float x, const char* s);
RUCKUS_NUMBER_COMPARE(NumberEqual)
RUCKUS_NUMBER_COMPARE(NumberNotEqual)
RUCKUS_NUMBER_COMPARE(NumberLess)
RUCKUS_NUMBER_COMPARE(NumberGreater)
RUCKUS_NUMBER_COMPARE(NumberLessEqual)
RUCKUS_NUMBER_COMPARE(NumberGreaterEqual)
#undef RUCKUS_NUMBER_COMPARE
#define RUCKUS_INT_COMPARE(name)                     \
    int name(const BasicString& s, int x);           \
    int name(int x, const BasicString& s);           \
    int name(const char* s, int x);                  \
    int name(int x, const char* s);
RUCKUS_INT_COMPARE(IntEqual)
RUCKUS_INT_COMPARE(IntNotEqual)
RUCKUS_INT_COMPARE(IntLess)
RUCKUS_INT_COMPARE(IntGreater)
RUCKUS_INT_COMPARE(IntLessEqual)
RUCKUS_INT_COMPARE(IntGreaterEqual)
#undef RUCKUS_INT_COMPARE

// -1, 0 or 1; 0 also when unordered (NaN).
int CompareTextNumber(const BasicString& s, const double& x);
int CompareTextInt(const BasicString& s, const int& x);

// Leading decimal number (blanks, sign, digits, point, exponent); 0 when there is none.
double TextToNumber(const BasicString& s);
double TextToNumber(const char* text);
// Leading decimal integer, saturated to the int range; 0 when there is none.
int TextToInt(const BasicString& s);
int TextToInt(const char* text);
