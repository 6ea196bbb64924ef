// Process services on POSIX: /proc/self/exe, getcwd/chdir, getenv/setenv, the heap on large pages.
#include "platform/system.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <vector>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

std::string GetExecutableFolder()
{
    std::string path(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
    path.resize(static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string GetCurrentFolder()
{
    std::string path(PATH_MAX, '\0');
    if (!getcwd(path.data(), path.size())) return "";
    path.resize(std::strlen(path.c_str()));
    return path;
}

bool SetCurrentFolder(const char* path) { return path && chdir(path) == 0; }

std::string GetTempFolder()
{
    const char* folder = nullptr;
    for (const char* name : {"TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            folder = value;
            break;
        }
    }
    std::string result = folder ? folder : "/tmp";
    if (result.back() != '/') result += '/';
    return result;
}

std::optional<std::string> GetEnvVariable(const char* name)
{
    if (!name) return std::nullopt;
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool SetEnvVariable(const char* name, const char* value)
{
    if (!name || !*name || std::strchr(name, '=')) return false;
    if (!value) return unsetenv(name) == 0;
    return setenv(name, value, 1) == 0;
}

namespace {

constexpr size_t FIRST_TOUCH_BLOCK = size_t{16} << 20;

// Touches blocks of the heap once and gives them back: the first write to fresh memory is the
// costly part, and this thread pays it while the caller's thread does other work.
void* TouchHeap(void* arg)
{
    size_t blocks = reinterpret_cast<size_t>(arg);
    std::vector<void*> held;
    for (size_t i = 0; i < blocks; ++i) {
        void* block = std::malloc(FIRST_TOUCH_BLOCK);
        if (!block) break;
        std::memset(block, 0, FIRST_TOUCH_BLOCK);
        held.push_back(block);
    }
    for (void* block : held) std::free(block);
    return nullptr;
}

}  // namespace

bool BackHeapWithLargePages(size_t bytes, size_t touchBytes)
{
    constexpr size_t LARGE_PAGE = size_t{2} << 20;
    // Blocks up to this size come from the heap instead of mappings of their own, which would
    // be 4 KB pages again and be handed back to the kernel at each free.
    constexpr int HEAP_BLOCK_LIMIT = 32 << 20;
    // Larger than any free space the heap starts with, so the request grows it.
    constexpr size_t PROBE_BYTES = size_t{16} << 20;
    static bool tried = false;
    static bool backed = false;
    if (tried) return backed;
    tried = true;
    if (bytes < LARGE_PAGE || bytes > (size_t{512} << 20)) return false;
    // Threads started later allocate from this heap too instead of arenas of their own.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, HEAP_BLOCK_LIMIT);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes) * 2);
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    auto before = reinterpret_cast<uintptr_t>(sbrk(0));
    void* probe = std::malloc(PROBE_BYTES);
    auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    auto at = reinterpret_cast<uintptr_t>(probe);
    std::free(probe);
    mallopt(M_TOP_PAD, 128 << 10);  // the allocator's own default again
    // The probe may begin in free space below the old break, but on a heap that grew by moving
    // the break it ends between the two breaks.
    if (!probe || after < before + bytes || at + PROBE_BYTES <= before || at + PROBE_BYTES > after) return false;
    uintptr_t start = (before + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    uintptr_t end = after & ~(LARGE_PAGE - 1);
    if (end <= start) return false;
    backed = madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0;
    size_t blocks = std::min(touchBytes, bytes / 2) / FIRST_TOUCH_BLOCK;
    pthread_t thread;
    if (backed && blocks > 0 && pthread_create(&thread, nullptr, TouchHeap, reinterpret_cast<void*>(blocks)) == 0)
        pthread_detach(thread);
    return backed;
}
