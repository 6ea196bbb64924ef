// DimArray: the dialect's array of one to four dimensions over one element type, with
// checked access. Misuse is fatal: bounds report, last-error code, then ExitProgram.
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/basic_string.h"
#include "core/last_error.h"

// From this capacity on, a Push that outgrows the storage grows it by at least half, so a
// list filled by n Pushes costs time linear in n.
inline constexpr int64_t DIM_ARRAY_GEOMETRIC_FROM = 4096;

// The runtime's own number arrays: their Dim, DimExact, CopyFrom, AssignList and Redim
// differ from the template's (capacity steps of 8, storage even when empty).
template <typename T>
inline constexpr bool kNumberElement = std::is_same_v<T, double> || std::is_same_v<T, int>;
// General arrays take four indices; every other element type is a record of the program,
// held in one-dimensional record lists.
template <typename T>
inline constexpr bool kGeneralElement =
    kNumberElement<T> || std::is_same_v<T, BasicString> || std::is_same_v<T, unsigned char>;

// Element count max(0, d0) * max(1, d1) * max(1, d2) * max(1, d3); anything above INT_MAX
// comes back as INT_MAX + 1, which no capacity can hold.
int64_t ArrayElementCount(int d0, int d1, int d2, int d3);
// a * b (* c) clamped to the int range.
int ClampedProductToInt(int64_t a, int64_t b, int64_t c = 1);
// Sends "bounds: [size]..." and "access: [index]..." to the debugger. dims 1 looks at the
// first entry only; otherwise later dimensions follow while their size is above 0.
void ReportArrayBounds(int dims, const int sizes[4], const int indices[4]);

// The copy function of an element type: the record's numbers, or string assignment.
template <typename T>
void CopyElement(T* dst, const T* src)
{
    *dst = *src;
}

template <typename T>
struct DimArray {
    // Header fields are reached by name only; nothing may assume their offsets.
    T* data = nullptr;  // capacity constructed elements, or null
    int stride1 = 0;    // size0
    int stride2 = 0;    // size0 * size1 (clamped to the int range)
    int stride3 = 0;    // size0 * size1 * size2 (clamped)
    int size0 = 0;
    int size1 = 0;  // 0 = dimension not in use
    int size2 = 0;
    int size3 = 0;
    int dimCount = 0;
    int capacity = 0;

    DimArray() = default;
    DimArray(const DimArray&) = delete;
    DimArray& operator=(const DimArray&) = delete;
    ~DimArray() { delete[] data; }

    // New extents with every element in its default state; d0 <= 0 releases the storage
    // (number arrays keep 8 elements). Reuses storage that is large enough.
    void Dim(int d0, int d1, int d2, int d3) { DimChecked(d0, d1, d2, d3); }

    // New extents keeping the elements that fit; d0 < 1 empties the array but keeps its
    // storage. Otherwise always makes new storage.
    void Redim(int d0, int d1, int d2, int d3)
    {
        if (d0 < 1) {
            ClearHeader();
            return;
        }
        DimArray fresh;
        if (!fresh.DimChecked(d0, d1, d2, d3)) return;
        if (dimCount > 0 && !CopyKeptElements(fresh, d0, d1, d2, d3)) return;
        Adopt(fresh);
    }

    // Extent of dimension 0..3; 0 for any other dim.
    int Bound(int dim) const
    {
        switch (dim) {
            case 0: return size0;
            case 1: return size1;
            case 2: return size2;
            case 3: return size3;
            default: return 0;
        }
    }

    // Appends a copy of value to a one-dimensional array (code 8 with a second dimension).
    // The list takes the capacity Redim(size0 + 1) would give it, but keeps storage that
    // still has room, and a large list outgrowing its storage grows by half at least.
    void Push(const T& value)
    {
        if (size1 != 0) {
            FailProgram(RTERR_BAD_ARRAY_OP);
            return;
        }
        if (size0 == INT_MAX) {  // only an exact number array can be this full
            FailProgram(RTERR_OUT_OF_MEMORY);
            return;
        }
        int n = size0 + 1;
        if (dimCount <= 1 && data != nullptr && n < capacity) {
            SetHeader(n, 0, 0, 0);
            data[n - 1] = value;
            return;
        }
        // value may be one of our own elements: it must not be read once the storage it
        // lives in has been replaced.
        T copy = value;
        DimArray fresh;
        if (dimCount <= 1) {
            if (!fresh.Replace(PushCapacity(n))) return;
            // A list keeps its elements in storage order, whatever its strides say.
            if (dimCount == 1) std::move(data, data + size0, fresh.data);
            fresh.SetHeader(n, 0, 0, 0);
        } else {
            // Extents beyond the second: Redim's rules decide which elements stay.
            if (!fresh.DimChecked(n, 0, 0, 0)) return;
            if (!CopyKeptElements(fresh, n, 0, 0, 0)) return;
        }
        Adopt(fresh);
        T* last = kGeneralElement<T> ? Slot(size0 - 1, 0, 0, 0) : Slot(size0 - 1);
        if (last) *last = std::move(copy);
    }

    // Removes element i of a record list (negative i counts from the end; code 8 outside).
    void DeleteAt(int i)
        requires(!kGeneralElement<T>)
    {
        if (i < 0) i += size0;
        if (i < 0 || i >= size0) {
            FailProgram(RTERR_BAD_ARRAY_OP);
            return;
        }
        int n = size0 - 1;
        DimArray fresh;
        // The allocation is the one step that can fail; take it before anything moves.
        if (n >= 1 && !fresh.DimChecked(n, size1, size2, size3)) return;
        for (int k = i; k < size0 - 1; ++k) MoveElement(k, k + 1, CopyElement<T>);
        if (n < 1) {
            ClearHeader();
            return;
        }
        CopyKeptElements(fresh, n, size1, size2, size3);  // record lists: cannot fail
        Adopt(fresh);
    }

    // Element dst := element src through copy; both indices checked like At(i0).
    void MoveElement(int dst, int src, void (*copy)(T*, const T*))
    {
        if (src < 0) src += size0;
        if (!IsStored(src)) {
            FailIndex(src);
            return;
        }
        if (dst < 0) dst += size0;
        if (!IsStored(dst)) {
            FailIndex(dst);
            return;
        }
        (copy ? copy : CopyElement<T>)(data + dst, data + src);
    }

    // Checked four-index access of the general arrays. A dimension not in use takes only
    // index 0. After a failure whose ExitProgram returned: a default scratch element.
    T& At(int i0, int i1, int i2, int i3)
    {
        T* p = Slot(i0, i1, i2, i3);
        return p ? *p : Scratch();
    }

    // Checked one-index access of the record lists: element i0 of the storage.
    T& At(int i0)
    {
        T* p = Slot(i0);
        return p ? *p : Scratch();
    }

    void ReportBounds(int i0, int i1, int i2, int i3) const
    {
        const int sizes[4] = {size0, size1, size2, size3};
        const int indices[4] = {i0, i1, i2, i3};
        ReportArrayBounds(4, sizes, indices);
    }

    void ReportBounds(int i0) const
    {
        const int sizes[4] = {size0, 0, 0, 0};
        const int indices[4] = {i0, 0, 0, 0};
        ReportArrayBounds(1, sizes, indices);
    }

    // Number arrays only: as Dim, but new storage holds exactly the element count.
    void DimExact(int d0, int d1, int d2, int d3)
        requires kNumberElement<T>
    {
        DimNumbers(d0, d1, d2, d3, true);
    }

    // Number arrays only: this array becomes a copy of source (itself: nothing happens).
    void CopyFrom(const DimArray& source)
        requires kNumberElement<T>
    {
        if (&source == this) return;
        if (!DimNumbers(source.size0, source.size1, source.size2, source.size3, false)) return;
        int64_t n = ArrayElementCount(size0, size1, size2, size3);
        n = std::min({n, static_cast<int64_t>(capacity), static_cast<int64_t>(source.capacity)});
        if (source.data == nullptr) return;
        std::copy(source.data, source.data + n, data);
    }

    // Number arrays only: a one-dimensional array of count values.
    void AssignList(int count, const T* values)
        requires kNumberElement<T>
    {
        if (!DimNumbers(count, 0, 0, 0, false) || values == nullptr) return;
        for (int i = 0; i < count; ++i) {
            T* p = Slot(i, 0, 0, 0);
            if (!p) return;
            *p = values[i];
        }
    }

private:
    // Capacity of the new storage for a list of n elements: Redim's steps (8 for number
    // arrays, 64 for the others), or half as much again as a large storage held.
    int64_t PushCapacity(int n) const
    {
        const int64_t step = kNumberElement<T> ? 8 : 64;
        int64_t cap = n / step * step + step;
        if (capacity >= DIM_ARRAY_GEOMETRIC_FROM) {
            int64_t grown = int64_t{capacity} + capacity / 2;
            cap = std::max(cap, std::min<int64_t>(grown / step * step + step, INT_MAX));
        }
        return cap;
    }

    static bool IndexFits(int i, int size) { return size == 0 ? i == 0 : (i >= 0 && i < size); }

    bool IsStored(int i) const { return data != nullptr && i >= 0 && i < size0 && i < capacity; }

    static T& Scratch()
    {
        static T scratch;
        scratch = T{};
        return scratch;
    }

    // Kept out of line so that the checked access stays small enough to inline.
    [[gnu::noinline, gnu::cold]] void FailIndex(int i0)
    {
        ReportBounds(i0);
        FailProgram(RTERR_OUT_OF_BOUNDS);
    }

    [[gnu::noinline, gnu::cold]] void FailIndex(int i0, int i1, int i2, int i3)
    {
        ReportBounds(i0, i1, 0, 0);
        ReportBounds(i0, i1, i2, 0);
        ReportBounds(i0, i1, i2, i3);
        FailProgram(RTERR_OUT_OF_BOUNDS);
    }

    // The element, or null once the failure has been reported and ExitProgram returned.
    T* Slot(int i0)
    {
        if (i0 < 0) i0 += size0;
        if (IsStored(i0)) [[likely]]
            return data + i0;
        FailIndex(i0);
        return nullptr;
    }

    T* Slot(int i0, int i1, int i2, int i3)
    {
        if (i0 < 0) i0 += size0;
        if (data != nullptr && i0 >= 0 && i0 < size0 && IndexFits(i1, size1) &&
            IndexFits(i2, size2) && IndexFits(i3, size3)) [[likely]] {
            int64_t at = i0 + static_cast<int64_t>(i1) * stride1 +
                         static_cast<int64_t>(i2) * stride2 + static_cast<int64_t>(i3) * stride3;
            if (at < capacity) return data + at;
        }
        FailIndex(i0, i1, i2, i3);
        return nullptr;
    }

    // Dim proper; false (array untouched) when the storage could not be made.
    bool DimChecked(int d0, int d1, int d2, int d3)
    {
        if constexpr (kNumberElement<T>) {
            return DimNumbers(d0, d1, d2, d3, false);
        } else {
            int64_t count = ArrayElementCount(d0, d1, d2, d3);
            if (capacity < count || d0 <= 0) {
                int64_t cap = count == 0 ? 0 : count / 64 * 64 + 64;
                if (!Replace(cap)) return false;
            } else {
                const T blank{};  // a reused string keeps its buffer
                for (int64_t k = 0; k < count; ++k) data[k] = blank;
            }
            SetHeader(d0, d1, d2, d3);
            return true;
        }
    }

    bool DimNumbers(int d0, int d1, int d2, int d3, bool exact)
    {
        int64_t count = ArrayElementCount(d0, d1, d2, d3);
        if (capacity < count || d0 <= 0) {
            // cap 0 (exact, empty) is still an allocation: data is never null here.
            if (!Replace(exact ? count : count / 8 * 8 + 8)) return false;
        } else {
            std::fill(data, data + count, T{});
        }
        SetHeader(d0, d1, d2, d3);
        return true;
    }

    // New storage of cap default elements in place of the old; code 7 when it cannot be had.
    bool Replace(int64_t cap)
    {
        T* fresh = nullptr;
        if (cap > INT_MAX) {
            FailProgram(RTERR_OUT_OF_MEMORY);
            return false;
        }
        if (cap > 0 || kNumberElement<T>) {
            fresh = new (std::nothrow) T[static_cast<size_t>(cap)]();
            if (fresh == nullptr) {
                FailProgram(RTERR_OUT_OF_MEMORY);
                return false;
            }
        }
        delete[] data;
        data = fresh;
        capacity = static_cast<int>(cap);
        return true;
    }

    void SetHeader(int d0, int d1, int d2, int d3)
    {
        size0 = std::max(0, d0);
        size1 = d1;
        size2 = d2;
        size3 = d3;
        stride1 = size0;
        stride2 = ClampedProductToInt(size0, d1);
        stride3 = ClampedProductToInt(size0, d1, d2);
        dimCount = d3 != 0 ? 4 : d2 != 0 ? 3 : d1 != 0 ? 2 : d0 > 0 ? 1 : 0;
    }

    // Every size, stride and dimCount 0; storage and capacity stay for reuse.
    void ClearHeader()
    {
        stride1 = stride2 = stride3 = 0;
        size0 = size1 = size2 = size3 = 0;
        dimCount = 0;
    }

    // Takes every field of fresh; fresh leaves with the old storage and releases it.
    void Adopt(DimArray& fresh)
    {
        std::swap(data, fresh.data);
        std::swap(stride1, fresh.stride1);
        std::swap(stride2, fresh.stride2);
        std::swap(stride3, fresh.stride3);
        std::swap(size0, fresh.size0);
        std::swap(size1, fresh.size1);
        std::swap(size2, fresh.size2);
        std::swap(size3, fresh.size3);
        std::swap(dimCount, fresh.dimCount);
        std::swap(capacity, fresh.capacity);
    }

    // Redim's element copy into fresh (extents d0..d3), each through the checked access of
    // its array. Record lists keep storage order, strings their first two indices, number
    // arrays all four. false when an access failed and ExitProgram returned.
    bool CopyKeptElements(DimArray& fresh, int d0, int d1, int d2, int d3)
    {
        int m0 = std::min(d0, size0);
        int m1 = std::min(d1, size1);
        if constexpr (!kGeneralElement<T>) {
            for (int i = 0; i < m0; ++i)
                if (!CopyOne(fresh, i, 0, 0, 0, false)) return false;
        } else if constexpr (!kNumberElement<T>) {
            for (int i = 0; i < m0; ++i) {
                if (m1 == 0) {
                    if (!CopyOne(fresh, i, 0, 0, 0, true)) return false;
                }
                for (int j = 0; j < m1; ++j)
                    if (!CopyOne(fresh, i, j, 0, 0, true)) return false;
            }
        } else {
            int m2 = std::min(d2, size2);
            int m3 = std::min(d3, size3);
            for (int i = 0; i < m0; ++i) {
                if (m1 == 0 && !CopyOne(fresh, i, 0, 0, 0, true)) return false;
                for (int j = 0; j < m1; ++j) {
                    if (m2 == 0 && !CopyOne(fresh, i, j, 0, 0, true)) return false;
                    for (int k = 0; k < m2; ++k) {
                        if (m3 == 0 && !CopyOne(fresh, i, j, k, 0, true)) return false;
                        for (int l = 0; l < m3; ++l)
                            if (!CopyOne(fresh, i, j, k, l, true)) return false;
                    }
                }
            }
        }
        return true;
    }

    bool CopyOne(DimArray& fresh, int i, int j, int k, int l, bool fourIndex)
    {
        T* from = fourIndex ? Slot(i, j, k, l) : Slot(i);
        if (!from) return false;
        T* to = fourIndex ? fresh.Slot(i, j, k, l) : fresh.Slot(i);
        if (!to) return false;
        *to = *from;
        return true;
    }
};

// The template's own element types; the game's record lists instantiate it themselves.
extern template struct DimArray<BasicString>;
extern template struct DimArray<unsigned char>;
extern template struct DimArray<double>;
extern template struct DimArray<int>;
