// File channels over disk and memory files, and the read source beneath them.
#include "files/file_channels.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/last_error.h"
#include "files/data_archive.h"
#include "files/ini_file.h"
#include "files/line_file.h"
#include "files/memory_files.h"
#include "platform/files.h"
#include "tests/files/allocation_probe.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The shutdown hook in CloseAllChannelsThenTheHook captures nothing, so it counts its calls in
// this global.
int gHookCalls = 0;
// In a forked child: end with the error code, so the parent can see it.
void ExitWithErrorCode() { std::_Exit(gLastErrorCode); }

// Each test runs in a scratch folder of its own as the current directory, with ExitProgram
// returning and counted.
class ChannelTest : public ReturningExitTest {
protected:
    // ReturningExitTest makes ExitProgram return and counts its calls in exitCalls. Empty archive
    // paths leave both archives with no archive file, so names resolve only on disk or as memory
    // files.
    void SetUp() override
    {
        ReturningExitTest::SetUp();
        CreateArchives();
        SetArchivePaths("", "");
    }
    // CloseAllChannels also calls the projectShutdown service, as CloseAllChannelsThenTheHook
    // shows. The service is cleared after it, so a hook a test installed runs once more here.
    void TearDown() override
    {
        CloseAllChannels();
        SwapService(&RuntimeServices::projectShutdown, nullptr);
        DestroyArchives();
        ReturningExitTest::TearDown();
        SetFileFault(FILE_FAULT_NONE);
    }
    // A registered memory file holding bytes; its name.
    static BasicString MemoryFile(const std::string& bytes)
    {
        return MemoryFileName(RegisterMemoryCopy(bytes.data(), static_cast<int>(bytes.size())));
    }
    ScratchFolder scratch{true};
};

TEST_F(ChannelTest, WriteALineAndReadItBack)
{
    // Mode 0 creates the file for writing, and mode 1 opens it for reading.
    ASSERT_EQ(OpenChannel(0, "note.txt", 0), 1);
    WriteChannelLine(0, "hello");
    CloseChannel(0);
    ASSERT_EQ(OpenChannel(0, "note.txt", 1), 1);
    EXPECT_STREQ(ReadChannelLine(0).c_str(), "hello");
    CloseChannel(0);
    EXPECT_EQ(gLastErrorCode, 0);
}

TEST_F(ChannelTest, FindFreeChannel)
{
    WriteFileBytes("disk.bin", "d");
    ASSERT_EQ(OpenChannel(0, "disk.bin", 1), 1);
    ASSERT_EQ(OpenChannel(1, MemoryFile("m"), 1), 1);
    // FindFreeChannel gives the lowest closed slot, and -1 once all FILE_CHANNEL_COUNT slots hold
    // a disk or memory file.
    EXPECT_EQ(FindFreeChannel(), 2);
    for (int i = 2; i < FILE_CHANNEL_COUNT; ++i) ASSERT_EQ(OpenChannel(i, "disk.bin", 1), 1);
    EXPECT_EQ(FindFreeChannel(), -1);
    CloseChannel(5);
    EXPECT_EQ(FindFreeChannel(), 5);
}

TEST_F(ChannelTest, ReopenClosesTheSlotEvenWhenTheOpenFails)
{
    WriteFileBytes("a.bin", "abc");
    ASSERT_EQ(OpenChannel(3, "a.bin", 1), 1);
    // A failed open on an occupied slot still closes what the slot held: handle is -1, and slot 3
    // counts as free and as at its end.
    EXPECT_EQ(OpenChannel(3, "missing.bin", 1), 0);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(gFileChannels[3].handle, -1);
    EXPECT_EQ(FindFreeChannel(), 0);
    EXPECT_EQ(ChannelAtEnd(3), 1);
}

TEST_F(ChannelTest, EveryFailedOpenSetsThree)
{
    WriteFileBytes("present.bin", "x");
    fs::create_directory("folder");
    // mode follows the tests below (1 reads, 0 replaces or creates, -1 appends), and fault is
    // injected before the open.
    struct Case {
        const char* name;
        int mode;
        FileFault fault;
    } cases[] = {
        {"present.bin", 1, FILE_FAULT_OPEN},  // resolves, then cannot be opened
        {"present.bin", 0, FILE_FAULT_OPEN},
        {"present.bin", -1, FILE_FAULT_OPEN},
        {"missing.bin", 1, FILE_FAULT_NONE},
        {"folder", 1, FILE_FAULT_NONE},
        {"folder", 0, FILE_FAULT_NONE},
        {"", 1, FILE_FAULT_NONE},
        {"mem://      10.    1000", 1, FILE_FAULT_NONE},  // forged: no such block
        {"mem://      10.    1000", 0, FILE_FAULT_NONE},
    };
    for (const Case& c : cases) {
        SetFileFault(c.fault);
        EXPECT_EQ(OpenChannel(0, c.name, c.mode), 0) << c.name << " " << c.mode;
        EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE) << c.name << " " << c.mode;
        // No failed open leaves slot 0 occupied.
        EXPECT_EQ(FindFreeChannel(), 0);
    }
    // A 1024-byte name fails for reading and for writing with the same code.
    std::string tooLong(1024, 'n');
    EXPECT_EQ(OpenChannel(0, tooLong.c_str(), 1), 0);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(OpenChannel(0, tooLong.c_str(), 0), 0);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
}

TEST_F(ChannelTest, MemoryFilesAreReadOnly)
{
    BasicString name = MemoryFile("abc");
    EXPECT_EQ(OpenChannel(0, name, 0), 0);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    // Append mode is refused for a memory file too.
    EXPECT_EQ(OpenChannel(0, name, -1), 0);
    ASSERT_EQ(OpenChannel(0, name, 1), 1);
    // Writing to a memory channel opened for reading is fatal: ExitProgram runs once and the code
    // is RTERR_NO_SUCH_FILE.
    WriteChannelU8(0, 1);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(exitCalls, 1);
}

TEST_F(ChannelTest, AppendStartsAtTheEndButReportsPositionZero)
{
    ASSERT_EQ(OpenChannel(0, "log.txt", -1), 1);  // created
    WriteChannelBytes(0, "abc");
    CloseChannel(0);
    ASSERT_EQ(OpenChannel(0, "log.txt", -1), 1);
    // The file already holds abc, yet the position reads 0.
    EXPECT_EQ(ChannelPosition(0), 0);
    WriteChannelBytes(0, "def");
    // Not an append-only file: after a seek the write lands where it was put.
    EXPECT_EQ(SeekChannel(0, 1, 0), 1);
    // Seeking to 1 and writing X overwrites the b of abcdef, giving aXcdef.
    WriteChannelBytes(0, "X");
    CloseChannel(0);
    EXPECT_EQ(ReadFileBytes("log.txt"), "aXcdef");
}

TEST_F(ChannelTest, ModeZeroReplacesTheFile)
{
    WriteFileBytes("f.bin", "old contents");
    ASSERT_EQ(OpenChannel(1, "f.bin", 1), 1);
    // F.BIN resolves by case to the existing f.bin, so mode 0 replaces that file instead of
    // creating a second one. Channel 1 still reading the old contents shows that the replacement
    // is a new file, not the old one cut to zero.
    ASSERT_EQ(OpenChannel(0, "F.BIN", 0), 1);
    WriteChannelBytes(0, "new");
    CloseChannel(0);
    EXPECT_EQ(ReadFileBytes("f.bin"), "new");
    EXPECT_FALSE(fs::exists("F.BIN"));
    // The reader that held the old file keeps its bytes.
    EXPECT_STREQ(ReadChannelLine(1).c_str(), "old contents");
}

TEST_F(ChannelTest, WritesMoveNeitherPositionNorSize)
{
    ASSERT_EQ(OpenChannel(0, "w.bin", 0), 1);
    WriteChannelS32(0, 7);
    WriteChannelLine(0, "");
    // The position stays 0, and the channel reports its end even after 4 + 2 bytes have been
    // written.
    EXPECT_EQ(ChannelPosition(0), 0);
    EXPECT_EQ(ChannelAtEnd(0), 1);
    CloseChannel(0);
    EXPECT_EQ(ReadFileBytes("w.bin"), std::string("\x07\0\0\0\r\n", 6));  // an empty line is exactly CR LF
}

TEST_F(ChannelTest, TypedValuesRoundTripLittleEndian)
{
    ASSERT_EQ(OpenChannel(0, "t.bin", 0), 1);
    WriteChannelS8(0, -2);
    // Only the low byte of 0x1FF is written, and it reads back as 255.
    WriteChannelU8(0, 0x1FF);
    WriteChannelS16(0, -3);
    WriteChannelU16(0, 0xBEEF);
    WriteChannelS32(0, -123456);
    WriteChannelU32(0, static_cast<int>(0xDEADBEEF));
    WriteChannelF64(0, 3.25);
    WriteChannelF32(0, -1.5);
    // 1e300 exceeds float range, so the stored float is infinity.
    WriteChannelF32(0, 1e300);
    CloseChannel(0);
    // The first 8 bytes are FE for -2, FF, then FD FF for -3, EF BE for 0xBEEF, then C0 1D, the
    // low half of -123456 (0xFFFE1DC0).
    EXPECT_EQ(ReadFileBytes("t.bin").substr(0, 8), std::string("\xFE\xFF\xFD\xFF\xEF\xBE\xC0\x1D", 8));

    ASSERT_EQ(OpenChannel(0, "t.bin", 1), 1);
    int i = 0;
    double d = 0;
    ReadChannelS8(0, i); EXPECT_EQ(i, -2);
    ReadChannelU8(0, i); EXPECT_EQ(i, 255);
    ReadChannelS16(0, i); EXPECT_EQ(i, -3);
    ReadChannelU16(0, i); EXPECT_EQ(i, 0xBEEF);
    ReadChannelS32(0, i); EXPECT_EQ(i, -123456);
    ReadChannelU32(0, i); EXPECT_EQ(i, static_cast<int>(0xDEADBEEF));
    ReadChannelF64(0, d); EXPECT_EQ(d, 3.25);
    ReadChannelF32(0, d); EXPECT_EQ(d, -1.5);
    ReadChannelF32(0, d); EXPECT_TRUE(std::isinf(d));
    EXPECT_EQ(ChannelAtEnd(0), 1);
    EXPECT_EQ(exitCalls, 0);
}

TEST_F(ChannelTest, SixteenBitReadsOfFFFF)
{
    ASSERT_EQ(OpenChannel(0, MemoryFile("\xFF\xFF\xFF\xFF"), 1), 1);
    int value = 0;
    // The same FF bytes read as 65535 unsigned and as -1 signed; each 16-bit read consumes two of
    // the four bytes.
    ReadChannelU16(0, value);
    EXPECT_EQ(value, 65535);
    ReadChannelS16(0, value);
    EXPECT_EQ(value, -1);
}

TEST_F(ChannelTest, LinesOnDiskAndInMemory)
{
    const std::string bytes = "ab\r\n\ncd";
    WriteFileBytes("lines.txt", bytes);
    for (BasicString name : {BasicString("lines.txt"), MemoryFile(bytes)}) {
        SCOPED_TRACE(name.c_str());
        ASSERT_EQ(OpenChannel(0, name, 1), 1);
        // CR LF and a bare LF both end a line. The second line is empty, and the position ends at
        // 7, the full length.
        EXPECT_STREQ(ReadChannelLine(0).c_str(), "ab");
        EXPECT_STREQ(ReadChannelLine(0).c_str(), "");
        EXPECT_STREQ(ReadChannelLine(0).c_str(), "cd");
        EXPECT_EQ(ChannelAtEnd(0), 1);
        EXPECT_EQ(ChannelPosition(0), 7);
        exitCalls = 0;
        EXPECT_STREQ(ReadChannelLine(0).c_str(), "");  // nothing left: fatal
        EXPECT_EQ(exitCalls, 1);
        EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    }
}

TEST_F(ChannelTest, LongLinesComeIn1024ByteChunks)
{
    const std::string exact = std::string(1024, 'x') + "\n" + "next";
    const std::string longer = std::string(1500, 'y') + "\r\nz";
    WriteFileBytes("exact.txt", exact);
    WriteFileBytes("long.txt", longer);
    for (BasicString name : {BasicString("exact.txt"), MemoryFile(exact)}) {
        ASSERT_EQ(OpenChannel(0, name, 1), 1);
        // The first line stops after exactly 1024 bytes without consuming the LF that follows.
        EXPECT_EQ(ReadChannelLine(0).len, 1024u);
        EXPECT_STREQ(ReadChannelLine(0).c_str(), "");  // the LF right behind the first 1024 bytes
        EXPECT_STREQ(ReadChannelLine(0).c_str(), "next");
    }
    for (BasicString name : {BasicString("long.txt"), MemoryFile(longer)}) {
        ASSERT_EQ(OpenChannel(0, name, 1), 1);
        EXPECT_EQ(ReadChannelLine(0).len, 1024u);
        // 1500 y's split into 1024 and 476. The CR LF is consumed too, leaving the position at
        // 1502.
        EXPECT_EQ(ReadChannelLine(0).len, 476u);
        EXPECT_EQ(ChannelPosition(0), 1502);
        EXPECT_STREQ(ReadChannelLine(0).c_str(), "z");
    }
}

TEST_F(ChannelTest, LineDetails)
{
    struct Case {
        std::string bytes;
        std::string first;
    } cases[] = {
        {"one\rtwo\rthree", "one\rtwo\rthree"},  // CR alone ends nothing
        {std::string("a\0b\n", 4), "a"},         // a NUL ends the text early
        {"x\r\r\ny", "x\r"},                      // only the CR right before the LF goes
    };
    for (const Case& c : cases) {
        WriteFileBytes("l.txt", c.bytes);
        ASSERT_EQ(OpenChannel(0, "l.txt", 1), 1);
        EXPECT_EQ(std::string(ReadChannelLine(0).c_str()), c.first);
    }
    WriteFileBytes("n.txt", "  42.5e1\n-17xyz\n");
    ASSERT_EQ(OpenChannel(0, "n.txt", 1), 1);
    // Leading spaces are skipped and exponent notation is accepted; -17xyz stops at the first
    // non-digit.
    EXPECT_EQ(ReadChannelLineNumber(0), 425.0);
    EXPECT_EQ(ReadChannelLineInteger(0), -17);
}

TEST_F(ChannelTest, ReadLineStaysInsideItsDestination)
{
    WriteFileBytes("l.txt", std::string(100, 'q') + "\n");
    ReadSource src;
    ASSERT_TRUE(src.Open("l.txt"));
    char dest[16];
    std::memset(dest, '#', sizeof dest);
    // With room for 10, ReadLine stores 9 bytes and a terminator, touches nothing past dest[9],
    // and advances pos only by the 9 bytes stored.
    ASSERT_TRUE(src.ReadLine(dest, 10));
    EXPECT_STREQ(dest, "qqqqqqqqq");
    EXPECT_EQ(dest[10], '#');
    EXPECT_EQ(src.pos, 9);
}

TEST_F(ChannelTest, ShortMemoryReadsAreZeroFilled)
{
    BasicString name = MemoryFile("\x01\x02\x03\x04\x05\x06");
    ASSERT_EQ(OpenChannel(0, name, 1), 1);
    int value = -1;
    // Whence -1 seeks from the end, to position 4, where only 05 06 remain. The missing bytes read
    // as zero, giving 0x0605.
    SeekChannel(0, -2, -1);
    ReadChannelS32(0, value);
    EXPECT_EQ(value, 0x0605);
    ReadChannelU8(0, value);  // at the very end
    EXPECT_EQ(value, 0);

    SeekChannel(0, 2, 0);
    // From position 2, a 10-byte read gives the four remaining bytes and six zeros, with no fatal
    // error.
    BasicString bytes = ReadChannelBytes(0, 10);
    EXPECT_EQ(bytes.len, 10u);
    EXPECT_EQ(std::string(bytes.buf, bytes.len), std::string("\x03\x04\x05\x06\0\0\0\0\0\0", 10));
    EXPECT_EQ(exitCalls, 0);
}

TEST_F(ChannelTest, ShortDiskReadIsFatalAndPositionMovesFirst)
{
    WriteFileBytes("two.bin", "\x01\x02");
    ASSERT_EQ(OpenChannel(0, "two.bin", 1), 1);
    int value = -1;
    // On disk the same short read is fatal: value is 0, yet the position has already moved the
    // full 4 bytes.
    ReadChannelS32(0, value);
    EXPECT_EQ(exitCalls, 1);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ChannelPosition(0), 4);
}

TEST_F(ChannelTest, NegativePositionOnMemoryFails)
{
    ASSERT_EQ(OpenChannel(0, MemoryFile("abcdef"), 1), 1);
    // The seek reports 0 but still sets the position to -100, and each later read there is fatal.
    EXPECT_EQ(SeekChannel(0, -100, 0), 0);
    EXPECT_EQ(ChannelPosition(0), -100);
    int value = -1;
    ReadChannelU8(0, value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(exitCalls, 1);
    EXPECT_STREQ(ReadChannelLine(0).c_str(), "");
    EXPECT_EQ(exitCalls, 2);

    ReadSource src;
    ASSERT_TRUE(src.Open(MemoryFile("abc").c_str()));
    // ReadSource refuses a read at a negative position.
    src.Seek(-1, SEEK_FROM_START);
    char c;
    EXPECT_FALSE(src.Read(&c, 1));
}

TEST_F(ChannelTest, NegativePositionExitsWithThree)
{
    ASSERT_EQ(OpenChannel(0, MemoryFile("abcdef"), 1), 1);
    SeekChannel(0, -100, 0);
    // In the child, ExitProgram ends the process with gLastErrorCode. The _Exit(99) after the read
    // is reached only if the read returns without calling it, and then the exit code differs.
    EXPECT_EXIT(
        {
            SwapExitProgram(ExitWithErrorCode);
            int value;
            ReadChannelU8(0, value);
            std::_Exit(99);
        },
        ::testing::ExitedWithCode(RTERR_NO_SUCH_FILE), "");
}

TEST_F(ChannelTest, FatalErrorEndsTheProcessWithOne)
{
    // With no replacement exit function, the default exit ends the process with code 1.
    EXPECT_EXIT(
        {
            SwapExitProgram(nullptr);
            int value;
            ReadChannelU8(2, value);  // closed
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(ChannelTest, DiskSeeks)
{
    WriteFileBytes("s.bin", "0123456789");
    ASSERT_EQ(OpenChannel(0, "s.bin", 1), 1);
    // Whence 0 counts from the start, 1 from the current position and -1 from the end: 4, then 4 +
    // 2 = 6, then 10 - 1 = 9.
    EXPECT_EQ(SeekChannel(0, 4, 0), 4);
    EXPECT_EQ(SeekChannel(0, 2, 1), 6);
    EXPECT_EQ(SeekChannel(0, -1, -1), 9);
    EXPECT_EQ(SeekChannel(0, -100, 0), -1);  // the system refuses; pos keeps the value
    EXPECT_EQ(ChannelPosition(0), -100);
    EXPECT_EQ(SeekChannel(5, 10, 0), 0);     // closed
    EXPECT_EQ(exitCalls, 0);
}

TEST_F(ChannelTest, ChannelNumbersOutsideTheTable)
{
    // Channel numbers outside the table set RTERR_OUT_OF_MEMORY on open but do not exit, and
    // ChannelAtEnd reports 1 for them.
    EXPECT_EQ(OpenChannel(8, "x", 1), 0);
    EXPECT_EQ(gLastErrorCode, RTERR_OUT_OF_MEMORY);
    EXPECT_EQ(OpenChannel(-1, "x", 0), 0);
    EXPECT_EQ(exitCalls, 0);
    EXPECT_EQ(ChannelAtEnd(8), 1);
    EXPECT_EQ(ChannelAtEnd(-5), 1);
    EXPECT_EQ(exitCalls, 0);

    int value = -1;
    double d = -1;
    // Eight of these calls are fatal: the two reads, the write, the close, ChannelPosition,
    // SeekChannel, ReadChannelLine and the 4-byte ReadChannelBytes. Each returns zero or empty.
    ReadChannelS32(8, value);
    ReadChannelF64(-1, d);
    WriteChannelS32(8, 1);
    CloseChannel(9);
    EXPECT_EQ(ChannelPosition(8), 0);
    EXPECT_EQ(SeekChannel(8, 0, 0), 0);
    EXPECT_EQ(ReadChannelLine(8).len, 0u);
    EXPECT_EQ(ReadChannelBytes(8, 4).len, 0u);
    EXPECT_EQ(ReadChannelBytes(8, 0).len, 0u);  // count 0: the channel is not looked at
    EXPECT_EQ(exitCalls, 8);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(gLastErrorCode, RTERR_OUT_OF_MEMORY);
}

TEST_F(ChannelTest, ReadFromChannelEightExitsWithSeven)
{
    EXPECT_EXIT(
        {
            SwapExitProgram(ExitWithErrorCode);
            int value;
            ReadChannelU8(8, value);
            std::_Exit(99);
        },
        ::testing::ExitedWithCode(RTERR_OUT_OF_MEMORY), "");
}

TEST_F(ChannelTest, ReadChannelBytesNearIntMax)
{
    EXPECT_EQ(ReadChannelBytes(0, INT_MAX).len, 0u);  // closed: fatal, nothing allocated
    EXPECT_EQ(exitCalls, 1);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    // A negative count returns empty without a fatal error.
    EXPECT_EQ(ReadChannelBytes(0, -5).len, 0u);
    EXPECT_EQ(exitCalls, 1);
}

TEST_F(ChannelTest, WriteFailuresAreFatal)
{
    ASSERT_EQ(OpenChannel(0, "w.bin", 0), 1);
    SetFileFault(FILE_FAULT_WRITE);
    WriteChannelS32(0, 1);
    EXPECT_EQ(exitCalls, 1);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    WriteChannelBytes(1, "");  // closed channel, even with nothing to write
    EXPECT_EQ(exitCalls, 2);
}

TEST_F(ChannelTest, FailedDiskReadIsFatal)
{
    WriteFileBytes("r.bin", "abcd");
    ASSERT_EQ(OpenChannel(0, "r.bin", 1), 1);
    SetFileFault(FILE_FAULT_READ);
    int value = -1;
    // An injected read fault on disk is fatal and leaves value at 0.
    ReadChannelS16(0, value);
    EXPECT_EQ(exitCalls, 1);
    EXPECT_EQ(value, 0);
}

TEST_F(ChannelTest, FileSizeOf)
{
    WriteFileBytes("five.bin", "12345");
    fs::create_directory("folder");
    struct Case {
        BasicString name;
        int size, code;
    } cases[] = {
        {"five.bin", 5, 0},
        {"FIVE.BIN", 5, 0},
        {MemoryFile(std::string(300, 'm')), 300, 0},
        {"folder", 0, RTERR_NO_SUCH_FILE},
        {"missing", 0, RTERR_NO_SUCH_FILE},
        {"", 0, RTERR_NO_SUCH_FILE},
        {"mem://      10.    1000", 0, RTERR_NO_SUCH_FILE},
    };
    for (const Case& c : cases) {
        // Setting 99 first shows that FileSizeOf resets the code to 0 on success rather than
        // leaving an old value.
        SetLastErrorCode(99);
        EXPECT_EQ(FileSizeOf(c.name), c.size) << c.name.c_str();
        EXPECT_EQ(gLastErrorCode, c.code) << c.name.c_str();
    }
}

TEST_F(ChannelTest, ClosedChannelIsAtEnd) { EXPECT_EQ(ChannelAtEnd(4), 1); }

TEST_F(ChannelTest, MemoryChannelOutlivesItsName)
{
    uint32_t handle = RegisterMemoryCopy("kept", 4);
    ASSERT_EQ(OpenChannel(0, MemoryFileName(handle), 1), 1);
    // Unregistering the block makes its name stop resolving, but the open channel keeps reading
    // the data it holds.
    UnregisterMemoryBlock(handle);
    EXPECT_EQ(FileSizeOf(MemoryFileName(handle)), 0);  // the name no longer resolves
    EXPECT_STREQ(ReadChannelBytes(0, 4).c_str(), "kept");
}

TEST_F(ChannelTest, BackslashesAndCaseInNames)
{
    fs::create_directory("Sub");
    WriteFileBytes("Sub/Data.TXT", "line\n");
    // A backslash separates folders, and each name component is matched ignoring case.
    ASSERT_EQ(OpenChannel(0, "sub\\data.txt", 1), 1);
    EXPECT_STREQ(ReadChannelLine(0).c_str(), "line");
}

TEST_F(ChannelTest, CloseAllChannelsThenTheHook)
{
    WriteFileBytes("a", "a");
    for (int i = 0; i < FILE_CHANNEL_COUNT; ++i) OpenChannel(i, "a", 1);
    gHookCalls = 0;
    // The hook runs after every channel is closed, so slot 0 is free inside it.
    SwapService(&RuntimeServices::projectShutdown, [] {
        ++gHookCalls;
        EXPECT_EQ(FindFreeChannel(), 0);
    });
    CloseAllChannels();
    EXPECT_EQ(gHookCalls, 1);
    for (int i = 0; i < FILE_CHANNEL_COUNT; ++i) EXPECT_FALSE(gFileChannels[i].IsOpen());
}

TEST_F(ChannelTest, ReadSourceTellsWhatItDelivered)
{
    ReadSource src;
    ASSERT_TRUE(src.Open(MemoryFile("xyz").c_str()));
    char buffer[8];
    int got = -1;
    // got reports the 3 bytes delivered out of the 8 asked for.
    EXPECT_TRUE(src.Read(buffer, 8, &got));
    EXPECT_EQ(got, 3);
    EXPECT_TRUE(src.Read(buffer, 1, &got));  // at the end: success with nothing
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(src.Read4(buffer));
    src.Close();
    EXPECT_FALSE(src.IsOpen());
    EXPECT_EQ(src.handle, -1);
    EXPECT_FALSE(src.Read(buffer, 1, &got));
    // An empty name does not open.
    EXPECT_FALSE(src.Open(""));
}

}  // namespace

// A file holding fewer bytes than its size said at opening ends where its bytes end, so a
// reader that reads lines until the end stops.
TEST_F(ChannelTest, FileCutAfterOpeningEndsWhereItsBytesEnd)
{
    // Cut to 3 bytes, ab and LF remain; cut to 4, a short second line c follows. Either way the
    // position ends at the cut and the channel reports its end.
    for (int cut : {3, 4}) {
        SCOPED_TRACE(cut);
        WriteFileBytes("cut.txt", "ab\ncd\nef\n");
        ASSERT_EQ(OpenChannel(0, "cut.txt", 1), 1);
        fs::resize_file("cut.txt", static_cast<uintmax_t>(cut));
        EXPECT_STREQ(ReadChannelLine(0).c_str(), "ab");
        if (cut == 4) {
            EXPECT_EQ(ChannelAtEnd(0), 0);
            EXPECT_STREQ(ReadChannelLine(0).c_str(), "c");
        }
        EXPECT_EQ(ChannelAtEnd(0), 1);
        EXPECT_EQ(ChannelPosition(0), cut);
        ExpectNoFailure();
        ReadChannelLine(0);  // nothing left: fatal, as at the end of any file
        ExpectFailed(RTERR_NO_SUCH_FILE);
        CloseChannel(0);
    }
}

TEST_F(ChannelTest, SystemFileStatingAPageEndsWithItsText)
{
    std::string name;
    // Uses the first candidate whose stated size is larger than the text it holds, and skips the
    // test where none exists.
    for (const char* candidate : {"/sys/devices/system/cpu/online", "/sys/devices/system/cpu/possible",
                                  "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        std::string text = ReadFileBytes(candidate);
        if (!text.empty() && FileSizeOf(candidate) > static_cast<int>(text.size())) {
            name = candidate;
            break;
        }
    }
    if (name.empty()) GTEST_SKIP() << "no system file here states more bytes than it holds";
    ASSERT_EQ(OpenChannel(0, name.c_str(), 1), 1);
    int lines = 0;
    // The 100-line cap keeps the loop finite even if the end is never reported, and the text must
    // end within 2 lines.
    while (!ChannelAtEnd(0) && lines < 100) {
        ReadChannelLine(0);
        ++lines;
    }
    ExpectNoFailure();
    ASSERT_EQ(ChannelAtEnd(0), 1);
    EXPECT_LE(lines, 2);
    CloseChannel(0);

    // The INI load and the line-file cache read lines the same way: both come back.
    IniFile doc;
    doc.Load(name.c_str());
    EXPECT_EQ(doc.sections.count, 0);
    BasicString line;
    EXPECT_EQ(GetLineFile().GetLine(name.c_str(), 1, line), 0.0);
    EXPECT_STREQ(line.c_str(), "NO_DATA");
    GetLineFile().Select(nullptr);
}

// A byte read that cannot be served fails before it allocates what it was asked for; one
// that can (the file grew after opening) still gives every byte.
TEST_F(ChannelTest, ByteReadBeyondTheFileFailsWithoutAllocatingTheCount)
{
    WriteFileBytes("three.bin", "abc");
    ASSERT_EQ(OpenChannel(0, "three.bin", 1), 1);
    ASSERT_EQ(OpenChannel(1, MemoryFile("abc"), 1), 1);
    SeekChannel(1, 10, 0);  // outside the block
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        // Where AllocationProbe can see allocations, no request may reach 1 MiB. The INT_MAX - 100
        // count is refused before memory for it is taken, on disk and in memory alike.
        AllocationProbe probe;
        EXPECT_EQ(ReadChannelBytes(channel, INT_MAX - 100).len, 0u);
        ExpectFailed(RTERR_NO_SUCH_FILE);
        if (AllocationProbe::SeesRequests()) {
            EXPECT_LT(AllocationProbe::LargestRequest(), size_t{1} << 20);
        }
    }
    EXPECT_EQ(ChannelPosition(0), INT_MAX - 100);  // moved first, as before

    const std::string grown = "ab" + std::string(300000, 'g') + "z";
    WriteFileBytes("grow.bin", "ab");
    ASSERT_EQ(OpenChannel(2, "grow.bin", 1), 1);
    // The file is rewritten longer after the open. A read of its new length still returns every
    // byte, so reads are not capped at the size seen at opening.
    WriteFileBytes("grow.bin", grown);
    BasicString bytes = ReadChannelBytes(2, static_cast<int>(grown.size()));
    ExpectNoFailure();
    EXPECT_EQ(Str(bytes), grown);
    EXPECT_EQ(ChannelPosition(2), static_cast<int>(grown.size()));
}

// Texts become numbers by the runtime's one decimal rule, as everywhere else.
TEST_F(ChannelTest, LineNumbersAreDecimalOnly)
{
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"0x10", 0.0}, {"  -2.5e2z", -250.0}, {"infinity", 0.0}, {"nan", 0.0}, {"0x1p3", 0.0}};
    std::string lines;
    for (const Case& c : cases) lines += std::string(c.text) + "\n";
    WriteFileBytes("numbers.txt", lines);
    ASSERT_EQ(OpenChannel(0, "numbers.txt", 1), 1);
    for (const Case& c : cases) EXPECT_EQ(ReadChannelLineNumber(0), c.value) << c.text;
}
