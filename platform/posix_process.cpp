// Processes on POSIX: posix_spawnp with an argument vector (never a shell), descriptors
// closed in the child, waitpid, a waiting thread per released child, xdg-open and zenity/kdialog.
#include "platform/process.h"

#include "platform/window.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment, passed unchanged to every child.
extern char** environ;

namespace {

constexpr const char* DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";
constexpr int EXIT_CODE_SIGNAL_BASE = 128;  // the shell's convention for a child ended by a signal

std::mutex gReleasedMutex;
std::vector<int> gReleasedPids;  // released children no thread waits for; reaped at the next start or release
DocumentOpener gDocumentOpener = nullptr;
FileDialogBackend gFileDialogBackend = nullptr;

// Uses stat, so symbolic links are followed; the target must be a regular file that this process
// may execute.
bool IsExecutableFile(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Starts argv with the file actions given (the closing of inherited descriptors is added last).
int Spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions)
{
    // An empty argument vector or empty program name starts nothing and gives -1, like a failed
    // spawn.
    if (argv.empty() || argv[0].empty()) return -1;
    // Each start first reaps released children that have ended, so the list does not keep finished
    // zombies.
    ReapReleasedProcesses();
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Added after the caller's actions: a pipe end already duplicated onto stdout survives, while
    // every other descriptor above stderr is closed in the child.
    posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
    // The child starts with no blocked signals and default handlers, whatever ours are.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // SIGKILL and SIGSTOP cannot have their handling changed, so they are taken out of the set
    // reset to default.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawnp searches PATH when args[0] has no slash; it returns an error number instead of
    // setting errno.
    int result = posix_spawnp(&pid, args[0], actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return result == 0 ? static_cast<int>(pid) : -1;
}

// Latin-1 text as UTF-8, for texts shown by the desktop's programs.
std::string Latin1ToUtf8(const std::string& text)
{
    // Each byte from 0x80 to 0xFF becomes two bytes: 0xE9 gives 0xC3 (0xC0|3) then 0xA9
    // (0x80|0x29).
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// "*.png;*.jpg" as "*.png *.jpg", with "*.*" as "*" (Linux names need not hold a point).
std::string DialogPatterns(const std::string& patterns)
{
    std::string out;
    size_t start = 0;
    // The <= also visits the empty piece after a trailing ';'; empty pieces are not output, so "
    // *.png ; *.* ;" gives "*.png *".
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string pattern = patterns.substr(start, end - start);
        size_t first = pattern.find_first_not_of(" \t");
        size_t last = pattern.find_last_not_of(" \t");
        pattern = first == std::string::npos ? "" : pattern.substr(first, last - first + 1);
        if (pattern == "*.*") pattern = "*";
        if (!pattern.empty()) out += (out.empty() ? "" : " ") + pattern;
        start = end + 1;
    }
    return out;
}

// kdialog takes the start folder and then one filter argument; filters are separated by newlines,
// each written as "patterns|description", and the argument is left out when there are none.
std::vector<std::string> KdialogArguments(const FileDialogRequest& request)
{
    std::string filter;
    for (const FileDialogFilter& f : request.filters) {
        if (!filter.empty()) filter += '\n';
        filter += DialogPatterns(f.patterns) + "|" + Latin1ToUtf8(f.description);
    }
    std::vector<std::string> args = {"kdialog", request.open ? "--getopenfilename" : "--getsavefilename",
                                     request.folder.empty() ? "." : request.folder};
    if (!filter.empty()) args.push_back(filter);
    return args;
}

// Runs a dialog program and collects what it prints; the answer when it exits with 0.
std::optional<std::string> RunDialogProgram(const std::vector<std::string>& argv)
{
    int pipeEnds[2];
    // Both ends are close-on-exec; the write end reaches the child only through the dup2 onto
    // stdout.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    int pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never see end of file
    // once the child exits.
    close(pipeEnds[1]);
    std::string output;
    if (pid > 0) {
        char buffer[4096];
        while (true) {
            ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    }
    close(pipeEnds[0]);
    // A failed start or any nonzero exit status gives no answer.
    if (pid <= 0 || WaitProcess(pid) != 0) return std::nullopt;
    // Only one trailing newline is removed, and an empty answer counts as none.
    if (!output.empty() && output.back() == '\n') output.pop_back();
    if (output.empty()) return std::nullopt;
    return output;
}

std::optional<std::string> RealFileDialog(const FileDialogRequest& request)
{
    // In a headless run no dialog program is started, and the answer is no file.
    if (IsHeadlessRun()) {
        std::fputs("file dialog: headless run, answering no file\n", stderr);
        return std::nullopt;
    }
    // zenity is used whenever it exists, even if kdialog exists too.
    if (ProgramExists("zenity")) return RunDialogProgram(ZenityArguments(request));
    if (ProgramExists("kdialog")) return RunDialogProgram(KdialogArguments(request));
    std::fputs("file dialog: neither zenity nor kdialog found, answering no file\n", stderr);
    return std::nullopt;
}

}  // namespace

// --- Starting and waiting ---

std::vector<std::string> SplitCommandLine(const char* command)
{
    // Spaces and tabs outside quotes separate arguments; a double quote toggles quoting and is
    // dropped; backslashes are literal unless a quote follows them.
    std::vector<std::string> args;
    if (!command) return args;
    std::string current;
    bool inArgument = false, quoted = false;
    for (const char* p = command; *p;) {
        if (!quoted && (*p == ' ' || *p == '\t')) {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
            ++p;
            continue;
        }
        // Set by any character that is not a separator, including a quote, so "" between spaces
        // gives an empty argument.
        inArgument = true;
        // Before a quote, 2n backslashes give n backslashes and the quote toggles quoting; 2n+1
        // give n backslashes and a literal quote, so a\\\"b gives a\"b.
        if (*p == '\\') {
            size_t slashes = std::strspn(p, "\\");
            p += slashes;
            if (*p == '"') {
                current.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    current += '"';
                    ++p;
                }
            } else {
                current.append(slashes, '\\');
            }
        } else if (*p == '"') {
            quoted = !quoted;
            ++p;
        } else {
            current += *p++;
        }
    }
    if (inArgument) args.push_back(current);
    if (!args.empty()) {
        // Only the program name has its backslashes turned into slashes, so bin\tool becomes
        // bin/tool; the other arguments keep theirs.
        for (char& c : args[0]) {
            if (c == '\\') c = '/';
        }
    }
    return args;
}

int StartProcess(const std::vector<std::string>& argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Blocks until the child ends, retrying on interrupts. Returns its exit status, or 128 plus the
// signal number when a signal ended it (SIGKILL, 9, gives 137), or -1 otherwise.
int WaitProcess(int pid)
{
    if (pid <= 0) return -1;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return EXIT_CODE_SIGNAL_BASE + WTERMSIG(status);
    return -1;
}

// Polls each listed pid without blocking; it keeps the ones still running or interrupted and drops
// the ones reaped or no longer waitable.
void ReapReleasedProcesses()
{
    std::lock_guard<std::mutex> lock(gReleasedMutex);
    std::vector<int> running;
    for (int pid : gReleasedPids) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == 0 || (done < 0 && errno == EINTR)) running.push_back(pid);
    }
    gReleasedPids.swap(running);
}

void ReleaseProcess(int pid)
{
    if (pid <= 0) return;
    // A thread of its own waits for exactly this child, so it is reaped the moment it ends and
    // no other wait (the runtime's own, or a library's) loses a child to it.
    try {
        // The lambda captures pid by value, and detach lets the thread outlive this call.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: reaped at the next start or release instead.
        std::lock_guard<std::mutex> lock(gReleasedMutex);
        gReleasedPids.push_back(pid);
    }
    // Also retries children queued by earlier calls.
    ReapReleasedProcesses();
}

bool ProgramExists(const char* name)
{
    if (!name || !*name) return false;
    // A name containing a slash is checked as a path, relative to the current folder when not
    // absolute, without searching PATH.
    if (std::strchr(name, '/')) return IsExecutableFile(name);
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to DEFAULT_PATH.
    std::string folders = path && *path ? path : DEFAULT_PATH;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        // An empty PATH entry means the current folder, so "/bin::" checks "/bin", "." and ".".
        if (folder.empty()) folder = ".";
        if (IsExecutableFile(folder + "/" + name)) return true;
        start = end + 1;
    }
    return false;
}

// --- Documents ---

std::vector<std::string> DesktopOpenArguments(const char* path)
{
    std::string target = path ? path : "";
    // A path starting with '-' is prefixed with "./" so it is not read as an option: "-x.txt"
    // becomes "./-x.txt".
    if (!target.empty() && target[0] == '-') target = "./" + target;
    return {"xdg-open", target};
}

void OpenWithDesktop(const char* path)
{
    // A set opener takes the place of xdg-open and receives "" for a null path.
    if (gDocumentOpener) {
        gDocumentOpener(path ? path : "");
        return;
    }
    if (!ProgramExists("xdg-open")) return;
    int pid = StartProcess(DesktopOpenArguments(path));
    // The child is released rather than waited for, so the call returns at once.
    if (pid > 0) ReleaseProcess(pid);
}

// Returns the previous opener so a caller can restore it; setting null goes back to xdg-open.
DocumentOpener SetDocumentOpener(DocumentOpener opener)
{
    DocumentOpener old = gDocumentOpener;
    gDocumentOpener = opener;
    return old;
}

// --- File dialogs ---

std::vector<std::string> ZenityArguments(const FileDialogRequest& request)
{
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (!request.open) args.push_back("--save");
    if (!request.folder.empty()) {
        // The folder is passed with a trailing slash, added only when it is missing.
        args.push_back("--filename=" + request.folder + (request.folder.back() == '/' ? "" : "/"));
    }
    for (const FileDialogFilter& f : request.filters) {
        // Each filter is written as "description | patterns", the reverse of the order kdialog
        // uses.
        args.push_back("--file-filter=" + Latin1ToUtf8(f.description) + " | " + DialogPatterns(f.patterns));
    }
    return args;
}

std::optional<std::string> RunFileDialog(const FileDialogRequest& request)
{
    // A set backend answers in place of the desktop dialog programs.
    if (gFileDialogBackend) return gFileDialogBackend(request);
    return RealFileDialog(request);
}

FileDialogBackend SetFileDialogBackend(FileDialogBackend backend)
{
    FileDialogBackend old = gFileDialogBackend;
    gFileDialogBackend = backend;
    return old;
}
