// Whole-file replacement on POSIX: a new file beside the old one, fsync, then rename.
#include "platform/file_ops.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/system.h"

namespace {

// Keeps the new file's name well inside NAME_MAX whatever the old name's length.
constexpr size_t TEMP_BASE_LIMIT = 64;
constexpr int TEMP_NAME_TRIES = 16;

std::atomic<unsigned> gTempCounter{0};

// What the replacement takes the place of: a link is followed to the file it names, so the
// link itself survives the rename.
std::string ReplacementTarget(const std::string& host)
{
    struct stat st {};
    if (lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(host.c_str(), nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return host;
}

std::string TempNameBeside(const std::string& target, unsigned salt)
{
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    if (folder.empty()) folder = "/";
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > TEMP_BASE_LIMIT) base.resize(TEMP_BASE_LIMIT);
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.tmp", static_cast<int>(getpid()), salt);
    return (folder == "/" ? "/" : folder + "/") + "." + base + suffix;
}

// The process's file-creation mask as the system reports it; when it cannot say, the mask is
// learnt by setting it, which is safe only while no other thread can create a file.
mode_t ReadCreationMask()
{
    unsigned mask = 0;
    bool found = false;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
    }
    if (found) return static_cast<mode_t>(mask & 0777);
    mode_t learnt = umask(0);
    umask(learnt);
    return learnt;
}

// Read once at start-up, before the program starts threads of its own: setting the mask to
// learn it later would give a file another thread creates meanwhile the bits 0666.
const mode_t gCreationMask = ReadCreationMask();

mode_t CreationMode() { return 0666 & ~gCreationMask; }

}  // namespace

bool FileBeginReplacement(const char* name, FileReplacement& r)
{
    r = FileReplacement{};
    auto fail = [&r](int error) {
        r.error = error ? error : EIO;
        return false;
    };
    std::string host;
    errno = 0;
    if (!LookupFileName(name, host)) return fail(errno ? errno : ENOENT);
    r.target = ReplacementTarget(host);

    struct stat old {};
    bool exists = stat(r.target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return fail(EISDIR);
    mode_t mode = exists ? (old.st_mode & 07777) : CreationMode();

    for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
        std::string temp = TempNameBeside(r.target, gTempCounter.fetch_add(1));
        errno = 0;
        int fd = FileCreateExclusive(temp.c_str());
        if (fd < 0) {
            int error = errno;
            struct stat st {};
            if (lstat(temp.c_str(), &st) == 0) continue;  // a name taken: try another
            return fail(error);
        }
        if (exists && fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Another user's file stays ours after the rename; the content matters more.
        }
        if (fchmod(fd, mode) != 0) {
            int error = errno;
            FileClose(fd);
            unlink(temp.c_str());
            return fail(error);
        }
        r.fd = fd;
        r.temp = temp;
        return true;
    }
    return fail(EEXIST);
}

bool FileCommitReplacement(FileReplacement& r)
{
    if (r.fd < 0) {
        if (!r.error) r.error = EBADF;
        return false;
    }
    int error = 0;
    if (fsync(r.fd) != 0) error = errno;
    if (close(r.fd) != 0 && !error) error = errno;
    r.fd = -1;
    if (!error && rename(r.temp.c_str(), r.target.c_str()) != 0) error = errno;
    if (error) unlink(r.temp.c_str());
    r.temp.clear();
    r.error = error;
    return error == 0;
}

void FileAbandonReplacement(FileReplacement& r)
{
    if (r.fd >= 0) FileClose(r.fd);
    r.fd = -1;
    if (!r.temp.empty()) unlink(r.temp.c_str());
    r.temp.clear();
}

bool FileReplaceContents(const char* name, const void* bytes, size_t n, int* error)
{
    FileReplacement r;
    bool ok = FileBeginReplacement(name, r);
    if (ok && n > 0) {
        errno = 0;
        if (FileWrite(r.fd, bytes, static_cast<int64_t>(n)) != static_cast<int64_t>(n)) {
            r.error = errno ? errno : EIO;  // a short write without an error number
            FileAbandonReplacement(r);
            ok = false;
        }
    }
    ok = ok && FileCommitReplacement(r);
    if (!ok && error) *error = r.error;
    return ok;
}

std::string SystemErrorText(int error)
{
    char buffer[256];
    // The GNU form returns the text, which may or may not be in the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

std::string FileAbsoluteName(const char* name)
{
    std::string host;
    if (!LookupFileName(name, host)) return "";
    if (host[0] == '/') return host;
    std::string folder = GetCurrentFolder();
    if (folder.empty()) return "";
    if (folder.back() != '/') folder += '/';
    return folder + host;
}
