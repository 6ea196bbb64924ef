// The line-file cache: loading by line, the lossless write-back, and the program commands.
#include "files/line_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/last_error.h"
#include "core/saturate.h"
#include "files/data_archive.h"
#include "files/error_log.h"
#include "files/file_channels.h"
#include "files/memory_files.h"
#include "platform/file_ops.h"
#include "platform/files.h"

namespace {

constexpr int READ_CHUNK = 65536;
constexpr int SLOT_TEXT = LINE_FILE_LINE_SIZE - 1;

// Where the bytes of the file end: a disk file's size now (0 for a device), a block's size.
int64_t SourceEnd(const ReadSource& src)
{
    if (src.memData) return src.size;
    int64_t size = src.handle >= 0 ? FileSizeOfHandle(src.handle) : 0;
    return size < 0 ? 0 : size;
}

// Ends line `line` of the cache: its bytes run from start to end (the LF or the file's end);
// a CR right before an LF is dropped. What does not fit the slot stays in the file.
void FinishLine(LineFile& cache, int line, int64_t start, int64_t end, bool crBeforeLf)
{
    int64_t length = end - start - (crBeforeLf ? 1 : 0);
    int kept = static_cast<int>(length < SLOT_TEXT ? length : SLOT_TEXT);
    cache.lines[line][kept] = '\0';
    cache.lineLength[line] = kept;
    if (length > kept) cache.lineRest[line] = {start + kept, start + length};
    cache.maxLine = line;
}

// Reads the lines as the read source splits them (LF ends a line, a CR before it is
// dropped), except that a line too long for its slot is one line, its remainder left in the
// file. Reading stops after the last cached line: the rest of the file is never held.
void LoadSlots(LineFile& cache, ReadSource& src)
{
    const int64_t limit = SourceEnd(src);
    std::unique_ptr<char[]> chunk(new char[READ_CHUNK]);
    int64_t offset = 0;     // of chunk[0] in the file
    int64_t lineStart = 0;  // of the current line
    int line = 0;
    bool lineOpen = false;  // bytes of the current line seen
    char lastByte = 0;      // the current line's last byte seen
    while (offset < limit && line < LINE_FILE_LINES) {
        int want = static_cast<int>(limit - offset < READ_CHUNK ? limit - offset : READ_CHUNK);
        int got = 0;
        src.Read(chunk.get(), want, &got);
        if (got <= 0) break;
        int p = 0;
        while (p < got && line < LINE_FILE_LINES) {
            const char* lf = static_cast<const char*>(std::memchr(chunk.get() + p, '\n', static_cast<size_t>(got - p)));
            int end = lf ? static_cast<int>(lf - chunk.get()) : got;
            int64_t at = offset + p - lineStart;
            if (at < SLOT_TEXT) {
                int64_t n = end - p < SLOT_TEXT - at ? end - p : SLOT_TEXT - at;
                std::memcpy(cache.lines[line] + at, chunk.get() + p, static_cast<size_t>(n));
            }
            if (end > p) {
                lastByte = chunk[end - 1];
                lineOpen = true;
            }
            if (!lf) break;
            FinishLine(cache, line, lineStart, offset + end, lineOpen && lastByte == '\r');
            ++line;
            lineStart = offset + end + 1;
            lineOpen = false;
            lastByte = 0;
            p = end + 1;
        }
        offset += got;
        if (got < want) break;  // the file ends here
    }
    if (lineOpen && line < LINE_FILE_LINES) {
        FinishLine(cache, line, lineStart, offset, false);
        lineStart = offset;
    }
    cache.tailFrom = lineStart;
}

// Writes gathered bytes out once enough have come together.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    void Add(const char* bytes, size_t n)
    {
        pending_.append(bytes, n);
        if (pending_.size() >= static_cast<size_t>(READ_CHUNK)) Flush();
    }
    bool Flush()
    {
        if (ok_ && !pending_.empty()) {
            errno = 0;
            ok_ = FileWrite(fd_, pending_.data(), static_cast<int64_t>(pending_.size())) ==
                  static_cast<int64_t>(pending_.size());
            if (!ok_) error_ = errno ? errno : EIO;  // a short write without an error number
        }
        pending_.clear();
        return ok_;
    }
    // The system's error number of the write that failed.
    int Error() const { return error_; }

private:
    int fd_;
    bool ok_ = true;
    int error_ = 0;
    std::string pending_;
};

// The loaded file's bytes from..to (fewer when it has since become shorter).
void CopySpan(ReadSource& src, int64_t from, int64_t to, Writer& out)
{
    if (from >= to || !src.IsOpen()) return;
    if (src.memData) {
        if (to > src.size) to = src.size;
        if (from < to) out.Add(reinterpret_cast<const char*>(src.memData) + from, static_cast<size_t>(to - from));
        return;
    }
    if (FileSeek(src.handle, from, FILE_FROM_START) != from) return;
    char chunk[4096];
    for (int64_t left = to - from; left > 0;) {
        int64_t want = left < static_cast<int64_t>(sizeof chunk) ? left : static_cast<int64_t>(sizeof chunk);
        int64_t got = FileRead(src.handle, chunk, want);
        if (got <= 0) return;
        out.Add(chunk, static_cast<size_t>(got));
        left -= got;
    }
}

// The cached lines, each by its length, with the parts of the file they leave out copied
// from the loaded file; the old file stays until every byte is in the new one.
void WriteBack(LineFile& cache)
{
    if (cache.writePath.empty() || IsMemoryFileName(cache.fileName)) return;
    FileReplacement r;
    // Failures are not reported to the program; the user finds them in the error log.
    if (!FileBeginReplacement(cache.writePath.c_str(), r)) {
        AppendWriteFailure(cache.writePath.c_str(), r.error);
        return;
    }
    Writer out(r.fd);
    for (int i = 0; i <= cache.maxLine; ++i) {
        out.Add(cache.lines[i], static_cast<size_t>(cache.lineLength[i]));
        CopySpan(cache.loaded, cache.lineRest[i].from, cache.lineRest[i].to, out);
        out.Add("\r\n", 2);
    }
    CopySpan(cache.loaded, cache.tailFrom, SourceEnd(cache.loaded), out);
    if (!out.Flush()) {
        FileAbandonReplacement(r);
        AppendWriteFailure(cache.writePath.c_str(), out.Error());
    } else if (!FileCommitReplacement(r)) {
        AppendWriteFailure(cache.writePath.c_str(), r.error);
    }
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
    std::memset(lineLength, 0, sizeof lineLength);
    maxLine = 0;
    dirty = 0;
    for (Span& rest : lineRest) rest = Span{};
    tailFrom = 0;
    loaded.Close();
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
    if (loaded.Open(resolved)) LoadSlots(*this, loaded);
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
    lineLength[line] = static_cast<int>(n);
    lineRest[line] = Span{};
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
    value = TextToNumber(text);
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
