// Splitting a text into a string array at delimiter bytes, and the text encodings of the
// dialect: percent-encoding for URLs, hexadecimal digits and UTF-8 to 8-bit (Latin-1) text.
#pragma once
#include "core/basic_string.h"
#include "core/dim_array.h"

// Empties out (its storage stays) and appends each segment of text between delimiter bytes;
// the text ends at its first NUL and a final delimiter opens no segment. With dropEmpty
// non-zero empty segments are left out. Returns the number of segments. Not re-entrant.
int SplitString(const BasicString& text, DimArray<BasicString>& out, const BasicString& delimiters,
                int dropEmpty);
// Every byte but 0-9, A-Z and a-z as a lower-case "%xx" escape; bytes from 0x80 as the two
// escapes of their UTF-8 form.
BasicString UrlEncode(const BasicString& text);
// "%xx" escapes and '+' decoded, then the whole result decoded from UTF-8. A '%' without two
// hex digits after it is dropped together with the next byte.
BasicString UrlDecode(const BasicString& text);
// 2 * count digits, high nibble first; upper non-zero picks "A-F". count <= 0 gives "".
BasicString HexEncode(const unsigned char* bytes, int count, int upper);
// Replaces text by its UTF-8 decoding: code points above 255 become a space, bytes that start
// no 1-3 byte form are dropped. Lenient: continuation bits are not checked, overlong forms decode.
void DecodeUtf8InPlace(BasicString& text);
