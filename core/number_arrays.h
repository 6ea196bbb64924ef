// The sort of string ranges used by the directory listing. The runtime's double and int
// arrays are DimArray<double> and DimArray<int> (core/dim_array.h).
#pragma once
#include "core/basic_string.h"
#include "core/dim_array.h"

// Orders two strings: below 0, 0 (equal) or above 0; only the integer part counts.
using StringComparator = double (*)(BasicString* a, BasicString* b);

// Sorts first..last (both included, at least one element) ascending by comparator, or by
// strcmp when it is null. Not stable; stack depth stays below log2(n) + 1.
void SortStringArray(BasicString* first, BasicString* last, StringComparator comparator);
// Exchanges the two records field by field; no text is copied.
void SwapStringElements(BasicString* a, BasicString* b);
// comparator(a, b) truncated toward zero (saturating), so 0.9 and -0.9 both mean equal.
int CallStringComparator(BasicString* a, BasicString* b, StringComparator comparator);
