// File channels: eight numbered slots over disk files and read-only memory files, with
// little-endian typed values and lines; and ReadSource, the one reader every loader uses.
#pragma once
#include <cstdint>
#include <memory>

#include "core/basic_string.h"
#include "core/saturate.h"

inline constexpr int FILE_CHANNEL_COUNT = 8;
// Most bytes one line read takes.
inline constexpr int LINE_LIMIT = 1024;

// Origins of ReadSource::Seek (SeekChannel maps its mode onto them).
enum SeekOrigin { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

// A disk file (handle set) or a memory file (memData set), never both; closed when neither.
struct ReadSource {
    int handle = -1;                  // file descriptor; -1 when no disk file (0 is valid)
    const uint8_t* memData = nullptr; // the memory file's bytes; null when none
    int size = 0;                     // file size (low 32 bits) or block size; 0 for writers
    int pos = 0;                      // read position from the start, held to the int range
    int64_t size64 = 0;               // the whole size: reads, lines and the end test use it
    int64_t pos64 = 0;                // the whole position: pos is this value held to the int range
    std::shared_ptr<const uint8_t[]> block;  // keeps memData alive after its name is released

    ReadSource() = default;
    ~ReadSource() { Close(); }
    ReadSource(const ReadSource&) = delete;
    ReadSource& operator=(const ReadSource&) = delete;

    bool IsOpen() const { return handle >= 0 || memData != nullptr; }
    // Closes first. A memory-file name reads its block; any other name an existing disk file.
    // False for "", a missing or unreadable file, a directory or an unknown memory name.
    bool Open(const char* name);
    // Disk: pos += n, then exactly n bytes or failure. Memory: up to n bytes, failing only
    // when pos lies outside the block; 0 bytes at the end succeed. delivered gets the count.
    bool Read(void* buffer, int n, int* delivered = nullptr);
    bool Read4(void* buffer) { return Read(buffer, 4); }
    // Moves pos (not clamped); a disk file's pointer moves the same way. The system's new
    // position for a disk file (-1 when it refuses), 0 for a memory file.
    int Seek(int offset, SeekOrigin origin);
    // One LF-ended line into dest (at most min(LINE_LIMIT, destSize - 1) bytes and a NUL);
    // a CR before the LF is dropped. False when closed or no byte is left. A disk file that
    // ends before its size said at opening ends there: size drops to where its bytes end.
    bool ReadLine(char* dest, int destSize);
    void Close();

    // Sets both forms of the position.
    void MoveTo(int64_t at)
    {
        pos64 = at;
        pos = ClampToInt(at);
    }
    // Sets both forms of the size: size keeps the low 32 bits, as the system gives them.
    void SetSize(int64_t bytes)
    {
        size64 = bytes;
        size = static_cast<int>(static_cast<uint32_t>(bytes));
    }
};

using FileChannel = ReadSource;

// The channel table; slots start closed (handle -1) and close 7..0 at process exit.
extern FileChannel gFileChannels[FILE_CHANNEL_COUNT];

// The lowest closed channel, or -1 when all are open.
int FindFreeChannel();
// mode >= 1 reads (through the data archive), 0 replaces, < 0 appends. 1 or 0; error 3 on
// any failed open, 7 (no exit) for a bad channel.
int OpenChannel(int channel, const BasicString& name, int mode);
void CloseChannel(int channel);
// Closes 0..7, then calls the program's shutdown procedure (RuntimeServices' projectShutdown).
void CloseAllChannels();

// Typed reads: a failure ends the program with 3 (7 for a bad channel). Bytes missing at the
// end of a memory file read as 0.
void ReadChannelS8(int channel, int& value);
void ReadChannelU8(int channel, int& value);
void ReadChannelS16(int channel, int& value);
void ReadChannelU16(int channel, int& value);
void ReadChannelS32(int channel, int& value);
void ReadChannelU32(int channel, int& value);
void ReadChannelF64(int channel, double& value);
void ReadChannelF32(int channel, double& value);

// Typed writes: to a disk channel only; any failure ends the program with 3.
void WriteChannelS8(int channel, int value);
void WriteChannelU8(int channel, int value);
void WriteChannelS16(int channel, int value);
void WriteChannelU16(int channel, int value);
void WriteChannelS32(int channel, int value);
void WriteChannelU32(int channel, int value);
void WriteChannelF64(int channel, double value);
void WriteChannelF32(int channel, double value);
void WriteChannelBytes(int channel, const BasicString& text);
// The text, then "\r\n".
void WriteChannelLine(int channel, const BasicString& text);

// Exactly count bytes (missing ones 0); "" for count <= 0.
BasicString ReadChannelBytes(int channel, int count);
// The next line, up to 1024 bytes; the text ends at a NUL inside it.
BasicString ReadChannelLine(int channel);
double ReadChannelLineNumber(int channel);
int ReadChannelLineInteger(int channel);

int ChannelPosition(int channel);
// mode 0 from the start, > 0 from the current position, < 0 from the end.
int SeekChannel(int channel, int offset, int mode);
// 1 when the position has reached the size (both whole, so files past 2 GiB answer right),
// also for a closed channel or a number outside 0..7.
int ChannelAtEnd(int channel);
// The size's low 32 bits without archive resolution; 0 with error 3 when it cannot be opened.
int FileSizeOf(const BasicString& name);
