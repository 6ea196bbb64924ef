// The line-file cache: reading and changing lines by number, selection, and the lossless
// write-back on a switch and at exit.
#include "files/line_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/last_error.h"
#include "core/saturate.h"
#include "files/file_ops.h"
#include "platform/files.h"
#include "tests/files/allocation_probe.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string NumberedLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// Each test runs in a scratch folder of its own, `dir`, as the current directory.
class LineFileTest : public ::testing::Test {
protected:
    void SetUp() override { GetLineFile().Clear(); }
    void TearDown() override
    {
        SetFileFault(FILE_FAULT_NONE);
        GetLineFile().Clear();
    }
    static BasicString Get(const char* file, double line)
    {
        BasicString text;
        LineFileGetText(file, line, text);
        return text;
    }
    static void Flush() { GetLineFile().Select(nullptr); }
    ScratchFolder scratch{true};
    const fs::path dir = scratch.path();
};

TEST_F(LineFileTest, ReadAndWriteLines)
{
    WriteFileBytes("scores.txt", "Ann\r\n120\r\n");
    EXPECT_STREQ(Get("scores.txt", 0).c_str(), "Ann");
    LineFilePutNumber("scores.txt", 1, 130.5);
    Flush();
    EXPECT_EQ(ReadFileBytes("scores.txt"), "Ann\r\n130.5\r\n");
}

TEST_F(LineFileTest, NewFileWritesEveryLineUpToTheLast)
{
    LineFilePutText("new.txt", 5, "five");
    EXPECT_EQ(gLastErrorCode, 3);  // from the failed load
    EXPECT_STREQ(Get("other.txt", 0).c_str(), "NO_FILE");  // the switch writes new.txt
    EXPECT_EQ(ReadFileBytes("new.txt"), "\r\n\r\n\r\n\r\n\r\nfive\r\n");
}

TEST_F(LineFileTest, MissingFileGivesNoFileThenNoData)
{
    BasicString text;
    EXPECT_EQ(GetLineFile().GetLine("missing.txt", 0, text), 3.0);
    EXPECT_STREQ(text.c_str(), "NO_FILE");
    EXPECT_EQ(gLastErrorCode, 3);
    EXPECT_EQ(GetLineFile().GetLine("missing.txt", 0, text), 0.0);
    EXPECT_STREQ(text.c_str(), "NO_DATA");
    EXPECT_EQ(gLastErrorCode, 0);
    Flush();
    EXPECT_FALSE(fs::exists("missing.txt"));
}

TEST_F(LineFileTest, LineNumbersOutsideTheCache)
{
    WriteFileBytes("a.txt", "x\r\n");
    struct Case {
        double line;
        double result;
    } cases[] = {{256, 7}, {-1, 7}, {1e12, 7}, {-1e12, 7}, {255, 0}, {NAN, 0}, {0.9, 0}};
    for (const Case& c : cases) {
        BasicString text;
        int line = SaturateToInt(c.line);
        EXPECT_EQ(GetLineFile().GetLine("a.txt", line, text), c.result) << c.line;
        EXPECT_EQ(gLastErrorCode, static_cast<int>(c.result)) << c.line;
        if (c.result == 7) {
            EXPECT_STREQ(text.c_str(), "NO_DATA");
        }
        EXPECT_EQ(GetLineFile().PutLine("a.txt", line, "y") == 7, c.result == 7) << c.line;
    }
    EXPECT_STREQ(Get("a.txt", NAN).c_str(), "y");  // NaN is line 0
}

TEST_F(LineFileTest, TrailingControlBytesGoAndSpacesStay)
{
    WriteFileBytes("t.txt", "a\t\t\r\nb  \r\n\r\n");
    EXPECT_STREQ(Get("t.txt", 0).c_str(), "a");
    EXPECT_STREQ(Get("t.txt", 1).c_str(), "b  ");
    EXPECT_STREQ(Get("t.txt", 2).c_str(), "NO_DATA");
    EXPECT_STREQ(Get("t.txt", 3).c_str(), "NO_DATA");
    double value = -1;
    LineFileGetNumber("t.txt", 9, value);
    EXPECT_EQ(value, 0.0);
    int integer = -1;
    LineFilePutText("t.txt", 4, "42.7xyz");
    LineFileGetInteger("t.txt", 4, integer);
    EXPECT_EQ(integer, 42);
    // The runtime's one decimal reading: no hexadecimal, no infinities.
    for (const char* text : {"0x10", "inf", "0x1p3"}) {
        LineFilePutText("t.txt", 5, text);
        LineFileGetNumber("t.txt", 5, value);
        EXPECT_EQ(value, 0.0) << text;
    }
}

TEST_F(LineFileTest, AlternatingFilesReloadsAndWritesEach)
{
    WriteFileBytes("a.txt", "a0\r\n");
    WriteFileBytes("b.txt", "b0\r\n");
    LineFilePutText("a.txt", 1, "a1");
    EXPECT_STREQ(Get("b.txt", 0).c_str(), "b0");
    EXPECT_EQ(ReadFileBytes("a.txt"), "a0\r\na1\r\n");
    WriteFileBytes("a.txt", "outside\r\n");  // changed behind the cache's back: the switch reloads
    EXPECT_STREQ(Get("a.txt", 0).c_str(), "outside");
}

TEST_F(LineFileTest, NamesCompareWithCase)
{
    WriteFileBytes("a.txt", "one\r\n");
    LineFilePutText("a.txt", 0, "two");
    // "A.txt" is another cache entry: selecting it writes a.txt first, then finds the same file.
    EXPECT_STREQ(Get("A.txt", 0).c_str(), "two");
    EXPECT_EQ(ReadFileBytes("a.txt"), "two\r\n");
}

// Only the cached lines are read; the bytes after them (more lines, a line longer than
// everything else) reach the new file from the old one.
TEST_F(LineFileTest, LinesBeyondTheCacheSurviveARewrite)
{
    std::string text = NumberedLines(300);
    while (text.size() < (4u << 20)) text += "entry " + std::to_string(text.size()) + "\r\n";
    text += std::string(3u << 20, 't');
    WriteFileBytes("big.txt", text);
    {
        AllocationProbe probe;
        EXPECT_STREQ(Get("big.txt", 255).c_str(), "line 255");
        if (AllocationProbe::SeesRequests()) {
            EXPECT_LT(AllocationProbe::LargestRequest(), size_t{1} << 20);
        }
    }
    LineFilePutText("big.txt", 3, "changed");
    Flush();
    std::string expected = text;
    expected.replace(expected.find("line 3\r\n"), 6, "changed");
    EXPECT_EQ(ReadFileBytes("big.txt"), expected);
}

TEST_F(LineFileTest, LongLinesSurviveARewrite)
{
    std::string longA(1024, 'a'), longB(1500, 'b');
    WriteFileBytes("long.txt", "first\r\n" + longA + "\r\n" + longB + "\r\nlast\r\n");
    BasicString got = Get("long.txt", 2);
    EXPECT_EQ(got.len, 1023u);  // one slot's worth
    EXPECT_STREQ(Get("long.txt", 3).c_str(), "last");  // line numbers are the file's
    LineFilePutText("long.txt", 0, "FIRST");
    Flush();
    EXPECT_EQ(ReadFileBytes("long.txt"), "FIRST\r\n" + longA + "\r\n" + longB + "\r\nlast\r\n");

    // A replaced long line is replaced whole; a long text is cut to its slot.
    LineFilePutText("long.txt", 2, "short");
    LineFilePutText("long.txt", 3, std::string(2000, 'c').c_str());
    Flush();
    EXPECT_EQ(ReadFileBytes("long.txt"), "FIRST\r\n" + longA + "\r\nshort\r\n" + std::string(1023, 'c') + "\r\n");
}

// A device that never ends (and states no size) gives no lines rather than being read whole.
TEST_F(LineFileTest, EndlessDeviceIsNotReadWhole)
{
    EXPECT_EXIT(
        {
            // However it goes, the child may not take the machine's memory.
            long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
                std::fclose(statm);
            }
            rlimit cap{};
            cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (512ul << 20);
            if (pages > 0) setrlimit(RLIMIT_AS, &cap);
            BasicString text = Get("/dev/zero", 0);
            std::_Exit(std::strcmp(text.c_str(), "NO_DATA") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Lines are written back by their length: a NUL inside one is kept.
TEST_F(LineFileTest, NulInsideALineSurvivesARewrite)
{
    WriteFileBytes("nul.txt", std::string("ab\0cd\r\nx\r\n", 9));
    EXPECT_STREQ(Get("nul.txt", 0).c_str(), "ab");  // the program's text ends at the NUL
    LineFilePutText("nul.txt", 1, Bytes(std::string("p\0q", 3)));
    Flush();
    EXPECT_EQ(ReadFileBytes("nul.txt"), std::string("ab\0cd\r\np\0q\r\n", 12));
}

TEST_F(LineFileTest, OverlongNameIsRefused)
{
    std::string name(1024, 'n');
    BasicString text;
    EXPECT_EQ(GetLineFile().GetLine(name.c_str(), 0, text), 3.0);
    EXPECT_STREQ(text.c_str(), "NO_FILE");
    EXPECT_EQ(gLastErrorCode, 3);
    EXPECT_STREQ(GetLineFile().fileName, "");
    LineFilePutText(name.c_str(), 0, "x");
    Flush();
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(LineFileTest, WriteBackGoesWhereTheFileWasSelected)
{
    fs::create_directory("elsewhere");
    WriteFileBytes("f.txt", "0\r\n");
    LineFilePutText("f.txt", 0, "1");
    ASSERT_EQ(SetWorkingDirectory("elsewhere"), 1.0);
    Flush();
    EXPECT_EQ(ReadFileBytes(dir / "f.txt"), "1\r\n");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// The program is not told, but the error log names the file and the system's reason.
TEST_F(LineFileTest, FailedWriteKeepsTheOldFile)
{
    ScratchErrorLog log;
    const std::string logLine = "Could not write " + (dir / "f.txt").string() + ": Input/output error\n";
    for (FileFault fault : {FILE_FAULT_OPEN, FILE_FAULT_WRITE}) {
        log.Remove();
        WriteFileBytes("f.txt", "old\r\n");
        LineFilePutText("f.txt", 0, "new");
        SetFileFault(fault);
        Flush();
        SetFileFault(FILE_FAULT_NONE);
        EXPECT_EQ(ReadFileBytes("f.txt"), "old\r\n") << "fault " << fault;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        EXPECT_STREQ(GetLineFile().fileName, "");  // emptied all the same
        EXPECT_EQ(log.Text(), logLine) << "fault " << fault;
    }
}

TEST_F(LineFileTest, FlushesAtExit)
{
    fs::create_directory("elsewhere");
    WriteFileBytes("f.txt", "0\r\n");
    EXPECT_EXIT(
        {
            LineFilePutText("f.txt", 2, "two");
            SetWorkingDirectory("elsewhere");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFileBytes("f.txt"), "0\r\n\r\ntwo\r\n");
    EXPECT_TRUE(fs::is_empty("elsewhere"));
}

}  // namespace
