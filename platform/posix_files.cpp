// Files and folders on POSIX: descriptors, the case-forgiving name lookup and the private
// folder for extractions.
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ascii_case.h"
#include "platform/system.h"

namespace {

FileFault gFileFault = FILE_FAULT_NONE;
std::string gPrivateFolder;

// True once when the test seam has armed this kind of fault.
bool TakeFault(FileFault kind)
{
    if (gFileFault != kind) return false;
    gFileFault = FILE_FAULT_NONE;
    errno = EIO;  // as a failing device would answer
    return true;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

// ASCII only: programs compare names in the C locale.
bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        int ca = FoldAsciiCase(static_cast<unsigned char>(*a)), cb = FoldAsciiCase(static_cast<unsigned char>(*b));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// The entry of folder equal to name but for letter case; the first in byte order wins,
// so the choice does not depend on the order the system lists them in.
bool FindNoCase(const std::string& folder, const std::string& name, std::string& found)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool any = false;
    while (dirent* e = readdir(dir)) {
        if (!EqualNoCase(e->d_name, name.c_str())) continue;
        if (!any || std::strcmp(e->d_name, found.c_str()) < 0) found = e->d_name;
        any = true;
    }
    closedir(dir);
    return any;
}

// Shared by the openers: the looked-up name, or false (errno set) when it cannot be had.
bool HostName(const char* name, std::string& host)
{
    if (!LookupFileName(name, host)) {
        errno = (name && std::strlen(name) >= FILE_NAME_LIMIT) ? ENAMETOOLONG : ENOENT;
        return false;
    }
    return true;
}

}  // namespace

// ---- Names

bool LookupFileName(const char* name, std::string& out)
{
    out.clear();
    if (!name || !*name) return false;
    size_t length = std::strlen(name);
    if (length >= static_cast<size_t>(FILE_NAME_LIMIT)) return false;

    std::string path(name, length);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (Exists(path)) {
        out = path;
        return true;
    }

    std::string result;
    size_t i = 0;
    if (path[0] == '/') {
        result = "/";
        i = 1;
    }
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string component = path.substr(i, j - i);
        i = j + 1;
        if (component.empty()) continue;
        std::string exact = Join(result, component);
        std::string match;
        if (component == "." || component == ".." || Exists(exact)) {
            result = exact;
        } else if (FindNoCase(result, component, match)) {
            result = Join(result, match);
        } else {
            // Nothing beyond this can exist: keep the rest as written (a new file's name).
            result = exact;
            if (i < path.size()) result = Join(result, path.substr(i));
            break;
        }
    }
    if (path.back() == '/' && (result.empty() || result.back() != '/')) result += '/';
    out = result;
    return true;
}

// ---- Opening and closing

namespace {

// Opens the path for reading without waiting (O_NONBLOCK, so that a FIFO under the name cannot
// hang the open), then for blocking reads; NO_FILE when what was opened is a directory, or with
// regularOnly anything but a regular file.
int OpenForReading(const char* path, bool regularOnly)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return NO_FILE;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (regularOnly && !S_ISREG(st.st_mode))) {
        close(fd);
        return NO_FILE;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int FileOpenRead(const char* name)
{
    std::string host;
    if (!HostName(name, host) || TakeFault(FILE_FAULT_OPEN)) return NO_FILE;
    return OpenForReading(host.c_str(), false);
}

int FileOpenRegular(const char* path)
{
    if (!path || !*path || TakeFault(FILE_FAULT_OPEN)) return NO_FILE;
    return OpenForReading(path, true);
}

int FileOpenReplace(const char* name)
{
    std::string host;
    if (!HostName(name, host) || TakeFault(FILE_FAULT_OPEN)) return NO_FILE;
    // Delete first: a reader that still holds the old file keeps its bytes.
    unlink(host.c_str());
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? NO_FILE : fd;
}

int FileOpenAppend(const char* name)
{
    std::string host;
    if (!HostName(name, host) || TakeFault(FILE_FAULT_OPEN)) return NO_FILE;
    // Not O_APPEND: after a seek, writes land where the program put them.
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return NO_FILE;
    lseek(fd, 0, SEEK_END);
    return fd;
}

int FileCreateExclusive(const char* path)
{
    if (!path || !*path || TakeFault(FILE_FAULT_OPEN)) return NO_FILE;
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd < 0 ? NO_FILE : fd;
}

void FileClose(int fd)
{
    if (fd >= 0) close(fd);
}

// ---- Reading, writing, positioning

int64_t FileRead(int fd, void* buffer, int64_t n)
{
    if (TakeFault(FILE_FAULT_READ)) return -1;
    if (fd < 0 || n < 0) return -1;
    char* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < n) {
        ssize_t got = read(fd, p + done, static_cast<size_t>(n - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

int64_t FileWrite(int fd, const void* buffer, int64_t n)
{
    if (TakeFault(FILE_FAULT_WRITE)) return -1;
    if (fd < 0 || n < 0) return -1;
    const char* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < n) {
        ssize_t put = write(fd, p + done, static_cast<size_t>(n - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return done > 0 ? done : -1;
        done += put;
    }
    return done;
}

int64_t FileSeek(int fd, int64_t offset, FileOrigin origin)
{
    if (fd < 0) return -1;
    int whence = origin == FILE_FROM_START ? SEEK_SET : origin == FILE_FROM_CURRENT ? SEEK_CUR : SEEK_END;
    off_t at = lseek(fd, static_cast<off_t>(offset), whence);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t FileSizeOfHandle(int fd)
{
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// ---- Names in folders

bool FileStat(const char* name, FileStatus& status)
{
    status = {};
    std::string host;
    if (!HostName(name, host)) return false;
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return false;
    status.isDirectory = S_ISDIR(st.st_mode);
    status.size = static_cast<int64_t>(st.st_size);
    status.modifiedSeconds = static_cast<int64_t>(st.st_mtime);
    status.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    status.fileId = (static_cast<uint64_t>(st.st_dev) << 40) ^ static_cast<uint64_t>(st.st_ino);
    return true;
}

bool FileRemove(const char* name)
{
    std::string host;
    if (!HostName(name, host)) return false;
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(host.c_str()) == 0;
}

bool FileRemoveDirectory(const char* name)
{
    std::string host;
    return HostName(name, host) && rmdir(host.c_str()) == 0;
}

bool FileMakeDirectory(const char* name)
{
    std::string host;
    return HostName(name, host) && mkdir(host.c_str(), 0777) == 0;
}

bool FileListDirectory(const char* name, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    std::string host;
    if (!HostName(name, host)) return false;
    DIR* dir = opendir(host.c_str());
    if (!dir) return false;
    while (dirent* e = readdir(dir)) {
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            isDir = fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({e->d_name, isDir});
    }
    closedir(dir);
    return true;
}

// ---- The private folder

const std::string& FilePrivateFolder()
{
    if (gPrivateFolder.empty()) {
        std::string pattern = GetTempFolder() + "ruckus-XXXXXX";
        if (mkdtemp(pattern.data())) gPrivateFolder = pattern;
    }
    return gPrivateFolder;
}

void FileRemovePrivateFolder()
{
    if (gPrivateFolder.empty()) return;
    if (DIR* dir = opendir(gPrivateFolder.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            unlinkat(dirfd(dir), e->d_name, 0);
        }
        closedir(dir);
    }
    rmdir(gPrivateFolder.c_str());
    gPrivateFolder.clear();
}

// ---- Single-purpose writers

bool AppendFileNoFollow(const char* path, const void* bytes, size_t n)
{
    if (!path) return false;
    // O_NONBLOCK: a FIFO planted under the name fails at once instead of blocking.
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return false;
    }
    lseek(fd, 0, SEEK_END);
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        ssize_t done = write(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        p += done;
        n -= static_cast<size_t>(done);
    }
    close(fd);
    return true;
}

bool FileUnlink(const char* path) { return path && unlink(path) == 0; }

// ---- Test seam

void SetFileFault(FileFault fault) { gFileFault = fault; }
