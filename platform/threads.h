// Threads and locks of the host system: an error-checking lock kept inside the caller's
// record, thread ids, and threads started detached or joinable.
#pragma once
#include <cstdint>

// Room for the system's lock, so the owner can keep it inside a record of its own.
struct LockSection {
    alignas(16) unsigned char storage[64];
};

enum class LockResult {
    ENTERED,         // the caller now holds the lock
    HELD_BY_CALLER,  // the caller held it already; that hold stays, nothing else changes
    FAILED,
};

// Prepares a lock that refuses a second entry by its holder instead of hanging. False on failure.
bool InitLockSection(LockSection* section);
// Blocks until the caller holds the lock.
LockResult EnterLockSection(LockSection* section);
// Releases a lock the caller holds; false when the system refuses.
bool LeaveLockSection(LockSection* section);
// Releases the system's resources of a lock nobody holds.
void DeleteLockSection(LockSection* section);

// Room for the system's condition, kept inside a record of the owner's like a LockSection.
struct SignalSection {
    alignas(16) unsigned char storage[64];
};

// Prepares a condition whose timed waits run on the monotonic clock. False on failure.
bool InitSignalSection(SignalSection* signal);
// Releases the system's resources of a condition nobody waits on.
void DeleteSignalSection(SignalSection* signal);
// With lock held by the caller: releases it, sleeps until the signal is raised or ms (>= 0)
// have passed, and holds it again. A wake may come without a raise: callers test what they
// wait for. False when the time ran out or the system refused the wait.
bool WaitSignalSection(SignalSection* signal, LockSection* lock, int ms);
// Wakes every thread waiting on the signal (none waiting: nothing happens).
void RaiseSignalSection(SignalSection* signal);

// The kernel's id of the calling thread; never 0.
uint32_t CurrentThreadId();

// A thread's procedure; its result is what a join of the thread receives.
using ThreadEntry = void* (*)(void* arg);
// Handle of a joinable thread; 0 is never one.
using ThreadHandle = uintptr_t;

// Starts entry(arg) at once. Joinable: *handle gets the thread for JoinThread; otherwise the
// thread runs detached and *handle is 0. False when the thread cannot be started.
bool StartThread(ThreadEntry entry, void* arg, bool joinable, ThreadHandle* handle);
// Waits without time-out for a joinable thread and stores its result when result is given.
// False for a handle that is not a joinable thread of this layer (or was joined already),
// and for the calling thread's own handle.
bool JoinThread(ThreadHandle handle, void** result);
// Gives up the rest of the time slice.
void YieldThread();
// Sleeps ms milliseconds of real time, resumed after signals; ms <= 0 returns at once.
void SleepThreadMs(int ms);
