// Whole-file replacement that never loses the old file (a new file beside it, synced, then
// renamed over it), and the absolute form of a program's file name.
#pragma once
#include <cstddef>
#include <string>

// A replacement under way: bytes go to fd (FileWrite), then Commit or Abandon.
struct FileReplacement {
    int fd = -1;
    std::string target;  // the file to replace (looked up; a link's target when it is one)
    std::string temp;    // the new file beside it
    int error = 0;       // the system's error number of the step that failed; 0 when none did
};

// Creates an empty new file in the folder of name, with the permission bits of the file it
// will replace (0666 under the umask the process started with when there is none). False when
// the name cannot be looked up, names a directory, or the new file cannot be made; r is left
// closed.
bool FileBeginReplacement(const char* name, FileReplacement& r);
// Syncs and closes the new file, then renames it over the target. False (new file removed,
// old one untouched) when any step fails.
bool FileCommitReplacement(FileReplacement& r);
// Closes and removes the new file; the target is untouched.
void FileAbandonReplacement(FileReplacement& r);
// The whole replacement in one call; false as above, or when a write falls short. On failure
// *error (when given) is the system's error number of the step that failed.
bool FileReplaceContents(const char* name, const void* bytes, size_t n, int* error = nullptr);
// The system's text for an error number ("Permission denied").
std::string SystemErrorText(int error);

// The looked-up name made absolute against the current directory; "" when the name cannot
// be looked up (empty, or 1024 bytes or more) or the current directory is unknown.
std::string FileAbsoluteName(const char* name);
