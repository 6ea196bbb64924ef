// Data archives ("sbX" trailer, directory, LZO-packed entries) and the resolution of a
// program's file name to a disk file, a memory file or a temporary extraction.
#pragma once
#include <cstdint>

#include "core/basic_string.h"

// Bytes of every name buffer here, the terminator included.
inline constexpr int ARCHIVE_NAME_SIZE = 1024;
inline constexpr int ARCHIVE_TRAILER_SIZE = 7;

struct DataArchive {
    uint8_t enabled = 1;                       // 0 once the archive proved missing or no archive
    char path[ARCHIVE_NAME_SIZE] = {};         // archive file or memory-file name; "" = none
    char lastTempFile[ARCHIVE_NAME_SIZE] = {}; // extraction of the last resolve; "" = none
    uint32_t lastBlock = 0;                    // memory-file handle of the last resolve; 0 = none

    // Unregisters the last block and deletes the last temporary file.
    void ReleaseExtraction();
};

// Loaders and file channels resolve through gDataArchive (memory results), music and movies
// through gMediaArchive (temporary files). Null outside start-up..shutdown.
extern DataArchive* gDataArchive;
extern DataArchive* gMediaArchive;

// Resolves name into out (ARCHIVE_NAME_SIZE bytes). 1 when out can be opened for reading:
// the name itself on disk, else the archive entry as a memory-file name (toMemory) or a
// temporary file. 0 with out = the name when not found and the archive is unusable, or ""
// when a usable archive lacks it. A null archive acts as a disabled one. A corrupt entry
// gives 1 and an empty file. Always releases the archive's previous extraction first.
int ResolveArchivePath(DataArchive* archive, const char* name, char* out, int toMemory);
// For gDataArchive, then gMediaArchive: enable, release, and take the new path
// (a path too long for the buffer leaves it empty).
void SetArchivePaths(const BasicString& dataPath, const BasicString& mediaPath);

// Start-up: the media archive, then the data archive.
void CreateArchives();
// Shutdown: releases and deletes the media archive, then the data archive, then removes the
// private extraction folder.
void DestroyArchives();
