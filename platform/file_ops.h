// Whole-file replacement that never loses the old file (a new file beside it, synced, then
// renamed over it), and the absolute form of a program's file name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A replacement under way: bytes go to fd (FileWrite, or FileReplacementWrite), then Commit
// or Abandon.
struct FileReplacement {
    int fd = -1;
    std::string target;    // the file to replace (looked up; a link's target when it is one)
    std::string temp;      // the new file beside it; empty when the target is written in place
    bool inPlace = false;  // fd is the target itself: a FIFO, a device or another special file
    int error = 0;         // the system's error number of the step that failed; 0 when none did
};

// What a replacement does with a target that exists and is neither a regular file nor a
// directory (a FIFO, a device node, a socket).
enum SpecialTarget {
    SPECIAL_TARGET_REPLACED = 0,      // a regular file is renamed over it, as over any file
    SPECIAL_TARGET_WRITTEN_IN_PLACE,  // it is opened and written as it is, and stays what it is
};

// Creates an empty new file in the folder of name, with the permission bits of the file it
// will replace (0666 under the umask the process started with when there is none). False when
// the name cannot be looked up, names a directory, or the new file cannot be made; r is left
// closed. With SPECIAL_TARGET_WRITTEN_IN_PLACE a special target is opened for writing instead
// (r.inPlace), never waiting for it: a FIFO that no one reads fails at once (ENXIO).
bool FileBeginReplacement(const char* name, FileReplacement& r, SpecialTarget special = SPECIAL_TARGET_REPLACED);
// FileWrite to the replacement; on a target written in place, a reader that leaves a FIFO
// makes the write fail (EPIPE) instead of ending the process by SIGPIPE.
int64_t FileReplacementWrite(FileReplacement& r, const void* bytes, int64_t n);
// Syncs and closes the new file, then renames it over the target. False (new file removed,
// old one untouched) when any step fails. A target written in place is only closed.
bool FileCommitReplacement(FileReplacement& r);
// Closes and removes the new file; the target is untouched. A target written in place is
// only closed: what reached it stays.
void FileAbandonReplacement(FileReplacement& r);
// The whole replacement in one call; false as above, or when a write falls short. On failure
// *error (when given) is the system's error number of the step that failed.
bool FileReplaceContents(const char* name, const void* bytes, size_t n, int* error = nullptr);
// The system's text for an error number ("Permission denied").
std::string SystemErrorText(int error);

// The looked-up name made absolute against the current directory; "" when the name cannot
// be looked up (empty, or 1024 bytes or more) or the current directory is unknown.
std::string FileAbsoluteName(const char* name);
