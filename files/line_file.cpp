// The line-file cache: loading by line, the lossless write-back, and the program commands.
#include "files/line_file.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/last_error.h"
#include "core/saturate.h"
#include "files/data_archive.h"
#include "files/file_channels.h"
#include "files/memory_files.h"
#include "platform/file_ops.h"

namespace {

constexpr int READ_CHUNK = 65536;
constexpr int SLOT_TEXT = LINE_FILE_LINE_SIZE - 1;

// The whole file: the tail beyond the cached lines has to be kept byte for byte.
bool ReadWhole(const char* name, std::string& bytes)
{
    bytes.clear();
    ReadSource src;
    if (!src.Open(name)) return false;
    char chunk[READ_CHUNK];
    for (;;) {
        int got = 0;
        src.Read(chunk, READ_CHUNK, &got);
        bytes.append(chunk, static_cast<size_t>(got));
        if (got < READ_CHUNK) break;
    }
    return true;
}

// Lines as the read source splits them (LF ends a line, a CR before it is dropped), except
// that a line too long for its slot keeps its remainder aside instead of making more lines.
void SplitIntoSlots(LineFile& cache, const std::string& bytes)
{
    size_t p = 0;
    int line = 0;
    while (line < LINE_FILE_LINES && p < bytes.size()) {
        size_t lf = bytes.find('\n', p);
        size_t end = lf == std::string::npos ? bytes.size() : lf;
        size_t next = lf == std::string::npos ? bytes.size() : lf + 1;
        if (lf != std::string::npos && end > p && bytes[end - 1] == '\r') --end;
        size_t length = end - p;
        size_t kept = length < SLOT_TEXT ? length : SLOT_TEXT;
        std::memcpy(cache.lines[line], bytes.data() + p, kept);
        cache.lines[line][kept] = '\0';
        if (length > kept) cache.lineRest[line].assign(bytes, p + kept, length - kept);
        cache.maxLine = line++;
        p = next;
    }
    if (p < bytes.size()) cache.tail.assign(bytes, p, std::string::npos);
}

void WriteBack(const LineFile& cache)
{
    if (cache.writePath.empty() || IsMemoryFileName(cache.fileName)) return;
    std::string text;
    for (int i = 0; i <= cache.maxLine; ++i) {
        text += cache.lines[i];
        text += cache.lineRest[i];
        text += "\r\n";
    }
    text += cache.tail;
    FileReplaceContents(cache.writePath.c_str(), text.data(), text.size());  // unreported
}

BasicString TrimmedLine(const char* slot)
{
    size_t n = std::strlen(slot);
    while (n > 0 && static_cast<unsigned char>(slot[n - 1]) < 32) --n;
    BasicString s;
    char* out = s.WritableBuffer(static_cast<int>(n));
    std::memcpy(out, slot, n);
    out[n] = '\0';
    s.SyncLength();
    return s;
}

}  // namespace

// ---- The cache

void LineFile::Clear()
{
    fileName[0] = '\0';
    std::memset(lines, 0, sizeof lines);
    maxLine = 0;
    dirty = 0;
    for (std::string& rest : lineRest) rest.clear();
    tail.clear();
    writePath.clear();
}

double LineFile::Select(const char* name)
{
    ClearLastErrorCode();
    if (name && std::strcmp(name, fileName) == 0) return 0;
    if (fileName[0] && dirty) WriteBack(*this);
    Clear();
    if (!name) return 0;

    size_t length = std::strlen(name);
    if (length >= static_cast<size_t>(LINE_FILE_LINE_SIZE)) {  // refused, never cut
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        return RTERR_NO_SUCH_FILE;
    }
    std::memcpy(fileName, name, length + 1);
    if (!IsMemoryFileName(name)) writePath = FileAbsoluteName(name);

    char resolved[ARCHIVE_NAME_SIZE];
    if (!ResolveArchivePath(gDataArchive, name, resolved, 1)) {
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        return RTERR_NO_SUCH_FILE;
    }
    std::string bytes;
    if (ReadWhole(resolved, bytes)) SplitIntoSlots(*this, bytes);
    return 0;
}

double LineFile::PutLine(const char* name, int line, const BasicString& text)
{
    if (static_cast<unsigned>(line) >= static_cast<unsigned>(LINE_FILE_LINES)) {
        SetLastErrorCode(RTERR_OUT_OF_MEMORY);
        return RTERR_OUT_OF_MEMORY;
    }
    ClearLastErrorCode();
    Select(name);  // a file that cannot be loaded is simply started anew
    size_t n = text.len < static_cast<uint32_t>(SLOT_TEXT) ? text.len : SLOT_TEXT;
    std::memcpy(lines[line], text.c_str(), n);
    lines[line][n] = '\0';
    lineRest[line].clear();
    if (line > maxLine) maxLine = line;
    dirty = 1;
    return 0;
}

double LineFile::GetLine(const char* name, int line, BasicString& result)
{
    ClearLastErrorCode();
    if (static_cast<unsigned>(line) >= static_cast<unsigned>(LINE_FILE_LINES)) {
        result = "NO_DATA";
        SetLastErrorCode(RTERR_OUT_OF_MEMORY);
        return RTERR_OUT_OF_MEMORY;
    }
    double selected = Select(name);
    if (selected != 0) {
        result = "NO_FILE";
        return selected;
    }
    result = TrimmedLine(lines[line]);
    if (result.len == 0) result = "NO_DATA";
    return 0;
}

LineFile& GetLineFile()
{
    // On the heap (256 KB of slots) and never destroyed: the at-exit flush is the last user.
    static LineFile* cache = [] {
        LineFile* c = new LineFile;
        c->Clear();
        std::atexit(FlushLineFileAtExit);
        return c;
    }();
    return *cache;
}

void FlushLineFileAtExit() { GetLineFile().Select(nullptr); }

// ---- Program commands

void LineFileGetText(const BasicString& file, double line, BasicString& text)
{
    GetLineFile().GetLine(file.c_str(), SaturateToInt(line), text);
}

void LineFileGetNumber(const BasicString& file, double line, double& value)
{
    BasicString text;
    GetLineFile().GetLine(file.c_str(), SaturateToInt(line), text);
    value = std::atof(text.c_str());
}

void LineFileGetInteger(const BasicString& file, double line, int& value)
{
    BasicString text;
    GetLineFile().GetLine(file.c_str(), SaturateToInt(line), text);
    value = TextToInt(text);
}

void LineFilePutText(const BasicString& file, double line, const BasicString& text)
{
    GetLineFile().PutLine(file.c_str(), SaturateToInt(line), text);
}

void LineFilePutNumber(const BasicString& file, double line, double value)
{
    GetLineFile().PutLine(file.c_str(), SaturateToInt(line), BasicString(value));
}
