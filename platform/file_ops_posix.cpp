// Whole-file replacement on POSIX: a new file beside the old one, fsync, then rename; or, for
// a FIFO or a device that a copy writes into, the target itself opened for writing.
#include "platform/file_ops.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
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

// Opens a special target (a FIFO, a device) for writing as it is. Without O_NONBLOCK the open of
// a FIFO would wait for a reader for ever; with it, no reader gives ENXIO at once. The writes
// then block as on any pipe, for the reader to take the bytes.
int OpenInPlace(const std::string& target, int& error)
{
    int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat st {};
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = errno ? errno : EIO;
        close(fd);
        return -1;
    }
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        // Replaced by a plain file since it was looked at: not to be written over in place.
        error = EAGAIN;
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool FileBeginReplacement(const char* name, FileReplacement& r, SpecialTarget special)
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
    if (exists && !S_ISREG(old.st_mode) && special == SPECIAL_TARGET_WRITTEN_IN_PLACE) {
        int error = 0;
        r.fd = OpenInPlace(r.target, error);
        if (r.fd < 0) return fail(error);
        r.inPlace = true;
        return true;
    }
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

int64_t FileReplacementWrite(FileReplacement& r, const void* bytes, int64_t n)
{
    if (!r.inPlace) return FileWrite(r.fd, bytes, n);
    // SIGPIPE is held back for this thread while it writes; one the write raises is taken
    // from the pending set before it is let through again, and the write reports EPIPE.
    sigset_t pipeSignal, before, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    bool alreadyPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    int64_t put = FileWrite(r.fd, bytes, n);
    if (!alreadyPending) {
        const timespec noWait {};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return put;
}

bool FileCommitReplacement(FileReplacement& r)
{
    if (r.fd < 0) {
        if (!r.error) r.error = EBADF;
        return false;
    }
    int error = 0;
    // A FIFO or a character device cannot be synced (EINVAL, EROFS): nothing of it waits in a
    // cache of this system.
    if (fsync(r.fd) != 0 && !(r.inPlace && (errno == EINVAL || errno == EROFS))) error = errno;
    if (close(r.fd) != 0 && !error) error = errno;
    r.fd = -1;
    if (r.inPlace) {
        r.inPlace = false;
        r.error = error;
        return error == 0;
    }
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
    r.inPlace = false;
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
