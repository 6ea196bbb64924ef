// Files and folders of the host system: descriptors, name lookup that forgives letter case,
// and the private folder for extractions. Every file of the runtime goes through here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// "No file": the value of a descriptor that is not open (0 is a valid descriptor).
inline constexpr int NO_FILE = -1;
// Names of this many bytes or more are refused, as for a missing file.
inline constexpr int FILE_NAME_LIMIT = 1024;

// Origins of FileSeek.
enum FileOrigin { FILE_FROM_START = 0, FILE_FROM_CURRENT = 1, FILE_FROM_END = 2 };

// Operations the test seam can make fail once.
enum FileFault { FILE_FAULT_NONE = 0, FILE_FAULT_OPEN, FILE_FAULT_READ, FILE_FAULT_WRITE };

struct FileStatus {
    bool isDirectory;
    int64_t size;
    int64_t modifiedSeconds;  // since 1970
    int64_t modifiedNanoseconds;  // within that second
    uint64_t fileId;  // device and inode folded: tells a replaced file from the old one
};

struct DirectoryEntry {
    std::string name;
    bool isDirectory;
};

// The host name for a program's name: '\' becomes '/', each component is taken as written
// when it exists, else the first case-insensitive match in byte order, else as written.
// False (and out empty) when the name is empty or too long.
bool LookupFileName(const char* name, std::string& out);

// Opens an existing file for reading; NO_FILE when missing, unreadable or a directory.
int FileOpenRead(const char* name);
// Opens exactly this path (no lookup) for reading when it is a regular file; NO_FILE when it is
// missing, unreadable or anything else. The open never waits: a FIFO or a device put under the
// name, even after a look at it, is refused at once.
int FileOpenRegular(const char* path);
// Deletes the file, then creates it empty for reading and writing; NO_FILE on failure.
int FileOpenReplace(const char* name);
// Opens or creates the file for writing, positioned at its end; NO_FILE on failure.
int FileOpenAppend(const char* name);
// Creates a new file at exactly this path (no lookup, no links followed, mode 0600);
// NO_FILE when anything is there already or it cannot be made.
int FileCreateExclusive(const char* path);
void FileClose(int fd);

// Reads until n bytes arrive or the file ends; the count read, or -1 on error.
int64_t FileRead(int fd, void* buffer, int64_t n);
// Writes all n bytes; the count written (short on a full disk), or -1 on error.
int64_t FileWrite(int fd, const void* buffer, int64_t n);
// The new position from the start, or -1 when the system refuses (negative result, bad fd).
int64_t FileSeek(int fd, int64_t offset, FileOrigin origin);
// The size in bytes of an open file, or -1.
int64_t FileSizeOfHandle(int fd);

// False when nothing exists under the name.
bool FileStat(const char* name, FileStatus& status);
// False when the name is missing or is a directory; true when the file is gone.
bool FileRemove(const char* name);
// Removes an empty folder; false on failure.
bool FileRemoveDirectory(const char* name);
// Creates the last component only; false on failure (also when it exists).
bool FileMakeDirectory(const char* name);
// Every entry of a folder, "." and ".." included, in the system's order; false when it
// cannot be read.
bool FileListDirectory(const char* name, std::vector<DirectoryEntry>& entries);

// The current directory and the temporary folder are in platform/system.h.

// A folder only this process's user can enter, made in the temporary folder on first use
// and kept for the process; "" when it cannot be made.
const std::string& FilePrivateFolder();
// Removes the private folder and the files left in it; the next FilePrivateFolder makes a new one.
void FileRemovePrivateFolder();

// Appends bytes to a regular file of this user, creating it (mode 0600); never through a
// symbolic link. False when it cannot be opened.
bool AppendFileNoFollow(const char* path, const void* bytes, size_t n);
// unlink of exactly this path (no lookup); false on failure.
bool FileUnlink(const char* path);

// Test seam: the next operation of this kind fails as the system would (FILE_FAULT_NONE clears).
void SetFileFault(FileFault fault);
