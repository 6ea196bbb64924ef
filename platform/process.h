// Other programs: starting them from a command line without a shell, waiting for them,
// opening documents with the desktop's opener and asking for file names in a dialog.
#pragma once
#include <optional>
#include <string>
#include <vector>

// --- Starting and waiting ---

// Splits a command line by the Windows rules: blanks separate, double quotes group;
// 2n backslashes before a quote give n and the quote toggles grouping, 2n + 1 give n and
// a literal quote; other backslashes stay. In the first argument '\' becomes '/'.
std::vector<std::string> SplitCommandLine(const char* command);
// Starts argv[0] (searched on PATH when it holds no '/') with these arguments, no shell;
// the child gets the standard streams and no other descriptor. The process id, or -1 when
// it could not be started (empty argv, program missing or not runnable).
int StartProcess(const std::vector<std::string>& argv);
// Waits until a process from StartProcess ends: its exit code, 128 + the signal number when
// a signal ended it, -1 when pid is not a child still to be waited for.
int WaitProcess(int pid);
// Gives up waiting for pid: a thread of its own reaps it the moment it ends, so it never
// stays a zombie.
void ReleaseProcess(int pid);
// Reaps released processes no thread could be started for, once they have ended (done at
// every start and release as well).
void ReapReleasedProcesses();
// true when name is an executable file, found on PATH when it holds no '/'.
bool ProgramExists(const char* name);

// --- Documents ---

// The opener's argument vector: xdg-open and the path ("./" in front of a leading '-').
std::vector<std::string> DesktopOpenArguments(const char* path);
// Hands path to the desktop's opener without waiting; nothing happens without one.
void OpenWithDesktop(const char* path);
// Test seam: the function OpenWithDesktop calls instead; null puts xdg-open back.
using DocumentOpener = void (*)(const char* path);
DocumentOpener SetDocumentOpener(DocumentOpener opener);

// --- File dialogs ---

struct FileDialogFilter {
    std::string description;  // 8-bit text as the program wrote it
    std::string patterns;     // e.g. "*.png;*.jpg"
};
struct FileDialogRequest {
    bool open = true;  // false: a save dialog (no overwrite question)
    std::vector<FileDialogFilter> filters;  // the first one is selected
    std::string folder;                     // initial folder; "" for the dialog's own choice
};
// zenity's arguments for the request: descriptions in UTF-8, ';' between patterns a blank,
// "*.*" as "*".
std::vector<std::string> ZenityArguments(const FileDialogRequest& request);
// The chosen path, bytes as the dialog printed them without the line end; nullopt for a
// cancel, a failure, no dialog program, or a headless run (IsHeadlessRun of the window
// layer; those two say so on standard error).
std::optional<std::string> RunFileDialog(const FileDialogRequest& request);
// Test seam: the function RunFileDialog calls instead; null puts the real dialog back.
using FileDialogBackend = std::optional<std::string> (*)(const FileDialogRequest& request);
FileDialogBackend SetFileDialogBackend(FileDialogBackend backend);
