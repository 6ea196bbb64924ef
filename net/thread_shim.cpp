// The thread and mutex shim over the platform's error-checking locks and threads.
#include "net/thread_shim.h"

#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

std::atomic<ShimAllocate> gAllocate{std::malloc};
std::atomic<ShimRelease> gRelease{std::free};

void* Allocate(size_t bytes) { return gAllocate.load(std::memory_order_relaxed)(bytes); }
void Release(void* block) { gRelease.load(std::memory_order_relaxed)(block); }

// A record from the seam's allocator, prepared by init, stored in the cell: 0, 22 for a null
// cell address, 12 when the record or the system's part cannot be made.
template <typename Record, typename Init>
int MakeRecord(Record** cell, Init init)
{
    if (!cell) return THREAD_ERR_INVALID;
    void* block = Allocate(sizeof(Record));
    if (!block) return THREAD_ERR_NO_MEMORY;
    Record* record = new (block) Record;
    if (!init(*record)) {
        record->~Record();
        Release(block);
        return THREAD_ERR_NO_MEMORY;
    }
    *cell = record;
    return 0;
}

// The cell's record, its system part released by drop, goes back to the allocator; the cell
// becomes null. 22 for a null cell or content.
template <typename Record, typename Drop>
int FreeRecord(Record** cell, Drop drop)
{
    if (!cell || !*cell) return THREAD_ERR_INVALID;
    Record* record = *cell;
    drop(*record);
    record->~Record();
    Release(record);
    *cell = nullptr;
    return 0;
}

}  // namespace

void SetThreadShimMemory(ShimAllocate allocate, ShimRelease release)
{
    gAllocate.store(allocate ? allocate : std::malloc, std::memory_order_relaxed);
    gRelease.store(release ? release : std::free, std::memory_order_relaxed);
}

// Mutexes

int MutexInit(Mutex** cell)
{
    return MakeRecord(cell, [](Mutex& m) {
        m.owner.store(0, std::memory_order_relaxed);
        return InitLockSection(&m.section);
    });
}

int MutexLock(Mutex** cell)
{
    if (!cell || !*cell) return THREAD_ERR_INVALID;
    Mutex* mutex = *cell;
    uint32_t self = CurrentThreadId();
    switch (EnterLockSection(&mutex->section)) {
    case LockResult::ENTERED: break;
    case LockResult::HELD_BY_CALLER: return THREAD_ERR_DEADLOCK;
    case LockResult::FAILED: return THREAD_ERR_INVALID;
    }
    // A lock that let its holder in again must not count as a second hold.
    if (mutex->owner.load(std::memory_order_relaxed) == self) {
        LeaveLockSection(&mutex->section);
        return THREAD_ERR_DEADLOCK;
    }
    mutex->owner.store(self, std::memory_order_relaxed);
    return 0;
}

int MutexUnlock(Mutex** cell)
{
    if (!cell || !*cell) return THREAD_ERR_INVALID;
    Mutex* mutex = *cell;
    // Only the holder can find its own id here, so reading without the lock is safe.
    if (mutex->owner.load(std::memory_order_relaxed) != CurrentThreadId()) return THREAD_ERR_NOT_OWNER;
    mutex->owner.store(0, std::memory_order_relaxed);
    LeaveLockSection(&mutex->section);
    return 0;
}

int MutexDestroy(Mutex** cell)
{
    return FreeRecord(cell, [](Mutex& m) { DeleteLockSection(&m.section); });
}

// Conditions

int ConditionInit(Condition** cell)
{
    return MakeRecord(cell, [](Condition& c) { return InitSignalSection(&c.section); });
}

int ConditionWait(Condition** cell, Mutex** mutex, int ms)
{
    if (!cell || !*cell || !mutex || !*mutex) return THREAD_ERR_INVALID;
    Mutex* m = *mutex;
    const uint32_t self = CurrentThreadId();
    if (m->owner.load(std::memory_order_relaxed) != self) return THREAD_ERR_NOT_OWNER;
    // The wait gives the lock up: nobody owns it until the wait takes it back.
    m->owner.store(0, std::memory_order_relaxed);
    const bool woken = WaitSignalSection(&(*cell)->section, &m->section, ms);
    m->owner.store(self, std::memory_order_relaxed);
    return woken ? 0 : THREAD_ERR_TIMED_OUT;
}

int ConditionRaise(Condition** cell)
{
    if (!cell || !*cell) return THREAD_ERR_INVALID;
    RaiseSignalSection(&(*cell)->section);
    return 0;
}

int ConditionDestroy(Condition** cell)
{
    return FreeRecord(cell, [](Condition& c) { DeleteSignalSection(&c.section); });
}

// Threads

void* ThreadTrampoline(void* start)
{
    auto* record = static_cast<ThreadStart*>(start);
    ThreadProc fn = record->fn;
    void* arg = record->arg;
    Release(record);
    return reinterpret_cast<void*>(static_cast<intptr_t>(fn(arg)));
}

intptr_t ThreadCreate(ThreadProc fn, void* arg, int joinable)
{
    if (!fn) {
        errno = THREAD_ERR_INVALID;
        return -1;
    }
    auto* start = static_cast<ThreadStart*>(Allocate(sizeof(ThreadStart)));
    if (!start) {
        errno = THREAD_ERR_NO_MEMORY;
        return -1;
    }
    start->fn = fn;
    start->arg = arg;
    ThreadHandle handle = 0;
    if (!StartThread(ThreadTrampoline, start, joinable != 0, &handle)) {
        Release(start);
        return -1;
    }
    return joinable ? static_cast<intptr_t>(handle) : 0;
}

int ThreadJoin(intptr_t handle, int* exitCode)
{
    void* result = nullptr;
    if (!JoinThread(static_cast<ThreadHandle>(handle), &result)) return THREAD_ERR_INVALID;
    if (exitCode) *exitCode = static_cast<int>(reinterpret_cast<intptr_t>(result));
    return 0;
}

void ThreadYield() { YieldThread(); }

void ThreadSleep(int ms) { SleepThreadMs(ms); }
