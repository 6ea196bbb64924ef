// The registry of memory files: handles count up from 1 and are never reused, so a stale
// name can never reach a newer block.
#include "files/memory_files.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

namespace {

// Created on first use, so registration works even from other files' static initializers; blocks
// are keyed by handle.
std::unordered_map<uint32_t, MemoryBlock>& Registry()
{
    static std::unordered_map<uint32_t, MemoryBlock> registry;
    return registry;
}

// Starts at 1 so that 0 can mean failure; once it wraps to 0, every later registration is refused.
uint32_t gNextHandle = 1;

void WriteName(int size, uint32_t handle, char* out)
{
    std::snprintf(out, MEMORY_FILE_NAME_LENGTH + 1, "mem://%8x.%8x", static_cast<unsigned>(size),
                  static_cast<unsigned>(handle));
}

// One blank-padded field of 8 lower-case hex digits, as "%8x" writes it.
bool ParseField(const char* text, uint32_t& value)
{
    int i = 0;
    while (i < 8 && text[i] == ' ') ++i;
    // An all-blank field holds no digit and is refused.
    if (i == 8) return false;
    value = 0;
    for (; i < 8; ++i) {
        char c = text[i];
        int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        // Eight hex digits fit exactly in 32 bits, so the value cannot overflow.
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

}  // namespace

bool IsMemoryFileName(const char* name) { return name && std::strncmp(name, "mem://", 6) == 0; }

uint32_t RegisterMemoryBlock(std::shared_ptr<const uint8_t[]> bytes, int size)
{
    if (!bytes || size < 0 || gNextHandle == 0) return 0;
    uint32_t handle = gNextHandle++;
    Registry()[handle] = MemoryBlock{std::move(bytes), size};
    return handle;
}

uint32_t RegisterMemoryCopy(const void* bytes, int size)
{
    if (size < 0 || (!bytes && size > 0)) return 0;
    // At least one byte, so a zero-size block still has the non-null pointer that
    // RegisterMemoryBlock requires.
    uint8_t* copy = new (std::nothrow) uint8_t[size > 0 ? size : 1];
    if (!copy) return 0;
    if (size > 0) std::memcpy(copy, bytes, static_cast<size_t>(size));
    // When registration fails, the shared pointer frees the copy.
    return RegisterMemoryBlock(std::shared_ptr<const uint8_t[]>(copy), size);
}

void UnregisterMemoryBlock(uint32_t handle) { Registry().erase(handle); }

int MemoryBlockCount() { return static_cast<int>(Registry().size()); }

bool FormatMemoryFileName(uint32_t handle, char* out)
{
    out[0] = '\0';
    auto it = Registry().find(handle);
    if (it == Registry().end()) return false;
    WriteName(it->second.size, handle, out);
    return true;
}

BasicString MemoryFileName(uint32_t handle)
{
    char name[MEMORY_FILE_NAME_LENGTH + 1];
    // An unknown handle gives "", since the name was emptied first.
    FormatMemoryFileName(handle, name);
    return BasicString(name);
}

bool FindMemoryFile(const char* name, MemoryBlock& block)
{
    block = MemoryBlock{};
    // The exact length makes the fixed offsets 6, 14 and 15 below safe to read.
    if (!IsMemoryFileName(name) || std::strlen(name) != MEMORY_FILE_NAME_LENGTH) return false;
    uint32_t size = 0, handle = 0;
    if (!ParseField(name + 6, size) || name[14] != '.' || !ParseField(name + 15, handle)) return false;
    auto it = Registry().find(handle);
    // The size must also match, so a name carrying a right handle but a wrong size finds nothing.
    if (it == Registry().end() || static_cast<uint32_t>(it->second.size) != size) return false;
    // The caller shares ownership of the bytes, which stay alive after UnregisterMemoryBlock.
    block = it->second;
    return true;
}
