// Documents, programs, console and file dialogs; the window steps go through hooks that
// start-up installs.
#include "runtime/processes.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "runtime/callbacks.h"
#include "core/runtime_services.h"
#include "platform/process.h"
#include "platform/system.h"

namespace {

constexpr uint32_t COMMAND_BUFFER_BYTES = 1024;
constexpr int READ_LINE_BUFFER = 4096;
constexpr int READ_LINE_LIMIT = 4095;  // fgets' limit: at most 4094 characters and the NUL
constexpr int FILTER_BUFFER = 1024;
constexpr int FILTER_MAX_CHARS = 1022;  // two NULs always end the list
constexpr size_t PATH_BUFFER = 1024;
constexpr const char* NO_FILE = "NO_FILE";

bool AnswerTrue() { return true; }
bool AnswerFalse() { return false; }

// The registered window steps, unset entries filled with their defaults.
ProcessWindowHooks Hooks()
{
    ProcessWindowHooks h = Services().processWindow;
    if (!h.escapeEndsProgram) h.escapeEndsProgram = AnswerTrue;
    if (!h.shutdownRuntime) h.shutdownRuntime = DoNothing;
    if (!h.markExitInProgress) h.markExitInProgress = DoNothing;
    if (!h.rendererFullscreen) h.rendererFullscreen = AnswerFalse;
    if (!h.enterWindowedMode) h.enterWindowedMode = DoNothing;
    if (!h.enterFullscreen) h.enterFullscreen = DoNothing;
    if (!h.activateMainWindow) h.activateMainWindow = DoNothing;
    if (!h.hideWindow) h.hideWindow = DoNothing;
    if (!h.fullscreenSetting) h.fullscreenSetting = AnswerFalse;
    if (!h.restoreFullscreenMode) h.restoreFullscreenMode = DoNothing;
    return h;
}

FILE* gConsoleIn = nullptr;
FILE* gConsoleOut = nullptr;
FILE* gConsoleErr = nullptr;

FILE* ConsoleIn() { return gConsoleIn ? gConsoleIn : stdin; }
FILE* ConsoleOut() { return gConsoleOut ? gConsoleOut : stdout; }
FILE* ConsoleErr() { return gConsoleErr ? gConsoleErr : stderr; }

int WriteConsole(FILE* stream, const BasicString& text)
{
    int written = std::fprintf(stream, "%s", text.c_str());
    std::fflush(stream);
    return written;
}

// The command's buffer made at least 1024 bytes, its length measured again from the text.
void PrepareCommand(BasicString& command)
{
    command.Reserve(COMMAND_BUFFER_BYTES - 1, true);
    command.SyncLength();
}

// "Text|*.txt|All|*.*" as description and pattern pairs; the list ends at the first empty
// text, as a double-NUL-terminated filter does.
std::vector<FileDialogFilter> ParseFilter(const BasicString& filter)
{
    char buffer[FILTER_BUFFER] = {};
    int length = filter.TextLength();
    if (length > FILTER_MAX_CHARS) length = FILTER_MAX_CHARS;
    CopyBytes(buffer, filter.c_str(), static_cast<uint32_t>(length));
    for (int i = 0; i < length; ++i) {
        if (buffer[i] == '|') buffer[i] = '\0';
    }
    std::vector<FileDialogFilter> pairs;
    const char* p = buffer;
    while (*p) {
        const char* patterns = p + std::strlen(p) + 1;
        if (!*patterns) break;
        pairs.push_back({p, patterns});
        p = patterns + std::strlen(patterns) + 1;
    }
    return pairs;
}

}  // namespace

// --- Documents and programs ---

void OpenDocument(const BasicString& path)
{
    bool ends = Hooks().escapeEndsProgram();
    if (ends) Hooks().shutdownRuntime();
    OpenWithDesktop(path.c_str());
    if (ends) ExitProgram();
}

double RunProgram(BasicString& command, double wait, double show, double& exitCode)
{
    (void)show;  // no window display choice for a started program here
    PrepareCommand(command);
    exitCode = 0;
    bool wasFullscreen = Hooks().rendererFullscreen();
    Hooks().enterWindowedMode();
    int pid = StartProcess(SplitCommandLine(command.c_str()));
    if (pid > 0) {
        if (wait != 0.0) {  // NaN counts as set
            int code = WaitProcess(pid);
            if (code >= 0) exitCode = code;
        } else {
            ReleaseProcess(pid);
        }
    }
    Hooks().activateMainWindow();
    if (wasFullscreen) Hooks().enterFullscreen();
    return pid > 0 ? 1.0 : 0.0;
}

void RunProgramAndEnd(const BasicString& command)
{
    Hooks().shutdownRuntime();
    BasicString line(command);
    PrepareCommand(line);
    int pid = StartProcess(SplitCommandLine(line.c_str()));
    // A fatal error in an at-exit handler must not start a second exit.
    Hooks().markExitInProgress();
    std::exit(pid > 0 ? 0 : 1);
}

// --- Console ---

void OpenConsole() {}

int ConsolePrint(const BasicString& text) { return WriteConsole(ConsoleOut(), text); }

int ConsolePrintError(const BasicString& text) { return WriteConsole(ConsoleErr(), text); }

BasicString ConsoleReadLine()
{
    char buffer[READ_LINE_BUFFER];
    if (!std::fgets(buffer, READ_LINE_LIMIT, ConsoleIn())) return BasicString();
    size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] == '\n') {
        buffer[--n] = '\0';
        if (n > 0 && buffer[n - 1] == '\r') buffer[--n] = '\0';
    }
    return BasicString(buffer);
}

void SetConsoleStreams(FILE* in, FILE* out, FILE* err)
{
    gConsoleIn = in;
    gConsoleOut = out;
    gConsoleErr = err;
}

// --- File dialogs ---

BasicString ShowFileDialog(int open, const BasicString& filter)
{
    FileDialogRequest request;
    request.open = open != 0;
    request.filters = ParseFilter(filter);
    std::string folder = GetCurrentFolder();
    request.folder = folder;

    Hooks().hideWindow();
    std::optional<std::string> chosen = RunFileDialog(request);
    if (!folder.empty()) SetCurrentFolder(folder.c_str());
    if (Hooks().fullscreenSetting()) {
        Hooks().restoreFullscreenMode();
    } else {
        Hooks().enterWindowedMode();
    }

    if (!chosen || chosen->empty() || chosen->size() >= PATH_BUFFER) return BasicString(NO_FILE);
    for (char& c : *chosen) {
        if (c == '\\') c = '/';
    }
    return BasicString(chosen->c_str());
}

