// Fuzz target: opening an archive held in memory and resolving a name through it.
// Input: one byte k, then k bytes of the requested name, then the archive.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/data_archive.h"
#include "files/file_channels.h"
#include "files/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 24)) return 0;
    size_t nameLength = data[0] % 16;
    if (size < 1 + nameLength) return 0;
    std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    for (char& c : name)
        if (c == '\0') c = 'x';
    if (name.empty()) name = "x";
    const uint8_t* archive = data + 1 + nameLength;
    int archiveSize = static_cast<int>(size - 1 - nameLength);

    uint32_t handle = RegisterMemoryCopy(archive, archiveSize);
    BasicString path = MemoryFileName(handle);
    CreateArchives();
    SetArchivePaths(path, path);
    char out[ARCHIVE_NAME_SIZE];
    // A name that cannot exist on disk, so the archive is always consulted.
    std::string request = "/nonexistent-fuzz-folder/" + name;
    if (ResolveArchivePath(gDataArchive, request.c_str(), out, 1)) {
        ReadSource src;
        if (src.Open(out)) {
            char line[LINE_LIMIT + 1];
            while (src.ReadLine(line, sizeof line)) {
            }
        }
    }
    DestroyArchives();
    UnregisterMemoryBlock(handle);
    return 0;
}
