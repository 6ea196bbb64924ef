// GrowArray: the runtime's internal growable array, embedded in records that collect
// a varying number of items. Growth is in whole steps above a large first allocation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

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
        int64_t newCap = CapacityAfterReserve(n, capacity, growStep, minCapacity);
        if (newCap > INT32_MAX || newCap < 0) throw std::bad_alloc();
        T* fresh = new T[static_cast<size_t>(newCap)];
        // Elements move: an element may own resources that must have one owner.
        for (int i = 0; i < count; ++i) fresh[i] = std::move(data[i]);
        delete[] data;
        data = fresh;
        capacity = static_cast<int>(newCap);
    }

    // The capacity Reserve(n) leaves an array of this capacity and growth pair with (it may
    // lie beyond the int range, which Reserve refuses): callers size an allocation before it.
    static int64_t CapacityAfterReserve(int64_t n, int64_t capacity, int growStep, int minCapacity)
    {
        if (n < capacity) return capacity;
        int64_t step = growStep < 1 ? 1 : growStep;
        return n <= minCapacity ? minCapacity : step * (n / step + 1);
    }

    // Safe when item is one of this array's own elements (it is read after a regrowth).
    void Append(const T& item)
    {
        if (count + 1 >= capacity && data && &item >= data && &item < data + capacity) {
            int from = static_cast<int>(&item - data);
            Reserve(count + 1);
            data[count] = data[from];
        } else {
            Reserve(count + 1);
            data[count] = item;
        }
        ++count;
    }

    // The moved-from item is left in its type's moved-from state.
    void Append(T&& item)
    {
        if (count + 1 >= capacity && data && &item >= data && &item < data + capacity) {
            T held(std::move(item));  // the element itself moves with the regrowth
            Reserve(count + 1);
            data[count] = std::move(held);
        } else {
            Reserve(count + 1);
            data[count] = std::move(item);
        }
        ++count;
    }

    void Clear() { count = 0; }

    void Release()
    {
        delete[] data;
        data = nullptr;
        capacity = 0;
        count = 0;
    }

    // Unchecked: callers keep i below count.
    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }

private:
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
