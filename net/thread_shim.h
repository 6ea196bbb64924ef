// Threads and mutexes in the calling style of a POSIX threads library: 0 on success or an
// error number. The numbers are the Windows C runtime's, whatever the host's errno says.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/threads.h"

inline constexpr int THREAD_ERR_NOT_OWNER = 1;   // unlock by a thread that does not hold the lock
inline constexpr int THREAD_ERR_NO_MEMORY = 12;  // a record could not be allocated
inline constexpr int THREAD_ERR_INVALID = 22;    // null cell or content, failed join
inline constexpr int THREAD_ERR_DEADLOCK = 36;   // the caller holds the lock already
inline constexpr int THREAD_ERR_TIMED_OUT = 138;  // a condition wait's time ran out

// A non-recursive lock. Reached through a cell (a Mutex* of the user's); malloc'd record.
struct Mutex {
    LockSection section;
    // Kernel id of the holder, 0 while free. Read by MutexUnlock without the lock held.
    std::atomic<uint32_t> owner;
};

// A condition that threads holding a Mutex wait on until another thread raises it. Reached
// through a cell like a Mutex; malloc'd record.
struct Condition {
    SignalSection section;
};

// A thread's procedure; its result is the thread's exit code.
using ThreadProc = int (*)(void* arg);

// What a new thread runs; lives from ThreadCreate until the thread has read it.
struct ThreadStart {
    ThreadProc fn;
    void* arg;
};

// 22 for a null cell address; 12 when the record (or the system's lock) cannot be made;
// else a free mutex is stored in the cell and 0 returned.
int MutexInit(Mutex** cell);
// 22 for a null cell or content; 36 when the caller holds it already (that hold stays);
// else blocks until the caller holds it and returns 0.
int MutexLock(Mutex** cell);
// 22 for a null cell or content; 1 when the caller does not hold it (nothing changes); else 0.
int MutexUnlock(Mutex** cell);
// 22 for a null cell or content; else frees the mutex, nulls the cell and returns 0.
int MutexDestroy(Mutex** cell);

// 22 for a null cell address; 12 when the record (or the system's condition) cannot be made;
// else a condition is stored in the cell and 0 returned.
int ConditionInit(Condition** cell);
// With mutex held by the caller: releases it, waits until the condition is raised or ms
// (negative: 0) have passed, and holds it again. A wake can come without a raise, so callers
// test what they wait for. 0 when woken, 138 when the time ran out, 22 for a null cell or
// content, 1 when the caller does not hold mutex (nothing waits then).
int ConditionWait(Condition** cell, Mutex** mutex, int ms);
// Wakes every thread waiting on the condition; 0, or 22 for a null cell or content.
int ConditionRaise(Condition** cell);
// 22 for a null cell or content; else frees the condition, nulls the cell and returns 0.
int ConditionDestroy(Condition** cell);

// Starts fn(arg) at once. Joinable: the thread's handle (for ThreadJoin); else 0, the thread
// runs detached. -1 on failure: errno 12 when the start record cannot be allocated,
// errno 22 for a null procedure.
intptr_t ThreadCreate(ThreadProc fn, void* arg, int joinable);
// Entry of every thread: frees its ThreadStart, then runs the procedure; the exit code
// travels in the result as an intptr_t.
void* ThreadTrampoline(void* start);
// Waits for a joinable thread and stores its exit code when exitCode is given; 0, or 22 for
// a handle that is not a joinable thread (already joined, made up, the caller itself).
int ThreadJoin(intptr_t handle, int* exitCode);
// Gives up the rest of the time slice.
void ThreadYield();
// Sleeps ms milliseconds; ms <= 0 returns at once.
void ThreadSleep(int ms);

// Test seam: the allocator of Mutex and ThreadStart records (null: malloc and free).
using ShimAllocate = void* (*)(size_t bytes);
using ShimRelease = void (*)(void* block);
void SetThreadShimMemory(ShimAllocate allocate, ShimRelease release);
