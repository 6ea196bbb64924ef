// Files past 2 and 4 GiB: whole copies and line reads. The files are sparse, so they cost
// little room and time; where the folder cannot hold them sparse (or hold a copy's bytes),
// the test skips.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/last_error.h"
#include "files/file_channels.h"
#include "files/file_ops.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t GIB = int64_t{1} << 30;
// Room left beside a copy's bytes, so the test never fills the disk.
constexpr uint64_t SPARE_ROOM = uint64_t{1} << 30;

struct BigCase {
    const char* label;
    int64_t size;
};
const BigCase kSizes[] = {{"3 GiB", 3 * GIB}, {"4 GiB + 10", 4 * GIB + 10}};

// Each test runs in a scratch folder of its own as the current directory, with ExitProgram
// returning and counted.
class LargeFileTest : public ReturningExitTest {
protected:
    void TearDown() override
    {
        CloseAllChannels();
        ReturningExitTest::TearDown();
    }

    // A sparse file of size bytes that begins with head and ends with tail; "" when the
    // folder cannot hold it sparse (nothing is left behind then).
    static std::string MakeSparse(const char* name, int64_t size, const std::string& head, const std::string& tail)
    {
        std::error_code ec;
        {
            std::ofstream f(name, std::ios::binary);
            f << head;
            if (!f) return "";
        }
        fs::resize_file(name, static_cast<uintmax_t>(size), ec);
        bool written = false;
        if (!ec) {
            std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(static_cast<std::streamoff>(size - static_cast<int64_t>(tail.size())));
            f << tail;
            written = static_cast<bool>(f);
        }
        struct stat st {};
        if (!written || stat(name, &st) != 0 || static_cast<int64_t>(st.st_blocks) * 512 > 64 * 1024 * 1024) {
            fs::remove(name, ec);
            return "";
        }
        return name;
    }

    // The bytes of the file at offset: count of them (fewer at its end).
    static std::string BytesAt(const char* name, int64_t offset, size_t count)
    {
        std::ifstream f(name, std::ios::binary);
        f.seekg(static_cast<std::streamoff>(offset));
        std::string bytes(count, '\0');
        f.read(bytes.data(), static_cast<std::streamsize>(count));
        bytes.resize(static_cast<size_t>(f.gcount()));
        return bytes;
    }

    ScratchFolder scratch{true};
};

TEST_F(LargeFileTest, CopiesAreWhole)
{
    const std::string head = "head of a big file", tail = "and its tail";
    for (const BigCase& c : kSizes) {
        SCOPED_TRACE(c.label);
        std::error_code ec;
        fs::space_info room = fs::space(scratch.path(), ec);
        if (ec || room.available < static_cast<uint64_t>(c.size) + SPARE_ROOM)
            GTEST_SKIP() << "no room here for a copy of " << c.label;
        if (MakeSparse("big.bin", c.size, head, tail).empty())
            GTEST_SKIP() << "this folder holds no sparse file of " << c.label;
        WriteFileBytes("copy.bin", "old destination");

        CopyFileContents("big.bin", "copy.bin");
        EXPECT_EQ(gLastErrorCode, 0);
        EXPECT_EQ(static_cast<int64_t>(fs::file_size("copy.bin", ec)), c.size);
        EXPECT_EQ(BytesAt("copy.bin", 0, head.size()), head);
        EXPECT_EQ(BytesAt("copy.bin", c.size - static_cast<int64_t>(tail.size()), 64), tail);
        fs::remove("big.bin", ec);
        fs::remove("copy.bin", ec);
    }
}

// Two lines at the start read back with the channel not at its end; a seek from the end
// finds the last line, after which the channel is at its end.
TEST_F(LargeFileTest, LineReadsAndTheEndTest)
{
    for (const BigCase& c : kSizes) {
        SCOPED_TRACE(c.label);
        if (MakeSparse("lines.txt", c.size, "first line\r\nsecond\n", "last\n").empty())
            GTEST_SKIP() << "this folder holds no sparse file of " << c.label;
        ASSERT_EQ(OpenChannel(0, "lines.txt", 1), 1);
        EXPECT_EQ(ChannelAtEnd(0), 0);
        EXPECT_STREQ(ReadChannelLine(0).c_str(), "first line");
        EXPECT_STREQ(ReadChannelLine(0).c_str(), "second");
        EXPECT_EQ(ChannelPosition(0), 19);
        EXPECT_EQ(ChannelAtEnd(0), 0);
        ExpectNoFailure();

        SeekChannel(0, -5, -1);
        EXPECT_EQ(ChannelAtEnd(0), 0);
        EXPECT_STREQ(ReadChannelLine(0).c_str(), "last");
        EXPECT_EQ(ChannelAtEnd(0), 1);
        ExpectNoFailure();
        ReadChannelLine(0);  // nothing left: fatal, as at the end of any file
        ExpectFailed(RTERR_NO_SUCH_FILE);
        CloseChannel(0);
        std::error_code ec;
        fs::remove("lines.txt", ec);
    }
}

}  // namespace
