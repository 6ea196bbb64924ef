// Whole files and directories: removal, creation, the lossless copy, tests, the working
// directory and its sorted listing.
#include "files/file_ops.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/grow_array.h"
#include "core/last_error.h"
#include "files/file_channels.h"
#include "files/memory_files.h"
#include "platform/ascii_case.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// The listing packs the directory count above the file count.
constexpr double DIRECTORY_UNIT = 65536.0;

bool CharMatches(char pattern, char name)
{
    if (pattern == '?') return name != '.';
    return FoldAsciiCase(static_cast<unsigned char>(pattern)) == FoldAsciiCase(static_cast<unsigned char>(name));
}

bool AllZero(const char* bytes, int n)
{
    return n > 0 && bytes[0] == 0 && std::memcmp(bytes, bytes + 1, static_cast<size_t>(n - 1)) == 0;
}

// Up to n bytes of src: the count, fewer only at its end (0 there), or -1 when a read fails.
// A disk file is read to its end, not to the size it stated at opening: /proc files, pipes
// and FIFOs state 0 and still hold bytes.
int64_t ReadChunk(ReadSource& src, char* chunk, int n)
{
    if (src.handle >= 0) return FileRead(src.handle, chunk, n);
    int got = 0;
    return src.Read(chunk, n, &got) ? got : -1;
}

// Moves every byte of src into the replacement, to the source's end; false on any failed read
// or short write. A chunk of zeros is stepped over rather than written when the target is a
// new file: the bytes read back the same, and the copy of a sparse file stays sparse instead
// of writing out every hole. A target written in place (a FIFO, a device) gets every byte.
bool CopyAll(ReadSource& src, FileReplacement& r)
{
    // The stated size only picks the buffer: a small file is read in one chunk.
    const int chunkSize = static_cast<int>(std::clamp<int64_t>(src.size64 + 1, COPY_MIN_CHUNK, COPY_CHUNK));
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(chunkSize)]);
    char* chunk = buffer.get();
    bool endsInHole = false;  // the last chunk was stepped over, so nothing has set the length
    for (;;) {
        int64_t got = ReadChunk(src, chunk, chunkSize);
        if (got < 0) return false;
        int n = static_cast<int>(got);
        if (n == 0) break;
        endsInHole = !r.inPlace && AllZero(chunk, n);
        if (endsInHole) {
            if (FileSeek(r.fd, n, FILE_FROM_CURRENT) < 0) return false;
        } else if (FileReplacementWrite(r, chunk, n) != n) {
            return false;
        }
        if (n < chunkSize) break;  // the end: a read falls short nowhere else
    }
    // The last zero byte, written, gives the file its whole length.
    if (endsInHole && (FileSeek(r.fd, -1, FILE_FROM_CURRENT) < 0 || FileWrite(r.fd, "", 1) != 1)) return false;
    return true;
}

void SortNames(GrowArray<BasicString>& names)
{
    // ASCII case-insensitive order, names equal but for case in byte order: one total order,
    // so the folder's own order never shows, reached by one O(n log n) sort.
    if (names.count < 2) return;
    std::sort(&names[0], &names[0] + names.count, [](BasicString& a, BasicString& b) {
        double c = CompareNamesNoCase(&a, &b);
        if (c != 0) return c < 0;
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
}

}  // namespace

// ---- Files

int RemoveFile(const BasicString& path) { return FileRemove(path.c_str()) ? 1 : 0; }

int MakeDirectory(const BasicString& path) { return FileMakeDirectory(path.c_str()) ? 1 : 0; }

void CopyFileContents(const BasicString& source, const BasicString& destination)
{
    ClearLastErrorCode();
    ReadSource src;
    if (!src.Open(source.c_str()) || IsMemoryFileName(destination.c_str())) {
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        return;
    }
    // The old destination stays until every byte has reached the new file. A FIFO or a device
    // is written as it is and stays one; a FIFO that no one reads fails at once.
    FileReplacement r;
    if (!FileBeginReplacement(destination.c_str(), r, SPECIAL_TARGET_WRITTEN_IN_PLACE)) {
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        return;
    }
    bool ok = CopyAll(src, r);
    src.Close();
    if (!ok) {
        FileAbandonReplacement(r);
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        return;
    }
    if (!FileCommitReplacement(r)) SetLastErrorCode(RTERR_NO_SUCH_FILE);
}

int FileExists(const BasicString& path)
{
    FileStatus st;
    return FileStat(path.c_str(), st) && !st.isDirectory ? 1 : 0;
}

int DirectoryExists(const BasicString& path)
{
    FileStatus st;
    return FileStat(path.c_str(), st) && st.isDirectory ? 1 : 0;
}

// ---- The working directory

BasicString GetWorkingDirectory()
{
    std::string folder = GetCurrentFolder();
    if (folder.empty()) return BasicString();
    BasicString result(folder.c_str());
    ToForwardSlashes(result);
    if (result.buf[result.len - 1] != '/') result.AppendChar('/');
    return result;
}

double SetWorkingDirectory(const BasicString& path)
{
    ClearLastErrorCode();
    std::string host;
    if (LookupFileName(path.c_str(), host) && SetCurrentFolder(host.c_str())) return 1.0;
    SetLastErrorCode(RTERR_NO_SUCH_FILE);
    return 0.0;
}

int ToForwardSlashes(BasicString& path)
{
    for (uint32_t i = 0; i < path.len; ++i)
        if (path.buf[i] == '\\') path.buf[i] = '/';
    return static_cast<int>(path.len);
}

// ---- Names and listing

int MatchWildcard(const char* pattern, const char* name)
{
    if (!pattern) pattern = "";
    if (!name) name = "";
    if (std::string_view(pattern) == "*.*") return 1;
    const char* p = pattern;
    const char* n = name;
    const char* afterStar = nullptr;  // the pattern just after the last '*'
    const char* tryFrom = nullptr;    // where the name's try against it began
    while (*n) {
        if (*p == '*') {
            afterStar = ++p;
            tryFrom = n;
        } else if (*p && CharMatches(*p, *n)) {
            ++p;
            ++n;
        } else if (afterStar) {
            p = afterStar;
            n = ++tryFrom;
        } else {
            return 0;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0' ? 1 : 0;
}

double CompareNamesNoCase(BasicString* a, BasicString* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a->c_str());
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b->c_str());
    for (;; ++x, ++y) {
        int cx = FoldAsciiCase(*x), cy = FoldAsciiCase(*y);
        if (cx != cy || cx == 0) return cx - cy;
    }
}

double ListDirectory(const BasicString& pattern, DimArray<BasicString>& result)
{
    std::vector<DirectoryEntry> entries;
    std::string folder = GetCurrentFolder();
    if (folder.empty() || !FileListDirectory(folder.c_str(), entries)) {
        result.Dim(0, 0, 0, 0);
        return 0;
    }
    GrowArray<BasicString> directories;
    GrowArray<BasicString> files;
    for (const DirectoryEntry& e : entries) {
        if (e.isDirectory)
            directories.Append(BasicString(e.name.c_str()));
        else if (MatchWildcard(pattern.c_str(), e.name.c_str()))
            files.Append(BasicString(e.name.c_str()));
    }
    SortNames(directories);
    SortNames(files);

    int total = directories.count + files.count;
    result.Dim(total, 0, 0, 0);
    for (int i = 0; i < directories.count; ++i) result.At(i, 0, 0, 0) = directories[i];
    for (int i = 0; i < files.count; ++i) result.At(directories.count + i, 0, 0, 0) = files[i];
    return directories.count * DIRECTORY_UNIT + files.count;
}
