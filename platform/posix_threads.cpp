// Threads and locks on POSIX threads. Joinable threads are kept in a set, so a join of a
// stale or made-up handle fails instead of handing garbage to pthread_join.
#include "platform/threads.h"

#include <cerrno>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <unordered_set>

// LockSection and SignalSection storage hold the pthread objects built in place by the Init
// functions, so that storage must fit their size and alignment.
static_assert(sizeof(pthread_mutex_t) <= sizeof(LockSection::storage));
static_assert(alignof(pthread_mutex_t) <= alignof(LockSection));
static_assert(sizeof(pthread_cond_t) <= sizeof(SignalSection::storage));
static_assert(alignof(pthread_cond_t) <= alignof(SignalSection));

namespace {

pthread_mutex_t* SystemLock(LockSection* section)
{
    // std::launder is needed because the mutex was created by placement new inside the storage
    // bytes.
    return std::launder(reinterpret_cast<pthread_mutex_t*>(section->storage));
}

pthread_cond_t* SystemSignal(SignalSection* signal)
{
    return std::launder(reinterpret_cast<pthread_cond_t*>(signal->storage));
}

std::mutex gJoinableGuard;
std::unordered_set<ThreadHandle>& JoinableThreads()
{
    static auto* threads = new std::unordered_set<ThreadHandle>;  // outlives exit handlers
    return *threads;
}

}  // namespace

bool InitLockSection(LockSection* section)
{
    // An error-checking mutex: locking it again from the owning thread gives EDEADLK, reported as
    // HELD_BY_CALLER, and unlocking from another thread fails, so LeaveLockSection returns false.
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
              pthread_mutex_init(new (section->storage) pthread_mutex_t, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

LockResult EnterLockSection(LockSection* section)
{
    int rc = pthread_mutex_lock(SystemLock(section));
    if (rc == 0) return LockResult::ENTERED;
    return rc == EDEADLK ? LockResult::HELD_BY_CALLER : LockResult::FAILED;
}

bool LeaveLockSection(LockSection* section) { return pthread_mutex_unlock(SystemLock(section)) == 0; }

void DeleteLockSection(LockSection* section) { pthread_mutex_destroy(SystemLock(section)); }

bool InitSignalSection(SignalSection* signal)
{
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) return false;
    // The monotonic clock must match the one WaitSignalSection reads for its deadline, or timed
    // waits would follow wall-clock changes.
    bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
              pthread_cond_init(new (signal->storage) pthread_cond_t, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return ok;
}

void DeleteSignalSection(SignalSection* signal) { pthread_cond_destroy(SystemSignal(signal)); }

// The caller must hold lock. Negative ms counts as 0. For example, a clock at 5 s 900 ms plus 250
// ms carries to 6 s 150 ms. Returns false on timeout or error; a spurious wakeup returns true.
bool WaitSignalSection(SignalSection* signal, LockSection* lock, int ms)
{
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    ms = ms < 0 ? 0 : ms;
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    return pthread_cond_timedwait(SystemSignal(signal), SystemLock(lock), &until) == 0;
}

// Wakes every waiter, not just one.
void RaiseSignalSection(SignalSection* signal) { pthread_cond_broadcast(SystemSignal(signal)); }

uint32_t CurrentThreadId()
{
    // gettid is called once per thread and then cached.
    thread_local uint32_t id = static_cast<uint32_t>(gettid());
    return id;
}

bool StartThread(ThreadEntry entry, void* arg, bool joinable, ThreadHandle* handle)
{
    if (handle) *handle = 0;
    if (!entry) return false;
    // Registered before the thread runs, so a handle is joinable as soon as it is returned.
    std::lock_guard<std::mutex> hold(gJoinableGuard);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, entry, arg) != 0) return false;
    if (!joinable || !handle) {  // nobody could join it
        pthread_detach(thread);
        return true;
    }
    ThreadHandle h = static_cast<ThreadHandle>(thread);
    JoinableThreads().insert(h);
    if (handle) *handle = h;
    return true;
}

bool JoinThread(ThreadHandle handle, void** result)
{
    {
        std::lock_guard<std::mutex> hold(gJoinableGuard);
        // Erasing first means that of two joins of the same handle, only one reaches pthread_join;
        // the other gets false.
        if (JoinableThreads().erase(handle) == 0) return false;
    }
    void* value = nullptr;
    if (pthread_join(static_cast<pthread_t>(handle), &value) != 0) {
        // A refused join (the thread joining itself) leaves the thread joinable by others.
        std::lock_guard<std::mutex> hold(gJoinableGuard);
        JoinableThreads().insert(handle);
        return false;
    }
    if (result) *result = value;
    return true;
}

void YieldThread() { sched_yield(); }

void SleepThreadMs(int ms)
{
    if (ms <= 0) return;
    // For example, 1500 ms becomes {1, 500000000}. After a signal, nanosleep writes the time left
    // into left, and the loop sleeps only that.
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
