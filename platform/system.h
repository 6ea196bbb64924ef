// Process services: the executable's folder, the current directory, the temporary folder
// and the environment. Paths are '/'-separated; no POSIX type crosses this interface.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

// The folder that holds the running executable, without a final '/'; "" when unknown.
std::string GetExecutableFolder();
// The current directory; "" when it cannot be read.
std::string GetCurrentFolder();
// Changes the current directory; false when it does not exist or is not allowed.
bool SetCurrentFolder(const char* path);
// $TEMP, else $TMPDIR, else /tmp (an empty variable counts as unset); always ends in '/'.
std::string GetTempFolder();
// The value of an environment variable; nullopt when it is not set.
std::optional<std::string> GetEnvVariable(const char* name);
// Sets (or with value null, removes) an environment variable; false on a bad name.
bool SetEnvVariable(const char* name, const char* value);

// Grows the allocator's heap by bytes of address space in one step and asks the kernel to back
// it with 2 MB pages: buffers filled at start-up (decoded pictures, texture storage) then take
// one page fault per 2 MB instead of one per 4 KB. Blocks up to 32 MB come from the heap from
// then on, threads started later share it, and freed memory stays with the process. Done once per process; false when the heap
// is not the program break (a sanitizer's allocator) or the kernel refuses. A helper thread then
// writes touchBytes of it once (rounded down to 16 MB, at most half of it), so that the first
// touch, the costly part, overlaps what the caller does next.
bool BackHeapWithLargePages(size_t bytes, size_t touchBytes = 0);
