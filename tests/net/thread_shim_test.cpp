// The thread and mutex shim: error numbers by table, locks across threads, thread exit codes.
#include "net/thread_shim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "core/last_error.h"

namespace {

// Reads the monotonic steady clock in whole milliseconds, so the differences taken below are not
// moved by changes to the wall clock.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(ThreadShim, LockAndUnlock)
{
    // The shim works through the address of a pointer cell, and destroying writes null back into
    // that cell, as the last check shows.
    Mutex* lock = nullptr;
    ASSERT_EQ(MutexInit(&lock), 0);
    EXPECT_EQ(MutexLock(&lock), 0);
    EXPECT_EQ(MutexUnlock(&lock), 0);
    EXPECT_EQ(MutexDestroy(&lock), 0);
    EXPECT_EQ(lock, nullptr);
}

// The tests below compare against the bare numbers 1, 12, 22 and 36, so these checks tie each name
// to the number those tests expect.
TEST(ThreadShim, ErrorNumbersKeepTheirWindowsValues)
{
    EXPECT_EQ(THREAD_ERR_NOT_OWNER, 1);
    EXPECT_EQ(THREAD_ERR_NO_MEMORY, 12);
    EXPECT_EQ(THREAD_ERR_INVALID, 22);
    EXPECT_EQ(THREAD_ERR_DEADLOCK, 36);  // the host's EDEADLK is 35
}

// One step of a script run on a single mutex cell.
enum class Op { INIT, LOCK, UNLOCK, DESTROY };

// Each script starts from a fresh null cell and must leave it null again. The owner's second lock
// gives 36 and adds no second hold: one unlock frees the mutex, and the next unlock gives 1.
// Without an init, or after a destroy, every call gives 22, and the cell can be initialised again.
TEST(ThreadShim, MutexCodesByTable)
{
    struct Step {
        Op op;
        int expected;
    };
    struct Script {
        const char* what;
        std::vector<Step> steps;
    };
    const Script scripts[] = {
        {"lock, unlock", {{Op::INIT, 0}, {Op::LOCK, 0}, {Op::UNLOCK, 0}, {Op::DESTROY, 0}}},
        {"second lock by the owner", {{Op::INIT, 0}, {Op::LOCK, 0}, {Op::LOCK, 36}, {Op::UNLOCK, 0},
                                      {Op::UNLOCK, 1}, {Op::DESTROY, 0}}},
        {"unlock of a free mutex", {{Op::INIT, 0}, {Op::UNLOCK, 1}, {Op::LOCK, 0}, {Op::UNLOCK, 0},
                                    {Op::DESTROY, 0}}},
        {"null content", {{Op::LOCK, 22}, {Op::UNLOCK, 22}, {Op::DESTROY, 22}}},
        {"after destroy", {{Op::INIT, 0}, {Op::DESTROY, 0}, {Op::LOCK, 22}, {Op::UNLOCK, 22},
                           {Op::DESTROY, 22}, {Op::INIT, 0}, {Op::DESTROY, 0}}},
    };
    for (const Script& script : scripts) {
        Mutex* cell = nullptr;
        int i = 0;
        for (const Step& step : script.steps) {
            // Starts at -1, which no step expects, so an op the switch missed shows up as a
            // mismatch.
            int rc = -1;
            switch (step.op) {
            case Op::INIT: rc = MutexInit(&cell); break;
            case Op::LOCK: rc = MutexLock(&cell); break;
            case Op::UNLOCK: rc = MutexUnlock(&cell); break;
            case Op::DESTROY: rc = MutexDestroy(&cell); break;
            }
            // The script name and step index show which step of which script went wrong.
            EXPECT_EQ(rc, step.expected) << script.what << ", step " << i;
            ++i;
        }
        EXPECT_EQ(cell, nullptr) << script.what;
    }
}

// A null cell address gives 22, the same code as a null cell content.
TEST(ThreadShim, NullCellAddressIsInvalid)
{
    EXPECT_EQ(MutexInit(nullptr), 22);
    EXPECT_EQ(MutexLock(nullptr), 22);
    EXPECT_EQ(MutexUnlock(nullptr), 22);
    EXPECT_EQ(MutexDestroy(nullptr), 22);
}

// The result is atomic because the other thread writes it and the test reads it after the join.
// The -1 start shows whether the write ever happened.
struct UnlockAttempt {
    Mutex** cell;
    std::atomic<int> result{-1};
};

// The thread procedure takes its argument as void* and returns its exit code. The unlock's code
// goes back through the struct rather than through the exit code.
int TryUnlock(void* arg)
{
    auto* attempt = static_cast<UnlockAttempt*>(arg);
    attempt->result = MutexUnlock(attempt->cell);
    return 0;
}

TEST(ThreadShim, UnlockFromAnotherThreadIsRefused)
{
    Mutex* lock = nullptr;
    ASSERT_EQ(MutexInit(&lock), 0);
    ASSERT_EQ(MutexLock(&lock), 0);
    UnlockAttempt attempt{&lock};
    // A third argument of 1 makes a joinable thread, whose handle is positive. With 0 the call
    // returns 0 and there is no handle to join.
    intptr_t thread = ThreadCreate(TryUnlock, &attempt, 1);
    ASSERT_GT(thread, 0);
    ASSERT_EQ(ThreadJoin(thread, nullptr), 0);
    // 1 is the not-owner code: a mutex held by one thread cannot be released from another.
    EXPECT_EQ(attempt.result.load(), 1);
    // The hold is untouched: the owner still has it and can release it.
    EXPECT_EQ(MutexLock(&lock), 36);
    EXPECT_EQ(MutexUnlock(&lock), 0);
    EXPECT_EQ(MutexDestroy(&lock), 0);
}

struct Counter {
    Mutex* lock = nullptr;
    int value = 0;  // guarded by lock only
    // Counts every nonzero lock or unlock code, so a failure in any thread shows up after the
    // joins.
    std::atomic<int> failures{0};
};

int AddUnderLock(void* arg)
{
    auto* counter = static_cast<Counter*>(arg);
    for (int i = 0; i < 1000; ++i) {
        if (MutexLock(&counter->lock) != 0) ++counter->failures;
        ++counter->value;
        if (MutexUnlock(&counter->lock) != 0) ++counter->failures;
        // Yields when i is 0, 100, …, 900, ten times per thread, so the threads interleave instead
        // of running one after another.
        if (i % 100 == 0) ThreadYield();
    }
    return 0;
}

TEST(ThreadShim, LockExcludesOtherThreads)
{
    Counter counter;
    ASSERT_EQ(MutexInit(&counter.lock), 0);
    // Held twice by the owner, one unlock frees it for the others.
    ASSERT_EQ(MutexLock(&counter.lock), 0);
    // The refused second lock shows that the owner's hold is not counted twice. That is why the
    // single unlock below lets the four waiting threads in.
    ASSERT_EQ(MutexLock(&counter.lock), 36);
    intptr_t threads[4];
    for (intptr_t& t : threads) {
        t = ThreadCreate(AddUnderLock, &counter, 1);
        ASSERT_GT(t, 0);
    }
    // The threads are created while the test holds the lock, so all of them contend from the
    // moment it is released. 4 × 1000 increments reach 4000 only if no two of them overlapped.
    ASSERT_EQ(MutexUnlock(&counter.lock), 0);
    for (intptr_t t : threads) EXPECT_EQ(ThreadJoin(t, nullptr), 0);
    EXPECT_EQ(counter.value, 4000);
    EXPECT_EQ(counter.failures.load(), 0);
    EXPECT_EQ(MutexDestroy(&counter.lock), 0);
}

// The exit code travels inside the pointer argument itself, cast through intptr_t and back to int.
int ExitWith(void* arg) { return static_cast<int>(reinterpret_cast<intptr_t>(arg)); }

TEST(ThreadShim, JoinableThreadHandsBackItsExitCode)
{
    // The codes include zero, a negative value and INT_MAX, so the exit code must come back
    // through the join with its full int range and its sign.
    for (int code : {0, 7, -3, 0x7FFFFFFF}) {
        intptr_t thread = ThreadCreate(ExitWith, reinterpret_cast<void*>(static_cast<intptr_t>(code)), 1);
        ASSERT_GT(thread, 0);
        // The preset value would survive a join that failed to write the code.
        int exitCode = 12345;
        EXPECT_EQ(ThreadJoin(thread, &exitCode), 0);
        EXPECT_EQ(exitCode, code);
        // A handle can be joined only once. A second join on it gives 22.
        EXPECT_EQ(ThreadJoin(thread, &exitCode), 22) << "a second join";
    }
}

TEST(ThreadShim, JoinOfNoThreadIsInvalid)
{
    int exitCode = 5;
    EXPECT_EQ(ThreadJoin(0, &exitCode), 22);
    EXPECT_EQ(ThreadJoin(-1, &exitCode), 22);
    EXPECT_EQ(ThreadJoin(12345, nullptr), 22);
    // Failed joins leave the exit-code target untouched.
    EXPECT_EQ(exitCode, 5);
}

// A global is needed here because a detached thread cannot be joined, so its run can only be seen
// through shared state.
std::atomic<int> gDetachedRuns{0};
int CountRun(void*)
{
    ++gDetachedRuns;
    return 0;
}

TEST(ThreadShim, DetachedThreadReturnsZero)
{
    gDetachedRuns = 0;
    EXPECT_EQ(ThreadCreate(CountRun, nullptr, 0), 0);
    while (gDetachedRuns.load() == 0) ThreadSleep(1);
    EXPECT_EQ(gDetachedRuns.load(), 1);
}

TEST(ThreadShim, NullProcedureIsRefused)
{
    errno = 0;
    // Thread creation reports failure as -1 with errno set, unlike the mutex calls, which return
    // the code itself.
    EXPECT_EQ(ThreadCreate(nullptr, nullptr, 1), -1);
    EXPECT_EQ(errno, 22);
}

// Counting allocator for the memory seam; can refuse every request.
std::atomic<int> gAllocations{0};
std::atomic<int> gReleases{0};
std::atomic<bool> gRefuse{false};
void* CountingAllocate(size_t bytes)
{
    // A refused request returns null without counting, so gAllocations counts only blocks actually
    // handed out.
    if (gRefuse) return nullptr;
    ++gAllocations;
    return std::malloc(bytes);
}
void CountingRelease(void* block)
{
    ++gReleases;
    std::free(block);
}

// Each test in this fixture starts with zeroed counters and the counting allocator installed.
// TearDown passes null for both hooks, so later tests do not go through these counters.
class ThreadShimMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        gAllocations = 0;
        gReleases = 0;
        gRefuse = false;
        SetThreadShimMemory(CountingAllocate, CountingRelease);
    }
    void TearDown() override { SetThreadShimMemory(nullptr, nullptr); }
};

// With every request refused, MutexInit gives 12 and leaves the cell null. Joinable and detached
// creation both give -1, so even a detached thread needs memory to start.
TEST_F(ThreadShimMemory, AllocationFailures)
{
    gRefuse = true;
    Mutex* lock = nullptr;
    EXPECT_EQ(MutexInit(&lock), 12);
    EXPECT_EQ(lock, nullptr);
    errno = 0;
    EXPECT_EQ(ThreadCreate(ExitWith, nullptr, 1), -1);
    EXPECT_EQ(errno, 12);
    EXPECT_EQ(ThreadCreate(ExitWith, nullptr, 0), -1);
}

TEST_F(ThreadShimMemory, MutexRecordsComeAndGoThroughTheAllocator)
{
    Mutex* lock = nullptr;
    ASSERT_EQ(MutexInit(&lock), 0);
    // One allocation per mutex record, and destroying it gives that one block back.
    EXPECT_EQ(gAllocations.load(), 1);
    ASSERT_EQ(MutexDestroy(&lock), 0);
    EXPECT_EQ(gReleases.load(), 1);
}

// Returns, as its exit code, how many releases the thread saw when its procedure began.
int ReportReleases(void*) { return gReleases.load(); }

TEST_F(ThreadShimMemory, StartRecordIsFreedBeforeTheProcedureRuns)
{
    intptr_t thread = ThreadCreate(ReportReleases, nullptr, 1);
    ASSERT_GT(thread, 0);
    int releasesSeen = -1;
    ASSERT_EQ(ThreadJoin(thread, &releasesSeen), 0);
    EXPECT_EQ(gAllocations.load(), 1);
    // The only allocation is the thread's start record. The procedure already sees one release, so
    // the shim frees the record before calling the procedure, and the join then carries that count
    // back.
    EXPECT_EQ(releasesSeen, 1);
}

TEST_F(ThreadShimMemory, ConditionRecordsComeAndGoThroughTheAllocator)
{
    Condition* signal = nullptr;
    ASSERT_EQ(ConditionInit(&signal), 0);
    EXPECT_EQ(gAllocations.load(), 1);
    ASSERT_EQ(ConditionDestroy(&signal), 0);
    EXPECT_EQ(signal, nullptr);
    EXPECT_EQ(gReleases.load(), 1);
    gRefuse = true;
    EXPECT_EQ(ConditionInit(&signal), 12);
    EXPECT_EQ(signal, nullptr);
}

TEST(ThreadShim, ConditionCodes)
{
    Mutex* lock = nullptr;
    Condition* signal = nullptr;
    EXPECT_EQ(ConditionInit(nullptr), 22);
    // Before ConditionInit the signal cell is null, so wait, raise and destroy each give 22. Here
    // the lock is null too.
    EXPECT_EQ(ConditionWait(&signal, &lock, 0), 22);
    EXPECT_EQ(ConditionRaise(&signal), 22);
    EXPECT_EQ(ConditionDestroy(&signal), 22);
    ASSERT_EQ(MutexInit(&lock), 0);
    ASSERT_EQ(ConditionInit(&signal), 0);
    EXPECT_EQ(ConditionWait(&signal, nullptr, 0), 22);
    // Timeout 0, yet the caller not holding the lock comes first and gives 1.
    EXPECT_EQ(ConditionWait(&signal, &lock, 0), 1) << "the caller does not hold the lock";
    EXPECT_EQ(ConditionRaise(&signal), 0) << "nobody waits";
    // A wait that runs out hands the lock back to its holder, as held as before.
    ASSERT_EQ(MutexLock(&lock), 0);
    const int64_t start = NowMs();
    // 138 means the wait timed out. Allowing 29 rather than 30 absorbs the whole-millisecond
    // truncation in NowMs.
    EXPECT_EQ(ConditionWait(&signal, &lock, 30), 138);
    EXPECT_GE(NowMs() - start, 29);
    // After the timeout the lock is held again by the caller: a relock gives 36.
    EXPECT_EQ(MutexLock(&lock), 36);
    // A negative timeout still gives the timed-out code.
    EXPECT_EQ(ConditionWait(&signal, &lock, -5), 138);
    EXPECT_EQ(MutexUnlock(&lock), 0);
    EXPECT_EQ(MutexUnlock(&lock), 1);
    EXPECT_EQ(ConditionDestroy(&signal), 0);
    EXPECT_EQ(MutexDestroy(&lock), 0);
}

struct Handover {
    Mutex* lock = nullptr;
    Condition* signal = nullptr;
    int value = 0;  // under lock
};

// The 20 ms sleep gives the main thread time to start waiting. The lock here can only be taken
// once the wait has released it. The value is set under the lock, the signal is raised after
// unlocking, and the raise's code becomes the exit code checked at the join.
int HandOver(void* arg)
{
    auto& h = *static_cast<Handover*>(arg);
    ThreadSleep(20);
    MutexLock(&h.lock);
    h.value = 42;
    MutexUnlock(&h.lock);
    return ConditionRaise(&h.signal);
}

TEST(ThreadShim, RaiseWakesAWaiterInAnotherThread)
{
    Handover h;
    ASSERT_EQ(MutexInit(&h.lock), 0);
    ASSERT_EQ(ConditionInit(&h.signal), 0);
    // The lock is taken before the helper starts, so the helper cannot set the value until the
    // first ConditionWait releases it.
    ASSERT_EQ(MutexLock(&h.lock), 0);
    intptr_t thread = ThreadCreate(HandOver, &h, 1);
    ASSERT_GT(thread, 0);
    // The waiter tests what it waits for: a wake can come without a raise.
    const int64_t deadline = NowMs() + 5000;
    // Each pass re-checks the value, so a wake with no raise just waits again. The shared deadline
    // caps all passes together at 5 s.
    while (h.value == 0 && NowMs() < deadline) {
        const int rc = ConditionWait(&h.signal, &h.lock, 5000);
        EXPECT_TRUE(rc == 0 || rc == 138) << rc;
    }
    EXPECT_EQ(h.value, 42);
    EXPECT_LT(NowMs(), deadline);
    EXPECT_EQ(MutexUnlock(&h.lock), 0);
    int raised = -1;
    EXPECT_EQ(ThreadJoin(thread, &raised), 0);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(ConditionDestroy(&h.signal), 0);
    EXPECT_EQ(MutexDestroy(&h.lock), 0);
}

// A yield or a sleep leaves the caller as it was: the lock it holds is still its own (a second
// lock is refused, one unlock frees it), the runtime's last error stands, and a sleep has lasted
// at least its time.
TEST(ThreadShim, SleepAndYieldReturn)
{
    // The captureless lambdas convert to plain function pointers. atLeastMs is the shortest
    // elapsed time accepted, and zero or negative sleeps only need to return.
    const struct Call {
        const char* what;
        void (*call)();
        int atLeastMs;
    } calls[] = {
        {"yield", [] { ThreadYield(); }, 0},
        {"sleep 0", [] { ThreadSleep(0); }, 0},
        {"sleep -5", [] { ThreadSleep(-5); }, 0},
        {"sleep 1", [] { ThreadSleep(1); }, 1},
        {"sleep 20", [] { ThreadSleep(20); }, 20},
    };
    // The last error is global, so its value is saved here and put back at the end for the tests
    // that follow.
    const int savedError = gLastErrorCode;
    SetLastErrorCode(RTERR_NO_SUCH_FILE);
    Mutex* lock = nullptr;
    ASSERT_EQ(MutexInit(&lock), 0);
    ASSERT_EQ(MutexLock(&lock), 0);
    for (const Call& c : calls) {
        const auto start = std::chrono::steady_clock::now();
        c.call();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.atLeastMs)) << c.what;
        // Each relock is refused with the deadlock code and adds no hold, so the single unlock
        // below still frees the mutex.
        EXPECT_EQ(MutexLock(&lock), THREAD_ERR_DEADLOCK) << c.what;
        EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE) << c.what;
    }
    EXPECT_EQ(MutexUnlock(&lock), 0);
    EXPECT_EQ(MutexUnlock(&lock), THREAD_ERR_NOT_OWNER);
    EXPECT_EQ(MutexDestroy(&lock), 0);
    gLastErrorCode = savedError;
}

}  // namespace
