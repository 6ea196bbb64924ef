// Memory files: blocks of bytes that stand in for files under names "mem://%8x.%8x" (size,
// then a handle into the registry of live blocks; never an address).
#pragma once
#include <cstdint>
#include <memory>

#include "core/basic_string.h"

// Bytes of a memory-file name: "mem://", 8 characters, '.', 8 characters.
inline constexpr int MEMORY_FILE_NAME_LENGTH = 23;

// A registered block. Holders of `bytes` keep it readable after it is unregistered.
struct MemoryBlock {
    std::shared_ptr<const uint8_t[]> bytes;
    int size = 0;
};

// True when the first six bytes are "mem://" (case counts). Only the read source and the
// writers' refusal look at this; no loader parses the name.
bool IsMemoryFileName(const char* name);

// Registers size bytes (a non-null block even for size 0); returns its handle, never reused
// within the run, or 0 when size is negative or bytes is null.
uint32_t RegisterMemoryBlock(std::shared_ptr<const uint8_t[]> bytes, int size);
// Registers a copy of the bytes; 0 on failure.
uint32_t RegisterMemoryCopy(const void* bytes, int size);
// The name stops resolving; readers that hold the block keep it. Unknown handles are ignored.
void UnregisterMemoryBlock(uint32_t handle);
// Live blocks in the registry.
int MemoryBlockCount();

// The name of a registered block into out (at least MEMORY_FILE_NAME_LENGTH + 1 bytes);
// false and "" when the handle is not registered.
bool FormatMemoryFileName(uint32_t handle, char* out);
// The same as a string; "" when the handle is not registered.
BasicString MemoryFileName(uint32_t handle);

// The block a memory-file name stands for. False, as for a missing file, when the text is not
// in the exact form, the handle is not registered, or the size differs.
bool FindMemoryFile(const char* name, MemoryBlock& block);
