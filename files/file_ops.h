// Whole files and directories: remove, make, copy, test, the working directory, wildcard
// matching and the sorted listing of the working directory.
#pragma once
#include "core/basic_string.h"
#include "core/dim_array.h"

// Bytes a copy moves at a time: few enough calls that a file of gigabytes copies in seconds.
inline constexpr int COPY_CHUNK = 1 << 20;
// The smallest buffer a copy reads into (a source that states no size, such as a pipe).
inline constexpr int COPY_MIN_CHUNK = 1 << 12;

// Non-zero when the file was deleted; 0 when missing, a directory, or not allowed.
int RemoveFile(const BasicString& path);
// 1 when the last component was created; 0 when it exists or its parent is missing.
int MakeDirectory(const BasicString& path);
// Copies source (a path or a memory-file name) over destination, reading the source to its
// end whatever size it states (a /proc file, a FIFO). A destination that is a FIFO or a device
// is written in place and stays what it is. Last-error 0, or 3 when either cannot be opened
// (a FIFO that no one reads included) or the transfer fails; a failure leaves the old
// destination (a FIFO or a device keeps what reached it).
void CopyFileContents(const BasicString& source, const BasicString& destination);
// 1 when the path exists and is not a directory, else 0.
int FileExists(const BasicString& path);
// 1 when the path exists and is a directory, else 0.
int DirectoryExists(const BasicString& path);
// The current directory with '/' separators, ending in '/'; "" when it cannot be read.
BasicString GetWorkingDirectory();
// 1.0, or 0.0 with last-error 3 when the directory cannot be entered.
double SetWorkingDirectory(const BasicString& path);
// Turns every '\' into '/' in place; returns the length.
int ToForwardSlashes(BasicString& path);
// 1 when name matches pattern ('*' any run, '?' one character but '.', letters without
// regard to case; "*.*" matches everything), else 0.
int MatchWildcard(const char* pattern, const char* name);
// ASCII case-insensitive order of two names, as the listing sorts them.
double CompareNamesNoCase(BasicString* a, BasicString* b);
// Lists the working directory into result: its directories (all of them, "." and ".."
// included), then its files that match pattern, each group sorted without regard to case.
// Returns directories * 65536 + files; 0 and an empty array when it cannot be read.
double ListDirectory(const BasicString& pattern, DimArray<BasicString>& result);
