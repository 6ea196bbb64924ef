// GrowArray: the runtime's internal growable array, embedded in records that collect
// a varying number of items. Growth is in whole steps above a large first allocation;
// appends to a large array grow it by half at least, so n appends cost time linear in n.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// From this capacity on, an append that must grow the storage grows it by at least half.
// Below it, the growth step alone decides (the capacities small arrays are known to have).
inline constexpr int64_t GROW_ARRAY_GEOMETRIC_FROM = 4096;

template <typename T>
struct GrowArray {
    T* data = nullptr;       // capacity constructed elements; null while capacity is 0
    int count = 0;           // elements in use
    int capacity = 0;
    int growStep = 128;      // owners may change the growth pair after construction
    int minCapacity = 512;   // capacity of the first allocation

    GrowArray() = default;
    GrowArray(const GrowArray& other) { CopyFrom(other); }
    GrowArray(GrowArray&& other) noexcept { TakeFrom(other); }
    ~GrowArray() { Release(); }

    // The target keeps its own growth pair; storage is at least the source's capacity.
    GrowArray& operator=(const GrowArray& other)
    {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    GrowArray& operator=(GrowArray&& other) noexcept
    {
        if (this != &other) {
            Release();
            TakeFrom(other);
        }
        return *this;
    }

    // Room for n elements. A request equal to the capacity reallocates too. A capacity
    // beyond the int range counts as an allocation failure (std::bad_alloc).
    void Reserve(int n)
    {
        if (n < capacity) return;
        Regrow(CapacityAfterReserve(n, capacity, growStep, minCapacity));
    }

    // The capacity Reserve(n) leaves an array of this capacity and growth pair with (it may
    // lie beyond the int range, which Reserve refuses): callers size an allocation before it.
    static int64_t CapacityAfterReserve(int64_t n, int64_t capacity, int growStep, int minCapacity)
    {
        if (n < capacity) return capacity;
        int64_t step = growStep < 1 ? 1 : growStep;
        return n <= minCapacity ? minCapacity : step * (n / step + 1);
    }

    // The capacity an append that needs room for n elements leaves: Reserve's, or for an
    // array of GROW_ARRAY_GEOMETRIC_FROM elements or more, at least half as much again as it
    // holds (kept within the int range while n itself fits).
    static int64_t CapacityAfterAppend(int64_t n, int64_t capacity, int growStep, int minCapacity)
    {
        if (n < capacity) return capacity;
        int64_t stepped = CapacityAfterReserve(n, capacity, growStep, minCapacity);
        if (capacity < GROW_ARRAY_GEOMETRIC_FROM) return stepped;
        int64_t half = CapacityAfterReserve(capacity + capacity / 2, capacity, growStep, minCapacity);
        if (half > INT32_MAX) half = INT32_MAX;
        return half > stepped ? half : stepped;
    }

    // Safe when item is one of this array's own elements (it is read after a regrowth).
    void Append(const T& item)
    {
        if (count + 1 >= capacity && data && &item >= data && &item < data + capacity) {
            int from = static_cast<int>(&item - data);
            ReserveForAppend();
            data[count] = data[from];
        } else {
            ReserveForAppend();
            data[count] = item;
        }
        ++count;
    }

    // The moved-from item is left in its type's moved-from state.
    void Append(T&& item)
    {
        if (count + 1 >= capacity && data && &item >= data && &item < data + capacity) {
            T held(std::move(item));  // the element itself moves with the regrowth
            ReserveForAppend();
            data[count] = std::move(held);
        } else {
            ReserveForAppend();
            data[count] = std::move(item);
        }
        ++count;
    }

    void Clear() { count = 0; }

    void Release()
    {
        FreeStorage(data);
        data = nullptr;
        capacity = 0;
        count = 0;
    }

    // Unchecked: callers keep i below count.
    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }

private:
    // Plain records (vertices, numbers, bytes) live in uninitialised storage and move by a
    // byte copy; any other element type is constructed, moved and destroyed one by one.
    static constexpr bool RAW_STORAGE = std::is_trivially_copyable_v<T>;

    static T* AllocateStorage(size_t n)
    {
        if constexpr (RAW_STORAGE && alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{alignof(T)}));
        } else if constexpr (RAW_STORAGE) {
            return static_cast<T*>(::operator new(n * sizeof(T)));
        } else {
            return new T[n];
        }
    }

    static void FreeStorage(T* p)
    {
        if (p == nullptr) return;
        if constexpr (RAW_STORAGE && alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            ::operator delete(p, std::align_val_t{alignof(T)});
        } else if constexpr (RAW_STORAGE) {
            ::operator delete(p);
        } else {
            delete[] p;
        }
    }

    void Regrow(int64_t newCap)
    {
        if (newCap > INT32_MAX || newCap < 0 || static_cast<uint64_t>(newCap) > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        T* fresh = AllocateStorage(static_cast<size_t>(newCap));
        if constexpr (RAW_STORAGE) {
            if (count > 0) std::memcpy(static_cast<void*>(fresh), data, static_cast<size_t>(count) * sizeof(T));
        } else {
            // Elements move: an element may own resources that must have one owner.
            for (int i = 0; i < count; ++i) fresh[i] = std::move(data[i]);
        }
        FreeStorage(data);
        data = fresh;
        capacity = static_cast<int>(newCap);
    }

    // Room for one more element, as Reserve(count + 1) but with the append growth.
    void ReserveForAppend()
    {
        if (count + 1 < capacity) return;
        Regrow(CapacityAfterAppend(int64_t{count} + 1, capacity, growStep, minCapacity));
    }

    void CopyFrom(const GrowArray& other)
    {
        count = 0;  // nothing of ours needs to survive the reservation
        Reserve(other.capacity);
        for (int i = 0; i < other.count; ++i) data[i] = other.data[i];
        count = other.count;
    }
    void TakeFrom(GrowArray& other)
    {
        data = other.data;
        count = other.count;
        capacity = other.capacity;
        other.data = nullptr;
        other.count = 0;
        other.capacity = 0;
    }
};
