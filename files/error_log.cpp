// The error log: every append opens, moves to the end, writes and closes, so the file is
// complete after each one. The file is never reached through a symbolic link.
#include "files/error_log.h"

#include <cstdio>
#include <cstring>

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

constexpr int OPEN_ATTEMPTS = 5;

}  // namespace

BasicString ErrorLogPath()
{
    BasicString path(GetTempFolder().c_str());
    path += "ErrorLog.txt";
    return path;
}

void AppendErrorLog(const char* text)
{
    BasicString path = ErrorLogPath();
    if (!text) text = "NULL";
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        // A memory-file name is read-only.
        if (std::strncmp(path.c_str(), "mem://", 6) == 0) continue;
        if (AppendFileNoFollow(path.c_str(), text, std::strlen(text))) return;
    }
}

void RestartErrorLog()
{
    FileUnlink(ErrorLogPath().c_str());
    AppendErrorLog("Start new log...\n");
}

BasicString FormatTextV(const char* format, va_list args)
{
    BasicString result;
    if (!format) return result;
    va_list measure;
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) return result;
    char* out = result.WritableBuffer(n);
    std::vsnprintf(out, static_cast<size_t>(n) + 1, format, args);
    result.SyncLength();
    return result;
}

BasicString FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    BasicString result = FormatTextV(format, args);
    va_end(args);
    return result;
}

void AppendErrorLogFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    BasicString text = FormatTextV(format, args);
    va_end(args);
    AppendErrorLog(text.c_str());
}

void AppendWriteFailure(const char* fileName, int systemError)
{
    AppendErrorLogFormat("Could not write %s: %s\n", fileName ? fileName : "", SystemErrorText(systemError).c_str());
}
