// The dialect's string functions: byte search, replace, set scans, case, trimming,
// hex pairs, character codes and fixed-point formatting. All treat text as bytes.
#pragma once
#include <cstdint>

#include "core/basic_string.h"

// Offsets and positions are 64-bit: a text may hold up to 4 GiB, past the int range.

// Offset of the first occurrence of needle in haystack, or -1 (also for an empty or null needle).
int64_t FindBytes(const char* haystack, uint32_t haystackLength, const char* needle, uint32_t needleLength);

// First occurrence at or after start (a negative start searches from 0), or -1.
int64_t FindFrom(const char* haystack, const char* needle, int64_t start);
int64_t FindFrom(const char* haystack, const BasicString& needle, int64_t start);
int64_t FindFrom(const BasicString& haystack, const char* needle, int64_t start);
int64_t FindFrom(const BasicString& haystack, const BasicString& needle, int64_t start);

// Last occurrence that begins at or before index (index < 0: the last possible start), or -1.
// Occurrences may overlap.
int64_t FindLastUpTo(const char* haystack, const char* needle, int64_t index);
int64_t FindLastUpTo(const char* haystack, const BasicString& needle, int64_t index);
int64_t FindLastUpTo(const BasicString& haystack, const char* needle, int64_t index);
int64_t FindLastUpTo(const BasicString& haystack, const BasicString& needle, int64_t index);

// Copy of text with every occurrence of find replaced; an empty find gives a plain copy.
BasicString ReplaceAll(const BasicString& text, const BasicString& find, const BasicString& replacement);
// The dialect's second name for ReplaceAll.
BasicString Replace(const BasicString& text, const BasicString& find, const BasicString& replacement);

// First character of text that is (is not) in set, or null at the end of the text.
const char* FirstCharInSet(const char* text, const char* set);
const char* FirstCharNotInSet(const char* text, const char* set);

// ASCII letters only, over all len bytes.
void ToUpperInPlace(BasicString& s);
void ToLowerInPlace(BasicString& s);
BasicString ToUpperCopy(const BasicString& s);
BasicString ToLowerCopy(const BasicString& s);

// Copy without the leading (trailing) run of bytes found among set's len bytes.
BasicString TrimLeftSet(const BasicString& text, const BasicString& set);
BasicString TrimRightSet(const BasicString& text, const BasicString& set);
// Drops trailing bytes 0x00..0x1F in place.
void TrimControlTail(BasicString& s);

// high * 16 + low; a non-hex character counts as its own signed 8-bit code.
int HexPairToByte(char high, char low);
// First byte as 0..255; an empty string gives 0.
int CharCode(const BasicString& s);
// One-byte string holding the code's low byte. Not re-entrant.
BasicString CharFromCode(int code);
// value as "%<width>.<decimals>f" (negative width: left-aligned), cut at 143 characters.
// Not re-entrant.
BasicString FormatFixed(double width, double decimals, double value);
