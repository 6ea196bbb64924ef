// Watches the heap while a probe is alive: the largest single request, the bytes in use and
// the most in use at once. Requests are seen where the sanitizer runtime offers allocation
// hooks; elsewhere the probe says it cannot watch them.
#pragma once
#include <malloc.h>

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define RUCKUS_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUCKUS_ALLOCATION_HOOKS 1
#endif
#endif

#ifdef RUCKUS_ALLOCATION_HOOKS
// The sanitizer runtime's allocator interface (not every compiler ships its header).
extern "C" {
size_t __sanitizer_get_current_allocated_bytes(void);
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                               void (*onFree)(const volatile void*));
}
#endif

class AllocationProbe {
public:
    AllocationProbe()
    {
        SeesRequests();
        Largest().store(0);
        Peak().store(BytesInUse());
        Watching().store(true);
    }
    ~AllocationProbe() { Watching().store(false); }
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    // False when single requests cannot be seen in this build.
    static bool SeesRequests()
    {
#ifdef RUCKUS_ALLOCATION_HOOKS
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        return installed;
#else
        return false;
#endif
    }
    // The largest request since the probe was made.
    static size_t LargestRequest() { return Largest().load(); }
    // The most heap bytes in use at once since the probe was made (only as many as were in
    // use when it was made where requests cannot be seen).
    static size_t PeakBytesInUse() { return Peak().load(); }
    // Heap bytes in use now.
    static size_t BytesInUse()
    {
#ifdef RUCKUS_ALLOCATION_HOOKS
        return __sanitizer_get_current_allocated_bytes();
#else
        struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
#endif
    }

private:
    static std::atomic<size_t>& Largest()
    {
        static std::atomic<size_t> largest{0};
        return largest;
    }
    static std::atomic<size_t>& Peak()
    {
        static std::atomic<size_t> peak{0};
        return peak;
    }
    static std::atomic<bool>& Watching()
    {
        static std::atomic<bool> watching{false};
        return watching;
    }
    static void OnMalloc(const volatile void*, size_t size)
    {
        if (!Watching().load(std::memory_order_relaxed)) return;
        RaiseTo(Largest(), size);
        RaiseTo(Peak(), BytesInUse());  // the heap is at its fullest right after a request
    }
    static void RaiseTo(std::atomic<size_t>& most, size_t value)
    {
        size_t seen = most.load(std::memory_order_relaxed);
        while (value > seen && !most.compare_exchange_weak(seen, value)) {
        }
    }
    static void OnFree(const volatile void*) {}
};
