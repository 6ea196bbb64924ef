// The error log "ErrorLog.txt" in the temporary folder: start-up progress and the failures
// the program never sees. Texts are appended as given; writers supply their own "\n".
#pragma once
#include <cstdarg>

#include "core/basic_string.h"

// The log's full path: temporary folder + "ErrorLog.txt".
BasicString ErrorLogPath();
// Appends text (null appends "NULL"); up to 5 immediate attempts, then the text is lost.
void AppendErrorLog(const char* text);
// Deletes the log (a failure is ignored), then appends "Start new log...\n".
void RestartErrorLog();
// printf into a string that grows to fit (no length limit); a bad format gives "".
BasicString FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
BasicString FormatTextV(const char* format, va_list args);
// FormatText, then AppendErrorLog.
void AppendErrorLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line for a write-back that failed and that the program is not told of:
// "Could not write <file>: <the system's text for systemError>".
void AppendWriteFailure(const char* fileName, int systemError);
