// The partition sort of string ranges.
#include "core/number_arrays.h"

#include <cstddef>
#include <cstring>

#include "core/saturate.h"

namespace {

int Compare(BasicString* a, BasicString* b, StringComparator comparator)
{
    if (comparator) return CallStringComparator(a, b, comparator);
    return std::strcmp(a->buf, b->buf);
}

}  // namespace

void SwapStringElements(BasicString* a, BasicString* b)
{
    std::swap(a->buf, b->buf);
    std::swap(a->cap, b->cap);
    std::swap(a->len, b->len);
}

int CallStringComparator(BasicString* a, BasicString* b, StringComparator comparator)
{
    return SaturateToInt(comparator(a, b));
}

void SortStringArray(BasicString* first, BasicString* last, StringComparator comparator)
{
    if (first == nullptr || last == nullptr) return;
    // Indices rather than pointers: j may step to one before the range.
    ptrdiff_t lo = 0;
    ptrdiff_t hi = last - first;
    while (lo < hi) {
        // The pivot is the slot hi, so a swap into it changes what later steps compare with.
        BasicString* pivot = first + hi;
        ptrdiff_t i = lo;
        ptrdiff_t j = hi;
        do {
            // Both scans stop at the pivot slot at the latest, even for a comparator that
            // does not find an element equal to itself.
            while (i < hi && Compare(first + i, pivot, comparator) < 0) ++i;
            while (j < hi && Compare(first + j, pivot, comparator) > 0) ++j;
            if (i <= j) {
                SwapStringElements(first + i, first + j);
                ++i;
                --j;
            }
        } while (i <= j);
        // The two ranges lo..j and i..hi are disjoint: sorting the smaller one first by
        // recursion and the larger one in this loop gives the same result with a depth
        // bounded by log2(n).
        if (j - lo < hi - i) {
            if (j > lo) SortStringArray(first + lo, first + j, comparator);
            lo = i;
        } else {
            if (i < hi) SortStringArray(first + i, first + hi, comparator);
            hi = j;
        }
    }
}
