// File channels and the read source beneath them and beneath every loader.
#include "files/file_channels.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/last_error.h"
#include "core/runtime_services.h"
#include "core/saturate.h"
#include "files/data_archive.h"
#include "files/memory_files.h"
#include "platform/files.h"

// Constant-initialised, so every slot holds handle -1 before any code runs.
FileChannel gFileChannels[FILE_CHANNEL_COUNT];

namespace {

constexpr int LINE_CHUNK = 64;
// What a byte read reserves beyond the bytes the file's size says are left.
constexpr int BYTES_READ_STEP = 64 * 1024;

// The slot of a channel number, or null after the fatal error 7 (which returns only
// while an exit is already under way).
FileChannel* Slot(int channel)
{
    if (static_cast<unsigned>(channel) >= static_cast<unsigned>(FILE_CHANNEL_COUNT)) {
        FailProgram(RTERR_OUT_OF_MEMORY);
        return nullptr;
    }
    return &gFileChannels[channel];
}

// n little-endian bytes from the channel into the low bytes of the result; missing high
// bytes (a memory file's end) stay 0. False after a fatal failure.
bool ReadLittleEndian(int channel, int n, uint64_t& value)
{
    value = 0;
    FileChannel* ch = Slot(channel);
    if (!ch) return false;
    uint8_t bytes[8] = {};
    if (!ch->Read(bytes, n)) {
        FailProgram(RTERR_NO_SUCH_FILE);
        return false;
    }
    for (int i = n - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return true;
}

void WriteRaw(int channel, const void* bytes, int64_t n)
{
    FileChannel* ch = Slot(channel);
    if (!ch) return;
    if (ch->handle < 0) {
        FailProgram(RTERR_NO_SUCH_FILE);
        return;
    }
    if (n == 0) return;
    if (FileWrite(ch->handle, bytes, n) != n) FailProgram(RTERR_NO_SUCH_FILE);
}

void WriteLittleEndian(int channel, uint64_t value, int n)
{
    uint8_t bytes[8];
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    WriteRaw(channel, bytes, n);
}

}  // namespace

// ---- ReadSource

bool ReadSource::Open(const char* name)
{
    Close();
    if (!name || !*name) return false;
    if (IsMemoryFileName(name)) {
        MemoryBlock found;
        if (!FindMemoryFile(name, found)) return false;
        block = std::move(found.bytes);
        memData = block.get();
        SetSize(found.size);
        MoveTo(0);
        return true;
    }
    int fd = FileOpenRead(name);
    if (fd < 0) return false;
    int64_t bytes = FileSizeOfHandle(fd);
    if (bytes < 0) {
        FileClose(fd);
        return false;
    }
    handle = fd;
    SetSize(bytes);
    MoveTo(0);
    return true;
}

bool ReadSource::Read(void* buffer, int n, int* delivered)
{
    if (delivered) *delivered = 0;
    if (n < 0) return false;
    if (handle >= 0) {
        MoveTo(pos64 + n);  // advanced before the read
        int64_t got = FileRead(handle, buffer, n);
        if (delivered && got > 0) *delivered = static_cast<int>(got);
        return got == n;
    }
    // A position before the block would copy from before it.
    if (!memData || pos64 < 0 || pos64 > size64) return false;
    int take = static_cast<int>(std::min<int64_t>(n, size64 - pos64));
    if (take > 0) std::memcpy(buffer, memData + pos64, static_cast<size_t>(take));
    MoveTo(pos64 + take);
    if (delivered) *delivered = take;
    return true;
}

int ReadSource::Seek(int offset, SeekOrigin origin)
{
    if (!IsOpen()) return 0;
    int64_t base = origin == SEEK_FROM_START ? 0 : origin == SEEK_FROM_CURRENT ? pos64 : size64;
    MoveTo(base + offset);
    if (handle < 0) return 0;
    FileOrigin from = origin == SEEK_FROM_START     ? FILE_FROM_START
                      : origin == SEEK_FROM_CURRENT ? FILE_FROM_CURRENT
                                                    : FILE_FROM_END;
    int64_t at = FileSeek(handle, offset, from);
    return at < 0 ? -1 : ClampToInt(at);
}

bool ReadSource::ReadLine(char* dest, int destSize)
{
    if (!dest || destSize < 1) return false;
    dest[0] = '\0';
    if (!IsOpen() || pos64 < 0 || pos64 >= size64) return false;
    int limit = std::min(LINE_LIMIT, destSize - 1);
    int taken = 0;
    bool atLineFeed = false;
    if (memData) {
        int avail = static_cast<int>(std::min<int64_t>(limit, size64 - pos64));
        const uint8_t* from = memData + pos64;
        const void* lf = std::memchr(from, '\n', static_cast<size_t>(avail));
        taken = lf ? static_cast<int>(static_cast<const uint8_t*>(lf) - from) : avail;
        atLineFeed = lf != nullptr;
        std::memcpy(dest, from, static_cast<size_t>(taken));
        MoveTo(pos64 + taken + (atLineFeed ? 1 : 0));
    } else {
        int64_t start = pos64;
        while (taken < limit) {
            int want = std::min(LINE_CHUNK, limit - taken);
            int64_t got = FileRead(handle, dest + taken, want);
            if (got < 0) return false;
            if (got < want) {
                // The file ends here, whatever its size said at opening (cut since, or a
                // system file that states a whole page): it is at its end from now on.
                int64_t end = start + taken + got;
                if (end < size64) SetSize(end);
                if (taken == 0 && got == 0) return false;
            }
            const void* lf = std::memchr(dest + taken, '\n', static_cast<size_t>(got));
            if (lf) {
                int at = static_cast<int>(static_cast<const char*>(lf) - dest);
                // Give back what was read beyond the LF.
                FileSeek(handle, -(static_cast<int64_t>(taken) + got - at - 1), FILE_FROM_CURRENT);
                taken = at;
                atLineFeed = true;
                break;
            }
            taken += static_cast<int>(got);
            if (got < want) break;  // the file ends here
        }
        MoveTo(start + taken + (atLineFeed ? 1 : 0));
    }
    if (atLineFeed && taken > 0 && dest[taken - 1] == '\r') --taken;
    dest[taken] = '\0';
    return true;
}

void ReadSource::Close()
{
    FileClose(handle);
    handle = -1;
    memData = nullptr;
    block.reset();
    SetSize(0);
    MoveTo(0);
}

// ---- Opening and closing channels

int FindFreeChannel()
{
    for (int i = 0; i < FILE_CHANNEL_COUNT; ++i)
        if (!gFileChannels[i].IsOpen()) return i;
    return -1;
}

int OpenChannel(int channel, const BasicString& name, int mode)
{
    ClearLastErrorCode();
    if (static_cast<unsigned>(channel) >= static_cast<unsigned>(FILE_CHANNEL_COUNT)) {
        SetLastErrorCode(RTERR_OUT_OF_MEMORY);
        return 0;
    }
    FileChannel& ch = gFileChannels[channel];
    ch.Close();
    const char* text = name.c_str();
    if (mode >= 1) {
        char resolved[ARCHIVE_NAME_SIZE];
        if (!ResolveArchivePath(gDataArchive, text, resolved, 1)) SetLastErrorCode(RTERR_NO_SUCH_FILE);
        if (!ch.Open(resolved)) {
            SetLastErrorCode(RTERR_NO_SUCH_FILE);
            return 0;
        }
        return 1;
    }
    // Memory files are read-only.
    int fd = -1;
    if (!IsMemoryFileName(text)) fd = mode == 0 ? FileOpenReplace(text) : FileOpenAppend(text);
    ch.MoveTo(0);
    ch.SetSize(0);
    if (fd < 0) {
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        return 0;
    }
    ch.handle = fd;
    return 1;
}

void CloseChannel(int channel)
{
    FileChannel* ch = Slot(channel);
    if (!ch) return;
    ch->Close();
    ClearLastErrorCode();
}

void CloseAllChannels()
{
    for (FileChannel& ch : gFileChannels) ch.Close();
    if (Services().projectShutdown) Services().projectShutdown();
}

// ---- Typed reads

void ReadChannelS8(int channel, int& value)
{
    uint64_t v;
    value = ReadLittleEndian(channel, 1, v) ? static_cast<int8_t>(v) : 0;
}

void ReadChannelU8(int channel, int& value)
{
    uint64_t v;
    value = ReadLittleEndian(channel, 1, v) ? static_cast<int>(v) : 0;
}

void ReadChannelS16(int channel, int& value)
{
    uint64_t v;
    value = ReadLittleEndian(channel, 2, v) ? static_cast<int16_t>(v) : 0;
}

void ReadChannelU16(int channel, int& value)
{
    uint64_t v;
    value = ReadLittleEndian(channel, 2, v) ? static_cast<int>(v) : 0;
}

void ReadChannelS32(int channel, int& value)
{
    uint64_t v;
    value = ReadLittleEndian(channel, 4, v) ? static_cast<int32_t>(v) : 0;
}

void ReadChannelU32(int channel, int& value) { ReadChannelS32(channel, value); }

void ReadChannelF64(int channel, double& value)
{
    uint64_t v;
    value = ReadLittleEndian(channel, 8, v) ? std::bit_cast<double>(v) : 0.0;
}

void ReadChannelF32(int channel, double& value)
{
    uint64_t v;
    value = ReadLittleEndian(channel, 4, v) ? std::bit_cast<float>(static_cast<uint32_t>(v)) : 0.0;
}

// ---- Typed writes

void WriteChannelS8(int channel, int value) { WriteLittleEndian(channel, static_cast<uint32_t>(value), 1); }
void WriteChannelU8(int channel, int value) { WriteLittleEndian(channel, static_cast<uint32_t>(value), 1); }
void WriteChannelS16(int channel, int value) { WriteLittleEndian(channel, static_cast<uint32_t>(value), 2); }
void WriteChannelU16(int channel, int value) { WriteLittleEndian(channel, static_cast<uint32_t>(value), 2); }
void WriteChannelS32(int channel, int value) { WriteLittleEndian(channel, static_cast<uint32_t>(value), 4); }
void WriteChannelU32(int channel, int value) { WriteLittleEndian(channel, static_cast<uint32_t>(value), 4); }

void WriteChannelF64(int channel, double value)
{
    WriteLittleEndian(channel, std::bit_cast<uint64_t>(value), 8);
}

void WriteChannelF32(int channel, double value)
{
    // Beyond the float range the value becomes an infinity, as the FPU rounds it.
    float f = value > FLT_MAX ? INFINITY : value < -FLT_MAX ? -INFINITY : static_cast<float>(value);
    WriteLittleEndian(channel, std::bit_cast<uint32_t>(f), 4);
}

void WriteChannelBytes(int channel, const BasicString& text) { WriteRaw(channel, text.buf, text.len); }

void WriteChannelLine(int channel, const BasicString& text)
{
    std::string line(text.buf, text.len);
    line += "\r\n";
    WriteRaw(channel, line.data(), static_cast<int64_t>(line.size()));
}

// ---- Bytes and lines

BasicString ReadChannelBytes(int channel, int count)
{
    BasicString result;
    if (count <= 0) return result;
    FileChannel* ch = Slot(channel);
    if (!ch) return result;
    // A read that must fail fails before anything is allocated for it.
    if (!ch->IsOpen() || (ch->memData && (ch->pos64 < 0 || ch->pos64 > ch->size64))) {
        FailProgram(RTERR_NO_SUCH_FILE);
        return result;
    }
    if (ch->memData) {
        // Bytes missing at the end of the block stay 0.
        uint32_t room = static_cast<uint32_t>(static_cast<int64_t>(count) + 32);  // no int overflow
        result.Reserve(room, false);
        std::memset(result.buf, 0, result.cap);
        ch->Read(result.buf, count);
        result.len = static_cast<uint32_t>(count);
        return result;
    }
    // A disk read takes all count bytes or fails. The text grows with the bytes that arrive
    // (from what the size says is left), so a count far beyond the file allocates little.
    int64_t start = ch->pos64;
    int64_t left = std::max<int64_t>(ch->size64 - ch->pos64, 0);
    int room = static_cast<int>(std::min<int64_t>(count, left + BYTES_READ_STEP));
    result.Reserve(static_cast<uint32_t>(room), false);
    int done = 0;
    while (done < count) {
        if (done == room) {
            room = static_cast<int>(std::min<int64_t>(count, static_cast<int64_t>(room) * 2));
            result.len = static_cast<uint32_t>(done);
            result.Reserve(static_cast<uint32_t>(room), true);
        }
        if (!ch->Read(result.buf + done, room - done)) {
            ch->MoveTo(start + count);  // moved first, as a single read moves it
            FailProgram(RTERR_NO_SUCH_FILE);
            return BasicString();
        }
        done = room;
    }
    result.len = static_cast<uint32_t>(count);
    result.buf[count] = '\0';
    return result;
}

BasicString ReadChannelLine(int channel)
{
    BasicString result;
    FileChannel* ch = Slot(channel);
    if (!ch) return result;
    result.Reserve(LINE_LIMIT, false);
    std::memset(result.buf, 0, result.cap);
    if (!ch->ReadLine(result.buf, static_cast<int>(result.cap))) {
        FailProgram(RTERR_NO_SUCH_FILE);
        return BasicString();
    }
    result.SyncLength();
    return result;
}

double ReadChannelLineNumber(int channel) { return TextToNumber(ReadChannelLine(channel)); }

int ReadChannelLineInteger(int channel) { return TextToInt(ReadChannelLine(channel)); }

// ---- Position and size

int ChannelPosition(int channel)
{
    FileChannel* ch = Slot(channel);
    return ch ? ch->pos : 0;
}

int SeekChannel(int channel, int offset, int mode)
{
    FileChannel* ch = Slot(channel);
    if (!ch || !ch->IsOpen()) return 0;
    SeekOrigin origin = mode == 0 ? SEEK_FROM_START : mode > 0 ? SEEK_FROM_CURRENT : SEEK_FROM_END;
    return ch->Seek(offset, origin);
}

int ChannelAtEnd(int channel)
{
    if (static_cast<unsigned>(channel) >= static_cast<unsigned>(FILE_CHANNEL_COUNT)) return 1;
    const FileChannel& ch = gFileChannels[channel];
    return ch.pos64 >= ch.size64 ? 1 : 0;
}

int FileSizeOf(const BasicString& name)
{
    ClearLastErrorCode();
    ReadSource source;
    if (!source.Open(name.c_str())) {
        SetLastErrorCode(RTERR_NO_SUCH_FILE);
        return 0;
    }
    return source.size;
}
