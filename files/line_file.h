// The line-file cache: one text file at a time, 256 lines of up to 1023 bytes, read and
// changed by line number and written back when another file is named and at exit.
#pragma once
#include <cstdint>
#include <string>

#include "core/basic_string.h"
#include "files/file_channels.h"

inline constexpr int LINE_FILE_LINES = 256;
inline constexpr int LINE_FILE_LINE_SIZE = 1024;

struct LineFile {
    char fileName[LINE_FILE_LINE_SIZE];                  // as the program gave it; "" = none
    char lines[LINE_FILE_LINES][LINE_FILE_LINE_SIZE];    // NUL-terminated, without line ends
    int maxLine;                                         // highest line loaded or written
    uint8_t dirty;                                       // 1 after PutLine until written or reloaded
    // Kept so that a rewrite loses nothing of the file while only the cached part is read:
    // each line's length (a line may hold NULs), where the bytes of a line too long for its
    // slot lie in the loaded file, where the bytes after the cached lines begin, and the
    // loaded file itself, open until the next selection, to copy those bytes from.
    struct Span {
        int64_t from = 0;
        int64_t to = 0;  // from == to: nothing
    };
    int lineLength[LINE_FILE_LINES];
    Span lineRest[LINE_FILE_LINES];
    int64_t tailFrom = 0;
    ReadSource loaded;
    std::string writePath;  // absolute, taken at selection; "" = never written

    // 0, or 3 (last-error 3) when the name cannot be resolved or is 1024 bytes or more.
    // The same name does nothing; another one (or null) writes a changed file back first.
    double Select(const char* name);
    // 7 (last-error 7) for a line outside 0..255; else selects the file, stores the text
    // (cut to 1023 bytes) and returns 0.
    double PutLine(const char* name, int line, const BasicString& text);
    // The line without trailing control bytes; "NO_DATA" (0) when empty, (7) out of range;
    // "NO_FILE" with the selection's non-zero result.
    double GetLine(const char* name, int line, BasicString& result);

    // Everything cleared, no file selected.
    void Clear();
};

// The program's one cache, created on first use with its at-exit flush.
LineFile& GetLineFile();
// The at-exit handler: writes a changed file back and empties the cache.
void FlushLineFileAtExit();

// Program commands; the line number is truncated toward zero, results come back through
// the last argument.
void LineFileGetText(const BasicString& file, double line, BasicString& text);
void LineFileGetNumber(const BasicString& file, double line, double& value);
void LineFileGetInteger(const BasicString& file, double line, int& value);
void LineFilePutText(const BasicString& file, double line, const BasicString& text);
void LineFilePutNumber(const BasicString& file, double line, double value);
